// Moments of histograms of masses: double powers by products for |q| ≤ 100, long double beyond.
#include "kernels/massMoments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#if defined(__SSE__)
#include <xmmintrin.h>  // _mm_getcsr, _mm_setcsr: flush-to-zero while the powers are taken
#endif

namespace kernels {

namespace {

constexpr double doubleRange = 100;  // |q| up to which the powers are taken in double

// Eight masses at a time, whose sums are kept lane by lane: the lanes' order of addition, and so every
// moment, is the same on any target.
constexpr int lanes = 8;
// The lanes are taken a vector register at a time, in parts: a vector wider than the registers spends
// several of them, and the powers, the counts and the ratios no longer fit (the powers of eight lanes
// at once on two-lane registers were a third slower).
#if defined(__AVX512F__)
constexpr int partLanes = 8;
#elif defined(__AVX__)
constexpr int partLanes = 4;
#else
constexpr int partLanes = 2;
#endif
constexpr int parts = lanes / partLanes;
using Part = double __attribute__((vector_size(partLanes * sizeof(double))));

// Powers that fall below the smallest normal double are far below 1e-290 of their sum, which holds a
// power of exactly 1: flushing them to zero changes no moment and spares the slow subnormal arithmetic.
class FlushToZero {
 public:
#if defined(__SSE__)
  // The control and status register's bits for flush to zero (15) and denormals are zero (6).
  static constexpr unsigned flushToZero = 0x8000, denormalsAreZero = 0x0040;
  FlushToZero() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | flushToZero | denormalsAreZero);
  }
  ~FlushToZero() {
    _mm_setcsr(saved_);
  }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

 private:
  unsigned saved_;
#endif
};

// The q of the grid, split by how their powers are taken: indices [0, low) and [high, qCount) in long
// double, [low, zero) negative q in double, [zero, high) non-negative q in double.
struct QSplit {
  std::size_t low = 0, zero = 0, high = 0, count = 0;
};
QSplit splitOf(double qMin, std::size_t qCount) {
  auto firstAbove = [&](double bound, bool orEqual) {
    std::size_t i = 0;
    while (i < qCount && (orEqual ? qMin + double(i) < bound : qMin + double(i) <= bound))
      ++i;
    return i;
  };
  QSplit s;
  s.count = qCount;
  s.low = firstAbove(-doubleRange, true);
  s.zero = std::max(s.low, firstAbove(0, true));
  s.high = std::max(s.zero, firstAbove(doubleRange, false));
  return s;
}

// out = x^q for the lanes, q ≥ 0: exact for 0 and 1. (Vectors by reference: their passing by value
// depends on the target.)
void powerOf(const Part& x, double q, Part& out) {
  if (q == 0) {
    out = Part{} + 1.0;
  } else if (q == 1) {
    out = x;
  } else {
    for (int l = 0; l < partLanes; ++l)
      out[l] = std::pow(x[l], q);
  }
}

// The double part of one chunk: the lanes of q index i, sums[(i - s.low) * parts] on, += Σ count·(m/ref)^q
// over masses [first, last), with ref the window's largest mass for q ≥ 0 and its smallest for q < 0.
void doubleSums(const MassCounts& hist, std::size_t first, std::size_t last, double qMin, const QSplit& s,
                Part* sums) {
  const double largest = double(hist.back().mass), smallest = double(hist.front().mass);
  const double qUp = qMin + double(s.zero), qDown = -(qMin + double(s.zero) - 1);
  for (std::size_t j0 = first; j0 < last; j0 += lanes) {
    for (int h = 0; h < parts; ++h) {
      Part mass, count;
      for (int l = 0; l < partLanes; ++l) {
        const std::size_t j = j0 + std::size_t(h * partLanes + l);
        const bool in = j < last;
        mass[l] = in ? double(hist[j].mass) : smallest;
        count[l] = in ? double(hist[j].count) : 0.0;
      }
      if (s.zero < s.high) {
        const Part x = mass / largest;
        Part power;
        powerOf(x, qUp, power);
        for (std::size_t i = s.zero; i < s.high; ++i) {
          sums[(i - s.low) * parts + h] += count * power;
          power *= x;
        }
      }
      if (s.low < s.zero) {
        const Part y = smallest / mass;
        Part power;
        powerOf(y, qDown, power);
        for (std::size_t i = s.zero; i-- > s.low;) {
          sums[(i - s.low) * parts + h] += count * power;
          power *= y;
        }
      }
    }
  }
}

