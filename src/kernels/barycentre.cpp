#include "kernels/barycentre.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kernels {

namespace {

double roundedArgument(double v, const char* name) {
  require(std::isfinite(v), std::string(name) + " = " + std::to_string(v) + ": must be finite");
  return std::round(v);
}

}  // namespace

Centre barycentre(const Image8& image, double x1, double y1, double width, double height) {
  const double left = roundedArgument(x1, "x"), top = roundedArgument(y1, "y");
  const double w = roundedArgument(width, "width"), h = roundedArgument(height, "height");
  // 1-based bounds to 0-based half-open ranges, clipped to the image.
  const auto clip = [](double from, double size, Eigen::Index extent) {
    const double lo = std::clamp(from - 1, 0.0, double(extent));
    const double hi = std::clamp(from - 1 + std::max(size, 0.0), lo, double(extent));
    return std::pair<Eigen::Index, Eigen::Index>(Eigen::Index(lo), Eigen::Index(hi));
  };
  const auto [c0, c1] = clip(left, w, image.cols());
  const auto [r0, r1] = clip(top, h, image.rows());
  Count n = 0, sumCols = 0, sumRows = 0;
  for (Eigen::Index r = r0; r < r1; ++r) {
    Count inRow = 0, colsInRow = 0;
    for (Eigen::Index c = c0; c < c1; ++c)
      if (image(r, c) != 0) {
        ++inRow;
        colsInRow += c + 1;
      }
    n += inRow;
    sumCols += colsInRow;
    sumRows += inRow * (r + 1);
  }
  if (n == 0) return {};
  return {std::round(double(sumCols) / double(n)), std::round(double(sumRows) / double(n))};
}

}  // namespace kernels
