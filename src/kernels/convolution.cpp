#include "kernels/convolution.h"

#include "kernels/convolutionDirect.h"
#include "kernels/correlationBuffer.h"  // ZeroedBuffer
#include "kernels/curveScale.h"
#include "kernels/powerOfTwo.h"

#include <fftw3.h>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <span>
#include <sstream>

namespace kernels {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
// Taps beyond this many σ weigh less than 1e-16 of the centre one: sqrt(2 ln 1e16) = 8.58.
constexpr double tapReach = 8.6;
// Below this σ the spectrum needs more alias terms than gaussianSpectrum adds: such kernels are narrow.
constexpr double smallestTransformSigma = 1.0;

// ---------------------------------------------------------------------------------------------------------
// Steps and kernels

std::int64_t halfWidth(double sigma) {
  return std::max<std::int64_t>(1, std::int64_t(std::ceil(tapReach * sigma)));
}

// Taps w_0 .. w_h of the normalised sampled Gaussian (w_-j = w_j).
std::vector<double> gaussianTaps(double sigma) {
  const std::int64_t h = halfWidth(sigma);
  std::vector<double> w(std::size_t(h) + 1);
  double sum = 0;
  for (std::int64_t j = 0; j <= h; ++j) {
    w[std::size_t(j)] = std::exp(-double(j) * double(j) / (2 * sigma * sigma));
    sum += j == 0 ? w[0] : 2 * w[std::size_t(j)];
  }
  for (double& x : w)
    x /= sum;
  return w;
}

// Adds exp(-a (f·step + shift)²) for f in [0, count) to out. The term decreases along f when shift ≥ 0
// and increases when shift ≤ -2π (ω = f·step stays in [0, π]); it is built from its small end with a
// product recurrence, restarted exactly every 64 values, and stops once it underflows.
void addGaussianTerm(double a, double shift, double step, std::int64_t count, double* out) {
  const bool forward = shift >= 0;
  const double du = forward ? step : -step;
  const double q = std::exp(-2 * a * du * du);
  for (std::int64_t done = 0; done < count; done += 64) {
    const std::int64_t f0 = forward ? done : count - 1 - done;
    const double u = double(f0) * step + shift;
    const double exponent = -a * u * u;
    if (exponent < -745) return;  // exp underflows here and further on
    double e = std::exp(exponent);
    double r = std::exp(-a * (2 * u * du + du * du));
    const std::int64_t n = std::min<std::int64_t>(64, count - done);
    for (std::int64_t k = 0; k < n; ++k) {
      out[forward ? f0 + k : f0 - k] += e;
      e *= r;
      r *= q;
    }
  }
}

// out[f] = Σ_j w_j cos(f·step·j) for the normalised sampled Gaussian of all integers j (ω = f·step in
// [0, π]): by Poisson summation, Σ_m exp(-σ²(ω + 2πm)²/2) / Σ_m exp(-σ²(2πm)²/2). For σ ≥ 1 the terms
// |m| ≤ 2 reach rounding level; the truncated taps differ from the full kernel below that level too.
// Returns how many leading values it wrote: the others count as 0 and are left untouched.
// How many of the `count` leading frequencies f·step gaussianSpectrum keeps for σ.
std::int64_t passedFrequencies(double sigma, double step, std::int64_t count) {
  const double a = 0.5 * sigma * sigma;
  // Beyond ω = sqrt(46 / a) every term is below exp(-46) ≈ 1e-20 of the zero-frequency gain (the alias
  // terms are smaller than the m = 0 one on [0, π]): those frequencies are dropped, leaving a change of
  // the smoothed values far below their rounding, and the spectrum and its product cost only the
  // frequencies a wide kernel passes.
  constexpr double negligible = 46;
  if (a * std::numbers::pi * std::numbers::pi <= negligible) return count;
  return std::min(count, std::int64_t(std::sqrt(negligible / a) / step) + 2);
}

std::int64_t gaussianSpectrum(double sigma, double step, std::int64_t count, double scale, double* out) {
  const double a = 0.5 * sigma * sigma;
  const std::int64_t used = passedFrequencies(sigma, step, count);
  std::fill(out, out + used, 0.0);
  double norm = 0;
  for (int m = -2; m <= 2; ++m) {
    addGaussianTerm(a, twoPi * m, step, used, out);
    norm += std::exp(-a * (twoPi * m) * (twoPi * m));
  }
  const double factor = scale / norm;
  for (std::int64_t f = 0; f < used; ++f)
    out[f] *= factor;
  return used;
}

// 0-based index of the input point that extends to index i (any integer).
std::int64_t extendIndex(std::int64_t i, std::int64_t t, Extension extension) {
  switch (extension) {
    case Extension::cyclic:
      return ((i % t) + t) % t;
    case Extension::symmetric: {
      const std::int64_t m = ((i % (2 * t)) + 2 * t) % (2 * t);
      return m < t ? m : 2 * t - 1 - m;
    }
    case Extension::constant:
      break;
  }
  return std::clamp<std::int64_t>(i, 0, t - 1);
}

// Calls put(i, value) for the indices i in [first, last) of the extended signal: the input points
// are copied, only the extension is looked up.
template <class Put>
void forExtended(const std::vector<double>& s, Extension extension, std::int64_t first, std::int64_t last,
                 Put put) {
  const auto t = std::int64_t(s.size());
  for (std::int64_t i = first; i < std::min<std::int64_t>(0, last); ++i)
    put(i, s[std::size_t(extendIndex(i, t, extension))]);
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i < std::min(t, last); ++i)
    put(i, s[std::size_t(i)]);
  for (std::int64_t i = std::max(first, t); i < last; ++i)
    put(i, s[std::size_t(extendIndex(i, t, extension))]);
}

// ---------------------------------------------------------------------------------------------------------
// FFTW resources

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};

// How much of an array a step writes: all of it, or a part from its start that varies from step to
// step (the frequencies a kernel passes, a group of phases).
enum class Written { whole, part };

// An array for FFTW. From two huge pages on it is mapped from the system (ZeroedBuffer) and unmapped as
// it is freed. From fftw_malloc, such a block would come from the heap of the kernel thread that asked
// for it once the C library's mapping threshold has risen past it (as it does with every large block
// freed), and stay there, resident, once freed: malloc_trim does not cut the top of a thread's heap.
// Smaller arrays come from fftw_malloc, aligned as the plans want.
// A mapped array written whole is on huge pages but for its last, partly used one; one written in part
// is on small pages, so that only what the steps write is resident: a huge page would be cleared and
// kept whole for its first byte written, some tens of megabytes over a thread's arrays.
template <class T>
class FftwArray {
 public:
  FftwArray() = default;
  explicit FftwArray(std::int64_t n, Written written = Written::whole) {
    const std::size_t bytes = std::size_t(n) * sizeof(T);
    if (zeroedBufferSize(bytes).mapped) {
      data_ = mapped_.emplace(std::size_t(n)).get();
#ifdef MADV_NOHUGEPAGE
      const std::size_t small = written == Written::part ? 0 : bytes / hugePageBytes * hugePageBytes;
      const std::size_t rounded = zeroedBufferSize(bytes).rounded;
      if (small < rounded) madvise(reinterpret_cast<char*>(data_) + small, rounded - small, MADV_NOHUGEPAGE);
#endif
      return;
    }
    small_.reset(static_cast<T*>(fftw_malloc(bytes)));
    if (small_ == nullptr) throw std::bad_alloc();
    data_ = small_.get();
  }
  T* get() const {
    return data_;
  }
  T& operator[](std::size_t i) const {
    return data_[i];
  }

 private:
  std::optional<ZeroedBuffer<T>> mapped_;
  std::unique_ptr<T[], FftwFree> small_;
  T* data_ = nullptr;
};
using FftwReals = FftwArray<double>;
using FftwComplexes = FftwArray<fftw_complex>;

