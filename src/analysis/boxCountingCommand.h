// boxCountingCommand.h — box counting from the Analysis menu: the counting curve of the selection and
// the estimation window on it.
#pragma once

#include <functional>
#include <vector>

#include "kernels/boxCounting.h"
#include "runtime/modules.h"

namespace analysis {

// The kernel as the command calls it; tests put one of their own in its place.
using BoxCountingKernel =
    std::function<kernels::BoxCountResult(const rt::Image8& selection, const std::vector<double>& sizes,
                                          double iterationCode, const kernels::Control* control)>;
// Replaces the kernel; an empty function brings kernels::boxCounting back.
void setBoxCountingKernelForTests(BoxCountingKernel kernel);

// figMain_mnuBoxCounting_Callback: closes the open analysis, asks figBoxCounting, counts the boxes of
// the selection on the worker thread behind the progress window, records the analysis (ANALYSE 9) and
// opens the estimation window on the counts. A selection without object pixels opens no analysis.
void boxCountingCommand(const rt::CallbackArgs& args);

// Puts the analysis commands built so far in figMain's table.
void registerCommands(rt::Module& figMain);

}  // namespace analysis
