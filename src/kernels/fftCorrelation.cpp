// Zero rows skip their row transform; columns go in cached blocks; only the displacement rows are inverted.
#include "kernels/fftCorrelation.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace kernels {

namespace {

constexpr int blockColumns = correlationBlockColumns;

}  // namespace

int stripesFor(double work) {
  return work < double(1 << 18) ? 1 : threadCount();
}

// Several stripes per thread on large arrays: the threads share them out as they finish, and progress
// is reported as each of the caller's ends.
int correlationStripes(std::int64_t ny, std::int64_t nx) {
  return stripesFor(double(ny) * double(nx)) == 1 ? 1 : 8 * threadCount();
}

struct PrunedCrossCorrelation::Plans {
  fftw_plan rowForward = nullptr, rowBackward = nullptr;
  fftw_plan columnForward[2] = {nullptr, nullptr},
            columnBackward[2] = {nullptr, nullptr};  // full, last block

  ~Plans() {
    std::lock_guard lock(fftwPlannerMutex());
    for (fftw_plan p :
         {rowForward, rowBackward, columnForward[0], columnForward[1], columnBackward[0], columnBackward[1]})
      if (p != nullptr) fftw_destroy_plan(p);
  }
};

PrunedCrossCorrelation::PrunedCrossCorrelation(std::int64_t ny, std::int64_t nx, bool autocorrelation,
                                               const Control* control)
    : ny_(ny),
      nx_(nx),
      stride_(2 * (nx / 2 + 1)),
      autocorrelation_(autocorrelation),
      scale_(1.0 / (double(ny) * double(nx))),
      stripes_(correlationStripes(ny, nx)) {
  const std::size_t length = std::size_t(ny) * stride_;
  // Zeroing on several threads also spreads the cost of the first touch of every page.
  // Each array takes its share of the clearing's progress.
  auto zeroed = [&](double from, double to) {
    const Control phase = phaseOf(control, from, to);
    LargeBuffer<double> a(length);
    parallelStripes(
        0, ny, stripes_,
        [&](int, std::int64_t begin, std::int64_t end) {
          // Row by row: clearing a gigabyte takes long enough for Stop to be heeded within it.
          for (auto i = begin; i < end && !(control && control->stopRequested()); ++i)
            std::fill(a.data() + i * stride_, a.data() + (i + 1) * stride_, 0.0);
        },
        control ? &phase : nullptr);
    return a;
  };
  first_ = zeroed(0, autocorrelation ? 1 : 0.5);
  if (!autocorrelation) second_ = zeroed(0.5, 1);

  auto plans = std::make_unique<Plans>();
  const int n[] = {int(nx)}, m[] = {int(ny)};
  const int columns = int(nx / 2 + 1), lastBlock = columns % blockColumns;
  auto* spectrum = reinterpret_cast<fftw_complex*>(first_.data());
  constexpr unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
  {
    std::lock_guard lock(fftwPlannerMutex());
    plans->rowForward =
        fftw_plan_many_dft_r2c(1, n, 1, first_.data(), nullptr, 1, 0, spectrum, nullptr, 1, 0, flags);
    plans->rowBackward =
        fftw_plan_many_dft_c2r(1, n, 1, spectrum, nullptr, 1, 0, first_.data(), nullptr, 1, 0, flags);
    for (int b = 0; b < 2; ++b) {
      const int count = b == 0 ? std::min(blockColumns, columns) : lastBlock;
      if (count == 0) continue;
      // A block of columns gathered one after another into a buffer: unit stride, ny apart.
      plans->columnForward[b] = fftw_plan_many_dft(1, m, count, spectrum, nullptr, 1, int(ny), spectrum,
                                                   nullptr, 1, int(ny), FFTW_FORWARD, flags);
      plans->columnBackward[b] = fftw_plan_many_dft(1, m, count, spectrum, nullptr, 1, int(ny), spectrum,
                                                    nullptr, 1, int(ny), FFTW_BACKWARD, flags);
    }
  }
  if (plans->rowForward == nullptr || plans->rowBackward == nullptr || plans->columnForward[0] == nullptr ||
      plans->columnBackward[0] == nullptr || (lastBlock != 0 && plans->columnForward[1] == nullptr))
    throw std::bad_alloc();
  plans_ = std::move(plans);
}

PrunedCrossCorrelation::~PrunedCrossCorrelation() = default;