// A plan, made and destroyed under the planner lock; executed through the new-array interface on
// buffers from fftw_malloc (same alignment as the planning buffers).
class Plan {
 public:
  template <class Make>
  explicit Plan(Make make) {
    std::lock_guard lock(fftwPlannerMutex());
    plan_ = make();
    if (plan_ == nullptr) throw std::runtime_error("convolutionOptim: no transform plan for this length");
  }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  ~Plan() {
    std::lock_guard lock(fftwPlannerMutex());
    fftw_destroy_plan(plan_);
  }
  fftw_plan get() const { return plan_; }

 private:
  fftw_plan plan_ = nullptr;
};

// Plans of the lengths a call transforms: its length forward, back for the narrower steps and, for the
// wider ones, a few shorter lengths of the sub-sampled transforms back, which a curve's two coordinates
// and the steps of one width share. Plans of long lengths hold megabytes of twiddle factors, and making
// them again takes half the time of a call again on a long signal: a caller that smooths the same
// signal again keeps them (CallResources), but only those of its last call.
class PlanCache {
 public:
  enum class Kind { forwardInPlace, inverse, inverseInPlace };

  std::shared_ptr<const Plan> get(std::int64_t n, Kind kind) {
    std::shared_ptr<const Plan> evicted;  // destroyed after the cache lock is released
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->n != n || it->kind != kind) continue;
      it->call = call_;
      std::rotate(entries_.begin(), it, it + 1);  // most recent first
      return entries_.front().plan;
    }
    const FftwReals real = kind == Kind::inverse ? FftwReals(n) : FftwReals();
    FftwComplexes freq(n / 2 + 1);
    auto plan = std::make_shared<const Plan>([&] {
      switch (kind) {
        case Kind::forwardInPlace:
          return fftw_plan_dft_r2c_1d(int(n), &freq[0][0], freq.get(), FFTW_ESTIMATE);
        case Kind::inverse:
          return fftw_plan_dft_c2r_1d(int(n), freq.get(), real.get(), FFTW_ESTIMATE);
        case Kind::inverseInPlace:
          break;
      }
      return fftw_plan_dft_c2r_1d(int(n), freq.get(), &freq[0][0], FFTW_ESTIMATE);
    });
    if (entries_.size() == kept) {
      evicted = std::move(entries_.back().plan);
      entries_.pop_back();
    }
    entries_.insert(entries_.begin(), Entry{n, kind, plan, call_});
    return plan;
  }

  // A call starts: the plans it gets from now on are its own.
  void startCall() {
    std::lock_guard lock(mutex_);
    ++call_;
  }
  // Drops the plans that the call started last did not use (no call uses the cache meanwhile).
  void keepOnlyLastCall() {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [this](const Entry& e) { return e.call != call_; });
  }

 private:
  // Steps of many widths sub-sample by many factors: only the most recent lengths are kept.
  static constexpr std::size_t kept = 16;

  struct Entry {
    std::int64_t n;
    Kind kind;
    std::shared_ptr<const Plan> plan;
    std::uint64_t call;  // the last call that used it
  };

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t call_ = 0;
};

// The smallest n ≥ minimum of the form m·2^a with m in {1, 3, 5, 9, 15}: FFTW is fastest on powers of
// two and on their products with 3, and such an n has many divisors whose quotients are such lengths
// too (see TransformSmoother). The next length is at most 25% above the last.
std::int64_t transformLength(std::int64_t minimum) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (std::int64_t m : {1, 3, 5, 9, 15}) {
    std::int64_t n = m;
    while (n < minimum)
      n *= 2;
    best = std::min(best, n);
  }
  return best;
}

// Work buffers that the steps of a call hand on to one another, whichever thread runs them: a long
// signal needs tens of megabytes of them, and fresh memory costs a page fault per page at its first
// touch, zeroed by the system. No more are made than threads use them at once. A caller that smooths
// the same signal again keeps them (CallResources), but only as many as its last call used.
template <class T>
class BufferPool {
 public:
  std::unique_ptr<T> take() {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) {
      kept_.reserve(++made_);  // so that give, called from destructors, never allocates
      untouched_ = 0;
      return std::make_unique<T>();
    }
    std::unique_ptr<T> p = std::move(kept_.back());
    kept_.pop_back();
    untouched_ = std::min(untouched_, kept_.size());
    return p;
  }
  void give(std::unique_ptr<T> p) {
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(p));
  }

  // A call starts, every buffer given back.
  void startCall() {
    std::lock_guard lock(mutex_);
    untouched_ = kept_.size();
  }
  // Drops the buffers that the call started last did not take, every buffer given back. Taken and
  // given back last in, first out, those lie at the bottom of the pile.
  void keepOnlyLastCall() {
    std::lock_guard lock(mutex_);
    kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(untouched_));
    made_ -= untouched_;
    untouched_ = 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> kept_;
  std::size_t made_ = 0;       // the buffers in the pile or taken
  std::size_t untouched_ = 0;  // the bottom of the pile that the current call has not taken
};

// Buffers taken from a pool for one scope.
template <class T>
class Borrowed {
 public:
  explicit Borrowed(BufferPool<T>& pool) : pool_(pool), p_(pool.take()) {}
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed() { pool_.give(std::move(p_)); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }

 private:
  BufferPool<T>& pool_;
  std::unique_ptr<T> p_;
};

std::int64_t roundUp(std::int64_t v, std::int64_t multiple) {
  return (v + multiple - 1) / multiple * multiple;
}

// Phases transformed together: their outputs are interleaved into whole cache lines of the signal.
constexpr std::int64_t phaseGroup = 8;
// The phase factors are recomputed from exact values this often, so that their rounding error stays
// that of a few dozen products.
constexpr std::int64_t phaseAnchor = 32;
// Phases are written with streaming stores when there are at most this many (measured: with more,
// the eight rows of a transpose lie too far apart for the processor's write combining).
constexpr std::int64_t streamUpTo = 32;
// Phases longer than this are transformed in place (measured with FFTW's estimated plans).
constexpr std::int64_t inPlaceAbove = 65536;

// A smoothed signal's values just outside the points kept: at indices -1 and t.
using Edges = SmoothedEdges;

// x·y, x and y complex, in the one order of operations every form of it keeps.
inline void multiply(const double* x, const double* y, double* out) {
  const double re = x[0] * y[0] - x[1] * y[1];
  const double im = x[0] * y[1] + x[1] * y[0];
  out[0] = re;
  out[1] = im;
}

// e^{2πi f r/n} for f < count, held as high(f / 64) · low(f % 64): two short tables. Those of phase r
// are those of phase r − 1 times those of phase 1, recomputed exactly every phaseAnchor phases.
class PhaseFactors {
 public:
  void start(std::int64_t n, std::int64_t count) {
    n_ = n;
    highs_ = count / 64 + 1;
    low1_.resize(2 * 64);
    high1_.resize(std::size_t(2 * highs_));
    low_.resize(low1_.size());
    high_.resize(high1_.size());
    fill(1, low1_.data(), high1_.data());
    current_ = -2;
  }
  // The tables of phase r (0 ≤ r < n) are always made the same way, whatever phase came before:
  // exact at the anchor a below r, then r − a products.
  void setPhase(std::int64_t r) {
    const std::int64_t anchor = r - r % phaseAnchor;
    if (r != current_ + 1 || r == anchor) {
      fill(anchor, low_.data(), high_.data());
      current_ = anchor;
    }
    for (; current_ < r; ++current_) {
      for (std::size_t i = 0; i < low_.size(); i += 2)
        multiply(&low_[i], &low1_[i], &low_[i]);
      for (std::size_t i = 0; i < high_.size(); i += 2)
        multiply(&high_[i], &high1_[i], &high_[i]);
    }
  }
  const double* low(std::int64_t i) const { return &low_[std::size_t(2 * i)]; }
  const double* high(std::int64_t i) const { return &high_[std::size_t(2 * i)]; }

