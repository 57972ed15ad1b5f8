// referenceNetConv.h — slow, obvious versions of the network-distance and Gaussian-smoothing kernels,
// written apart from the fast code so that the tests compare two independent derivations.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "kernels/common.h"

namespace reference {

// Dijkstra with a binary heap over 8-connected non-zero pixels, steps 100 and 141; -1 = unreached.
inline std::vector<std::int64_t> networkDistances(const kernels::Image8& img, int row0, int col0) {
  const int rows = int(img.rows()), cols = int(img.cols());
  std::vector<std::int64_t> dist(std::size_t(rows) * cols, -1);
  if (img(row0, col0) == 0) return dist;
  using Entry = std::pair<std::int64_t, std::int64_t>;  // distance, linear index
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  std::vector<std::int64_t> best(dist.size(), std::numeric_limits<std::int64_t>::max());
  best[std::size_t(row0) * cols + col0] = 0;
  heap.push({0, std::int64_t(row0) * cols + col0});
  while (!heap.empty()) {
    const auto [d, i] = heap.top();
    heap.pop();
    if (dist[std::size_t(i)] >= 0) continue;
    dist[std::size_t(i)] = d;
    const int r = int(i / cols), c = int(i % cols);
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int rr = r + dr, cc = c + dc;
        if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= rows || cc >= cols || img(rr, cc) == 0)
          continue;
        const std::int64_t nd = d + (dr != 0 && dc != 0 ? 141 : 100);
        const std::int64_t j = std::int64_t(rr) * cols + cc;
        if (nd < best[std::size_t(j)]) {
          best[std::size_t(j)] = nd;
          heap.push({nd, j});
        }
      }
  }
  return dist;
}

// Input value at index i (0-based, any integer) of s extended by mode 1 cyclic, 2 symmetric, 3 constant,
// by walking: reflect or wrap one period at a time.
inline double extended(const std::vector<double>& s, std::int64_t i, int mode) {
  const auto t = std::int64_t(s.size());
  if (mode == 3) return s[std::size_t(i < 0 ? 0 : (i >= t ? t - 1 : i))];
  while (i < 0 || i >= t) {
    if (mode == 1) {
      i += i < 0 ? t : -t;
    } else {
      i = i < 0 ? -1 - i : 2 * t - 1 - i;  // mirror about the half-sample point beyond each end
    }
  }
  return s[std::size_t(i)];
}

// Direct sum of the sampled Gaussian of standard deviation sigma, kept to 12σ (far below rounding).
inline std::vector<double> smooth(const std::vector<double>& s, double sigma, int mode) {
  const auto h = std::int64_t(std::ceil(12 * sigma)) + 1;
  std::vector<double> w(std::size_t(2 * h + 1));
  double sum = 0;
  for (std::int64_t j = -h; j <= h; ++j)
    sum += w[std::size_t(j + h)] = std::exp(-0.5 * double(j * j) / (sigma * sigma));
  std::vector<double> out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    double acc = 0;
    for (std::int64_t j = -h; j <= h; ++j)
      acc += w[std::size_t(j + h)] * extended(s, std::int64_t(i) + j, mode);
    out[i] = acc / sum;
  }
  return out;
}

}  // namespace reference