// The long double part of one chunk: acc[i] += Σ count·(m/n)^q for i outside [s.low, s.high), one
// logarithm and one exponential per mass and range, then products. False when stopped.
bool longDoubleSums(const MassCounts& hist, std::size_t first, std::size_t last, double qMin, long double n,
                    const QSplit& s, long double* acc, const Control& control) {
  const std::size_t outside = s.count - (s.high - s.low);
  if (outside == 0) return true;
  const std::size_t massesBetweenChecks = std::max<std::size_t>(1, 16384 / outside);
  std::size_t untilCheck = 0;
  for (std::size_t h = first; h < last; ++h) {
    if (untilCheck-- == 0) {
      if (control.stopRequested()) return false;
      untilCheck = massesBetweenChecks - 1;
    }
    const auto [mass, count] = hist[h];
    const long double p = static_cast<long double>(mass) / n;
    const long double logP = std::log(p);
    for (const auto& [from, to] : {std::pair{std::size_t(0), s.low}, std::pair{s.high, s.count}}) {
      if (from == to) continue;
      long double power = std::exp(static_cast<long double>(qMin + double(from)) * logP);
      for (std::size_t i = from; i < to; ++i) {
        if (!std::isnormal(power) && power != 0.0L) power = std::exp((qMin + double(i)) * logP);
        acc[i] += static_cast<long double>(count) * power;
        power *= p;
      }
    }
  }
  return true;
}

// The sums of the chunks under way, one set per thread, taken before the chunks: what a call holds
// then does not depend on how the chunks fall on the threads. Should more chunks run at once than the
// sets (the thread count raised since the caller counted them), the extra ones wait for a set. The
// lanes are written at every mass: each set lies on pages of its own, since the hardware prefetchers
// fetch the lines next to those written, within a page, and a neighbour's lines fetched so would go
// back and forth between the cores (it doubled the time of the sums on 8 threads).
class ChunkScratch {
 public:
  ChunkScratch(int threads, const QSplit& s)
      : lanesCount_(s.high - s.low),
        stride_(strideOf(s)),
        sets_(
            static_cast<std::byte*>(::operator new(std::size_t(threads) * stride_, std::align_val_t(page)))) {
    for (int t = threads; t-- > 0;)
      free_.push_back(t);
  }
  static std::uint64_t bytes(int threads, const QSplit& s) { return std::uint64_t(threads) * strideOf(s); }

  int take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !free_.empty(); });
    const int t = free_.back();
    free_.pop_back();
    return t;
  }
  void give(int t) {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(t);
    }
    freed_.notify_one();
  }
  // A set: the lanes from the start of its first page, then the long double sums.
  Part* lanes(int t) { return reinterpret_cast<Part*>(sets_.get() + std::size_t(t) * stride_); }
  long double* acc(int t) {
    return reinterpret_cast<long double*>(sets_.get() + std::size_t(t) * stride_ + lanesCount_ * laneBytes);
  }

 private:
  static constexpr std::size_t page = 4096, laneBytes = kernels::lanes * sizeof(double);  // a q's lanes
  static std::size_t strideOf(const QSplit& s) {
    const std::size_t bytes = (s.high - s.low) * laneBytes + s.count * sizeof(long double);
    return std::max<std::size_t>(1, (bytes + page - 1) / page) * page;
  }
  struct Free {
    void operator()(std::byte* p) const { ::operator delete(p, std::align_val_t(page)); }
  };
  std::size_t lanesCount_, stride_;
  std::unique_ptr<std::byte[], Free> sets_;
  std::vector<int> free_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// One chunk's sums into acc (qCount values), with `sums` (one set of lanes per q of the double part) to
