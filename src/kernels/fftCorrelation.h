// fftCorrelation.h — cross-correlation of two real arrays by zero-padded FFT, for small vertical
// displacements only, on several threads.
//
// Method: the 2-D real-to-complex transform split by hand into row transforms (rows known to be zero
//   are skipped) and column transforms in blocks of adjacent columns (FFTW, Frigo & Johnson 2005,
//   Proc. IEEE 93:216–231); the product of the spectra is taken block by block between the forward and
//   the inverse column transforms, and the inverse row transforms run only for the rows of the
//   displacements asked. Every block is the same computation whichever thread runs it, so the values
//   do not depend on the thread count.
#pragma once

#include <cstdint>
#include <memory>

#include "kernels/correlationBuffer.h"
#include "kernels/parallel.h"

namespace kernels {

// Stripes for a pass over `work` values: one below the size where starting threads costs more than
// it saves, one per thread above.
int stripesFor(double work);

// Adjacent complex columns transformed together: a block of ny rows stays in the cache between the
// forward transform, the product and the inverse transform. Each thread at work gathers one block of
// each array, 2·ny·correlationBlockColumns doubles.
inline constexpr int correlationBlockColumns = 16;

// The stripes each pass over an ny x nx transform is cut into.
int correlationStripes(std::int64_t ny, std::int64_t nx);

// Where each stage of run() ends in its progress, in (0, 1]: the forward row transforms of the first
// array and of the second, the column transforms; the inverse row transforms end at 1.
struct RunStages {
  double firstRows = 0.15, secondRows = 0.3, columns = 0.9;
};

class PrunedCrossCorrelation {
 public:
  // Zero arrays of ny x nx values: `first` and `second`, or only one when `autocorrelation`. A stop
  // request of `control` leaves them uncleared (the caller then uses none of them); the clearing's
  // progress goes to `control`.
  PrunedCrossCorrelation(std::int64_t ny, std::int64_t nx, bool autocorrelation,
                         const Control* control = nullptr);
  ~PrunedCrossCorrelation();
  PrunedCrossCorrelation(const PrunedCrossCorrelation&) = delete;
  PrunedCrossCorrelation& operator=(const PrunedCrossCorrelation&) = delete;

  // Row i (0-based) of an input, nx values to fill before run().
  double* firstRow(std::int64_t i) { return first_.data() + i * stride_; }
  double* secondRow(std::int64_t i) { return (autocorrelation_ ? first_ : second_).data() + i * stride_; }

  // Computes c(δ) = Σ_p first(p)·second(p + δ), indices taken modulo (ny, nx), for |δy| ≤ ry and every
  // δx. Rows of `first` outside [firstBegin, firstEnd) and of `second` outside [secondBegin, secondEnd)
  // must be zero. Returns false when the control asked to stop.
  bool run(std::int64_t firstBegin, std::int64_t firstEnd, std::int64_t secondBegin, std::int64_t secondEnd,
           std::int64_t ry, const Control* control, const RunStages& stages = {});

  // c(dy, dx) after run(), for |dy| ≤ ry.
  double at(std::int64_t dy, std::int64_t dx) const {
    return first_[((dy % ny_ + ny_) % ny_) * stride_ + (dx % nx_ + nx_) % nx_] * scale_;
  }

 private:
  struct Plans;
  std::int64_t ny_, nx_, stride_;
  bool autocorrelation_;
  double scale_;
  int stripes_;  // 1 for small arrays
  LargeBuffer<double> first_, second_;
  std::unique_ptr<Plans> plans_;
};

}  // namespace kernels
