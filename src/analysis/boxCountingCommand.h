// boxCountingCommand.h — box counting from the Analysis menu: the counting curve of the selection and
// the estimation window on it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/commandFrame.h"
#include "dialogs/figBoxCounting.h"
#include "kernels/boxCounting.h"
#include "runtime/modules.h"

namespace analysis {

// The kernel as the command calls it; tests put one of their own in its place.
using BoxCountingKernel =
    std::function<kernels::BoxCountResult(const rt::Image8& selection, const std::vector<double>& sizes,
                                          double iterationCode, const kernels::Control* control)>;
// Replaces the kernel; an empty function brings kernels::boxCounting back.
void setBoxCountingKernelForTests(BoxCountingKernel kernel);

// What both analyses by boxes take before their kernel: the dialog's choice, the kernel's iteration
// code (automatic -1, fixed its number, 0 on a grid, manual -2), the box sizes without 1 and the
// selection of the run.
struct BoxRun {
  dialogs::BoxCountingChoice choice;
  double code = 0;
  std::vector<double> sizes;
  app::Selection selection;
};

// Closes the open analysis, asks figBoxCounting and shows the source image; nothing when the user kept
// the open analysis or cancelled.
std::optional<BoxRun> askBoxRun();

// Runs job(selected pixels, control) on the worker thread behind the progress window, its button
// reading "Stop". The cut lives only as long as the kernel needs it: the one extra image of the run.
template <typename Job>
auto runOnSelection(const app::Selection& selection, const std::string& what, Job job) {
  ProgressWindow progress(true);
  const rt::SharedImage cut = cutSelection(selection);
  return runKernel(progress, what,
                   [&](const kernels::Control& control) { return job(cut.pixels(), control); });
}

// figMain_mnuBoxCounting_Callback: closes the open analysis, asks figBoxCounting, counts the boxes of
// the selection on the worker thread behind the progress window, records the analysis (ANALYSE 9) and
// opens the estimation window on the counts. A selection without object pixels opens no analysis.
void boxCountingCommand(const rt::CallbackArgs& args);

// Puts the analysis commands built so far in figMain's table.
void registerCommands(rt::Module& figMain);

}  // namespace analysis
