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

// The n words of code k (1 to 3) from the words of its two bits, into code; returns their OR.
inline std::uint64_t codeWords(int k, const std::uint64_t* low, const std::uint64_t* high, std::int64_t n,
                               std::uint64_t* code) {
  std::uint64_t any = 0;
  for (std::int64_t w = 0; w < n; ++w) {
    code[w] = (k & 1 ? low[w] : ~low[w]) & (k & 2 ? high[w] : ~high[w]);
    any |= code[w];
  }
  return any;
}

// Packs rows that mix codes by their two bits: code 1 is bit 0 alone, code 2 bit 1 alone, 3 both. A row
// goes a stretch of columns at a time, so that what the packer holds stays small however long the row.
class MixedRowPacker {
 public:
  // Writes the row's words of each code it holds to planeRow(code), which gives that plane's row.
  template <typename PlaneRow>
  void pack(const std::uint8_t* src, std::int64_t cols, PlaneRow planeRow) {
    std::array<std::uint64_t*, 3> rows{};  // the plane rows begun: from the first stretch holding a code
    for (std::int64_t from = 0; from < cols; from += stretch) {
      const std::int64_t n = std::min(stretch, cols - from), words = (n + 63) / 64;
      // Locals, not members: byte stores may alias anything the loop would otherwise reread.
      std::array<std::uint8_t, stretch> lowBytes, highBytes;
      const std::uint8_t* stretchSrc = src + from;
      for (std::int64_t c = 0; c < n; ++c) {
        lowBytes[static_cast<std::size_t>(c)] = stretchSrc[c] & 1U;
        highBytes[static_cast<std::size_t>(c)] = stretchSrc[c] & 2U;
      }
      kernels::packRow(lowBytes.data(), n, low_.data());
      kernels::packRow(highBytes.data(), n, high_.data());
      const std::int64_t firstWord = from / 64;
      for (int k = 1; k <= 3; ++k) {
        const std::uint64_t any = codeWords(k, low_.data(), high_.data(), words, code_.data());
        std::uint64_t*& row = rows[static_cast<std::size_t>(k - 1)];
        if (row == nullptr && any == 0) continue;
        if (row == nullptr) {
          row = planeRow(k);
          std::fill_n(row, firstWord, std::uint64_t{0});
        }
        std::copy_n(code_.begin(), words, row + firstWord);
      }
    }
  }

 private:
  static constexpr std::int64_t stretch = 4096;
  std::array<std::uint64_t, stretch / 64> low_{}, high_{}, code_{};
};

// Packs n pixels in a row into the words of each code they hold, words(code) giving the first of them.
// Returns the OR of their bytes; above 3, nothing is written.
template <typename Words>
std::uint8_t packRun(const std::uint8_t* src, std::int64_t n, MixedRowPacker& mixed, Words words) {
  const std::uint8_t bits = orOfBytes(src, n);
  // A run of 0 and one other code packs as it is.
  if (bits == 1 || bits == 2)
    kernels::packRow(src, n, words(bits));
  else if (bits == 3)
    mixed.pack(src, n, words);
  return bits;
}

// Whether any of words[a] & head, words[a + 1..b - 1], words[b] & tail is nonzero (a < b).
bool anyBitAcross(const std::uint64_t* words, std::int64_t a, std::int64_t b, std::uint64_t head,
                  std::uint64_t tail) {
  if ((words[a] & head) != 0) return true;
  for (std::int64_t w = a + 1; w < b; ++w)
    if (words[w] != 0) return true;
  return (words[b] & tail) != 0;
}

