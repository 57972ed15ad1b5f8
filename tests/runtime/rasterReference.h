// rasterReference.h — the slow, obvious picture of an image view, for the tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "runtime/Value.h"
#include "runtime/imageRaster.h"

namespace raster_reference {

// The image pixels that each screen pixel first, first + 1, ... (count of them) of an axis shows: along a
// shrunk axis, those whose centres (data k + 1) fall in it, each in the one pixel that holds it; along
// another, the one under the screen pixel's centre, the nearest at the image's border.
inline std::vector<std::vector<std::int64_t>> shownPixels(const rt::raster::AxisMap& map, std::int64_t n,
                                                          int first, int count) {
  std::vector<std::vector<std::int64_t>> shown(static_cast<std::size_t>(count));
  if (map.zoom() < 1) {
    for (std::int64_t k = 0; k < n; ++k) {
      const double pixel = std::floor(map.toScreen(static_cast<double>(k) + 1));
      if (pixel >= first && pixel < first + count)
        shown[static_cast<std::size_t>(pixel - first)].push_back(k);
    }
    return shown;
  }
  for (int i = 0; i < count; ++i) {
    const double k = std::floor(map.toData(first + i + 0.5) + 0.5) - 1;
    shown[static_cast<std::size_t>(i)].push_back(
        static_cast<std::int64_t>(std::clamp(k, 0.0, static_cast<double>(n - 1))));
  }
  return shown;
}

// Each screen pixel of `target` keeps the smallest nonzero value among the image pixels it shows; 0 where
// none is.
inline rt::Image8 shown(const rt::Image8& image, const rt::raster::AxisMap& x, const rt::raster::AxisMap& y,
                        const rt::raster::ScreenRect& target) {
  rt::Image8 out = rt::Image8::Zero(target.height, target.width);
  const auto rows = shownPixels(y, image.rows(), target.top, target.height);
  const auto cols = shownPixels(x, image.cols(), target.left, target.width);
  for (int j = 0; j < target.height; ++j)
    for (int i = 0; i < target.width; ++i) {
      std::uint8_t& o = out(j, i);
      for (const std::int64_t r : rows[static_cast<std::size_t>(j)])
        for (const std::int64_t c : cols[static_cast<std::size_t>(i)]) {
          const std::uint8_t v = image(r, c);
          if (v != 0 && (o == 0 || v < o)) o = v;
        }
    }
  return out;
}

}  // namespace raster_reference
