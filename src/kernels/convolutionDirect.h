// convolutionDirect.h — direct sums of several symmetric kernels over one extended signal at once, the
// narrow-kernel half of the Gaussian smoothing (convolution.h).
//
// Method: the output points are cut into blocks of fixed length; each block is read once and smoothed by
//   every kernel while it is in cache. The kernels are taken in groups of a few, and a group keeps the
//   sums of 8 consecutive output points per kernel in registers over all its taps: the two mirrored
//   input samples of a tap are added once, then multiplied by each kernel's weight (half the multiplies
//   of the plain sum, and one pair of loads serves the whole group). With AVX2 and FMA (chosen at run
//   time) four points go in one register; elsewhere a plain loop in the same order of taps.
// Choices: blocks of fixed length, so a point's value and the order of the partial sums never depend
//   on the thread count; the blocks run in parallel through parallelStripes. Each point is summed with
//   the taps in order j = 0, 1, ..., h, its rounding independent of its block and of the other kernels
//   of its group (a kernel narrower than its group's widest gets zero weights, which change nothing).
//   A result far larger than the caches is written by streaming stores (fresh pages are zeroed by the
//   system just before: reading them again for ownership would be a second pass over memory).
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/parallel.h"

namespace kernels {

// Values of a smoothed signal just outside its t points: at indices -1 and t.
struct SmoothedEdges {
  double before = 0;
  double after = 0;
};

// One kernel and where its smoothed signal goes.
struct DirectKernel {
  const std::vector<double>* taps;  // w_0 .. w_h, the kernel being w_|j| at offset j
  double* column;                   // receives the smoothed values at indices 0 .. t-1
  SmoothedEdges* edges;             // receives the values at -1 and t
  double* variation;                // when not null: receives Σ |y[i+1] − y[i]| over the t values
};

// Most kernels summed together. A group of G kernels costs G multiply-adds and one addition of the
// mirrored samples per tap: (G + 1) / G operations per tap and kernel.
inline constexpr int directGroupSize = 6;

// Extra values the extended signal must hold after index t + reach + 1 (read, never used).
inline constexpr std::int64_t directPadding = 8;

// Smooths the signal of t points by every kernel, widest reach `reach` ≥ every kernel's h.
// `extended` holds the signal at indices -reach-2 .. t+reach+1 followed by directPadding more values
// (extended[0] is index -reach-2). Kernels are grouped in the order given: in order of increasing h,
// a group spends least on the zero weights of its narrower kernels. Threads: the kernel
// threads; progress and stop through `control` (stopped blocks leave their values unwritten, and the
// caller checks control->stopRequested()).
void smoothDirectKernels(const double* extended, std::int64_t t, std::int64_t reach,
                         const std::vector<DirectKernel>& kernels, const Control* control = nullptr);

// For tests: false makes the sums take the plain loops even where the processor has AVX2 and FMA;
// true restores the choice by processor.
void setDirectVectorSums(bool allowed);

}  // namespace kernels