 private:
  void fill(std::int64_t r, double* low, double* high) const {
    const std::int64_t rr = r % n_;
    const auto exact = [this](std::int64_t k, double* out) {
      const double angle = twoPi * double(k % n_) / double(n_);
      out[0] = std::cos(angle);
      out[1] = std::sin(angle);
    };
    for (std::int64_t b = 0; b < 64; ++b)
      exact(b * rr, low + 2 * b);
    for (std::int64_t a = 0; a < highs_; ++a)
      exact((64 * a % n_) * rr, high + 2 * a);
  }

  std::int64_t n_ = 1;
  std::int64_t highs_ = 0;
  std::int64_t current_ = -2;  // the phase the tables hold
  std::vector<double> low1_, high1_, low_, high_;
};

// Buffers one thread needs for one step of transform smoothing of length n (of a curve's x, then of
// its y).
struct TransformWorkspace {
  std::int64_t length = 0;
  FftwReals real;         // n: the smoothed signal, when it is transformed back whole
  FftwComplexes product;  // n/2 + 1: spectrum × kernel spectrum
  FftwReals multiplier;   // n/2 + 1
  FftwComplexes phaseIn;  // inputs of one group of phase transforms
  FftwReals phaseOut;     // their outputs
  PhaseFactors factors;
  std::vector<double> firstPhase;  // the first phase's values, once its slot is taken again
  std::vector<double> partial;     // the variation by phase

  void ensure(std::int64_t n) {
    if (length == n) return;
    length = 0;
    real = FftwReals(n);
    product = FftwComplexes(n / 2 + 1, Written::part);
    multiplier = FftwReals(n / 2 + 1, Written::part);
    // A group holds at most n values in all (G phases of n / D, G ≤ D) plus the rounding of each
    // phase's stride to a whole number of cache lines.
    phaseIn = FftwComplexes(n / 2 + 1 + 4 * phaseGroup, Written::part);
    phaseOut = FftwReals(n + 8 * phaseGroup, Written::part);
    length = n;
  }
};

// The extended signal of length n, transformed in place into its spectrum (n/2 + 1 values, n + 1 or
// n + 2 doubles).
struct SpectrumBuffers {
  std::int64_t length = 0;
  FftwComplexes spectrum;

  void ensure(std::int64_t n) {
    if (length == n) return;
    length = 0;
    spectrum = FftwComplexes(n / 2 + 1);
    length = n;
  }
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 takes the unused merge operand inside the 512-bit intrinsics for an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Forms of the loops below for AVX-512, picked at run time where the processor has it.
#if defined(__GNUC__) && defined(__x86_64__)
#define MORVALIS_AVX512 __attribute__((target("avx512f")))
#endif

// in[f] = p[f] · (high[f / 64] · low[f % 64]) for f < count.
void turnPlain(const fftw_complex* p, const PhaseFactors& factors, std::int64_t count, fftw_complex* in) {
  for (std::int64_t f = 0; f < count; ++f) {
    double factor[2];
    multiply(factors.low(f % 64), factors.high(f / 64), factor);
    multiply(p[f], factor, in[f]);
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
// x·y for four complex values, with the roundings of multiply (no fused multiply-add, which the
// compiler's own vectorisation of turnPlain would bring in).
MORVALIS_AVX512 inline __m512d multiply4(__m512d x, __m512d y) {
  const __m512d signs = _mm512_set_pd(1, -1, 1, -1, 1, -1, 1, -1);  // the last is lane 0: real parts
  const __m512d xRe = _mm512_permute_pd(x, 0x00), xIm = _mm512_permute_pd(x, 0xFF);
  const __m512d ySwapped = _mm512_permute_pd(y, 0x55);
  // (x_re y_re, x_re y_im) + (-x_im y_im, x_im y_re): the sign flip is exact.
  return _mm512_add_pd(_mm512_mul_pd(xRe, y), _mm512_mul_pd(_mm512_mul_pd(xIm, ySwapped), signs));
}

MORVALIS_AVX512 void turnAvx512(const fftw_complex* p, const PhaseFactors& factors, std::int64_t count,
                                fftw_complex* in) {
  const std::int64_t blocks = count / 64;
  for (std::int64_t j = 0; j < blocks; ++j) {
    const double* h = factors.high(j);
    const __m512d high = _mm512_setr_pd(h[0], h[1], h[0], h[1], h[0], h[1], h[0], h[1]);
    for (std::int64_t g = 0; g < 64; g += 4) {
      const std::int64_t f = 64 * j + g;
      const __m512d factor = multiply4(_mm512_loadu_pd(factors.low(g)), high);
      _mm512_storeu_pd(&in[f][0], multiply4(_mm512_loadu_pd(&p[f][0]), factor));
    }
  }
  for (std::int64_t f = 64 * blocks; f < count; ++f) {
    double factor[2];
    multiply(factors.low(f % 64), factors.high(f / 64), factor);
    multiply(p[f], factor, in[f]);
  }
}
#endif

bool hasAvx512() {
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
#else
  return false;
#endif
}

void turn(const fftw_complex* p, const PhaseFactors& factors, std::int64_t count, fftw_complex* in) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (hasAvx512()) return turnAvx512(p, factors, count, in);
#endif
  turnPlain(p, factors, count, in);
}

// Terms of the sums below, one at a time and (with AVX-512) eight at a time with the same operations
// in the same order. Here |a[k] − b[k]|.
struct Differences {
  const double* a;
  const double* b;
  double one(std::int64_t k) const { return std::abs(a[k] - b[k]); }
#if defined(__GNUC__) && defined(__x86_64__)
  MORVALIS_AVX512 __m512d eight(std::int64_t k) const {
    return _mm512_abs_pd(_mm512_sub_pd(_mm512_loadu_pd(a + k), _mm512_loadu_pd(b + k)));
  }
#endif
};

// The side from point k to point k + 1 of a polygon. Not std::hypot: its guard against overflow
// costs more than the rest of a step, and coordinates near 1e154 do not occur.
struct Sides {
  const double* x;
  const double* y;
  double one(std::int64_t k) const {
    const double dx = x[k + 1] - x[k], dy = y[k + 1] - y[k];
    return std::sqrt(dx * dx + dy * dy);
  }
#if defined(__GNUC__) && defined(__x86_64__)
  MORVALIS_AVX512 __m512d eight(std::int64_t k) const {
    const __m512d dx = _mm512_sub_pd(_mm512_loadu_pd(x + k + 1), _mm512_loadu_pd(x + k));
    const __m512d dy = _mm512_sub_pd(_mm512_loadu_pd(y + k + 1), _mm512_loadu_pd(y + k));
    return _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)));
  }
#endif
};

