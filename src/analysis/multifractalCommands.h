// multifractalCommands.h — the multifractal analyses from the Analysis menu: the moments of the box
// masses or of the masses around each object pixel, and the multifractal window on them.
#pragma once

#include <functional>
#include <vector>

#include "kernels/multiFracBox.h"
#include "runtime/Value.h"
#include "runtime/modules.h"

namespace analysis {

// The kernels as the commands call them; tests and benchmarks put their own in their place (an empty
// function brings back kernels::multiFracBoxHistogram or kernels::correlationMulti).
using MultiFracBoxKernel = std::function<kernels::MultiFracHistogramResult(
    const rt::Image8& selection, const std::vector<double>& sizes, double iterationCode,
    const kernels::Control* control)>;
void setMultiFracBoxKernelForTests(MultiFracBoxKernel kernel);

using CorrelationMultiKernel =
    std::function<rt::Matrix(const rt::Image8& img, double x1, double y1, double w, double h, double max,
                             double qMin, double qMax, const kernels::Control* control)>;
void setCorrelationMultiKernelForTests(CorrelationMultiKernel kernel);

// By boxes: closes the open analysis, asks figBoxCounting, tallies the box masses of the selection on
// the worker thread behind the progress window (its Stop ends the search for grids, the masses are
// still counted), keeps them in QUAD, records the analysis (ANALYSE 8, type 1, q from -10 to 10) and
// opens the multifractal window on the moments. A selection without object pixels opens no analysis.
void mnuBoxMulti_Callback(const rt::CallbackArgs& args);

// By correlation: closes the open analysis, asks figCorMultiDlg for the half window and the range of q
// (proposing the correlation's half window), computes the moments behind the progress window, records
// the analysis (ANALYSE 8, type 2) and opens the multifractal window. No result (no object pixel in
// the selection, or Stop) ends without a word and without an analysis.
void mnuCorrelationMulti_Callback(const rt::CallbackArgs& args);

}  // namespace analysis
