#include "runtime/imageRaster.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kernels/bitRows.h"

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

std::vector<Span> overlapSpans(const AxisMap& map, std::int64_t imagePixels, int screenFirst, int count) {
  std::vector<Span> spans(static_cast<std::size_t>(std::max(count, 0)));
  const double zoom = map.zoom();
  if (imagePixels <= 0 || !std::isfinite(zoom) || zoom <= 0) return spans;
  // Pixel k lies between the edges k and k + 1; the edges grow with k unless the axis runs backwards.
  const bool growing = (map.high > map.low) != map.flipped;
  auto edge = [&](std::int64_t k) { return map.toScreen(static_cast<double>(k) + 0.5); };
  for (int s = 0; s < count; ++s) {
    const double i = screenFirst + s;
    const std::int64_t first = firstTrue(
        imagePixels, [&](std::int64_t k) { return growing ? edge(k + 1) > i : edge(k + 1) < i + 1; });
    const std::int64_t pastLast =
        firstTrue(imagePixels, [&](std::int64_t k) { return growing ? !(edge(k) < i + 1) : !(edge(k) > i); });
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
  // A plane comes into being at the first row holding its code; every row of it is written once, the
  // rows without its code as zeros (the words are not cleared when allocated).
  std::array<std::int64_t, 3> rowsWritten{};
  auto zeroRowsBefore = [&](int code, std::int64_t end) {
    auto& plane = out.planes[static_cast<std::size_t>(code - 1)];
    std::int64_t& done = rowsWritten[static_cast<std::size_t>(code - 1)];
    if (plane.empty() || done >= end) return;
    std::fill(plane.data() + done * wordsPerRow, plane.data() + end * wordsPerRow, std::uint64_t{0});
    done = end;
  };
  auto planeRow = [&](int code, std::int64_t row) {
    auto& plane = out.planes[static_cast<std::size_t>(code - 1)];
    if (plane.empty()) plane.resize(static_cast<std::size_t>(rows * wordsPerRow));
    zeroRowsBefore(code, row);
    rowsWritten[static_cast<std::size_t>(code - 1)] = row + 1;
    return plane.data() + row * wordsPerRow;
  };
  // A row mixing codes is packed by its two bits: code 1 is bit 0 alone, code 2 bit 1 alone, 3 both.
  std::vector<std::uint8_t> lowBit(static_cast<std::size_t>(cols)), highBit(static_cast<std::size_t>(cols));
  std::vector<std::uint64_t> low(static_cast<std::size_t>(wordsPerRow)), high(low.size()), code(low.size());
  for (std::int64_t r = 0; r < rows; ++r) {
    const std::uint8_t* src = pixels + r * cols;
    const std::uint8_t bits = orOfBytes(src, cols);
    if (bits > 3) return {rows, cols, wordsPerRow, false, {}};
    // A row of 0 and one other code packs as it is.
    if (bits == 1 || bits == 2) {
      kernels::packRow(src, cols, planeRow(bits, r));
      continue;
    }
    if (bits != 3) continue;
    for (std::int64_t c = 0; c < cols; ++c) {
      lowBit[static_cast<std::size_t>(c)] = src[c] & 1U;
      highBit[static_cast<std::size_t>(c)] = src[c] & 2U;
    }
    kernels::packRow(lowBit.data(), cols, low.data());
    kernels::packRow(highBit.data(), cols, high.data());
    for (int k = 1; k <= 3; ++k) {
      std::uint64_t any = 0;
      for (std::size_t w = 0; w < code.size(); ++w) {
        code[w] = (k & 1 ? low[w] : ~low[w]) & (k & 2 ? high[w] : ~high[w]);
        any |= code[w];
      }
      if (any != 0) std::copy(code.begin(), code.end(), planeRow(k, r));
    }
  }
  for (int k = 1; k <= 3; ++k)
    zeroRowsBefore(k, rows);
  out.isCodes = true;
  return out;
}

void drawOverlapping(const CodePlanes& planes, const AxisMap& x, const AxisMap& y, const ScreenRect& target,
                     std::uint8_t* out, std::ptrdiff_t stride) {
  if (target.empty()) return;
  const std::vector<Span> columns = overlapSpans(x, planes.cols, target.left, target.width);
  const std::vector<Span> rowSpans = overlapSpans(y, planes.rows, target.top, target.height);
  // Only the words under the view are OR-ed.
  std::int64_t firstCol = std::numeric_limits<std::int64_t>::max(), lastCol = -1;
  for (const Span& s : columns)
    if (!s.empty()) {
      firstCol = std::min(firstCol, s.first);
      lastCol = std::max(lastCol, s.last);
    }
  struct Code {
    std::uint8_t value;
    const kernels::RunVector<std::uint64_t>* plane;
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

}  // namespace rt::raster