// Σ terms.one(k) for k in [begin, count) added into 16 partial sums (k mod 16), which are then added
// in order.
template <class Terms>
double sixteenSums(const Terms& terms, std::int64_t begin, std::int64_t count, double* partial) {
  for (std::int64_t k = begin; k < count; ++k)
    partial[k % 16] += terms.one(k);
  double sum = 0;
  for (int l = 0; l < 16; ++l)
    sum += partial[l];
  return sum;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same sums, filled sixteen terms at a time.
template <class Terms>
MORVALIS_AVX512 double sixteenSumsAvx512(const Terms& terms, std::int64_t count) {
  __m512d low = _mm512_setzero_pd(), high = _mm512_setzero_pd();
  std::int64_t k = 0;
  for (; k + 16 <= count; k += 16) {
    low = _mm512_add_pd(low, terms.eight(k));
    high = _mm512_add_pd(high, terms.eight(k + 8));
  }
  alignas(64) double partial[16];
  _mm512_store_pd(partial, low);
  _mm512_store_pd(partial + 8, high);
  return sixteenSums(terms, k, count, partial);
}
#endif

// Σ terms.one(k) for k < count; the same sum whichever form computes it.
template <class Terms>
double sum(const Terms& terms, std::int64_t count) {
  if (count <= 0) return 0;
#if defined(__GNUC__) && defined(__x86_64__)
  if (hasAvx512()) return sixteenSumsAvx512(terms, count);
#endif
  double partial[16] = {};
  return sixteenSums(terms, 0, count, partial);
}

// Σ |a[k] − b[k]| for k < count.
double variation(const double* a, const double* b, std::int64_t count) {
  return sum(Differences{a, b}, count);
}

// c[q·d + i] = src[i][q] for the slots i < group and rows q in [0, rows).
void interleaveRows(const double* const* src, std::int64_t group, std::int64_t rows, std::int64_t d,
                    double* c) {
  for (std::int64_t q = 0; q < rows; ++q)
    for (std::int64_t i = 0; i < group; ++i)
      c[q * d + i] = src[i][q];
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same by 8 × 8 transposes in registers. With `stream` (c and d·8 bytes whole cache lines) the
// lines go straight to memory: they are not read first, and the result is not read again soon.
MORVALIS_AVX512 void interleaveEightAvx512(const double* const* src, std::int64_t rows, std::int64_t d,
                                           double* c, bool stream) {
  std::int64_t q = 0;
  for (; q + 8 <= rows; q += 8) {
    __m512d a[8], t[8], u[8];
    for (int i = 0; i < 8; ++i)
      a[i] = _mm512_loadu_pd(src[i] + q);
    for (int i = 0; i < 8; i += 2) {
      t[i] = _mm512_unpacklo_pd(a[i], a[i + 1]);
      t[i + 1] = _mm512_unpackhi_pd(a[i], a[i + 1]);
    }
    for (int h = 0; h < 8; h += 4) {
      u[h] = _mm512_shuffle_f64x2(t[h], t[h + 2], 0x88);
      u[h + 1] = _mm512_shuffle_f64x2(t[h], t[h + 2], 0xDD);
      u[h + 2] = _mm512_shuffle_f64x2(t[h + 1], t[h + 3], 0x88);
      u[h + 3] = _mm512_shuffle_f64x2(t[h + 1], t[h + 3], 0xDD);
    }
    const __m512d rows8[8] = {_mm512_shuffle_f64x2(u[0], u[4], 0x88), _mm512_shuffle_f64x2(u[2], u[6], 0x88),
                              _mm512_shuffle_f64x2(u[1], u[5], 0x88), _mm512_shuffle_f64x2(u[3], u[7], 0x88),
                              _mm512_shuffle_f64x2(u[0], u[4], 0xDD), _mm512_shuffle_f64x2(u[2], u[6], 0xDD),
                              _mm512_shuffle_f64x2(u[1], u[5], 0xDD), _mm512_shuffle_f64x2(u[3], u[7], 0xDD)};
    double* row = c + q * d;
    if (stream) {
      for (int j = 0; j < 8; ++j)
        _mm512_stream_pd(row + j * d, rows8[j]);
    } else {
      for (int j = 0; j < 8; ++j)
        _mm512_storeu_pd(row + j * d, rows8[j]);
    }
  }
  const double* rest[8];
  for (int i = 0; i < 8; ++i)
    rest[i] = src[i] + q;
  interleaveRows(rest, phaseGroup, rows - q, d, c + q * d);
  if (stream) _mm_sfence();  // the streamed lines are ordered before anything the caller does next
}
#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// column[q·d + first + i] = src[i][q] for the slots i < group and rows q in [0, rows), where that
// index is below t.
void interleave(const double* const* src, std::int64_t group, std::int64_t rows, std::int64_t d,
                std::int64_t first, std::int64_t t, double* column) {
  // Rows q < full lie wholly below t.
  const std::int64_t full = first + group <= t ? std::min(rows, (t - first - group) / d + 1) : 0;
  double* c = column + first;
#if defined(__GNUC__) && defined(__x86_64__)
  if (group == phaseGroup && hasAvx512()) {
    const bool lines = reinterpret_cast<std::uintptr_t>(c) % 64 == 0 && d % phaseGroup == 0;
    interleaveEightAvx512(src, full, d, c, lines && d <= streamUpTo);
  } else
#endif
    interleaveRows(src, group, full, d, c);
  for (std::int64_t q = full; q < rows && q * d + first < t; ++q)
    for (std::int64_t i = 0; i < group && q * d + first + i < t; ++i)
      c[q * d + i] = src[i][q];
}

// Smooths one signal with any σ through the transform of its extension, taken once. The extended
// signal reaches one point beyond the widest kernel on each side and is zero-padded to a length FFTW
// handles fast, so the circular convolution equals the direct sum on the points kept. (Transforms of
// length t, or cosine transforms for the mirror, would skip the padding but are slow for awkward t.)
//
// A smoothed signal passes only its lowest `used` frequencies, so it is heavily oversampled. When
// used ≤ L/2 for L = n/D, the values y[D·m + r] of each phase r are the length-L inverse transform of
// the passed frequencies turned by e^{2πi f r/n}: the bins above L/2 are the mirror images of the
// negative frequencies, and the Nyquist bin is empty. D transforms of length L cost n·log L instead of
// n·log n, run in cache and skip the empty bins.
class TransformSmoother {
 public:
  // `reach` = the largest kernel half-width it will be asked for; `plans` outlives the smoother.
  TransformSmoother(const std::vector<double>& s, Extension extension, std::int64_t reach, PlanCache& plans)
      : t_(std::int64_t(s.size())), n_(transformLength(t_ + 2 * (reach + 1))), plans_(plans) {
    buffers_.ensure(n_);
    // Index i of the extended signal is stored at i mod n: the smoothed signal then starts at 0, and
    // its index -1 is the last value.
    spectrum_ = buffers_.spectrum.get();
    double* input = &spectrum_[0][0];
    std::fill_n(input, n_, 0.0);
    forExtended(s, extension, -reach - 1, t_ + reach + 1,
                [input, n = n_](std::int64_t i, double v) { input[i < 0 ? i + n : i] = v; });
    fftw_execute_dft_r2c(plans_.get(n_, PlanCache::Kind::forwardInPlace)->get(), input, spectrum_);
  }

  // Writes the smoothed signal at indices 0 .. t-1 to `column`; returns its values at -1 and t.
  // When `inner` is given, it receives the total variation of the t values.
  Edges smooth(double sigma, TransformWorkspace& ws, double* column, double* inner) const {
    ws.ensure(n_);
    double* m = ws.multiplier.get();
    const std::int64_t bins = n_ / 2 + 1;
    // 1/n: FFTW does not scale. Wide kernels pass only the lowest frequencies.
    const std::int64_t used = gaussianSpectrum(sigma, twoPi / double(n_), bins, 1.0 / double(n_), m);
    fftw_complex* p = ws.product.get();
    for (std::int64_t f = 0; f < used; ++f) {
      p[f][0] = spectrum_[f][0] * m[f];
      p[f][1] = spectrum_[f][1] * m[f];
    }
    const std::int64_t d = decimation(used);
    if (d > 1) return inverseByPhases(used, d, ws, column, inner);
    if (used < bins) std::fill_n(&p[used][0], 2 * (bins - used), 0.0);
    const double* y = ws.real.get();
    // Planned when a step needs it: wide kernels, the most, go back by phases (its twiddle factors
    // take as much memory as the spectrum).
    fftw_execute_dft_c2r(plans_.get(n_, PlanCache::Kind::inverse)->get(), p, ws.real.get());
    std::copy_n(y, t_, column);
    if (inner != nullptr) *inner = variation(y + 1, y, t_ - 1);
    return {y[n_ - 1], y[t_]};
  }

 private:
  // The largest divisor D of n whose phases hold `used` frequencies (2·used ≤ n/D + 1), or 1.
  std::int64_t decimation(std::int64_t used) const {
    for (std::int64_t d = n_ / (2 * used - 1); d >= 2; --d)
      if (n_ % d == 0) return d;
    return 1;
  }

  // The phases are taken in the order c, c+1, ..., D−1, 0, ..., c−1, eight at a time, c chosen so
  // that each group of eight fills whole cache lines of the column (a group that wraps holds phases
  // of two consecutive rows, which are consecutive indices all the same). Each phase is computed the
  // same way whatever the order, so the order does not change the result.
  //
  // The variation of the values is summed phase by phase while each phase is in cache: it is
  // Σ_r Σ_k |y[D·k + r] − y[D·k + r − 1]|, differences of consecutive phases.
  Edges inverseByPhases(std::int64_t used, std::int64_t d, TransformWorkspace& ws, double* column,
                        double* inner) const {
    const std::int64_t length = n_ / d, bins = length / 2 + 1;
    // Long phases are transformed in place: FFTW's plans for them run faster so here, and the group
    // stays in cache. Strides of whole cache lines keep every phase buffer aligned like the planning
    // buffers.
    const bool inPlace = length > inPlaceAbove;
    const std::int64_t inStride = roundUp(bins, 4);
    const std::int64_t outStride = inPlace ? 2 * inStride : roundUp(length, 8);
    double* const outBase = inPlace ? &ws.phaseIn[0][0] : ws.phaseOut.get();
    const std::shared_ptr<const Plan> plan =
        plans_.get(length, inPlace ? PlanCache::Kind::inverseInPlace : PlanCache::Kind::inverse);
    const fftw_complex* p = ws.product.get();
    ws.factors.start(n_, used);
    const auto misalignment = std::int64_t(reinterpret_cast<std::uintptr_t>(column) % 64 / sizeof(double));
    const std::int64_t c = d % phaseGroup == 0 ? (phaseGroup - misalignment) % phaseGroup : 0;
    // Pairs (D·k + r − 1, D·k + r) lie among the t values for k ≤ (t − 1 − r) / D (r ≥ 1); for r = 0
    // the pairs (D·k − 1, D·k), k ≥ 1, pair phase 0 with the last phase one row before.
    const auto pairs = [&](std::int64_t r) {
      return r == 0 ? (t_ - 1) / d : r <= t_ - 1 ? (t_ - 1 - r) / d + 1 : 0;
    };
    const auto variationTo = [&](std::int64_t r, const double* phase, const double* previous) {
      return r == 0 ? variation(phase + 1, previous, pairs(0)) : variation(phase, previous, pairs(r));
    };
    ws.partial.assign(std::size_t(d), 0.0);  // by phase, summed in phase order at the end
    Edges edges{};
    const double* slot[phaseGroup];
    for (std::int64_t g0 = 0; g0 < d; g0 += phaseGroup) {
      const std::int64_t group = std::min(phaseGroup, d - g0);
      bool wraps = false;
      for (std::int64_t i = 0; i < group; ++i) {
        const std::int64_t r = (c + g0 + i) % d;
        fftw_complex* in = ws.phaseIn.get() + i * inStride;
        ws.factors.setPhase(r);
        turn(p, ws.factors, used, in);
        std::fill_n(&in[used][0], 2 * (bins - used), 0.0);
        double* out = outBase + i * outStride;
        fftw_execute_dft_c2r(plan->get(), in, out);  // while its input is in cache
        // Phases past D − 1 belong one row on.
        const bool next = c + g0 + i >= d;
        wraps = wraps || next;
        slot[i] = out + (next ? 1 : 0);
        if (r == t_ % d) edges.after = out[t_ / d];
        if (r == d - 1) edges.before = out[length - 1];
        if (inner == nullptr) continue;
        if (g0 + i == 0) {
          if (d > phaseGroup) ws.firstPhase.assign(out, out + length);  // its slot is taken again
        } else {
          // The previous phase: the slot before, or the last slot of the previous group.
          const double* previous = out - (i > 0 ? outStride : (1 - phaseGroup) * outStride);
          ws.partial[std::size_t(r)] = variationTo(r, out, previous);
        }
      }
      interleave(slot, group, wraps ? length - 1 : length, d, c + g0, t_, column);
      // Row 0 of the phases that wrapped: their rows are paired with the row before.
      for (std::int64_t i = 0; i < group; ++i)
        if (const std::int64_t r = c + g0 + i - d; r >= 0 && r < t_) column[r] = slot[i][-1];
    }
    if (inner != nullptr) {
      // The first phase taken and the last one.
      const double* first = d > phaseGroup ? ws.firstPhase.data() : outBase;
      const std::int64_t lastGroup = (d - 1) / phaseGroup * phaseGroup;
      ws.partial[std::size_t(c)] = variationTo(c, first, outBase + (d - 1 - lastGroup) * outStride);
      double sum = 0;
      for (double v : ws.partial)
        sum += v;
      *inner = sum;
    }
    return edges;
  }

  std::int64_t t_;
  std::int64_t n_;
  PlanCache& plans_;
  SpectrumBuffers buffers_;  // written whole by each call: made afresh costs it as little as kept
  fftw_complex* spectrum_;
};

// ---------------------------------------------------------------------------------------------------------
// The step schedule

struct Step {
  double sigma;
  bool useTransform;
};

struct Schedule {
  std::vector<Step> steps;
  std::int64_t transformReach = 0;  // largest half-width among transform steps
  std::int64_t lastHalfWidth = 1;
};

void checkCommon(std::int64_t t, double steps, double variance) {
  require(t >= 1, "The series or curve to smooth has no point");
  require(std::isfinite(steps) && steps >= 1,
          "Number of steps = " + numberText(steps) + ": the steps must be a finite number, at least 1");
  require(std::isfinite(variance) && variance > 0 && variance <= 1,
          "Variance = " + numberText(variance) + ": the variance must lie in ]0, 1]");
  if (std::floor(steps) * double(t) > double(convolutionValueLimit)) {
    std::ostringstream message;
    const std::string whole = numberText(std::floor(steps));
    message << "Number of steps = " << whole << ": " << t << " points smoothed " << whole
            << " times exceed the limit of " << convolutionValueLimit << " smoothed values";
    throw std::invalid_argument(message.str());
  }
}

// Whether a step of σ (half-width h) costs less by the transform than by the direct sum, both counted
// per output point in units of one tap pair of the direct sum in full groups (about 0.065 ns with
// AVX2), when `grouped` direct steps are summed together:
//   direct     (h + 1) · f + 40: the taps, f = 1 in full groups and up to 12/7 for a kernel alone
//              (convolutionDirect.h), and writing the value and its variation (about 2.5 ns);
//   transform  17 (log2 n − 10) when the way back is sub-sampled (see TransformSmoother), twice that
//              when it is one transform of length n (a long one runs out of cache), plus 1.2e5 / t
//              for what a step costs whatever its length (about 8 µs).
// Measured on one thread by timing 10 steps forced each way for t = 10^3 … 10^6 and σ_1 = 0.5 … 128:
// a tap pair costs 0.06–0.07 ns, a sub-sampled transform step 3.5 ns a point at t = 10^4, 6.6 ns at
// 10^5 and 10.8 ns at 10^6 (about 1.1 (log2 n − 10) ns), a whole one 10 ns at 10^4 and 30 ns at 10^6.
// The forward transform, taken once for all the steps, is left out.
bool transformIsCheaper(std::int64_t t, double sigma, std::int64_t h, std::int64_t grouped) {
  const std::int64_t n = transformLength(t + 2 * h + 2);
  const std::int64_t used = passedFrequencies(sigma, twoPi / double(n), n / 2 + 1);
  const bool subSampled = 2 * used - 1 <= n / 2;
  const double transform =
      17 * std::max(0.0, std::log2(double(n)) - 10) * (subSampled ? 1 : 2) + 1.2e5 / double(t);
  const double g = double(std::clamp<std::int64_t>(grouped, 1, directGroupSize));
  const double perTap = ((g + 1) / g) / ((directGroupSize + 1.0) / directGroupSize);
  return double(h + 1) * perTap + 40 > transform;
}

std::int64_t directSteps(const Schedule& schedule) {
  return std::count_if(schedule.steps.begin(), schedule.steps.end(),
                       [](const Step& s) { return !s.useTransform; });
}

// The automatic choice is made for full groups of direct steps first; when fewer steps than a group
// are left to the direct sums, it is made again for a group of that many (costlier per tap).
Schedule makeSchedule(std::int64_t t, double steps, double variance, SmoothingMethod method) {
  const auto count = std::int64_t(std::floor(steps));
  const auto choose = [&](std::int64_t grouped) {
    Schedule schedule;
    for (std::int64_t k = 1; k <= count; ++k) {
      const double sigma = std::sqrt(double(k) * variance * double(t));
      const std::int64_t h = halfWidth(sigma);
      const bool transform =
          sigma >= smallestTransformSigma &&
          (method == SmoothingMethod::transform ||
           (method == SmoothingMethod::automatic && transformIsCheaper(t, sigma, h, grouped)));
      schedule.steps.push_back({sigma, transform});
      if (transform) schedule.transformReach = std::max(schedule.transformReach, h);
      schedule.lastHalfWidth = std::max(schedule.lastHalfWidth, h);
    }
    return schedule;
  };
  Schedule schedule = choose(directGroupSize);
  const std::int64_t direct = directSteps(schedule);
  if (method == SmoothingMethod::automatic && direct < directGroupSize) schedule = choose(direct);
  return schedule;
}

std::vector<double> widths(const Schedule& schedule) {
  std::vector<double> sigmas;
  for (const Step& s : schedule.steps)
    sigmas.push_back(s.sigma);
  return sigmas;
}

bool anyTransform(const Schedule& schedule) {
  return std::any_of(schedule.steps.begin(), schedule.steps.end(),
                     [](const Step& s) { return s.useTransform; });
}

// What the steps of a call share: the plans of its lengths, and the work buffers its threads hand on to
// one another. A call makes its own, or uses those of the caller's SmoothingCache, which a run again on
// the same signal finds ready; there the call leaves only what it used itself.
struct CallResources {
  PlanCache plans;
  BufferPool<TransformWorkspace> workspaces;  // one per thread at work
  std::vector<double> directInput;            // the extended signal the direct sums read, x then y
  bool summedDirectly = false;                // whether the last call read directInput

  void startCall() {
    plans.startCall();
    workspaces.startCall();
    summedDirectly = false;
  }
  void keepOnlyLastCall() {
    plans.keepOnlyLastCall();
    workspaces.keepOnlyLastCall();
    if (!summedDirectly) std::vector<double>().swap(directInput);
  }
};

// The resources of one call: the cache's when the caller keeps one, its own otherwise.
class ResourcesOfCall {
 public:
  explicit ResourcesOfCall(CallResources* kept) : resources_(kept != nullptr ? *kept : own_) {
    resources_.startCall();
  }
  ResourcesOfCall(const ResourcesOfCall&) = delete;
  ResourcesOfCall& operator=(const ResourcesOfCall&) = delete;
  ~ResourcesOfCall() { resources_.keepOnlyLastCall(); }
  CallResources& operator*() const { return resources_; }
  CallResources* operator->() const { return &resources_; }

 private:
  CallResources own_;
  CallResources& resources_;
};

// One signal with its transform (when some step needs it). The steps summed directly are computed
// all together beforehand (smoothDirectSteps).
class SignalSmoother {
 public:
  SignalSmoother(const std::vector<double>& s, Extension extension, const Schedule& schedule,
                 CallResources& resources) {
    if (anyTransform(schedule)) transform_.emplace(s, extension, schedule.transformReach, resources.plans);
  }
  // Writes the smoothed signal of a transform step at indices 0 .. t-1 to `column`; returns its values
  // at -1 and t. When `inner` is given, it receives the total variation of the t values.
  Edges smooth(const Step& step, TransformWorkspace& transform, double* column,
               double* inner = nullptr) const {
    return transform_->smooth(step.sigma, transform, column, inner);
  }

 private:
  std::optional<TransformSmoother> transform_;
};

// Runs body(step index, workspace) for every step; steps are independent, so they run in parallel
// and each writes only its own column. Stopping is refused mid-way: the caller needs every column.
template <class Body>
void forEachStep(std::size_t count, BufferPool<TransformWorkspace>& workspaces, const Control* control,
                 Body body) {
  parallelStripes(
      0, std::int64_t(count), int(count),
      [&](int, std::int64_t begin, std::int64_t end) {
        const Borrowed<TransformWorkspace> ws(workspaces);
        for (std::int64_t k = begin; k < end; ++k)
          body(std::size_t(k), *ws);
      },
      control);
  if (control != nullptr && control->stopRequested())
    throw rt::RuntimeError("convolutionOptim: stopped before the last step");
}

// ---------------------------------------------------------------------------------------------------------
// Measurements on a smoothed signal: its t values in a column, and its edges

double polygonLength(const double* x, const double* y, std::int64_t t, Edges ex, Edges ey,
                     Extension extension) {
  const double inner = sum(Sides{x, y}, t - 1);
  if (extension != Extension::cyclic) return inner;
  const double closing[2][2] = {{x[t - 1], ex.after}, {y[t - 1], ey.after}};
  return inner + Sides{closing[0], closing[1]}.one(0);
}

// The sign of the curvature x'y'' − y'x'' at a point from its neighbours before (p) and after (q):
// 1, -1, or 0 where it is at rounding level for coordinates of size `scale`.
signed char curvatureSign(double xp, double x, double xq, double yp, double y, double yq, double scale) {
  const double dx = 0.5 * (xq - xp), dy = 0.5 * (yq - yp);
  const double ddx = xq - 2 * x + xp, ddy = yq - 2 * y + yp;
  const double cross = dx * ddy - dy * ddx;
  // Rounding of coordinates of size `scale` leaves |cross| near eps · scale · (|P'| + |P''|).
  const double noise = 1e-12 * scale * (std::abs(dx) + std::abs(dy) + std::abs(ddx) + std::abs(ddy));
  return static_cast<signed char>(int(cross > noise) - int(cross < -noise));
}

// curvatureSign at the points i in [first, last) with both neighbours among the t values.
void curvatureSigns(const double* x, const double* y, std::int64_t first, std::int64_t last, double scale,
                    signed char* sign) {
  for (std::int64_t i = first; i < last; ++i)
    sign[i] = curvatureSign(x[i - 1], x[i], x[i + 1], y[i - 1], y[i], y[i + 1], scale);
}

#if defined(__GNUC__) && defined(__x86_64__)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as for the intrinsics above
#endif
// The same eight points at a time, with the same operations in the same order.
MORVALIS_AVX512 void curvatureSignsAvx512(const double* x, const double* y, std::int64_t first,
                                          std::int64_t last, double scale, signed char* sign) {
  const __m512d half = _mm512_set1_pd(0.5), two = _mm512_set1_pd(2),
                noiseScale = _mm512_set1_pd(1e-12 * scale);
  const __m512i one = _mm512_set1_epi64(1), minusOne = _mm512_set1_epi64(-1);
  std::int64_t i = first;
  for (; i + 8 <= last; i += 8) {
    const __m512d xp = _mm512_loadu_pd(x + i - 1), x0 = _mm512_loadu_pd(x + i),
                  xq = _mm512_loadu_pd(x + i + 1);
    const __m512d yp = _mm512_loadu_pd(y + i - 1), y0 = _mm512_loadu_pd(y + i),
                  yq = _mm512_loadu_pd(y + i + 1);
    const __m512d dx = _mm512_mul_pd(half, _mm512_sub_pd(xq, xp)),
                  dy = _mm512_mul_pd(half, _mm512_sub_pd(yq, yp));
    const __m512d ddx = _mm512_add_pd(_mm512_sub_pd(xq, _mm512_mul_pd(two, x0)), xp);
    const __m512d ddy = _mm512_add_pd(_mm512_sub_pd(yq, _mm512_mul_pd(two, y0)), yp);
    const __m512d cross = _mm512_sub_pd(_mm512_mul_pd(dx, ddy), _mm512_mul_pd(dy, ddx));
    const __m512d size =
        _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(dx), _mm512_abs_pd(dy)), _mm512_abs_pd(ddx)),
                      _mm512_abs_pd(ddy));
    const __m512d noise = _mm512_mul_pd(noiseScale, size);
    const __mmask8 positive = _mm512_cmp_pd_mask(cross, noise, _CMP_GT_OQ);
    const __mmask8 negative =
        _mm512_cmp_pd_mask(cross, _mm512_sub_pd(_mm512_setzero_pd(), noise), _CMP_LT_OQ);
    const __m512i signs = _mm512_mask_mov_epi64(_mm512_maskz_mov_epi64(positive, one), negative, minusOne);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(sign + i), _mm512_cvtepi64_epi8(signs));
  }
  curvatureSigns(x, y, i, last, scale, sign);
}
#pragma GCC diagnostic pop
#endif

