#include "runtime/imageRaster.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

#include "kernels/bitRows.h"
#include "kernels/parallel.h"

namespace rt::raster {

namespace {

// The smallest k in [0, n) for which `isTrue(k)` holds, n when none; `isTrue` goes from false to true once.
template <typename Predicate>
std::int64_t firstTrue(std::int64_t n, Predicate isTrue) {
  std::int64_t low = 0, high = n;
  while (low < high) {
    const std::int64_t mid = low + (high - low) / 2;
    if (isTrue(mid))
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

// The OR of every byte of a row: its bits say which codes the row can hold.
std::uint8_t orOfBytes(const std::uint8_t* src, std::int64_t n) {
  std::uint64_t wide = 0;
  std::int64_t c = 0;
  for (; c + 8 <= n; c += 8) {
    std::uint64_t v;
    std::memcpy(&v, src + c, 8);
    wide |= v;
  }
  for (; c < n; ++c)
    wide |= src[c];
  wide |= wide >> 32;
  wide |= wide >> 16;
  wide |= wide >> 8;
  return static_cast<std::uint8_t>(wide);
}

// Packs rows that mix codes by their two bits: code 1 is bit 0 alone, code 2 bit 1 alone, 3 both.
class MixedRowPacker {
 public:
  MixedRowPacker(std::int64_t cols, std::int64_t words)
      : cols_(cols),
        lowBytes_(std::size_t(cols)),
        highBytes_(std::size_t(cols)),
        low_(std::size_t(words)),
        high_(std::size_t(words)),
        code_(std::size_t(words)) {}

  // Calls store(code, words) for each code the row holds.
  template <typename Store>
  void pack(const std::uint8_t* src, Store store) {
    // Locals, not members: byte stores may alias anything the loop would otherwise reread.
    std::uint8_t* lowBytes = lowBytes_.data();
    std::uint8_t* highBytes = highBytes_.data();
    const std::int64_t cols = cols_;
    for (std::int64_t c = 0; c < cols; ++c) {
      lowBytes[c] = src[c] & 1U;
      highBytes[c] = src[c] & 2U;
    }
    kernels::packRow(lowBytes, cols, low_.data());
    kernels::packRow(highBytes, cols, high_.data());
    for (int k = 1; k <= 3; ++k) {
      std::uint64_t any = 0;
      for (std::size_t w = 0; w < code_.size(); ++w) {
        code_[w] = (k & 1 ? low_[w] : ~low_[w]) & (k & 2 ? high_[w] : ~high_[w]);
        any |= code_[w];
      }
      if (any != 0) store(k, code_);
    }
  }

 private:
  std::int64_t cols_;
  std::vector<std::uint8_t> lowBytes_, highBytes_;
  std::vector<std::uint64_t> low_, high_, code_;
};

// Whether any of the bits first..last (inclusive, counted from the first word) is set.
bool anyBitIn(const std::uint64_t* words, std::int64_t first, std::int64_t last) {
  const std::int64_t a = first >> 6, b = last >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (first & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (last & 63));
  if (a == b) return (words[a] & head & tail) != 0;
  if ((words[a] & head) != 0) return true;
  for (std::int64_t w = a + 1; w < b; ++w)
    if (words[w] != 0) return true;
  return (words[b] & tail) != 0;
}

// A screen coordinate clamped to [0, limit] before it becomes an int: a deep zoom puts image edges far
// beyond the range of int.
int clampedPixel(double v, int limit) {
  if (!(v > 0)) return 0;
  return v >= limit ? limit : static_cast<int>(v);
}

}  // namespace

std::vector<Span> shownSpans(const AxisMap& map, std::int64_t imagePixels, int screenFirst, int count) {
  std::vector<Span> spans(static_cast<std::size_t>(std::max(count, 0)));
  const double zoom = map.zoom();
  if (imagePixels <= 0 || !std::isfinite(zoom) || zoom <= 0) return spans;
  if (zoom >= 1) {
    for (int s = 0; s < count; ++s) {
      const double k = std::floor(map.toData(screenFirst + s + 0.5) + 0.5) - 1;
      const auto nearest =
          static_cast<std::int64_t>(std::clamp(k, 0.0, static_cast<double>(imagePixels - 1)));
      spans[static_cast<std::size_t>(s)] = {nearest, nearest};
    }
    return spans;
  }
  // Pixel k's centre, data k + 1, falls in screen pixel floor(centre(k)); the centres grow with k unless
  // the axis runs backwards.
  const bool growing = (map.high > map.low) != map.flipped;
  auto centre = [&](std::int64_t k) { return map.toScreen(static_cast<double>(k) + 1); };
  for (int s = 0; s < count; ++s) {
    const double i = screenFirst + s;
    const std::int64_t first =
        firstTrue(imagePixels, [&](std::int64_t k) { return growing ? centre(k) >= i : centre(k) < i + 1; });
    const std::int64_t pastLast =
        firstTrue(imagePixels, [&](std::int64_t k) { return growing ? centre(k) >= i + 1 : centre(k) < i; });
    spans[static_cast<std::size_t>(s)] = {first, pastLast - 1};
  }
  return spans;
}

ScreenRect imageRect(const AxisMap& x, const AxisMap& y, std::int64_t rows, std::int64_t cols, int viewWidth,
                     int viewHeight) {
  if (rows <= 0 || cols <= 0) return {};
  auto range = [](const AxisMap& map, std::int64_t n, int limit) {
    const double a = map.toScreen(0.5), b = map.toScreen(static_cast<double>(n) + 0.5);
    const int from = clampedPixel(std::floor(std::min(a, b)), limit);
    const int to = clampedPixel(std::ceil(std::max(a, b)), limit);
    return std::pair{from, to};
  };
  const auto [left, right] = range(x, cols, viewWidth);
  const auto [top, bottom] = range(y, rows, viewHeight);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

std::size_t CodePlanes::bytes() const {
  std::size_t n = 0;
  for (const auto& plane : planes)
    n += plane.size() * sizeof(std::uint64_t);
  return n;
}

CodePlanes codePlanes(const std::uint8_t* pixels, std::int64_t rows, std::int64_t cols) {
  CodePlanes out;
  out.rows = rows;
  out.cols = cols;
  out.wordsPerRow = (cols + 63) / 64;
  const std::int64_t wordsPerRow = out.wordsPerRow;
  // A plane comes into being at the first row holding its code. Ordinary pages: on some virtual machines
  // a fresh huge page costs more on its first touch than it saves; the first touches of the small ones
  // are shared among the stripes instead.
  std::array<std::once_flag, 3> made;
  auto plane = [&](int code) -> PlaneWords& { return out.planes[static_cast<std::size_t>(code - 1)]; };
  auto planeRow = [&](int code, std::int64_t row) {
    std::call_once(made[static_cast<std::size_t>(code - 1)],
                   [&] { plane(code).allocate(static_cast<std::size_t>(rows * wordsPerRow)); });
    return plane(code).data() + row * wordsPerRow;
  };
  // Bit k - 1 of rowCodes[r]: row r of plane k is written.
  std::vector<std::uint8_t> rowCodes(static_cast<std::size_t>(rows));
  std::atomic<bool> otherValues{false};
  // Stripes of rows in parallel: each row is packed on its own, so the planes do not depend on the split.
  kernels::parallelRows(0, rows, [&](int, std::int64_t begin, std::int64_t end) {
    MixedRowPacker mixed(cols, wordsPerRow);
    for (std::int64_t r = begin; r < end && !otherValues.load(std::memory_order_relaxed); ++r) {
      const std::uint8_t* src = pixels + r * cols;
      const std::uint8_t bits = orOfBytes(src, cols);
      std::uint8_t& written = rowCodes[static_cast<std::size_t>(r)];
      if (bits > 3) otherValues.store(true, std::memory_order_relaxed);
      // A row of 0 and one other code packs as it is.
      if (bits == 1 || bits == 2) {
        kernels::packRow(src, cols, planeRow(bits, r));
        written = static_cast<std::uint8_t>(1U << (bits - 1));
      } else if (bits == 3) {
        mixed.pack(src, [&](int k, const std::vector<std::uint64_t>& words) {
          std::copy(words.begin(), words.end(), planeRow(k, r));
          written |= static_cast<std::uint8_t>(1U << (k - 1));
        });
      }
    }
  });
  if (otherValues.load()) return {rows, cols, wordsPerRow, false, {}};
  // The rows of each plane that hold none of its code.
  kernels::parallelRows(0, rows, [&](int, std::int64_t begin, std::int64_t end) {
    for (int k = 1; k <= 3; ++k) {
      if (plane(k).empty()) continue;
      for (std::int64_t r = begin; r < end; ++r)
        if ((rowCodes[static_cast<std::size_t>(r)] >> (k - 1) & 1U) == 0)
          std::fill_n(plane(k).data() + r * wordsPerRow, wordsPerRow, std::uint64_t{0});
    }
  });
  out.isCodes = true;
  return out;
}

void drawCodes(const CodePlanes& planes, const AxisMap& x, const AxisMap& y, const ScreenRect& target,
               std::uint8_t* out, std::ptrdiff_t stride) {
  if (target.empty()) return;
  const std::vector<Span> columns = shownSpans(x, planes.cols, target.left, target.width);
  const std::vector<Span> rowSpans = shownSpans(y, planes.rows, target.top, target.height);
  // Only the words under the view are OR-ed.
  std::int64_t firstCol = std::numeric_limits<std::int64_t>::max(), lastCol = -1;
  for (const Span& s : columns)
    if (!s.empty()) {
      firstCol = std::min(firstCol, s.first);
      lastCol = std::max(lastCol, s.last);
    }
  struct Code {
    std::uint8_t value;
    const PlaneWords* plane;
    std::vector<std::uint64_t> orRow;
  };
  std::vector<Code> codes;
  const std::int64_t firstWord = lastCol < 0 ? 0 : firstCol >> 6;
  const std::int64_t words = lastCol < 0 ? 0 : (lastCol >> 6) - firstWord + 1;
  for (int k = 1; k <= 3; ++k) {
    const auto& plane = planes.planes[static_cast<std::size_t>(k - 1)];
    if (!plane.empty() && words > 0)
      codes.push_back({static_cast<std::uint8_t>(k), &plane, std::vector<std::uint64_t>(std::size_t(words))});
  }
  const std::int64_t bitBase = firstWord * 64;
  for (int j = 0; j < target.height; ++j) {
    std::uint8_t* line = out + j * stride;
    const Span rowSpan = rowSpans[static_cast<std::size_t>(j)];
    if (rowSpan.empty() || codes.empty()) {
      std::memset(line, 0, static_cast<std::size_t>(target.width));
      continue;
    }
    for (Code& code : codes) {
      std::uint64_t* acc = code.orRow.data();
      const std::uint64_t* src = code.plane->data() + rowSpan.first * planes.wordsPerRow + firstWord;
      std::copy(src, src + words, acc);
      for (std::int64_t r = rowSpan.first + 1; r <= rowSpan.last; ++r) {
        src += planes.wordsPerRow;
        for (std::int64_t w = 0; w < words; ++w)
          acc[w] |= src[w];
      }
    }
    for (int i = 0; i < target.width; ++i) {
      const Span s = columns[static_cast<std::size_t>(i)];
      std::uint8_t value = 0;
      if (!s.empty())
        for (const Code& code : codes)
          if (anyBitIn(code.orRow.data(), s.first - bitBase, s.last - bitBase)) {
            value = code.value;
            break;
          }
      line[i] = value;
    }
  }
}

void drawNearest(const std::uint8_t* pixels, std::int64_t rows, std::int64_t cols, const AxisMap& x,
                 const AxisMap& y, const ScreenRect& target, std::uint8_t* out, std::ptrdiff_t stride) {
  if (target.empty() || rows <= 0 || cols <= 0) return;
  // The 1-based pixel whose interval [c - 1/2, c + 1/2] holds the centre, as 0-based index.
  auto nearest = [](const AxisMap& map, double screen, std::int64_t n) {
    const double c = std::floor(map.toData(screen) + 0.5) - 1;
    return static_cast<std::int64_t>(std::clamp(c, 0.0, static_cast<double>(n - 1)));
  };
  std::vector<std::int64_t> column(static_cast<std::size_t>(target.width));
  for (int i = 0; i < target.width; ++i)
    column[static_cast<std::size_t>(i)] = nearest(x, target.left + i + 0.5, cols);
  for (int j = 0; j < target.height; ++j) {
    const std::uint8_t* source = pixels + nearest(y, target.top + j + 0.5, rows) * cols;
    std::uint8_t* line = out + j * stride;
    for (int i = 0; i < target.width; ++i)
      line[i] = source[column[static_cast<std::size_t>(i)]];
  }
}

namespace {

// Directions of travel along the major axis, as a joint compares them: rows down or up, columns right or
// left. A direction xor its axis mask is the opposite one.
constexpr int downwards = 1, upwards = 2, rightwards = 4, leftwards = 8;
constexpr int verticalMask = 3, horizontalMask = 12;

// Coordinates in 1/64 pixel, cut toward zero; slopes in 1/65536.
std::int64_t subpixels(double v) {
  return static_cast<std::int64_t>(static_cast<int>(v * 64.));
}
// The quotient cut toward zero, as integers divide; in floating point, which is faster and exact here: a
// quotient that is not whole lies at least 1/major from the nearest whole number, far more than the
// rounding of a double for numerators below 2^40 and majors below 2^20.
std::int64_t slope(std::int64_t minor, std::int64_t major) {
  return static_cast<std::int64_t>(static_cast<double>(minor * 65536) / static_cast<double>(major));
}

}  // namespace

bool PixelStroker::clip(double& x1, double& y1, double& x2, double& y2) {
  // From a pixel before the first pixel to two past the last, as the painter clips.
  const double xmin = -1, ymin = -1, xmax = out_.width + 1, ymax = out_.height + 1;
  if (x1 >= xmin && x1 <= xmax && x2 >= xmin && x2 <= xmax && y1 >= ymin && y1 <= ymax && y2 >= ymin &&
      y2 <= ymax)
    return false;
  const auto outside = [this] {
    lastX_ = noPixel;
    return true;
  };
  if (x1 < xmin) {
    if (x2 <= xmin) return outside();
    y1 += (y2 - y1) / (x2 - x1) * (xmin - x1);
    x1 = xmin;
  } else if (x1 > xmax) {
    if (x2 >= xmax) return outside();
    y1 += (y2 - y1) / (x2 - x1) * (xmax - x1);
    x1 = xmax;
  }
  if (x2 < xmin) {
    lastX_ = noPixel;
    y2 += (y2 - y1) / (x2 - x1) * (xmin - x2);
    x2 = xmin;
  } else if (x2 > xmax) {
    lastX_ = noPixel;
    y2 += (y2 - y1) / (x2 - x1) * (xmax - x2);
    x2 = xmax;
  }
  if (y1 < ymin) {
    if (y2 <= ymin) return outside();
    x1 += (x2 - x1) / (y2 - y1) * (ymin - y1);
    y1 = ymin;
  } else if (y1 > ymax) {
    if (y2 >= ymax) return outside();
    x1 += (x2 - x1) / (y2 - y1) * (ymax - y1);
    y1 = ymax;
  }
  if (y2 < ymin) {
    lastX_ = noPixel;
    x2 += (x2 - x1) / (y2 - y1) * (ymin - y2);
    y2 = ymin;
  } else if (y2 > ymax) {
    lastX_ = noPixel;
    x2 += (x2 - x1) / (y2 - y1) * (ymax - y2);
    y2 = ymax;
  }
  return false;
}

namespace {

// One segment along its major axis u (the other is v), in 1/64 pixel; `vertical` when u is the rows.
struct AxisRun {
  bool vertical;
  std::int64_t u1, v1, u2, v2;
  bool swapped = false;
  int direction = 0;

  AxisRun(bool isVertical, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2)
      : vertical(isVertical),
        u1(isVertical ? y1 : x1),
        v1(isVertical ? x1 : y1),
        u2(isVertical ? y2 : x2),
        v2(isVertical ? x2 : y2) {
    direction = vertical ? downwards : rightwards;
    if (u1 > u2) {
      std::swap(u1, u2);
      std::swap(v1, v2);
      swapped = true;
      direction = vertical ? upwards : leftwards;
    }
  }
  int mask() const { return vertical ? verticalMask : horizontalMask; }
  // Screen x and y of the pixel (u, v).
  int x(std::int64_t u, std::int64_t v) const { return static_cast<int>(vertical ? v : u); }
  int y(std::int64_t u, std::int64_t v) const { return static_cast<int>(vertical ? u : v); }
};

}  // namespace

void PixelStroker::findLastPixel(double x1, double y1, double x2, double y2) {
  lastX_ = noPixel;
  if (clip(x1, y1, x2, y2)) return;
  const std::int64_t sx1 = subpixels(x1), sy1 = subpixels(y1), sx2 = subpixels(x2), sy2 = subpixels(y2);
  const bool vertical = std::abs(sx2 - sx1) < std::abs(sy2 - sy1);
  if (!vertical && sx2 == sx1) return;
  const AxisRun r(vertical, sx1, sy1, sx2, sy2);
  const std::int64_t inc = slope(r.v2 - r.v1, r.u2 - r.u1);
  std::int64_t v = r.v1 * 1024;
  const std::int64_t u = (r.u1 + 32) >> 6, us = (r.u2 + 32) >> 6;
  if (u == us) return;
  v += ((u * 64) + 32 - r.u1) * inc >> 6;
  const std::int64_t lastU = r.swapped ? u : us - 1;
  const std::int64_t lastV = r.swapped ? v >> 16 : (v + (us - u - 1) * inc) >> 16;
  lastX_ = r.x(lastU, lastV);
  lastY_ = r.y(lastU, lastV);
  lastDirection_ = r.direction;
  lastAxisAligned_ = std::abs(inc) < (1 << 14);
}

bool PixelStroker::segment(double x1, double y1, double x2, double y2, int caps) {
  if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2))) {
    lastX_ = noPixel;
    return true;
  }
  const bool long_ = std::abs(x2 - x1) + std::abs(y2 - y1) >= 1.0;
  if (clip(x1, y1, x2, y2)) return true;
  const std::int64_t sx1 = subpixels(x1), sy1 = subpixels(y1), sx2 = subpixels(x2), sy2 = subpixels(y2);
  const bool vertical = std::abs(sx2 - sx1) < std::abs(sy2 - sy1);
  if (!vertical && sx2 == sx1) return true;
  AxisRun r(vertical, sx1, sy1, sx2, sy2);
  if (r.swapped) caps = ((caps & capBegin) << 1) | ((caps & capEnd) >> 1);
  const std::int64_t inc = slope(r.v2 - r.v1, r.u2 - r.u1);
  std::int64_t v = r.v1 * 1024;
  // A line that turns back on itself gets a cap at the turn.
  if ((lastDirection_ ^ r.mask()) == r.direction) caps |= r.swapped ? capEnd : capBegin;
  if (caps & capBegin) {
    r.u1 -= 32;
    v -= inc >> 1;
  }
  if (caps & capEnd) r.u2 += 32;
  std::int64_t u = (r.u1 + 32) >> 6, us = (r.u2 + 32) >> 6;
  const std::int64_t round = inc > 0 ? 32 : 0;
  int endX = lastX_, endY = lastY_;
  if (u != us) {
    v += ((u * 64) + round - r.u1) * inc >> 6;
    std::int64_t firstU = u, firstV = v >> 16;
    std::int64_t lastU = us - 1, lastV = (v + (us - u - 1) * inc) >> 16;
    if (r.swapped) {
      std::swap(firstU, lastU);
      std::swap(firstV, lastV);
    }
    const int firstX = r.x(firstU, firstV), firstY = r.y(firstU, firstV);
    const bool axisAligned = std::abs(inc) < (1 << 14);
    if (lastX_ != noPixel) {
      if (firstX == lastX_ && firstY == lastY_) {
        // The pixel the previous segment ended on: not lit twice.
        if (r.swapped) {
          --us;
        } else {
          ++u;
          v += inc;
        }
      } else if (lastDirection_ != r.direction &&
                 ((axisAligned && lastAxisAligned_ && lastX_ != firstX && lastY_ != firstY) ||
                  std::abs(lastX_ - firstX) > 1 || std::abs(lastY_ - firstY) > 1)) {
        // A turn that would leave a gap: one more pixel at the joint.
        if (r.swapped) {
          ++us;
        } else {
          --u;
          v -= inc;
        }
      } else if (lastDirection_ == r.direction && std::abs(lastX_ - firstX) <= 1 &&
                 std::abs(lastY_ - firstY) > 1) {
        v += inc >> 1;
        lastV = r.swapped ? v >> 16 : (v + (us - u - 1) * inc) >> 16;
      }
    }
    lastDirection_ = r.direction;
    lastAxisAligned_ = axisAligned;
    do {
      light(r.x(u, v >> 16), r.y(u, v >> 16));
      v += inc;
    } while (++u < us);
    endX = r.x(lastU, lastV);
    endY = r.y(lastU, lastV);
  }
  lastX_ = endX;
  lastY_ = endY;
  return long_;
}

}  // namespace rt::raster
