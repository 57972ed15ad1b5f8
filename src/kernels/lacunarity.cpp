#include "kernels/lacunarity.h"

#include "kernels/boxMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kernels {

namespace {

// Beyond this side the window's prefix sums no longer fit 32 bits.
constexpr Count maxWindowSide = 46340;
// The most box masses a listing may hold (2 GiB as doubles); the moments have no such limit.
constexpr Count maxTableValues = Count(1) << 28;

double finiteArgument(double v, const char* name) {
  require(std::isfinite(v), std::string(name) + " must be a finite number");
  return v;
}

// Rows of the window (any non-zero byte is an object pixel): straight from the image when the
// window lies inside it, else from a copy padded with background.
class WindowRows {
 public:
  WindowRows(const Image8& image, Count top, Count left, Count side) {
    const bool inside = top >= 0 && left >= 0 && top + side <= image.rows() && left + side <= image.cols();
    if (inside) {
      base_ = image.data() + top * image.cols() + left;
      stride_ = image.cols();
      return;
    }
    copy_ = ZeroedArray<std::uint8_t>(static_cast<std::size_t>(side * side));
    const Count r0 = std::max<Count>(top, 0), r1 = std::min<Count>(top + side, image.rows());
    const Count c0 = std::max<Count>(left, 0), c1 = std::min<Count>(left + side, image.cols());
    for (Count r = r0; r < r1; ++r)
      for (Count c = c0; c < c1; ++c)
        copy_[(r - top) * side + (c - left)] = image(r, c);
    base_ = copy_.data();
    stride_ = side;
  }
  const std::uint8_t* row(Count y) const { return base_ + y * stride_; }

 private:
  const std::uint8_t* base_ = nullptr;
  Count stride_ = 0;
  ZeroedArray<std::uint8_t> copy_;
};

struct Partial {
  Count sum = 0;
  unsigned __int128 sumOfSquares = 0;
};

// Sizes handled in one pass over the box rows: with the row prefix sums R_k of the window's rows,
// the prefix sums of the r×w strip below row y are R_y + … + R_{y+r−1}, so each size adds one row
// to the previous size's (kept in a ring) and no size pays a prefix sum of its own.
constexpr Count sizeBatch = 64;

// Box rows [y0, y1) for the sizes rFirst..rLast (at most sizeBatch of them); partial and out are
// indexed by r − rFirst (out entries may be null). Compiled for AVX2 and for the baseline, the
// one that fits picked when the program starts.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)  // as KERNELS_WORD_LOOP
__attribute__((target_clones("avx2", "default")))
#endif
void glideSizes(const WindowRows& win, Count side, Count rFirst, Count rLast, Count y0, Count y1, Partial* partial,
                Count* const* out) {
  const Count ring = rLast - rFirst + 1, above = rFirst - 1, width = side + 1;
  std::vector<std::int32_t> column(static_cast<std::size_t>(side), 0),
      prefix(static_cast<std::size_t>(width), 0), rows(static_cast<std::size_t>(ring * width), 0);
  const auto rowPrefix = [&](Count k) {
    std::int32_t* dst = rows.data() + (k % ring) * width;
    const std::uint8_t* src = win.row(k);
    std::int32_t a = 0;
    for (Count x = 0; x < side; ++x)
      dst[x + 1] = a += src[x] != 0;
  };
  // Column sums of the `above` rows that every size of the batch covers.
  for (Count k = 0; k < above; ++k) {
    const std::uint8_t* src = win.row(y0 + k);
    for (Count x = 0; x < side; ++x)
      column[x] += src[x] != 0;
  }
  for (Count k = y0 + above; k < std::min(side, y0 + above + ring); ++k)
    rowPrefix(k);
  for (Count y = y0; y < y1; ++y) {
    if (y > y0) {
      if (above > 0) {
        const std::uint8_t* enter = win.row(y + above - 1);
        const std::uint8_t* leave = win.row(y - 1);
        for (Count x = 0; x < side; ++x)
          column[x] += (enter[x] != 0) - (leave[x] != 0);
      }
      if (y + above + ring - 1 < side) rowPrefix(y + above + ring - 1);
    }
    std::int32_t a = 0;
    for (Count x = 0; x < side; ++x)
      prefix[x + 1] = a += column[x];
    for (Count r = rFirst; r <= rLast && y + r <= side; ++r) {
      const std::int32_t* next = rows.data() + ((y + r - 1) % ring) * width;
      for (Count x = 0; x < width; ++x)
        prefix[x] += next[x];
      // A row's sum of squares stays below 2^63 over chunks of this many boxes.
      const double r4 = double(r) * double(r) * double(r) * double(r);
      const Count chunk = std::max<Count>(1, static_cast<Count>(std::min(4.0e18 / r4, 1.0e15)));
      const Count boxesPerRow = side - r + 1;
      Partial& p = partial[r - rFirst];
      for (Count x0 = 0; x0 < boxesPerRow; x0 += chunk) {
        const Count x1 = std::min(boxesPerRow, x0 + chunk);
        std::int64_t sum = 0, squares = 0;
        for (Count x = x0; x < x1; ++x) {
          const std::int64_t v = prefix[x + r] - prefix[x];
          sum += v;
          squares += v * v;
        }
        p.sum += sum;
        p.sumOfSquares += static_cast<unsigned __int128>(squares);
      }
      if (Count* dst = out[r - rFirst]) {
        dst += y * boxesPerRow;
        for (Count x = 0; x < boxesPerRow; ++x)
          dst[x] = prefix[x + r] - prefix[x];
      }
    }
  }
}

}  // namespace