// Marks (1) the points where the sign of the curvature changes; `marks` has t entries. The edges give
// the neighbours of the end points.
void markInflections(const double* x, const double* y, std::int64_t t, Edges ex, Edges ey,
                     Extension extension, std::uint8_t* marks) {
  double scaleX = std::max(std::abs(ex.before), std::abs(ex.after));  // two running maxima: half the
  double scaleY = std::max(std::abs(ey.before), std::abs(ey.after));  // wait of one
  for (std::int64_t i = 0; i < t; ++i) {
    scaleX = std::max(scaleX, std::abs(x[i]));
    scaleY = std::max(scaleY, std::abs(y[i]));
  }
  const double scale = std::max(scaleX, scaleY);
  // The signs are held in the marks until each is turned into its mark: no buffer to allocate.
  auto* sign = reinterpret_cast<signed char*>(marks);
  const auto xAt = [&](std::int64_t i) { return i < 0 ? ex.before : i >= t ? ex.after : x[i]; };
  const auto yAt = [&](std::int64_t i) { return i < 0 ? ey.before : i >= t ? ey.after : y[i]; };
  for (std::int64_t i : {std::int64_t{0}, t - 1})
    sign[i] = curvatureSign(xAt(i - 1), x[i], xAt(i + 1), yAt(i - 1), y[i], yAt(i + 1), scale);
#if defined(__GNUC__) && defined(__x86_64__)
  if (hasAvx512())
    curvatureSignsAvx512(x, y, 1, t - 1, scale, sign);
  else
#endif
    curvatureSigns(x, y, 1, t - 1, scale, sign);
  signed char previous = 0;
  if (extension == Extension::cyclic)
    for (std::int64_t i = t - 1; i >= 0 && previous == 0; --i)
      previous = sign[i];
  // Written without branches: on a rough curve the signs follow no pattern.
  for (std::int64_t i = 0; i < t; ++i) {
    const signed char s = sign[i];
    marks[i] = std::uint8_t(s * previous < 0);
    previous = s != 0 ? s : previous;
  }
}

