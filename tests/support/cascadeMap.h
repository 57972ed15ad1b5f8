// cascadeMap.h — a multiplicative cascade of four weights rendered into object pixels.
//
// A uniform set has one dimension for every q; this map has a spectrum. Each 2×2 split hands its
// quadrants (top-left, top-right, bottom-left, bottom-right) the weights 1/2, 1/4, 1/8, 1/8 of its
// budget of pixels. After `levels` splits every cell holds a whole number of object pixels, set in
// raster order from its top-left corner. With 1024² and five levels the budget is 32768 pixels: the
// richest 32×32 cell is full (1024) and the poorest holds one pixel. Header-only, without Qt.
//
// On the aligned grids of sides side/2^k (k ≤ levels) the masses are exactly the cascade's, so
// Σ μ^q = (Σ w^q)^k and τ(q) = −log2(2^−q + 4^−q + 2·8^−q); D0 = 2 and D1 = Σ w·log2(1/w) = 1.75.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/Value.h"

namespace fixtures {

inline constexpr std::array<int, 4> cascadeWeightShifts{1, 2, 3, 3};  // weights 2^-1, 2^-2, 2^-3, 2^-3

namespace detail {

inline void fillCascade(rt::Image8& img, int row0, int col0, int side, std::int64_t budget, int levels) {
  if (levels == 0) {
    for (std::int64_t n = 0; n < budget; ++n)
      img(row0 + int(n / side), col0 + int(n % side)) = 1;
    return;
  }
  const int half = side / 2;
  for (int quadrant = 0; quadrant < 4; ++quadrant)
    fillCascade(img, row0 + (quadrant / 2) * half, col0 + (quadrant % 2) * half, half,
                budget >> cascadeWeightShifts[quadrant], levels - 1);
}

}  // namespace detail

// side a power of two; the budget, (side / 2^levels)² · 2^levels pixels, fills the richest cell
// exactly. Every cell's budget is whole when side / 2^levels ≥ 2^levels (1024 and 5: one pixel).
inline rt::Image8 cascadeMap(int side = 1024, int levels = 5) {
  rt::Image8 img = rt::Image8::Zero(side, side);
  const std::int64_t cell = side >> levels;
  detail::fillCascade(img, 0, 0, side, (cell * cell) << levels, levels);
  return img;
}

}  // namespace fixtures
