// convolutionCommand.h — the Gaussian convolution of the series or curve document, from the Analysis
// menu: the steps drawn over the data and the estimation window on their measurements.
#pragma once

#include <functional>

#include "kernels/convolution.h"
#include "runtime/modules.h"

namespace convolution {

// Adds figMain_mnuConvGauss_Callback to the main window's module.
void registerConvolutionCommand(rt::Module& figMain);

// The command's kernels, replaceable so that tests can make them fail or stop. They are given the cache
// the command keeps for the document, as the real kernels are.
using SeriesKernel = std::function<kernels::SeriesConvolution(
    const std::vector<double>& y, double steps, double variance, kernels::Extension, const kernels::Control*,
    kernels::SmoothingCache*)>;
using CurveKernel = std::function<kernels::CurveConvolution(
    const std::vector<double>& x, const std::vector<double>& y, kernels::Extension, double steps,
    double variance, bool wantInflections, const kernels::Control*, kernels::SmoothingCache*)>;
// Empty functions restore the real kernels.
void setKernelsForTests(SeriesKernel series, CurveKernel curve);

}  // namespace convolution
