// bench_boxMaps.h — fractal maps for the box-family benchmarks, generated once per size.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/Value.h"

namespace benchmaps {

// Mandelbrot's fractal percolation: every kept square is split 2×2 and each quarter kept with
// probability p (dimension log2(4p), 1.77 for p = 0.85): clustered and lacunar, like urban maps.
// Deterministic (a counter-based hash), side a power of two.
inline rt::Image8 fractalPercolation(int side, double p, std::uint64_t seed) {
  auto hash = [seed](std::uint64_t x) {
    x += seed * 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  const auto threshold = static_cast<std::uint64_t>(p * 18446744073709551615.0);
  rt::Image8 level = rt::Image8::Ones(1, 1);
  for (int n = 1; n < side; n *= 2) {
    rt::Image8 next(2 * n, 2 * n);
    for (int y = 0; y < 2 * n; ++y)
      for (int x = 0; x < 2 * n; ++x) {
        const std::uint64_t id = (std::uint64_t(n) << 40) ^ (std::uint64_t(y) << 20) ^ std::uint64_t(x);
        next(y, x) = level(y / 2, x / 2) != 0 && hash(id) < threshold ? 1 : 0;
      }
    level = std::move(next);
  }
  return level;
}

// The benchmark map of a given side (4096 or 16384), made on first use.
inline const rt::Image8& fractalMap(int side) {
  static std::map<int, rt::Image8> maps;
  auto it = maps.find(side);
  if (it == maps.end()) it = maps.emplace(side, fractalPercolation(side, 0.85, 42)).first;
  return it->second;
}

}  // namespace benchmaps
