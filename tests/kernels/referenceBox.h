// referenceBox.h — slow, obvious versions of the box kernels, for comparison on small images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/Value.h"

namespace reference {

using rt::Image8;
using Count = std::int64_t;

// A non-empty box of a grid: top-left pixel (may lie before the image) and its object pixels.
struct Box {
  Count row0, col0, mass;
  bool operator==(const Box&) const = default;
};

// Boxes of side s whose grid starts at columns ≡ ox and rows ≡ oy (mod s), per-box loops.
inline std::vector<Box> gridBoxes(const Image8& img, Count s, Count ox, Count oy) {
  std::vector<Box> boxes;
  const Count h = img.rows(), w = img.cols();
  const Count firstRow = oy % s == 0 ? 0 : oy % s - s, firstCol = ox % s == 0 ? 0 : ox % s - s;
  for (Count r0 = firstRow; r0 < h; r0 += s)
    for (Count c0 = firstCol; c0 < w; c0 += s) {
      Count mass = 0;
      for (Count r = std::max<Count>(r0, 0); r < std::min(h, r0 + s); ++r)
        for (Count c = std::max<Count>(c0, 0); c < std::min(w, c0 + s); ++c)
          mass += img(r, c) != 0;
      if (mass > 0) boxes.push_back({r0, c0, mass});
    }
  return boxes;
}

inline Count gridCount(const Image8& img, Count s, Count ox, Count oy) {
  return static_cast<Count>(gridBoxes(img, s, ox, oy).size());
}

// The fewest boxes over every origin, ties to the first in raster order (row, then column);
// origins past the image's width or height repeat origin 0 and are not tried.
struct Best {
  Count count, ox, oy;
};
inline Best bestOrigin(const Image8& img, Count s) {
  Best best{gridCount(img, s, 0, 0), 0, 0};
  for (Count oy = 0; oy < std::min<Count>(s, img.rows()); ++oy)
    for (Count ox = 0; ox < std::min<Count>(s, img.cols()); ++ox) {
      const Count n = gridCount(img, s, ox, oy);
      if (n < best.count) best = {n, ox, oy};
    }
  return best;
}

// Masses of every r×r box inside the side×side window whose top-left is (top, left), 0-based,
// raster order; pixels outside the image are background.
inline std::vector<Count> glidingBoxes(const Image8& img, Count top, Count left, Count side, Count r) {
  std::vector<Count> values;
  const auto at = [&](Count row, Count col) -> Count {
    return row >= 0 && col >= 0 && row < img.rows() && col < img.cols() && img(row, col) != 0;
  };
  for (Count y = 0; y + r <= side; ++y)
    for (Count x = 0; x + r <= side; ++x) {
      Count v = 0;
      for (Count dy = 0; dy < r; ++dy)
        for (Count dx = 0; dx < r; ++dx)
          v += at(top + y + dy, left + x + dx);
      values.push_back(v);
    }
  return values;
}

// Least-squares slope of ys against xs: the dimension estimates of log-log plots.
inline double slope(const std::vector<double>& xs, const std::vector<double>& ys) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = double(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i], sy += ys[i], sxx += xs[i] * xs[i], sxy += xs[i] * ys[i];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace reference
