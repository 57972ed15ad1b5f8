#include "kernels/convolutionDirect.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kernels {

namespace {

// Output points per block: a block of input and the group's sums stay in the first two cache levels.
constexpr std::int64_t blockPoints = 1024;
// Kernels summed together (directGroupSize): 2 × 6 registers of sums, two of tap pairs and one weight
// fill the sixteen AVX2 registers.
constexpr int groupSize = directGroupSize;
// Output points summed at once per kernel.
constexpr std::int64_t lanes = 8;

// A group of kernels with their weights interleaved: weights[j · size + g] = w_j of kernel g, zero
// beyond that kernel's h.
struct Group {
  int size = 0;
  std::int64_t reach = 0;
  std::vector<double> weights;
  std::size_t first = 0;  // index of its first kernel
};

// Groups of nearly equal sizes: a small group spends more of its work on the tap pairs.
std::vector<Group> makeGroups(const std::vector<DirectKernel>& kernels) {
  std::vector<Group> groups;
  const std::size_t count = (kernels.size() + groupSize - 1) / groupSize;
  std::size_t first = 0;
  for (std::size_t i = 0; i < count; ++i, first += std::size_t(groups.back().size)) {
    Group g;
    g.first = first;
    g.size = int((kernels.size() - first) / (count - i));  // the larger groups last
    for (int k = 0; k < g.size; ++k)
      g.reach = std::max(g.reach, std::int64_t(kernels[first + std::size_t(k)].taps->size()) - 1);
    g.weights.assign(std::size_t((g.reach + 1) * g.size), 0.0);
    for (int k = 0; k < g.size; ++k) {
      const std::vector<double>& w = *kernels[first + std::size_t(k)].taps;
      for (std::size_t j = 0; j < w.size(); ++j)
        g.weights[j * std::size_t(g.size) + std::size_t(k)] = w[j];
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

// out[g][q] = Σ_j w_j^g (e[q − j] + e[q + j]) (the tap j = 0 once) for q < count, a multiple of
// `lanes`, and the G kernels of weights w.
template <int G>
void sumGroupPlain(const double* e, std::int64_t count, const double* w, std::int64_t reach,
                   double* const* out) {
  for (std::int64_t q = 0; q < count; q += lanes) {
    double acc[G][lanes];
    for (int g = 0; g < G; ++g)
      for (std::int64_t l = 0; l < lanes; ++l)
        acc[g][l] = w[g] * e[q + l];
    for (std::int64_t j = 1; j <= reach; ++j) {
      double pair[lanes];
      for (std::int64_t l = 0; l < lanes; ++l)
        pair[l] = e[q + l - j] + e[q + l + j];
      const double* wj = w + j * G;
      for (int g = 0; g < G; ++g)
        for (std::int64_t l = 0; l < lanes; ++l)
          acc[g][l] += wj[g] * pair[l];
    }
    for (int g = 0; g < G; ++g)
      std::copy_n(acc[g], lanes, out[g] + q);
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define MORVALIS_AVX2_FMA __attribute__((target("avx2,fma")))

// The same sums, four points to a register, with fused multiply-adds.
template <int G>
MORVALIS_AVX2_FMA void sumGroupAvx2(const double* e, std::int64_t count, const double* w, std::int64_t reach,
                                    double* const* out) {
  for (std::int64_t q = 0; q < count; q += lanes) {
    __m256d low[G], high[G];
    const __m256d x0 = _mm256_loadu_pd(e + q), x1 = _mm256_loadu_pd(e + q + 4);
    for (int g = 0; g < G; ++g) {
      const __m256d wg = _mm256_broadcast_sd(w + g);
      low[g] = _mm256_mul_pd(wg, x0);
      high[g] = _mm256_mul_pd(wg, x1);
    }
    for (std::int64_t j = 1; j <= reach; ++j) {
      const __m256d p0 = _mm256_add_pd(_mm256_loadu_pd(e + q - j), _mm256_loadu_pd(e + q + j));
      const __m256d p1 = _mm256_add_pd(_mm256_loadu_pd(e + q + 4 - j), _mm256_loadu_pd(e + q + 4 + j));
      const double* wj = w + j * G;
      for (int g = 0; g < G; ++g) {
        const __m256d wg = _mm256_broadcast_sd(wj + g);
        low[g] = _mm256_fmadd_pd(wg, p0, low[g]);
        high[g] = _mm256_fmadd_pd(wg, p1, high[g]);
      }
    }
    for (int g = 0; g < G; ++g) {
      _mm256_storeu_pd(out[g] + q, low[g]);
      _mm256_storeu_pd(out[g] + q + 4, high[g]);
    }
  }
}
#endif

std::atomic<bool> vectorSumsAllowed{true};

bool hasAvx2Fma() {
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has && vectorSumsAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

template <int G>
void sumGroupOf(const double* e, std::int64_t count, const double* w, std::int64_t reach,
                double* const* out) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (hasAvx2Fma()) return sumGroupAvx2<G>(e, count, w, reach, out);
#endif
  sumGroupPlain<G>(e, count, w, reach, out);
}

void sumGroup(const Group& group, const double* e, std::int64_t count, double* const* out) {
  const double* w = group.weights.data();
  switch (group.size) {
    case 1:
      return sumGroupOf<1>(e, count, w, group.reach, out);
    case 2:
      return sumGroupOf<2>(e, count, w, group.reach, out);
    case 3:
      return sumGroupOf<3>(e, count, w, group.reach, out);
    case 4:
      return sumGroupOf<4>(e, count, w, group.reach, out);
    case 5:
      return sumGroupOf<5>(e, count, w, group.reach, out);
    default:
      return sumGroupOf<groupSize>(e, count, w, group.reach, out);
  }
}

// Σ |y[q] − y[q − 1]| for q in [1, count), in eight partial sums (q − 1 mod 8) added in order at the end.
double addVariation(const double* y, std::int64_t from, std::int64_t count, double* partial) {
  for (std::int64_t q = from; q < count; ++q)
    partial[(q - 1) % lanes] += std::abs(y[q] - y[q - 1]);
  double sum = 0;
  for (std::int64_t l = 0; l < lanes; ++l)
    sum += partial[l];
  return sum;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same sums, eight terms at a time.
MORVALIS_AVX2_FMA double variationAvx2(const double* y, std::int64_t count) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFF'FFFF'FFFF'FFFF));
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  std::int64_t q = 1;
  for (; q + lanes <= count; q += lanes) {
    low = _mm256_add_pd(
        low, _mm256_and_pd(magnitude, _mm256_sub_pd(_mm256_loadu_pd(y + q), _mm256_loadu_pd(y + q - 1))));
    high = _mm256_add_pd(high, _mm256_and_pd(magnitude, _mm256_sub_pd(_mm256_loadu_pd(y + q + 4),
                                                                      _mm256_loadu_pd(y + q + 3))));
  }
  alignas(32) double partial[lanes];
  _mm256_store_pd(partial, low);
  _mm256_store_pd(partial + 4, high);
  return addVariation(y, q, count, partial);
}
#endif

double variationOf(const double* y, std::int64_t count) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (hasAvx2Fma()) return variationAvx2(y, count);
#endif
  double partial[lanes] = {};
  return addVariation(y, 1, count, partial);
}

// Whether the columns are written around the caches: when they hold far more than any cache, the
// lines go straight to memory and are not read from it first (fresh pages are zeroed by the system just
// before, so reading them costs a second pass over memory).
bool streams(std::int64_t t, std::size_t kernels) {
  return std::int64_t(kernels) * t * std::int64_t(sizeof(double)) > (std::int64_t(64) << 20);
}

// out[i] = y[i] for i < n, by streaming stores where the processor has them.
void streamColumn(const double* y, std::int64_t n, double* out) {
#if defined(__GNUC__) && defined(__x86_64__)
  std::int64_t i = 0;
  for (; i < n && reinterpret_cast<std::uintptr_t>(out + i) % 16 != 0; ++i)
    out[i] = y[i];
  for (; i + 2 <= n; i += 2)
    _mm_stream_pd(out + i, _mm_loadu_pd(y + i));
  for (; i < n; ++i)
    out[i] = y[i];
#else
  std::copy_n(y, n, out);
#endif
}

// Orders the streamed stores before whatever the thread does next.
void finishStreaming() {
#if defined(__GNUC__) && defined(__x86_64__)
  _mm_sfence();
#endif
}

}  // namespace

void smoothDirectKernels(const double* extended, std::int64_t t, std::int64_t reach,
                         const std::vector<DirectKernel>& kernels, const Control* control) {
  if (kernels.empty()) return;
  const std::vector<Group> groups = makeGroups(kernels);
  // Output points p = 0 .. t + 1 are the indices p − 1; point p sits at extended[p + reach + 1].
  const std::int64_t points = t + 2;
  const std::int64_t blocks = (points + blockPoints - 1) / blockPoints;
  // Variation of the pairs within each block, by kernel, and the pairs across block starts; added in
  // block order at the end.
  std::vector<double> partials(std::size_t(blocks) * kernels.size(), 0.0);
  constexpr std::int64_t stride = blockPoints + lanes;
  const bool stream = streams(t, kernels.size());
  parallelStripes(
      0, blocks, int(std::min<std::int64_t>(blocks, 1 << 20)),
      [&](int, std::int64_t firstBlock, std::int64_t endBlock) {
        thread_local std::vector<double> rows;
        rows.resize(std::size_t(groupSize * stride));
        for (std::int64_t b = firstBlock; b < endBlock; ++b) {
          const std::int64_t p0 = b * blockPoints, p1 = std::min(points, p0 + blockPoints);
          const std::int64_t count = (p1 - p0 + lanes - 1) / lanes * lanes;
          const double* e = extended + p0 + reach + 1;  // point p0
          for (const Group& group : groups) {
            double* out[groupSize];
            for (int g = 0; g < group.size; ++g)
              out[g] = rows.data() + g * stride;
            sumGroup(group, e, count, out);
            for (int g = 0; g < group.size; ++g) {
              const std::size_t k = group.first + std::size_t(g);
              const DirectKernel& kernel = kernels[k];
              const std::int64_t from = std::max<std::int64_t>(p0, 1), to = std::min(p1, t + 1);
              const double* y = out[g];  // y[q] is point p0 + q
              if (p0 == 0) kernel.edges->before = y[0];
              if (p1 == points) kernel.edges->after = y[points - 1 - p0];
              if (to <= from) continue;
              if (stream)
                streamColumn(y + (from - p0), to - from, kernel.column + (from - 1));
              else
                std::copy(y + (from - p0), y + (to - p0), kernel.column + (from - 1));
              // Pairs (p − 1, p) with both points in the block and among the t values.
              if (kernel.variation != nullptr)
                partials[std::size_t(b) * kernels.size() + k] = variationOf(y + (from - p0), to - from);
            }
          }
        }
        if (stream) finishStreaming();
      },
      control);
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    if (kernels[k].variation == nullptr) continue;
    const double* y = kernels[k].column;
    double sum = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
      sum += partials[std::size_t(b) * kernels.size() + k];
      // The pair across the start of the next block: points p0 − 1 and p0.
      const std::int64_t p0 = (b + 1) * blockPoints;
      if (p0 >= 2 && p0 <= t) sum += std::abs(y[p0 - 1] - y[p0 - 2]);
    }
    *kernels[k].variation = sum;
  }
}

void setDirectVectorSums(bool allowed) {
  vectorSumsAllowed.store(allowed);
}

}  // namespace kernels
