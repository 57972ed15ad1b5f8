// correlationMulti.h — multifractal moments of the mass around each object pixel (sandbox moments).
//
// Method: correlation (sandbox) multifractals (Pastor-Satorras & Riedi 1996, J. Phys. A).
//   One summed-area table (Crow 1984) of the rectangle widened by the largest half window, cut to the
//   image, gives the mass n_c around every centre for each window in four reads; a histogram of the
//   masses lets each power be taken once per distinct mass (massMoments.h: in double for |q| ≤ 100,
//   in long double beyond). All the large buffers are counted before any is allocated, against
//   memoryBudgetBytes().
// Choices: object pixel = non-zero; outside the image = background; centres = object pixels of the
//   rectangle (x1, y1, w, h), 1-based, x1 and y1 rounded, w, h and the half window floored; the windows
//   are squares of side 2k + 1, k = 0..max, reaching past the rectangle into the image;
//   M(k, q) = (1/N)·Σ_c (n_c(k)/N)^q with N the number of centres, so that M scales as side^(qD);
//   q = qMin, qMin + 1, ... ≤ qMax. No centre, or a stop request, gives no result (0 columns).
#pragma once

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// The large buffers of one run, for the tests: what the kernel counted before allocating and the most
// it held at once.
struct MomentsMemory {
  std::uint64_t counted = 0;
  std::uint64_t heldAtMost = 0;
};

struct CorrelationMultiOptions {
  // The memory that all the run's large buffers may take together; 0 is memoryBudgetBytes().
  std::uint64_t memoryBudget = 0;
  // At most this much for the threads' arrays of counts (and their lists of the masses met), below what
  // the budget allows; 0 leaves them what the budget allows. Tests lower it to count a few windows per
  // pass, or the masses in ranges, on small maps.
  std::uint64_t countMemory = 0;
  // When given, filled with the memory the run counted and held.
  MomentsMemory* memory = nullptr;
};

// Rows: window sides 1, 3, ..., 2·max + 1; columns: q = qMin, qMin + 1, ... up to qMax. Refused before
// any large allocation when even the layout of least memory would pass the budget; the refusal names
// the largest half window that fits.
Matrix correlationMulti(const Image8& img, double x1, double y1, double w, double h, double max, double qMin,
                        double qMax, const CorrelationMultiOptions& options,
                        const Control* control = nullptr);

inline Matrix correlationMulti(const Image8& img, double x1, double y1, double w, double h, double max,
                               double qMin, double qMax, const Control* control = nullptr) {
  return correlationMulti(img, x1, y1, w, h, max, qMin, qMax, CorrelationMultiOptions{}, control);
}

}  // namespace kernels
