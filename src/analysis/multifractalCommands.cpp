/*
 * Runs the two multifractal commands. The box command tallies mass histograms on the selection,
 * keeps them in QUAD and takes the moments for q from -10 to 10. The correlation command has the
 * kernel compute the moment matrix directly over the whole image. Both fill a fresh MultiAttr,
 * hand it to recordAndOpen, and open the multifractal window on the moments. Each kernel can be
 * replaced for tests through a function-local static, and an empty function restores the library
 * kernel.
 */
#include "analysis/multifractalCommands.h"

#include <memory>

#include "analysis/boxCountingCommand.h"
#include "analysis/commandFrame.h"
#include "analysis/correlation.h"
#include "kernels/correlationMulti.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "multifractal/figEstimMulti.h"
#include "multifractal/multiCore.h"
#include "runtime/dialogs.h"

namespace analysis {

namespace {

using app::state;

// Every multifractal analysis by boxes takes q from -10 to 10.
constexpr double boxQMin = -10, boxQMax = 10;

MultiFracBoxKernel& boxKernelInUse() {
  static MultiFracBoxKernel kernel;
  return kernel;
}

CorrelationMultiKernel& correlationKernelInUse() {
  static CorrelationMultiKernel kernel;
  return kernel;
}

// Turns each histogram's parallel mass and boxes arrays into (mass, count) pairs. h.boxes is
// indexed alongside h.mass, so it must hold at least as many entries.
app::SharedBoxMasses boxMasses(const std::vector<kernels::MassHistogram>& histograms) {
  auto masses = std::make_shared<app::BoxMasses>();
  masses->reserve(histograms.size());
  for (const kernels::MassHistogram& h : histograms) {
    app::MassHistogram& out = masses->emplace_back();
    out.reserve(h.mass.size());
    for (std::size_t i = 0; i < h.mass.size(); ++i)
      out.push_back({h.mass[i], h.boxes[i]});
  }
  return masses;
}

// The size 1 (every object pixel a box of its own), then the box sizes.
Eigen::VectorXd boxScales(const std::vector<double>& sizes) {
  // For example, sizes {2, 4, 8} give pas {1, 2, 4, 8}.
  Eigen::VectorXd pas(Eigen::Index(sizes.size()) + 1);
  pas(0) = 1;
  for (std::size_t k = 0; k < sizes.size(); ++k)
    pas(Eigen::Index(k) + 1) = sizes[k];
  return pas;
}

// The window sides 1, 3, ..., 2·max + 1.
Eigen::VectorXd windowSides(double max) {
  // The conversion truncates and a negative max becomes 0. So max 3 gives sides 1, 3, 5, 7, max
  // 2.7 gives 1, 3, 5, and any max below 1 gives only 1.
  const Eigen::Index n = Eigen::Index(std::max(0.0, max)) + 1;
  Eigen::VectorXd pas(n);
  for (Eigen::Index k = 0; k < n; ++k)
    pas(k) = 2.0 * double(k) + 1;
  return pas;
}

// The analysis is recorded whole, then the window opens on it: it reads ANALYSE and ATTR as it opens.
// The multifractal analyses show no display item, so the display menu is left alone.
void recordAndOpen(app::MultiAttr attr, const app::Selection& selection, const rt::Matrix& Mq) {
  app::AppState& s = state();
  // Replaces any earlier ATTR whole, so no field of a previous analysis survives into this one.
  s.ATTR = app::Attr{};
  s.ATTR->multi = std::move(attr);
  s.ATTR->select = selection;
  s.ANALYSE = 8;
  multifractal::openFigEstimMulti(Mq);
  // Called after the window has opened on the recorded analysis.
  showSelectionState();
}

}  // namespace

void setMultiFracBoxKernelForTests(MultiFracBoxKernel kernel) {
  boxKernelInUse() = std::move(kernel);
}

void setCorrelationMultiKernelForTests(CorrelationMultiKernel kernel) {
  correlationKernelInUse() = std::move(kernel);
}

void mnuBoxMulti_Callback(const rt::CallbackArgs&) {
  const std::optional<BoxRun> run = askBoxRun();
  if (!run) return;
  const std::vector<double>& sizes = run->sizes;
  const kernels::MultiFracHistogramResult result =
      runOnSelection(run->selection, "the multifractal analysis by boxes",
                     [&](const rt::Image8& cut, const kernels::Control& control) {
                       const MultiFracBoxKernel& replaced = boxKernelInUse();
                       return replaced ? replaced(cut, sizes, run->code, &control)
                                       : kernels::multiFracBoxHistogram(cut, sizes, run->code, &control);
                     });
  // Every moment would be a power of 0/0: nothing to analyse.
  if (result.objectPixels == 0) {
    rt::dialogs().warning("No object in selection.", "Warning");
    return;
  }

  app::AppState& s = state();
  // QUAD is set before the moments are taken from it. attr.quad later shares the same pointer, so
  // the analysis and QUAD refer to one set of masses.
  s.QUAD = boxMasses(result.histograms);
  const rt::Matrix Mq = multifractal::moments(*s.QUAD, result.objectPixels, boxQMin, boxQMax);

  const dialogs::BoxCountingChoice& choice = run->choice;
  app::MultiAttr attr;
  attr.max = choice.max;
  attr.homo = choice.homo ? 1 : 0;
  attr.nb = choice.nb;
  attr.iter = run->code;
  // nbIter is recorded only for iteration choice 2, and an unset count becomes 0. Otherwise it
  // keeps the MultiAttr default.
  if (choice.iter == 2) attr.nbIter = choice.nbIter.value_or(0);
  attr.qMax = boxQMax;
  attr.qMin = boxQMin;
  attr.type = 1;
  attr.pas = boxScales(sizes);
  attr.nbPt = result.objectPixels;
  attr.quad = s.QUAD;
  recordAndOpen(std::move(attr), run->selection, Mq);
}

void mnuCorrelationMulti_Callback(const rt::CallbackArgs&) {
  if (!closeOpenAnalysis()) return;
  const CorrelationSelection run = correlationSelection();
  const rt::Record answer = askParameters("figCorMultiDlg", {rt::Value(run.proposed)});
  if (app::isCancelled(answer)) return;
  showSourceIfNotShown();
  const double max = answer.at("max").toDouble();
  const double qMin = answer.at("qMin").toDouble(), qMax = answer.at("qMax").toDouble();
  // The corner passed to the kernel is one past col0 and row0, so col0 4 gives x1 5.
  const double x1 = run.px.col0 + 1, y1 = run.px.row0 + 1, w = run.w, h = run.h;

  rt::Matrix Mq;
  {
    // The block ends the progress window's life before the result is checked and the multifractal
    // window opens.
    ProgressWindow progress(false);
    // The whole image: the windows reach past the selection into it.
    const rt::SharedImage img = state().IMG;
    Mq =
        runKernel(progress, "the multifractal analysis by correlation", [&](const kernels::Control& control) {
          const CorrelationMultiKernel& replaced = correlationKernelInUse();
          return replaced ? replaced(img.pixels(), x1, y1, w, h, max, qMin, qMax, &control)
                          : kernels::correlationMulti(img.pixels(), x1, y1, w, h, max, qMin, qMax, &control);
        });
  }
  // An empty moment matrix ends the command with no message and leaves ANALYSE and ATTR as
  // closeOpenAnalysis left them.
  if (Mq.cols() == 0) return;

  app::MultiAttr attr;
  attr.max = max;
  attr.qMin = qMin;
  attr.qMax = qMax;
  attr.type = 2;
  attr.pas = windowSides(max);
  recordAndOpen(std::move(attr), run.selection, Mq);
}

}  // namespace analysis
