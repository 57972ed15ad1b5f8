#include "analysis/radial.h"

#include <algorithm>
#include <string>

#include "analysis/commandFrame.h"
#include "estimation_window/figEstim.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/dialogs.h"
#include "view/view.h"

namespace analysis {

namespace {

using app::state;
using rt::Value;

RadialKernel& kernelInUse() {
  static RadialKernel kernel;
  return kernel;
}

kernels::RadialMass measure(const rt::Image8& img, double x, double y, kernels::WindowShape shape,
                            double nc) {
  const RadialKernel& replaced = kernelInUse();
  return replaced ? replaced(img, x, y, shape, nc) : kernels::analyseRadialeOptim(img, x, y, shape, nc);
}

}  // namespace

double largestRadius(double x, double y, double width, double height) {
  return std::min(std::min(x - 1, width - x), std::min(y - 1, height - y));
}

void setRadialKernelForTests(RadialKernel kernel) {
  kernelInUse() = std::move(kernel);
}

void radialCommand(const rt::CallbackArgs& a) {
  if (!closeOpenAnalysis()) return;
  // The whole image selected must be the document's, not an eroded or dilated view of a part of it.
  showSourceIfNotShown();
  view::selectAll(a);
  app::AppState& s = state();
  const double width = static_cast<double>(s.IMG.cols()), height = static_cast<double>(s.IMG.rows());
  const rt::Record answer = askParameters("figRadiale", {Value(width), Value(height)});
  if (app::isCancelled(answer)) return;
  app::RadialAttr radial;
  radial.circ = answer.at("circ").toDouble();
  radial.x = answer.at("x").toDouble();
  radial.y = answer.at("y").toDouble();
  const double nc = largestRadius(radial.x, radial.y, width, height);
  const kernels::WindowShape shape =
      radial.circ == 1 ? kernels::WindowShape::circle : kernels::WindowShape::square;

  const rt::SharedImage img = s.IMG;
  kernels::RadialMass mass = runUnderPointer("the radial analysis", [&](const kernels::Control&) {
    return measure(img.pixels(), radial.x, radial.y, shape, nc);
  });
  // Below a radius of 1 only the centre pixel is measured: whatever is said next, the border is why.
  const std::string cause = nc < 1 ? borderCentreText : "";
  // A curve of zeros has no logarithm to fit: nothing to analyse around that centre.
  if (mass.mass.empty() || mass.mass.back() == 0) {
    rt::callByName("affCarte", {Value("effaceCroix")}, 0);
    rt::dialogs().warning(cause.empty() ? "No object around the centre." : cause, "Warning");
    return;
  }

  const Eigen::Index n = static_cast<Eigen::Index>(mass.mass.size());
  rt::Matrix fx(n, 1), fy(n, 1);
  for (Eigen::Index i = 0; i < n; ++i) {
    fx(i) = 2 * mass.radii[static_cast<std::size_t>(i)] + 1;
    fy(i) = static_cast<double>(mass.mass[static_cast<std::size_t>(i)]);
  }
  s.ATTR = app::Attr{};
  s.ATTR->radial = radial;
  s.ATTR->select = s.SELECT;
  s.ANALYSE = 1;
  estimation_window::open({Value(std::move(fx)), Value(std::move(fy))}, cause);
}

}  // namespace analysis