bool PrunedCrossCorrelation::run(std::int64_t firstBegin, std::int64_t firstEnd, std::int64_t secondBegin,
                                 std::int64_t secondEnd, std::int64_t ry, const Control* control,
                                 const RunStages& stages) {
  const std::int64_t columns = nx_ / 2 + 1;
  auto complexRow = [&](LargeBuffer<double>& a, std::int64_t i) {
    return reinterpret_cast<fftw_complex*>(a.data() + i * stride_);
  };
  // Each phase runs in one stripe per thread: within a stripe Stop is heeded row by row, block by block.
  auto rowTransforms = [&](LargeBuffer<double>& a, std::int64_t begin, std::int64_t end, const Control& c) {
    parallelStripes(
        begin, end, stripes_,
        [&](int, std::int64_t from, std::int64_t to) {
          for (auto i = from; i < to && !c.stopRequested(); ++i)
            fftw_execute_dft_r2c(plans_->rowForward, a.data() + i * stride_, complexRow(a, i));
        },
        &c);
  };
  auto stopped = [control] { return control != nullptr && control->stopRequested(); };

  rowTransforms(first_, firstBegin, firstEnd, phaseOf(control, 0.0, stages.firstRows));
  if (!autocorrelation_)
    rowTransforms(second_, secondBegin, secondEnd, phaseOf(control, stages.firstRows, stages.secondRows));
  if (stopped()) return false;

  // Forward column transforms, product of the spectra, inverse column transforms: block by block.
  const std::int64_t blocks = (columns + blockColumns - 1) / blockColumns;
  const Control columnPhase = phaseOf(control, stages.secondRows, stages.columns);
  using Complex = std::complex<double>;
  parallelStripes(
      0, blocks, stripes_,
      [&](int, std::int64_t from, std::int64_t to) {
        // Columns are gathered into contiguous buffers: strided transforms would reload each cache line
        // once per column.
        const std::size_t blockValues = std::size_t(ny_) * blockColumns * 2;
        LargeBuffer<double> xValues(blockValues), yValues;
        if (!autocorrelation_) yValues = LargeBuffer<double>(blockValues);
        auto* x = reinterpret_cast<Complex*>(xValues.data());
        auto* y = reinterpret_cast<Complex*>(yValues.data());
        auto gather = [&](const LargeBuffer<double>& a, Complex* buffer, std::int64_t c0,
                          std::int64_t count) {
          const auto* spectrum = reinterpret_cast<const Complex*>(a.data());
          for (std::int64_t i = 0; i < ny_; ++i)
            for (std::int64_t j = 0; j < count; ++j)
              buffer[j * ny_ + i] = spectrum[i * columns + c0 + j];
        };
        auto transform = [](fftw_plan plan, Complex* buffer) {
          auto* data = reinterpret_cast<fftw_complex*>(buffer);
          fftw_execute_dft(plan, data, data);
        };
        for (auto b = from; b < to && !stopped(); ++b) {
          const std::int64_t c0 = b * blockColumns;
          const int which = c0 + blockColumns <= columns ? 0 : 1;
          const std::int64_t count = std::min<std::int64_t>(blockColumns, columns - c0);
          const std::size_t n = std::size_t(count * ny_);
          gather(first_, x, c0, count);
          transform(plans_->columnForward[which], x);
          if (autocorrelation_) {
            for (std::size_t k = 0; k < n; ++k)
              x[k] = std::norm(x[k]);
          } else {
            gather(second_, y, c0, count);
            transform(plans_->columnForward[which], y);
            for (std::size_t k = 0; k < n; ++k)
              x[k] = std::conj(x[k]) * y[k];
          }
          transform(plans_->columnBackward[which], x);
          auto* spectrum = reinterpret_cast<Complex*>(first_.data());
          for (std::int64_t i = 0; i < ny_; ++i)
            for (std::int64_t j = 0; j < count; ++j)
              spectrum[i * columns + c0 + j] = x[j * ny_ + i];
        }
      },
      &columnPhase);
  if (stopped()) return false;

  // Inverse row transforms of the displacement rows 0..ry and ny - ry..ny - 1 only.
  std::vector<std::int64_t> rows;
  for (std::int64_t dy = -std::min(ry, ny_ - 1); dy <= std::min(ry, ny_ - 1); ++dy)
    rows.push_back((dy + ny_) % ny_);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const Control rowPhase = phaseOf(control, stages.columns, 1.0);
  parallelStripes(
      0, std::int64_t(rows.size()), stripes_,
      [&](int, std::int64_t from, std::int64_t to) {
        for (auto k = from; k < to && !stopped(); ++k)
          fftw_execute_dft_c2r(plans_->rowBackward, complexRow(first_, rows[k]),
                               first_.data() + rows[k] * stride_);
      },
      &rowPhase);
  return !stopped();
}

}  // namespace kernels