// work in: the double part by lanes, added up lane by lane in order, then the long double part. False
// when stopped.
bool chunkSums(const MassCounts& hist, std::size_t first, std::size_t last, double qMin, long double n,
               const QSplit& s, long double* acc, Part* sums, const Control& control) {
  std::fill(acc, acc + s.count, 0.0L);
  if (s.low < s.high) {
    std::fill(sums, sums + (s.high - s.low) * parts, Part{});
    {
      const FlushToZero flush;
      doubleSums(hist, first, last, qMin, s, sums);
    }
    for (std::size_t i = s.low; i < s.high; ++i) {
      double total = 0;
      for (int l = 0; l < lanes; ++l)
        total += sums[(i - s.low) * parts + l / partLanes][l % partLanes];
      acc[i] = total;
    }
  }
  return longDoubleSums(hist, first, last, qMin, n, s, acc, control);
}

}  // namespace

std::uint64_t massMomentsBytes(std::size_t windows, double qMin, std::size_t qCount, std::uint64_t batch,
                               int threads) {
  return (std::uint64_t(windows) + batch) * qCount * sizeof(long double) +
         ChunkScratch::bytes(threads, splitOf(qMin, qCount)) + (windows + 1) * sizeof(std::size_t);
}

bool massMoments(std::span<const MassCounts> hists, Count centres, double qMin, std::uint64_t batch,
                 int threads, std::span<double> moments, const Control& control) {
  const std::size_t qCount = hists.empty() ? 0 : moments.size() / hists.size();
  const QSplit split = splitOf(qMin, qCount);
  const long double n = centres;
  // The chunks of window g are numbered from firstChunk[g].
  std::vector<std::size_t> firstChunk(hists.size() + 1, 0);
  for (std::size_t g = 0; g < hists.size(); ++g)
    firstChunk[g + 1] = firstChunk[g] + (hists[g].size() + massChunk - 1) / massChunk;
  auto windowOf = [&](std::size_t c) {
    return std::size_t(std::upper_bound(firstChunk.begin(), firstChunk.end(), c) - firstChunk.begin()) - 1;
  };
  const std::size_t chunks = firstChunk.back();
  std::vector<long double> total(hists.size() * qCount, 0.0L), partial(batch * qCount);
  ChunkScratch scratch(threads, split);
  bool stopped = false;
  for (std::size_t b0 = 0; b0 < chunks && !stopped; b0 += batch) {
    const std::size_t b1 = std::min(chunks, b0 + batch);
    const Control part = phaseOf(&control, double(b0) / double(chunks), double(b1) / double(chunks));
    parallelStripes(
        std::int64_t(b0), std::int64_t(b1), int(b1 - b0),
        [&](int, std::int64_t c, std::int64_t) {
          const std::size_t g = windowOf(std::size_t(c));
          const MassCounts& hist = hists[g];
          // Summed apart from the other chunks' sums, which share cache lines with this one's.
          const int t = scratch.take();
          long double* acc = scratch.acc(t);
          const std::size_t first = (std::size_t(c) - firstChunk[g]) * massChunk;
          const std::size_t last = std::min(hist.size(), first + massChunk);
          if (chunkSums(hist, first, last, qMin, n, split, acc, scratch.lanes(t), control))
            std::copy(acc, acc + qCount, partial.begin() + std::ptrdiff_t((c - b0) * qCount));
          scratch.give(t);
        },
        &part);
    stopped = control.stopRequested();
    for (std::size_t c = b0; c < b1 && !stopped; ++c) {
      const std::size_t g = windowOf(c);
      for (std::size_t i = 0; i < qCount; ++i)
        total[g * qCount + i] += partial[(c - b0) * qCount + i];
    }
  }
  if (stopped) return false;
  for (std::size_t g = 0; g < hists.size(); ++g) {
    if (hists[g].empty()) continue;
    // The double part's sums are of powers of ratios to a reference mass: (ref/n)^q scales them back.
    const long double largest = static_cast<long double>(hists[g].back().mass) / n;
    const long double smallest = static_cast<long double>(hists[g].front().mass) / n;
    for (std::size_t i = 0; i < qCount; ++i) {
      const long double q = static_cast<long double>(qMin + double(i));
      long double m = total[g * qCount + i];
      if (i >= split.low && i < split.zero) m *= std::pow(smallest, q);
      if (i >= split.zero && i < split.high) m *= std::pow(largest, q);
      moments[g * qCount + i] = static_cast<double>(m / n);
    }
  }
  return true;
}

}  // namespace kernels
