// rasterReference.h — the slow, obvious picture of an image view, for the tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/Value.h"
#include "runtime/imageRaster.h"

namespace raster_reference {

// The screen interval [low, high] of the image pixel of 0-based index k along one axis.
inline std::pair<double, double> screenInterval(const rt::raster::AxisMap& map, std::int64_t k) {
  const double a = map.toScreen(static_cast<double>(k) + 0.5), b = map.toScreen(static_cast<double>(k) + 1.5);
  return {std::min(a, b), std::max(a, b)};
}

// The screen pixels from..to (inclusive) of [first, first + count) that an interval overlaps with
// positive length; from > to when none.
inline std::pair<int, int> overlappedPixels(std::pair<double, double> interval, int first, int count) {
  const double low = std::clamp(std::floor(interval.first), double(first), double(first + count));
  const double high = std::clamp(std::ceil(interval.second), double(first - 1), double(first + count - 1));
  int from = static_cast<int>(low), to = static_cast<int>(high);
  while (from <= to && !(interval.first < from + 1 && interval.second > from))
    ++from;
  while (to >= from && !(interval.first < to + 1 && interval.second > to))
    --to;
  return {from, to};
}

// Each image pixel laid on the screen on its own: every screen pixel of `target` it overlaps keeps the
// smallest nonzero value laid on it; 0 where none is.
inline rt::Image8 overlapping(const rt::Image8& image, const rt::raster::AxisMap& x,
                              const rt::raster::AxisMap& y, const rt::raster::ScreenRect& target) {
  rt::Image8 out = rt::Image8::Zero(target.height, target.width);
  for (Eigen::Index r = 0; r < image.rows(); ++r) {
    const auto [top, bottom] = overlappedPixels(screenInterval(y, r), target.top, target.height);
    for (Eigen::Index c = 0; c < image.cols(); ++c) {
      const std::uint8_t v = image(r, c);
      if (v == 0) continue;
      const auto [left, right] = overlappedPixels(screenInterval(x, c), target.left, target.width);
      for (int j = top; j <= bottom; ++j)
        for (int i = left; i <= right; ++i) {
          std::uint8_t& o = out(j - target.top, i - target.left);
          if (o == 0 || v < o) o = v;
        }
    }
  }
  return out;
}

}  // namespace raster_reference
