// massMoments.h — moments of histograms of masses: M(q) = (1/N)·Σ count·(m/N)^q for q = qMin + i.
//
// Method: each window's masses are summed in fixed chunks of 2048, each chunk alone, then the chunks in
// order, so that the sums do not depend on the number of threads. For |q| ≤ 100 the powers are taken in
// double, eight masses at a time, as ratios to the window's largest mass (q ≥ 0) or smallest (q < 0):
// every ratio's power is then at most 1 and the reference mass's is exactly 1, so no term overflows and
// the ones that underflow are below 1e-290 of the sum. From the q nearest 0 the powers follow by
// products (exactly 1, or one pow per mass for a fractional grid), which keeps each power within
// about 2|q| ulp. The window's scale ((m_ref/N)^q / N) is applied in long double at the end, so that
// a moment outside the double range is 0 or Inf as the exact value would be. Beyond |q| = 100 each
// power is taken in long double from one logarithm and one exponential per mass, then by products.
// Choices: 100 is a margin, not where the double products fail: their bound, 2|q| ulp, is 4.4e-14 at
// |q| = 100 and would reach the 1e-12 the moments are held to only near |q| = 2000 (measured: 1.1e-15
// at |q| = 98). Beyond it the slower long double products keep the same bound in long double ulps,
// about 1e-15 even at the largest |q| a range of q allows (10001 values).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// One distinct mass (at least 1) and the number of centres that hold it. No initialisers: a histogram
// is sized first, then written in place by parts.
struct MassCount {
  std::uint64_t mass;
  Count count;
};

// The masses of one window, ascending.
using MassCounts = std::vector<MassCount, UninitialisedAllocator<MassCount>>;

// Masses summed alone, as one piece of the work: the chunks are the stripes of the parallel loop.
constexpr std::size_t massChunk = 2048;

// Bytes of the sums that massMoments holds for `windows` histograms and the qCount values of q from
// qMin, `batch` chunks at a time on `threads` threads: the windows' totals, the batch's chunk sums, and
// the sums of each thread's chunk under way.
std::uint64_t massMomentsBytes(std::size_t windows, double qMin, std::size_t qCount, std::uint64_t batch,
                               int threads);

// Row g of `moments` (row-major, one row of qCount = moments.size() / hists.size() values per
// histogram) = the moments of hists[g] over `centres` centres, q = qMin + i. The chunks of all the
// histograms are taken `batch` at a time, `threads` of them summed at once at most; progress is
// reported as batches end, and Stop is heeded between chunks and, in long chunks, between masses. False
// when stopped (`moments` is then left as it was).
bool massMoments(std::span<const MassCounts> hists, Count centres, double qMin, std::uint64_t batch,
                 int threads, std::span<double> moments, const Control& control);

}  // namespace kernels
