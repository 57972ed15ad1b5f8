// Circle as dx² + dy² ≤ r² around the rounded centre, square as max(|dx|, |dy|) ≤ r; radii 0..floor(nc).
#include "kernels/radial.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace kernels {

// Text of a number for the messages below, with 15 significant digits: 0.1 prints as 0.1 and 1e20
// as 1e+20.
std::string numberText(double v) {
  if (std::isnan(v)) return "NaN";  // the stream's "nan", "-nan" and "inf" are not the program's words
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  std::ostringstream out;
  out << std::setprecision(15) << v;
  return out.str();
}

// For a circle, k climbs from |dy| while k² < dx² + dy², which ends at ceil(sqrt(dx² + dy²)). For
// example, dy = 1 and dx = 1 give k = 2, since 1² < 2.
std::vector<int> radiusOfColumn(WindowShape shape, int dy, int limit, int largest) {
  dy = std::abs(dy);
  std::vector<int> radius(static_cast<std::size_t>(limit) + 1);
  std::int64_t k = dy;  // no window smaller than |dy| reaches this row
  for (int dx = 0; dx <= limit; ++dx) {
    if (shape == WindowShape::square) {
      k = std::max(dx, dy);
    } else {
      const std::int64_t d2 = std::int64_t(dx) * dx + std::int64_t(dy) * dy;
      while (k * k < d2)
        ++k;  // k only grows with |dx|: linear over the row
    }
    // Radii past `largest` all fall into bin largest + 1, which lies outside every window.
    radius[dx] = static_cast<int>(std::min<std::int64_t>(k, std::int64_t(largest) + 1));
  }
  return radius;
}

RadialMass analyseRadialeOptim(const Image8& img, double x, double y, WindowShape shape, double nc,
                               bool massWanted) {
  const auto rows = img.rows(), cols = img.cols();
  require(std::isfinite(x) && std::round(x) >= 1 && std::round(x) <= cols,
          "Centre x = " + numberText(x) + " lies outside the image: the centre column must be from 1 to " +
              std::to_string(cols));
  require(std::isfinite(y) && std::round(y) >= 1 && std::round(y) <= rows,
          "Centre y = " + numberText(y) + " lies outside the image: the centre row must be from 1 to " +
              std::to_string(rows));
  require(std::isfinite(nc) && nc >= 0 && nc <= double(std::max(rows, cols)),
          "The largest radius around the centre, " + numberText(nc) +
              " pixels, must lie between 0 and the image size (" + std::to_string(std::max(rows, cols)) +
              " pixels)");

  const int largest = static_cast<int>(std::floor(nc));
  RadialMass out;
  for (int k = 0; k <= largest; ++k)
    out.radii.push_back(k);
  if (!massWanted) return out;

  // 0-based centre. llround rounds halves away from zero, so x = 2.5 gives col0 = 2.
  const std::int64_t row0 = std::llround(y) - 1, col0 = std::llround(x) - 1;
  // The window is clipped to the image, so rows and columns beyond it are never read and count as
  // background.
  const std::int64_t top = std::max<std::int64_t>(0, row0 - largest);
  const std::int64_t bottom = std::min<std::int64_t>(rows, row0 + largest + 1);
  const std::int64_t left = std::max<std::int64_t>(0, col0 - largest);
  const std::int64_t right = std::min<std::int64_t>(cols, col0 + largest + 1);

  // One histogram per stripe (bin largest + 1 collects pixels outside every window).
  std::vector<std::vector<Count>> perStripe(threadCount());
  parallelRows(top, bottom, [&](int stripe, std::int64_t begin, std::int64_t end) {
    // Bins 0..largest plus the bin for pixels outside every window.
    std::vector<Count> hist(static_cast<std::size_t>(largest) + 2, 0);
    for (auto row = begin; row < end; ++row) {
      // |col - col0| never exceeds largest because left and right stay within col0 ± largest, so
      // the lookup below stays inside `radius`.
      const auto radius = radiusOfColumn(shape, static_cast<int>(row - row0), largest, largest);
      const std::uint8_t* line = img.data() + row * cols;
      for (auto col = left; col < right; ++col)
        if (line[col] != 0) ++hist[radius[std::abs(col - col0)]];
    }
    // Each stripe writes only its own slot. There are never more stripes than threadCount(), so no
    // lock is needed.
    perStripe[stripe] = std::move(hist);
  });

  out.mass.assign(static_cast<std::size_t>(largest) + 1, 0);
  // Slots of stripes that never ran stay empty and are skipped. The last bin is dropped.
  for (const auto& hist : perStripe)
    for (int k = 0; k <= largest && !hist.empty(); ++k)
      out.mass[k] += hist[k];
  // The prefix sum turns counts per radius into mass within each radius: {1, 4, 0} becomes {1, 5,
  // 5}.
  for (int k = 1; k <= largest; ++k)
    out.mass[k] += out.mass[k - 1];
  return out;
}

}  // namespace kernels