LacunarityResult lacunarity(const Image8& image, double x, double y, double windowSize, double minSize,
                            double maxSize, bool withValues, const Control* control) {
  const double cx = std::round(finiteArgument(x, "Centre x")), cy = std::round(finiteArgument(y, "Centre y"));
  const double side = std::floor(finiteArgument(windowSize, "Window size"));
  const double first = std::floor(finiteArgument(minSize, "Min"));
  const double last = std::floor(finiteArgument(maxSize, "Max"));
  require(side >= 1,
          "Window size = " + numberText(windowSize) + ": the window must be at least 1 pixel wide");
  require(side <= double(maxWindowSide), "Window size = " + numberText(windowSize) +
                                             ": the window may be at most " + std::to_string(maxWindowSide) +
                                             " pixels wide");
  require(first >= 0, "Min = " + numberText(minSize) + ": the box sizes must be at least 0");
  require(std::abs(cx) < 1e12 && std::abs(cy) < 1e12, "The centre at Centre x = " + numberText(x) +
                                                          ", Centre y = " + numberText(y) +
                                                          " lies too far from the image");
  LacunarityResult result;
  if (last < first) return result;
  require(last <= 1e9, "Max = " + numberText(maxSize) + ": the box sizes may be at most 1e9 pixels");
  const Count t = static_cast<Count>(side), rMin = static_cast<Count>(first);
  require(last - first <= 1e6, "Min = " + numberText(minSize) + " and Max = " + numberText(maxSize) +
                                   " give more than 1000001 box sizes: Max - Min may be at most 1000000");
  const Count rMax = static_cast<Count>(last), sizes = rMax - rMin + 1;
  if (withValues) {
    Count values = 0;
    for (Count r = rMin; r < rMin + sizes && r <= t; ++r)
      values += (t - r + 1) * (t - r + 1);
    require(values <= maxTableValues, "Window size = " + numberText(windowSize) +
                                          " with these box sizes asks for " + std::to_string(values) +
                                          " box values: at most " + std::to_string(maxTableValues) +
                                          " can be listed");
  }

  // 1-based centre to the 0-based top-left pixel of the window.
  const Count row0 = static_cast<Count>(cy) - 1 - t / 2, col0 = static_cast<Count>(cx) - 1 - t / 2;
  const WindowRows win(image, row0, col0, t);

  result.moments.resize(static_cast<std::size_t>(sizes));
  if (withValues) result.values.resize(static_cast<std::size_t>(sizes));
  for (Count k = 0; k < sizes; ++k) {
    const Count r = rMin + k, perRow = std::max<Count>(0, t - r + 1);
    result.moments[k].size = r;
    result.moments[k].boxes = perRow * perRow;
    if (withValues) {
      std::vector<Count>& values = result.values[k];
      values.reserve(static_cast<std::size_t>(perRow * perRow));
      preferHugePages(values.data(), values.capacity() * sizeof(Count));
      values.resize(static_cast<std::size_t>(perRow * perRow));
    }
  }
  std::vector<Count*> outputs(static_cast<std::size_t>(sizes), nullptr);
  if (withValues)
    for (Count k = 0; k < sizes; ++k)
      outputs[k] = result.values[k].data();
  // Boxes of side 0 hold nothing and need no sums: the gliding starts at side 1.
  const Count rGlide = std::max<Count>(rMin, 1);
  const Count boxRows = std::max<Count>(0, t - rGlide + 1);
  // Stripes of about 256 box rows keep their window rows in cache across all sizes, and there
  // are enough of them to balance the threads.
  const int stripes =
      static_cast<int>(std::min<Count>(std::max<Count>(boxRows / 256, threadCount() * 4), 4096));
  // Sizes larger than the window have no box and need no sums.
  const Count fitting = std::max<Count>(0, std::min(rMax, t) - rMin + 1);
  std::vector<std::vector<Partial>> partial(static_cast<std::size_t>(stripes),
                                            std::vector<Partial>(static_cast<std::size_t>(fitting)));
  parallelStripes(
      0, boxRows, stripes,
      [&](int stripe, std::int64_t b, std::int64_t e) {
        // A stripe passes over every size, which with many sizes takes long: Stop is heeded between
        // batches of sizes.
        for (Count first = rGlide; first <= std::min(rMax, t) && !(control && control->stopRequested());
             first += sizeBatch) {
          const Count last = std::min({first + sizeBatch - 1, rMax, t}),
                      end = std::min<Count>(e, t - first + 1);
          if (b < end)
            glideSizes(win, t, first, last, b, end, partial[stripe].data() + (first - rMin),
                       outputs.data() + (first - rMin));
        }
      },
      control);
  if (control && control->stopRequested()) {
    for (Count k = 0; k < sizes; ++k) {
      result.moments[k] = {rMin + k, 0, 0, 0};
      if (withValues) result.values[k].clear();
    }
    return result;
  }
  for (const auto& stripe : partial)
    for (Count k = 0; k < fitting; ++k) {
      result.moments[k].sum += stripe[k].sum;
      result.moments[k].sumOfSquares += stripe[k].sumOfSquares;
    }
  return result;
}

}  // namespace kernels
