/*
 * Runs the network command. It takes a start pixel from figReseau, converts it to the selection's
 * coordinates and runs the network kernel on the cut selection under the busy pointer. On success
 * it keeps the distance image in IMGRES, records ANALYSE 11 with the start in ATTR, and opens the
 * estimation window on sizes against counts. It then draws the reached pixels over the image axes
 * and asks figMainG to resize the map.
 */
#include "analysis/network.h"

#include "analysis/commandFrame.h"
#include "estimation_window/figEstim.h"
#include "kernels/network.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/dialogs.h"
#include "runtime/objects.h"
#include "view/affCarte.h"
#include "view/view.h"

namespace analysis {

namespace {

using app::state;
using rt::Value;

std::vector<double> asDoubles(const std::vector<kernels::Count>& counts) {
  // The estimation window is given the counts as doubles, built through the vector's range
  // constructor.
  return {counts.begin(), counts.end()};
}

NetworkKernel& kernelInUse() {
  static NetworkKernel kernel;
  return kernel;
}

}  // namespace

void setNetworkKernelForTests(NetworkKernel kernel) {
  kernelInUse() = std::move(kernel);
}

StartInSelection startInSelection(double x, double y, const app::Selection& selection, int rows, int cols) {
  const view::PixelRect px = view::selectedPixels(selection, rows, cols);
  // Subtracts the selection's first column and row, so x 11 with col0 10 gives column 1.
  return {x - px.col0, y - px.row0};
}

void networkCommand(const rt::CallbackArgs& a) {
  if (!closeOpenAnalysis()) return;
  const rt::Record at = askParameters("figReseau");
  if (app::isCancelled(at)) return;
  showSourceIfNotShown();
  app::AppState& s = state();
  const double x = at.at("x").toDouble(), y = at.at("y").toDouble();
  const app::Selection selection = selectionCopy();

  const StartInSelection start =
      startInSelection(x, y, selection, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  kernels::NetworkResult result;
  {
    // A selection of the whole image is the document's own pixels: no cut.
    const rt::SharedImage cut = cutSelection(selection);
    result = runUnderPointer("the network analysis", [&](const kernels::Control& control) {
      // A replacement kernel takes the control by reference, while kernels::analyseReseau takes it
      // by pointer.
      if (const NetworkKernel& replaced = kernelInUse())
        return replaced(cut.pixels(), start.col, start.row, control);
      return kernels::analyseReseau(cut.pixels(), start.col, start.row, &control);
    });
  }
  // A start on the background reaches nothing: an empty curve that no window could fit.
  if (result.sizes.empty()) {
    rt::dialogs().warning("Start point is not on the network.", "Warning");
    return;
  }

  // The distance image is moved into IMGRES, and networkReached later reads it from there.
  s.IMGRES = std::move(result.distances);
  s.ANALYSE = 11;
  s.ATTR = app::Attr{};
  s.ATTR->select = selection;
  s.ATTR->network = app::NetworkAttr{x, y};
  estimation_window::open({Value::column(result.sizes), Value::column(asDoubles(result.counts))});
  rt::Axes* axe = view::imageAxes();
  // The reached pixels are added as a further image on the axes, and changed() lets the axes
  // redraw.
  axe->addImage(kernels::networkReached(s.IMGRES));
  axe->changed();
  // Passes the callback's handles on so that figMainG can resize the map after the new image is
  // added.
  rt::callByName("figMainG", {Value("resizeCarte"), a.handles}, 0);
}

}  // namespace analysis
