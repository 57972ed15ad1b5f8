#include "kernels/barycentre.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "kernels/parallel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVALIS_HAVE_AVX2_PATH 1
#endif

namespace kernels {

namespace {

double roundedArgument(double v, const char* name) {
  require(std::isfinite(v), std::string(name) + " = " + numberText(v) + ": must be finite");
  return std::round(v);
}

// Column counts are kept in bytes over at most this many rows, then added into the sums.
constexpr Eigen::Index rowsPerByteCount = 255;

// Adds each pixel's 0/1 object mark to the byte count of its column; returns the row's object count.
Count addRowScalar(const std::uint8_t* row, Eigen::Index width, std::uint8_t* columnCounts) {
  Count n = 0;
  for (Eigen::Index c = 0; c < width; ++c) {
    const std::uint8_t object = row[c] != 0 ? 1 : 0;
    columnCounts[c] = static_cast<std::uint8_t>(columnCounts[c] + object);
    n += object;
  }
  return n;
}

#ifdef MORVALIS_HAVE_AVX2_PATH
__attribute__((target("avx2"))) Count addRowAvx2(const std::uint8_t* row, Eigen::Index width,
                                                 std::uint8_t* columnCounts) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  __m256i total = zero;
  Eigen::Index c = 0;
  for (; c + 32 <= width; c += 32) {
    const __m256i object =
        _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c)), one);
    auto* counts = reinterpret_cast<__m256i*>(columnCounts + c);
    _mm256_storeu_si256(counts, _mm256_add_epi8(_mm256_loadu_si256(counts), object));
    total = _mm256_add_epi64(total, _mm256_sad_epu8(object, zero));
  }
  alignas(32) std::int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + addRowScalar(row + c, width - c, columnCounts + c);
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

Count addRow(const std::uint8_t* row, Eigen::Index width, std::uint8_t* columnCounts) {
#ifdef MORVALIS_HAVE_AVX2_PATH
  if (hasAvx2()) return addRowAvx2(row, width, columnCounts);
#endif
  return addRowScalar(row, width, columnCounts);
}

// Whole-number sums over object pixels: their count and the sums of their 1-based columns and rows.
struct Sums {
  Count n = 0, columns = 0, rows = 0;
};

// The sums over rows [r0, r1) and columns [c0, c1): a row adds its count times its number, and the
// column counts gathered over a band of rows add their counts times the column numbers.
Sums rectangleSums(const Image8& image, Eigen::Index r0, Eigen::Index r1, Eigen::Index c0, Eigen::Index c1) {
  const Eigen::Index width = c1 - c0;
  std::vector<std::uint8_t> columnCounts(static_cast<std::size_t>(width));
  Sums s;
  for (Eigen::Index top = r0; top < r1; top += rowsPerByteCount) {
    std::fill(columnCounts.begin(), columnCounts.end(), std::uint8_t{0});
    const Eigen::Index bottom = std::min(top + rowsPerByteCount, r1);
    for (Eigen::Index r = top; r < bottom; ++r) {
      const Count inRow = addRow(image.data() + r * image.cols() + c0, width, columnCounts.data());
      s.n += inRow;
      s.rows += inRow * (r + 1);
    }
    for (Eigen::Index c = 0; c < width; ++c)
      s.columns += Count{columnCounts[static_cast<std::size_t>(c)]} * (c0 + c + 1);
  }
  return s;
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
  // Plain names, not structured bindings: the lambda below captures them, which clang 14 refuses.
  const auto columns = clip(left, w, image.cols()), rows = clip(top, h, image.rows());
  const Eigen::Index c0 = columns.first, c1 = columns.second, r0 = rows.first, r1 = rows.second;
  // Whole-number sums are exact in any order, so the stripes may be merged as they finish.
  Sums total;
  std::mutex merge;
  if (c1 > c0 && r1 > r0)
    parallelRows(r0, r1, [&](int, std::int64_t from, std::int64_t to) {
      const Sums s = rectangleSums(image, from, to, c0, c1);
      const std::lock_guard<std::mutex> lock(merge);
      total.n += s.n;
      total.columns += s.columns;
      total.rows += s.rows;
    });
  if (total.n == 0) return {};
  return {std::round(double(total.columns) / double(total.n)),
          std::round(double(total.rows) / double(total.n))};
}

}  // namespace kernels
