/*
 * Implements box counting from the Analysis menu. askBoxRun closes any open analysis, asks the
 * dialog and turns its choice into an iteration code and box sizes. The command then cuts the
 * selection and counts boxes on the worker thread, using either the test replacement or
 * kernels::boxCounting. It stores the grids and sizes in a fresh ATTR and opens the estimation
 * window on the counts divided by the first count. registerCommands binds this and the other
 * analysis commands to figMain's callback names.
 */
#include "analysis/boxCountingCommand.h"

#include <Eigen/Core>

#include "analysis/commandFrame.h"
#include "analysis/correlation.h"
#include "analysis/lacunarity.h"
#include "analysis/multifractalCommands.h"
#include "analysis/network.h"
#include "analysis/radial.h"
#include "dialogs/boxSizeSeries.h"
#include "dialogs/figBoxCounting.h"
#include "estimation_window/figEstim.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/dialogs.h"
#include "runtime/objects.h"

namespace analysis {

namespace {

using app::state;

BoxCountingKernel& kernelInUse() {
  // Starts empty and keeps a test's replacement for the rest of the program.
  static BoxCountingKernel kernel;
  return kernel;
}

kernels::BoxCountResult countBoxes(const rt::Image8& cut, const std::vector<double>& sizes, double code,
                                   const kernels::Control& control) {
  const BoxCountingKernel& replaced = kernelInUse();
  // An empty function tests false, so the default kernel runs.
  return replaced ? replaced(cut, sizes, code, &control) : kernels::boxCounting(cut, sizes, code, &control);
}

// The counts and sizes as the estimation window takes them, the size 1 first.
void openEstimation(const std::vector<double>& taille, const std::vector<kernels::Count>& counts) {
  const Eigen::Index n = static_cast<Eigen::Index>(counts.size());
  estimation_window::Column fx(n), fy(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    fx(i) = taille[static_cast<std::size_t>(i)];
    fy(i) = static_cast<double>(counts[static_cast<std::size_t>(i)]);
  }
  // Each count is divided by the first count, which is passed on as the scale. For example, counts
  // 400, 100, 25 become 1, 0.25, 0.0625 with scale 400. A first count of 0 would divide by zero,
  // so the caller refuses it.
  estimation_window::openNormalised(fx, fy, fx, fy / fy(0), fy(0));
}

}  // namespace

void setBoxCountingKernelForTests(BoxCountingKernel kernel) {
  kernelInUse() = std::move(kernel);
}

std::optional<BoxRun> askBoxRun() {
  if (!closeOpenAnalysis()) return std::nullopt;
  const std::optional<dialogs::BoxCountingChoice> choice =
      dialogs::boxCountingChoice(askParameters("figBoxCounting"));
  if (!choice) return std::nullopt;
  showSourceIfNotShown();
  BoxRun run;
  run.choice = *choice;
  // iter 1 gives -1; iter 2 gives nbIter, or 0 when none was entered; any other iter gives -2.
  run.code = choice->iter == 1 ? -1 : choice->iter == 2 ? choice->nbIter.value_or(0) : -2;
  run.sizes = dialogs::boxSizeSeries(choice->max, choice->homo, choice->nb);
  // Copied here so the run uses the selection as it stood when the dialog closed.
  run.selection = selectionCopy();
  return run;
}

void boxCountingCommand(const rt::CallbackArgs& a) {
  const std::optional<BoxRun> run = askBoxRun();
  if (!run) return;
  const std::vector<double>& sizes = run->sizes;
  const app::Selection& selection = run->selection;
  const kernels::BoxCountResult result = runOnSelection(
      selection, "the box counting", [&](const rt::Image8& cut, const kernels::Control& control) {
        return countBoxes(cut, sizes, run->code, control);
      });
  // Counts of 0 would make the normalised curve 0/0: nothing to analyse.
  if (result.counts.empty() || result.counts.front() == 0) {
    rt::dialogs().warning("No object in selection.", "Warning");
    return;
  }

  app::AppState& s = state();
  app::BoxCountingAttr box;
  box.box = std::move(result.grids);
  box.taille.reserve(sizes.size() + 1);
  // Size 1 goes first so taille lines up with counts. For example, sizes {2,4,8} give taille
  // {1,2,4,8}.
  box.taille.push_back(1);
  box.taille.insert(box.taille.end(), sizes.begin(), sizes.end());
  box.homo = run->choice.homo ? 1 : 0;
  box.aff = 0;
  // Replacing ATTR leaves no field of an earlier analysis behind.
  s.ATTR = app::Attr{};
  s.ATTR->boxCounting = std::move(box);
  s.ATTR->select = selection;

  recordCode(9);
  openEstimation(s.ATTR->boxCounting->taille, result.counts);
  showSelectionState();
  // The mnuBox item is shown only after an analysis has been recorded.
  rt::setVisible(rt::taggedObject(a.handles.record(), "mnuBox"), true);
}

void registerCommands(rt::Module& figMain) {
  addCommand(figMain, "figMain_mnuBoxCounting_Callback", boxCountingCommand);
  addCommand(figMain, "figMain_mnuCorrelation_Callback", correlationCommand);
  addCommand(figMain, "mnuReseau_Callback", networkCommand);
  addCommand(figMain, "figMain_mnuRadiale_Callback", radialCommand);
  addCommand(figMain, "figMain_mnuLacune_Callback", lacunarityCommand);
  addCommand(figMain, "mnuBoxMulti_Callback", mnuBoxMulti_Callback);
  addCommand(figMain, "mnuCorrelationMulti_Callback", mnuCorrelationMulti_Callback);
}

}  // namespace analysis