// out = the signal at indices -d .. t+d-1, then `padding` zeros; written once (not zeroed first).
void extendInto(const std::vector<double>& s, Extension extension, std::int64_t d, std::int64_t padding,
                std::vector<double>& out) {
  const auto t = std::int64_t(s.size());
  out.clear();
  out.reserve(std::size_t(t + 2 * d + padding));
  preferHugePages(out.data(), out.capacity() * sizeof(double));
  forExtended(s, extension, -d, t + d, [&out](std::int64_t, double v) { out.push_back(v); });
  out.resize(out.size() + std::size_t(padding), 0.0);
}

std::vector<double> extendedSignal(const std::vector<double>& s, Extension extension, std::int64_t d) {
  std::vector<double> out;
  extendInto(s, extension, d, 0, out);
  return out;
}

// Touches every page of a large fresh result on all the kernel threads, each on huge pages of its own.
// The system zeroes a page at its first touch; when the threads then write neighbouring points of the
// same columns, they would wait on one another's zeroing of one huge page at a time. The pages go in
// pieces of 64 MiB, so that a stop asked meanwhile waits for one piece per thread at most (a curve's
// two results can pass a gigabyte).
void touchPagesOnAllThreads(double* data, std::int64_t count, const Control* control) {
  if (threadCount() == 1 || count * std::int64_t(sizeof(double)) <= (std::int64_t(64) << 20)) return;
  constexpr auto huge = std::int64_t(hugePageBytes);
  const auto first = std::int64_t(reinterpret_cast<std::uintptr_t>(data));
  const std::int64_t base = first & ~(huge - 1);
  const std::int64_t pieces = (first + count * std::int64_t(sizeof(double)) - base + huge - 1) / huge;
  // Index of the first value at or after byte address a.
  const auto indexAt = [&](std::int64_t a) {
    return std::clamp<std::int64_t>(
        (a - first + std::int64_t(sizeof(double)) - 1) / std::int64_t(sizeof(double)), 0, count);
  };
  Control stopOnly;  // the progress belongs to the sums
  if (control != nullptr) stopOnly.stop = control->stop;
  const int stripes = int(std::max<std::int64_t>(threadCount(), (pieces + 31) / 32));
  parallelStripes(
      0, pieces, stripes,
      [&](int, std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = indexAt(base + begin * huge); i < indexAt(base + end * huge);
             i += 4096 / sizeof(double))
          data[i] = 0;
      },
      &stopOnly);
}