// Whether any of the bits first..last (inclusive, counted from the first word) is set. A run within one
// word, the most common, is tested where it is asked.
inline bool anyBitIn(const std::uint64_t* words, std::int64_t first, std::int64_t last) {
  const std::int64_t a = first >> 6, b = last >> 6;
  const std::uint64_t head = ~std::uint64_t{0} << (first & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (last & 63));
  if (a == b) return (words[a] & head & tail) != 0;
  return anyBitAcross(words, a, b, head, tail);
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

namespace {

// A map narrower than a word, packed by columns: blocks of 64 rows, each of which gives every column one
// word of each code it holds.
class ColumnBlockPacker {
 public:
  explicit ColumnBlockPacker(std::int64_t cols) : cols_(cols) {}

  // Packs the n rows (64, fewer at the image's end) from src, then calls store(code, words), words[c]
  // the word of column c, for each code they hold. Returns the OR of their bytes.
  template <typename Store>
  std::uint8_t pack(const std::uint8_t* src, std::int64_t n, Store store) {
    // Locals, not members: byte loads may alias anything the loop stores otherwise.
    std::array<std::uint64_t, 64> low{}, high{};
    const std::int64_t cols = cols_;
    std::uint8_t any = 0;
    for (std::int64_t i = 0; i < n; ++i, src += cols)
      for (std::int64_t c = 0; c < cols; ++c) {
        const std::uint8_t v = src[c];
        any |= v;
        low[static_cast<std::size_t>(c)] |= std::uint64_t(v & 1U) << i;
        high[static_cast<std::size_t>(c)] |= std::uint64_t(v >> 1 & 1U) << i;
      }
    if (any > 3) return any;
    for (int k = 1; k <= 3; ++k) {
      if (codeWords(k, low.data(), high.data(), cols, code_.data()) != 0) store(k, code_);
    }
    return any;
  }

 private:
  std::int64_t cols_;
  std::array<std::uint64_t, 64> code_{};
};

}  // namespace

CodePlanes codePlanes(const std::uint8_t* pixels, std::int64_t rows, std::int64_t cols) {
  CodePlanes out;
  out.rows = rows;
  out.cols = cols;
  // A map narrower than a word goes by columns where that takes fewer words: by rows it would take a
  // whole word for each row of a few pixels.
  out.byColumns = cols < 64 && cols * ((rows + 63) / 64) < rows;
  const bool byColumns = out.byColumns;
  out.wordsPerLine = ((byColumns ? rows : cols) + 63) / 64;
  const std::int64_t wordsPerLine = out.wordsPerLine;
  // A plane comes into being at the first row holding its code. Ordinary pages: on some virtual machines
  // a fresh huge page costs more on its first touch than it saves; the first touches of the small ones
  // are shared among the stripes instead.
  std::array<std::once_flag, 3> made;
  auto plane = [&](int code) -> PlaneWords& { return out.planes[static_cast<std::size_t>(code - 1)]; };
  auto planeWords = [&](int code) {
    std::call_once(made[static_cast<std::size_t>(code - 1)],
                   [&] { plane(code).allocate(static_cast<std::size_t>(out.lines() * wordsPerLine)); });
    return plane(code).data();
  };
  // The map is packed a piece at a time, a row, or a block of 64 rows by columns; bit k - 1 of
  // pieceCodes[p]: piece p is written in plane k.
  const std::int64_t pieces = byColumns ? wordsPerLine : rows;
  std::vector<std::uint8_t> pieceCodes(static_cast<std::size_t>(pieces));
  std::atomic<bool> otherValues{false};
  // Stripes of pieces in parallel: each piece is packed on its own, so the planes do not depend on the
  // split.
  kernels::parallelRows(0, pieces, [&](int, std::int64_t begin, std::int64_t end) {
    MixedRowPacker mixed;
    if (byColumns && cols == 1) {
      // One column is one long row of bits: its blocks go 64 at a time, as a row of 4096 pixels.
      for (std::int64_t b = begin; b < end && !otherValues.load(std::memory_order_relaxed); b += 64) {
        const std::int64_t blocks = std::min<std::int64_t>(64, end - b);
        const std::int64_t n = std::min(blocks * 64, rows - b * 64);
        const std::uint8_t bits = packRun(pixels + b * 64, n, mixed, [&](int k) {
          for (std::int64_t q = b; q < b + blocks; ++q)
            pieceCodes[static_cast<std::size_t>(q)] |= static_cast<std::uint8_t>(1U << (k - 1));
          return planeWords(k) + b;
        });
        if (bits > 3) otherValues.store(true, std::memory_order_relaxed);
      }
      return;
    }
    if (byColumns) {
      ColumnBlockPacker packer(cols);
      for (std::int64_t b = begin; b < end && !otherValues.load(std::memory_order_relaxed); ++b) {
        std::uint8_t& written = pieceCodes[static_cast<std::size_t>(b)];
        const std::int64_t first = b * 64, n = std::min<std::int64_t>(64, rows - first);
        const std::uint8_t bits =
            packer.pack(pixels + first * cols, n, [&](int k, const std::array<std::uint64_t, 64>& words) {
              std::uint64_t* column = planeWords(k) + b;
              for (std::int64_t c = 0; c < cols; ++c, column += wordsPerLine)
                *column = words[static_cast<std::size_t>(c)];
              written |= static_cast<std::uint8_t>(1U << (k - 1));
            });
        if (bits > 3) otherValues.store(true, std::memory_order_relaxed);
      }
      return;
    }
    for (std::int64_t r = begin; r < end && !otherValues.load(std::memory_order_relaxed); ++r) {
      std::uint8_t& written = pieceCodes[static_cast<std::size_t>(r)];
      const std::uint8_t bits = packRun(pixels + r * cols, cols, mixed, [&](int k) {
        written |= static_cast<std::uint8_t>(1U << (k - 1));
        return planeWords(k) + r * wordsPerLine;
      });
      if (bits > 3) otherValues.store(true, std::memory_order_relaxed);
    }
  });
  if (otherValues.load()) {
    CodePlanes none;
    none.rows = rows;
    none.cols = cols;
    return none;
  }
  // The pieces of each plane that hold none of its code: a row's words, or a block's word in each column.
  kernels::parallelRows(0, pieces, [&](int, std::int64_t begin, std::int64_t end) {
    for (int k = 1; k <= 3; ++k) {
      if (plane(k).empty()) continue;
      std::uint64_t* words = plane(k).data();
      for (std::int64_t p = begin; p < end; ++p) {
        if ((pieceCodes[static_cast<std::size_t>(p)] >> (k - 1) & 1U) != 0) continue;
        if (!byColumns)
          std::fill_n(words + p * wordsPerLine, wordsPerLine, std::uint64_t{0});
        else
          for (std::int64_t c = 0; c < cols; ++c)
            words[c * wordsPerLine + p] = 0;
      }
    }
  });
  out.isCodes = true;
  return out;
}

namespace {

// Writes lines of codes: line j shows the plane lines of lineSpans[j], its pixel i the bits of
// pixelSpans[i] along them, from out + j * lineStride on. A line of several plane lines shows their OR,
// taken only over the words under the pixels.
void drawLines(const CodePlanes& planes, const std::vector<Span>& lineSpans,
               const std::vector<Span>& pixelSpans, std::uint8_t* out, std::ptrdiff_t lineStride) {
  std::int64_t firstBit = std::numeric_limits<std::int64_t>::max(), lastBit = -1;
  for (const Span& s : pixelSpans)
    if (!s.empty()) {
      firstBit = std::min(firstBit, s.first);
      lastBit = std::max(lastBit, s.last);
    }
  struct Code {
    int value;
    std::vector<std::uint64_t> orLine;  // made at the first line of several plane lines
    const std::uint64_t* bits = nullptr;
  };
  std::vector<Code> codes;
  const std::int64_t firstWord = lastBit < 0 ? 0 : firstBit >> 6;
  const std::int64_t words = lastBit < 0 ? 0 : (lastBit >> 6) - firstWord + 1;
  for (int k = 1; k <= 3; ++k)
    if (!planes.planes[static_cast<std::size_t>(k - 1)].empty() && words > 0) codes.push_back({k, {}});
  const std::int64_t bitBase = firstWord * 64;
  const std::size_t count = pixelSpans.size();
  for (std::size_t j = 0; j < lineSpans.size(); ++j) {
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(j) * lineStride;
    const Span lineSpan = lineSpans[j];
    if (lineSpan.empty() || codes.empty()) {
      std::memset(line, 0, count);
      continue;
    }
    for (Code& code : codes) {
      const std::uint64_t* src = planes.line(code.value, lineSpan.first) + firstWord;
      if (lineSpan.first == lineSpan.last) {
        code.bits = src;
        continue;
      }
      code.orLine.resize(static_cast<std::size_t>(words));
      std::uint64_t* acc = code.orLine.data();
      std::copy(src, src + words, acc);
      for (std::int64_t l = lineSpan.first + 1; l <= lineSpan.last; ++l) {
        src += planes.wordsPerLine;
        for (std::int64_t w = 0; w < words; ++w)
          acc[w] |= src[w];
      }
      code.bits = acc;
    }
    // Locals the byte stores below cannot alias, so that nothing is read again after each of them.
    std::array<const std::uint64_t*, 3> bits{};
    std::array<std::uint8_t, 3> values{};
    const std::size_t present = codes.size();
    for (std::size_t c = 0; c < present; ++c) {
      bits[c] = codes[c].bits;
      values[c] = static_cast<std::uint8_t>(codes[c].value);
    }
    const Span* spans = pixelSpans.data();
    if (present == 1) {
      // One code, as in most maps: no loop over the codes.
      const std::uint64_t* words = bits[0];
      const std::uint8_t one = values[0];
      for (std::size_t i = 0; i < count; ++i) {
        const Span s = spans[i];
        line[i] = !s.empty() && anyBitIn(words, s.first - bitBase, s.last - bitBase) ? one : 0;
      }
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const Span s = spans[i];
      std::uint8_t value = 0;
      if (!s.empty())
        for (std::size_t c = 0; c < present; ++c)
          if (anyBitIn(bits[c], s.first - bitBase, s.last - bitBase)) {
            value = values[c];
            break;
          }
      line[i] = value;
    }
  }
}

}  // namespace

void drawCodes(const CodePlanes& planes, const AxisMap& x, const AxisMap& y, const ScreenRect& target,
               std::uint8_t* out, std::ptrdiff_t stride) {
  if (target.empty()) return;
  const std::vector<Span> columns = shownSpans(x, planes.cols, target.left, target.width);
  const std::vector<Span> rowSpans = shownSpans(y, planes.rows, target.top, target.height);
  if (!planes.byColumns) {
    drawLines(planes, rowSpans, columns, out, stride);
    return;
  }
  // Planes by columns: each run of screen columns that show the same image columns is drawn once, as a
  // column of the target's height, then laid into the target's rows. A map narrower than a word shows
  // fewer than 64 such runs.
  std::vector<Span> shown;
  std::vector<int> run(columns.size(), -1);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].empty()) continue;
    if (shown.empty() || shown.back() != columns[i]) shown.push_back(columns[i]);
    run[i] = static_cast<int>(shown.size()) - 1;
  }
  const auto height = static_cast<std::size_t>(target.height);
  std::vector<std::uint8_t> drawn(shown.size() * height);
  drawLines(planes, shown, rowSpans, drawn.data(), static_cast<std::ptrdiff_t>(height));
  for (std::size_t j = 0; j < height; ++j) {
    std::uint8_t* line = out + static_cast<std::ptrdiff_t>(j) * stride;
    for (std::size_t i = 0; i < run.size(); ++i)
      line[i] = run[i] < 0 ? 0 : drawn[static_cast<std::size_t>(run[i]) * height + j];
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
