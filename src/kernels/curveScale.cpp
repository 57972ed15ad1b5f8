#include "kernels/curveScale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kernels {

namespace {

// One chord per run of m = t / this points.
constexpr std::int64_t chordStrideUnit = 65536;

// Offset in [0, m) of the start of the q-th chord within its run of m points. Starts at a fixed
// stride would sample a curve of periodic structure (a generated fractal, a regular drawing) at one
// phase only: a Minkowski curve of 131072 points measures a chord 4% long with every second point.
std::int64_t startOffset(std::int64_t q, std::int64_t m) {
  const std::uint64_t phase = std::uint64_t(q) * 0x9E3779B97F4A7C15u;  // frac(q φ) in 64 bits
  return std::int64_t(((phase >> 32) * std::uint64_t(m)) >> 32);
}

}  // namespace

double meanChord(const std::vector<double>& x, const std::vector<double>& y, double sigma, bool cyclic) {
  const auto t = std::int64_t(x.size());
  if (t < 2 || (!cyclic && sigma > double(t - 1))) return std::numeric_limits<double>::quiet_NaN();
  const double whole = std::floor(sigma), f = sigma - whole;
  const std::int64_t m = std::max<std::int64_t>(1, t / chordStrideUnit);
  const std::int64_t ahead = cyclic ? std::int64_t(std::fmod(whole, double(t))) : std::int64_t(whole);
  // Open: i + sigma ≤ t − 1; the point after j is read only when it weighs something.
  const std::int64_t lastStart = cyclic ? t - 1 : t - 1 - ahead - (f > 0 ? 1 : 0);
  double sum = 0;
  std::int64_t pairs = 0;
  for (std::int64_t q = 0;; ++q) {
    const std::int64_t i = q * m + startOffset(q, m);
    if (i > lastStart) break;
    const std::int64_t j = i + ahead < t ? i + ahead : i + ahead - t;  // past t: cyclic only
    const std::int64_t next = j + 1 < t ? j + 1 : cyclic ? 0 : j;
    const double px = x[std::size_t(j)] + f * (x[std::size_t(next)] - x[std::size_t(j)]);
    const double py = y[std::size_t(j)] + f * (y[std::size_t(next)] - y[std::size_t(j)]);
    const double dx = px - x[std::size_t(i)], dy = py - y[std::size_t(i)];
    sum += std::sqrt(dx * dx + dy * dy);
    ++pairs;
  }
  return pairs > 0 ? sum / double(pairs) : std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> stepScales(const std::vector<double>& sigmas, const std::vector<double>& chords) {
  const std::size_t count = chords.size();
  std::vector<std::size_t> measured;
  for (std::size_t k = 0; k < count; ++k) {
    const double r = chords[k];
    if (std::isfinite(r) && r > 0 && (measured.empty() || r > chords[measured.back()])) measured.push_back(k);
  }
  if (measured.empty()) return sigmas;
  std::vector<double> scales(count);
  std::size_t next = 0;  // the first measured step at or after k
  for (std::size_t k = 0; k < count; ++k) {
    if (next < measured.size() && measured[next] < k) ++next;
    if (next < measured.size() && measured[next] == k) {
      scales[k] = chords[k];
    } else if (next == 0 || next == measured.size()) {
      // Before the first or after the last measured step: in proportion to the width.
      const std::size_t from = measured[next == 0 ? 0 : next - 1];
      scales[k] = chords[from] * sigmas[k] / sigmas[from];
    } else {
      // Between two measured steps a and b: the power law through both.
      const std::size_t a = measured[next - 1], b = measured[next];
      const double exponent = std::log(sigmas[k] / sigmas[a]) / std::log(sigmas[b] / sigmas[a]);
      scales[k] = chords[a] * std::pow(chords[b] / chords[a], exponent);
    }
  }
  return scales;
}

}  // namespace kernels