// Sums every direct step of the schedule over s at once: their smoothed values go to columnOf(k),
// their values at -1 and t to edges[k], and, when variations is given, the total variation of the t
// values to (*variations)[k]. The extended signal they read is held in the call's resources, for the
// next signal.
template <class ColumnOf>
void smoothDirectSteps(const std::vector<double>& s, Extension extension, const Schedule& schedule,
                       ColumnOf columnOf, std::vector<Edges>& edges, std::vector<double>* variations,
                       CallResources& resources, const Control* control) {
  std::vector<std::vector<double>> taps;
  taps.reserve(schedule.steps.size());  // the kernels point into it
  std::vector<DirectKernel> kernels;
  std::int64_t reach = 0;
  for (std::size_t k = 0; k < schedule.steps.size(); ++k) {
    if (schedule.steps[k].useTransform) continue;
    taps.push_back(gaussianTaps(schedule.steps[k].sigma));
    reach = std::max(reach, std::int64_t(taps.back().size()) - 1);
    kernels.push_back({&taps.back(), columnOf(k), &edges[k], variations ? &(*variations)[k] : nullptr});
  }
  if (kernels.empty()) return;
  std::vector<double>& input = resources.directInput;
  resources.summedDirectly = true;
  extendInto(s, extension, reach + 2, directPadding, input);
  smoothDirectKernels(input.data(), std::int64_t(s.size()), reach, kernels, control);
}

// Share of the progress taken by the direct steps, all summed first.
double directShare(const Schedule& schedule) {
  return double(directSteps(schedule)) / double(std::max<std::size_t>(1, schedule.steps.size()));
}

bool allFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

constexpr const char* tooLargeText =
    "The values of the series are too large to be smoothed and measured: scale the series down";

// Refuses a smoothed series with a value or a measured value that is not a finite number: a value that
// is none in the series, or sums that overflow. Every smoothed value enters the variation of its step
// once there are two or more, and an infinity or a NaN there leaves it an infinity or a NaN: the
// measurements show the values too, with no pass over them. A single value enters no pair (but the
// cyclic closing one) and is read itself.
void requireFiniteResult(const std::vector<double>& y, const SeriesConvolution& result) {
  if (allFinite(result.fy) && (y.size() >= 2 || result.conv.allFinite())) return;
  require(allFinite(y), "The series holds a value that is not a finite number: it cannot be smoothed");
  throw std::invalid_argument(tooLargeText);
}

// A series whose largest magnitude lies within 2^±256 is smoothed in its own units. Beyond, it is
// smoothed times 2^-e, 2^e near that magnitude (powerOfTwo.h), and its results given back: near the
// largest double the transform's sums (up to its length times the largest value) and the variation
// overflow, near the smallest the sums sink into subnormals, slow and short of digits. Within the band
// the scaling would change no bit (a power of two), and only cost a pass over the series and one over
// its results, which hold steps times the series' length; the fits, a few passes over tens of values,
// scale always.
constexpr int ownUnitExponents = 256;

