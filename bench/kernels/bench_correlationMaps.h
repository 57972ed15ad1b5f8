// bench_correlationMaps.h — the fractal maps the radial and correlation benchmarks run on.
#pragma once

#include <cstdint>

#include "runtime/Value.h"

namespace benchmaps {

// Mandelbrot's fractal percolation: the square is split in 2 x 2 blocks level after level, each block
// kept with probability p (dimension about 2 + log2 p, 1.77 for p = 0.85), down to single pixels.
// The choices come from a hash of (seed, level, block), so the map is the same on every platform.
inline rt::Image8 fractalPercolation(int levels, double p, std::uint64_t seed) {
  const std::int64_t side = std::int64_t(1) << levels;
  rt::Image8 img = rt::Image8::Ones(side, side);
  auto hash = [](std::uint64_t x) {  // splitmix64 finaliser
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  const auto threshold = static_cast<std::uint64_t>(p * 18446744073709551615.0);
  for (int level = 1; level <= levels; ++level) {
    const std::int64_t blocks = std::int64_t(1) << level, block = side >> level;
    for (std::int64_t by = 0; by < blocks; ++by)
      for (std::int64_t bx = 0; bx < blocks; ++bx) {
        const std::uint64_t key = hash(seed ^ hash((std::uint64_t(level) << 56) ^ (by << 28) ^ bx));
        if (key >= threshold) img.block(by * block, bx * block, block, block).setZero();
      }
  }
  return img;
}

// The maps of side 4096 and 16384, made once.
inline const rt::Image8& fractalMap(int side) {
  static const rt::Image8 map4096 = fractalPercolation(12, 0.85, 42);
  if (side == 4096) return map4096;
  static const rt::Image8 map16384 = fractalPercolation(14, 0.85, 42);
  return map16384;
}

}  // namespace benchmaps