// e of the unit 2^e the series is smoothed in; 0 for its own units (and for a series holding a value
// that is not a finite number, refused once smoothed).
int seriesExponent(const std::vector<double>& y) {
  const int e = largestExponent({y});
  return std::abs(e) <= ownUnitExponents ? 0 : e;
}

std::vector<double> timesPowerOfTwo(const std::vector<double>& y, int e) {
  std::vector<double> out(y.size());
  kernels::timesPowerOfTwo(y, e, out);
  return out;
}

// Gives the smoothed values and the lengths, made in the unit 2^e, back in the series' units. Refuses
// the series when a length passes the largest double there (or a smoothed value: only a series at the
// largest double itself), or when a length comes back subnormal: with a digit or two, a fit of the
// lengths would give any exponent. A constant series has no length but the rounding of its sums, which
// the command sets to 0: it is not refused for it.
void backToSeriesUnits(const std::vector<double>& y, int e, SeriesConvolution& result) {
  const double factor = std::ldexp(1.0, e);  // a double for every e of a finite series, subnormal below -1022
  bool subnormal = false;
  for (double& length : result.fy) {
    const double back = length * factor;
    subnormal = subnormal || (length != 0 && std::abs(back) < std::numeric_limits<double>::min());
    length = back;
  }
  result.conv *= factor;
  if (!allFinite(result.fy) || !result.conv.allFinite()) throw std::invalid_argument(tooLargeText);
  if (subnormal && std::adjacent_find(y.begin(), y.end(), std::not_equal_to<>()) != y.end())
    throw std::invalid_argument(
        "The values of the series are too small to be smoothed and measured: scale the series up");
}

}  // namespace

struct SmoothingCache::Resources : CallResources {};

SmoothingCache::SmoothingCache() : resources_(std::make_unique<Resources>()) {}
SmoothingCache::~SmoothingCache() = default;

Extension extensionFromCode(double code) {
  require(code == 1 || code == 2 || code == 3, "convolutionOptim: extension code = " + numberText(code) +
                                                   ": must be 1 (cyclic), 2 (symmetric) or 3 (constant)");
  return static_cast<Extension>(int(code));
}

SeriesConvolution convolveSeries(const std::vector<double>& y, double steps, double variance,
                                 Extension extension, const Control* control, SmoothingMethod method,
                                 SmoothingCache* cache) {
  const auto t = std::int64_t(y.size());
  checkCommon(t, steps, variance);
  const Schedule schedule = makeSchedule(t, steps, variance, method);
  const std::size_t count = schedule.steps.size();
  const int e = seriesExponent(y);
  const std::vector<double> scaled = e == 0 ? std::vector<double>() : timesPowerOfTwo(y, -e);
  const std::vector<double>& values = e == 0 ? y : scaled;
  const ResourcesOfCall resources(cache != nullptr ? &cache->resources() : nullptr);
  const SignalSmoother smoother(values, extension, schedule, *resources);

  SeriesConvolution result;
  result.conv.resize(t, Eigen::Index(count));
  preferHugePages(result.conv.data(), std::size_t(result.conv.size()) * sizeof(double));
  touchPagesOnAllThreads(result.conv.data(), result.conv.size(), control);
  result.fx.resize(count);
  result.fy.resize(count);
  const auto columnOf = [&](std::size_t k) { return result.conv.col(Eigen::Index(k)).data(); };
  std::vector<Edges> directEdges(count);
  std::vector<double> directVariations(count);
  const double share = directShare(schedule);
  const Control directPart = phaseOf(control, 0, share), transformPart = phaseOf(control, share, 1);
  smoothDirectSteps(values, extension, schedule, columnOf, directEdges, &directVariations, *resources,
                    &directPart);
  forEachStep(count, resources->workspaces, &transformPart, [&](std::size_t k, TransformWorkspace& ws) {
    double* column = columnOf(k);
    double variation = directVariations[k];
    const Edges edges = schedule.steps[k].useTransform
                            ? smoother.smooth(schedule.steps[k], ws, column, &variation)
                            : directEdges[k];
    // The closing pair (t-1, t) counts when the extension is cyclic.
    if (extension == Extension::cyclic) variation += std::abs(edges.after - column[t - 1]);
    result.fx[k] = schedule.steps[k].sigma;
    result.fy[k] = variation / schedule.steps[k].sigma;
  });
  requireFiniteResult(y, result);
  if (e != 0) backToSeriesUnits(y, e, result);
  result.extended = extendedSignal(y, extension, schedule.lastHalfWidth);
  return result;
}

CurveConvolution convolveCurve(const std::vector<double>& x, const std::vector<double>& y,
                               Extension extension, double steps, double variance, bool wantInflections,
                               const Control* control, SmoothingMethod method, SmoothingCache* cache) {
  const auto t = std::int64_t(x.size());
  require(y.size() == x.size(), "convolutionOptim: the curve has " + std::to_string(x.size()) + " x and " +
                                    std::to_string(y.size()) + " y values: they must be as many");
  checkCommon(t, steps, variance);
  const Schedule schedule = makeSchedule(t, steps, variance, method);
  const std::size_t count = schedule.steps.size();
  const ResourcesOfCall resources(cache != nullptr ? &cache->resources() : nullptr);
  const SignalSmoother smootherX(x, extension, schedule, *resources);
  const SignalSmoother smootherY(y, extension, schedule, *resources);

  CurveConvolution result;
  result.convc.resize(t, Eigen::Index(count));
  result.convl.resize(t, Eigen::Index(count));
  preferHugePages(result.convc.data(), std::size_t(result.convc.size()) * sizeof(double));
  preferHugePages(result.convl.data(), std::size_t(result.convl.size()) * sizeof(double));
  touchPagesOnAllThreads(result.convc.data(), result.convc.size(), control);
  touchPagesOnAllThreads(result.convl.data(), result.convl.size(), control);
  result.fx.resize(count);
  result.fy.resize(count);
  if (wantInflections) {
    result.ptInflex.resize(Eigen::Index(count), t);  // every mark is written
    preferHugePages(result.ptInflex.data(), std::size_t(result.ptInflex.size()));
  }
  const auto columnOfX = [&](std::size_t k) { return result.convc.col(Eigen::Index(k)).data(); };
  const auto columnOfY = [&](std::size_t k) { return result.convl.col(Eigen::Index(k)).data(); };
  std::vector<Edges> directEdgesX(count), directEdgesY(count);
  std::vector<double> lengths(count), chords(count);
  const double share = directShare(schedule);
  const Control directX = phaseOf(control, 0, share / 2), directY = phaseOf(control, share / 2, share),
                transformPart = phaseOf(control, share, 1);
  smoothDirectSteps(x, extension, schedule, columnOfX, directEdgesX, nullptr, *resources, &directX);
  smoothDirectSteps(y, extension, schedule, columnOfY, directEdgesY, nullptr, *resources, &directY);
  forEachStep(count, resources->workspaces, &transformPart, [&](std::size_t k, TransformWorkspace& ws) {
    double* columnX = columnOfX(k);
    double* columnY = columnOfY(k);
    const bool transform = schedule.steps[k].useTransform;
    const Edges edgesX = transform ? smootherX.smooth(schedule.steps[k], ws, columnX) : directEdgesX[k];
    const Edges edgesY = transform ? smootherY.smooth(schedule.steps[k], ws, columnY) : directEdgesY[k];
    lengths[k] = polygonLength(columnX, columnY, t, edgesX, edgesY, extension);
    chords[k] = meanChord(x, y, schedule.steps[k].sigma, extension == Extension::cyclic);
    if (wantInflections)
      markInflections(columnX, columnY, t, edgesX, edgesY, extension,
                      result.ptInflex.row(Eigen::Index(k)).data());
  });
  result.fx = stepScales(widths(schedule), chords);
  for (std::size_t k = 0; k < count; ++k)
    result.fy[k] = lengths[k] / result.fx[k];
  result.extendedX = extendedSignal(x, extension, schedule.lastHalfWidth);
  result.extendedY = extendedSignal(y, extension, schedule.lastHalfWidth);
  return result;
}

}  // namespace kernels
