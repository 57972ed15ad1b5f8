// Tilings tried along each side, their work by stage, and the bytes of every large buffer they hold.
#include "kernels/correlationPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "kernels/correlationBuffer.h"
#include "kernels/fftCorrelation.h"
#include "kernels/memoryBudget.h"
#include "kernels/parallel.h"

namespace kernels {

PairGeometry pairGeometry(std::int64_t rows, std::int64_t cols, const PixelRect& rect, int radius,
                          CorrelationType type) {
  PairGeometry p;
  p.centres = p.counted = {rect.row0, rect.col0, rect.rows, rect.cols};
  if (type == CorrelationType::internal) {
    // Centres whose largest window lies inside the given rectangle (clipped to the image).
    const std::int64_t top = std::max(rect.row0, rect.givenRow0 + radius);
    const std::int64_t bottom = std::min(rect.row0 + rect.rows, rect.givenRow0 + rect.givenRows - radius);
    const std::int64_t left = std::max(rect.col0, rect.givenCol0 + radius);
    const std::int64_t right = std::min(rect.col0 + rect.cols, rect.givenCol0 + rect.givenCols - radius);
    if (bottom > top && right > left)
      p.centres = {top, left, bottom - top, right - left};
    else
      p.centres = {rect.row0, rect.col0, 0, 0};
  } else if (type == CorrelationType::unchanged) {
    // Only the part of the image within reach of a window matters.
    const std::int64_t top = std::max<std::int64_t>(0, rect.row0 - radius);
    const std::int64_t bottom = std::min<std::int64_t>(rows, rect.row0 + rect.rows + radius);
    const std::int64_t left = std::max<std::int64_t>(0, rect.col0 - radius);
    const std::int64_t right = std::min<std::int64_t>(cols, rect.col0 + rect.cols + radius);
    p.counted = {top, left, bottom - top, right - left};
  }
  p.same = p.counted.rows == p.centres.rows && p.counted.cols == p.centres.cols;
  return p;
}

namespace {

// The smallest n ≥ m whose only prime factors are 2, 3, 5 and 7: sizes FFTW transforms fastest.
std::int64_t fftSize(std::int64_t m) {
  for (std::int64_t n = std::max<std::int64_t>(m, 1);; ++n) {
    std::int64_t k = n;
    for (int f : {2, 3, 5, 7})
      while (k % f == 0)
        k /= f;
    if (k == 1) return n;
  }
}

// The reach of one tile along one axis: centres [start, start + length) against the counted pixels of
// [countedStart, countedEnd) within r of them.
struct Reach {
  std::int64_t begin, end;
};
Reach reachOf(std::int64_t start, std::int64_t length, std::int64_t countedStart, std::int64_t countedEnd,
              int r) {
  return {std::max(countedStart, start - r), std::min(countedEnd, start + length + r)};
}

// The length a transform needs along one axis: just enough that no displacement up to r wraps a
// centre onto the counted pixels.
std::int64_t paddedLength(int r, std::int64_t offset, std::int64_t centres, std::int64_t counted) {
  return std::max({offset + centres + r, counted + r - offset, counted});
}

// The tiles of `tile` centres each along one axis: their number, the longest transform among them,
// and the transform and counted pixels of the tile in the middle, whose counted pixels are clipped
// least.
struct AxisTiles {
  std::int64_t tile = 0, count = 0, longest = 0, middle = 0, middleCounted = 0;
};
AxisTiles axisTiles(std::int64_t centreStart, std::int64_t centres, std::int64_t countedStart,
                    std::int64_t counted, std::int64_t tile, int r) {
  AxisTiles axis{tile, (centres + tile - 1) / tile};
  auto padded = [&](std::int64_t start, std::int64_t length) {
    const Reach reach = reachOf(start, length, countedStart, countedStart + counted, r);
    return std::pair{paddedLength(r, start - reach.begin, length, reach.end - reach.begin),
                     reach.end - reach.begin};
  };
  for (std::int64_t t0 = 0; t0 < centres; t0 += tile)
    axis.longest = std::max(axis.longest, padded(centreStart + t0, std::min(tile, centres - t0)).first);
  axis.longest = fftSize(axis.longest);
  const auto [middle, middleCounted] = padded(centreStart + (centres - tile) / 2, tile);
  axis.middle = fftSize(middle);
  axis.middleCounted = middleCounted;
  return axis;
}

bool wholeProblem(const PairGeometry& p, std::int64_t tileRows, std::int64_t tileCols) {
  return tileRows >= p.centres.rows && tileCols >= p.centres.cols;
}

// The costs of the stages in units of one butterfly of the row transforms, measured on 16384² maps at
// the proposed radius (8 threads). The first touch of fresh pages, which clearing a transform's array
// is, costs from 1 to 11 units a value on a quiet machine, whether the system finds huge pages or not,
// and up to 40 on a busy one: the tilings are weighed with 6, and the progress measures it as it goes.
constexpr double clearingWork = 6.0;         // a value of a transform's array
constexpr double fillingWork = 1.5;          // a pixel written as 1.0
constexpr double columnWeight = 1.7;         // a butterfly of the column passes, their blocks gathered
constexpr double inverseRowWeight = 1.4;     // a butterfly of the inverse row transforms
constexpr double readoutWork = 21.0;         // a displacement read out of one transform
constexpr double summingWorkPerPair = 14.0;  // a displacement summed by window

}  // namespace

PairGeometry partOf(const PairGeometry& p, int r, std::int64_t row0, std::int64_t rows, std::int64_t col0,
                    std::int64_t cols) {
  if (row0 == 0 && col0 == 0 && rows == p.centres.rows && cols == p.centres.cols) return p;
  PairGeometry part = p;
  part.centres = {p.centres.row0 + row0, p.centres.col0 + col0, rows, cols};
  const Reach down = reachOf(part.centres.row0, rows, p.counted.row0, p.counted.row0 + p.counted.rows, r);
  const Reach across = reachOf(part.centres.col0, cols, p.counted.col0, p.counted.col0 + p.counted.cols, r);
  part.counted = {down.begin, across.begin, down.end - down.begin, across.end - across.begin};
  part.same = false;
  return part;
}

TransformShape transformShape(const PairGeometry& p, int r) {
  return {fftSize(paddedLength(r, p.offRow(), p.centres.rows, p.counted.rows)),
          fftSize(paddedLength(r, p.offCol(), p.centres.cols, p.counted.cols)), p.same ? 1 : 2};
}

namespace {

// The row transforms of the rows that hold pixels, the column transforms (forward for each array, one
// inverse), the inverse row transforms of the displacement rows, and reading the counts out.
TransformWork workOf(const TransformShape& t, const PairGeometry& part, int r) {
  const double ny = double(t.ny), nx = double(t.nx), side = 2.0 * r + 1;
  const double rowTransform = 0.5 * nx * std::log2(std::max(nx, 2.0));
  TransformWork w;
  w.clearing = clearingWork * double(t.arrays) * ny * nx;
  w.filling = fillingWork * (double(part.centres.rows) * double(part.centres.cols) +
                             (part.same ? 0.0 : double(part.counted.rows) * double(part.counted.cols)));
  w.firstRows = rowTransform * double(part.centres.rows);
  w.secondRows = part.same ? 0.0 : rowTransform * double(part.counted.rows);
  w.columns = columnWeight * (nx / 2 + 1) * ny * std::log2(std::max(ny, 2.0)) * double(t.arrays + 1);
  w.inverseRows = inverseRowWeight * rowTransform * std::min(side, ny);
  w.readout = readoutWork * side * side;
  return w;
}

}  // namespace

TransformWork transformWork(const PairGeometry& part, int r) {
  return workOf(transformShape(part, r), part, r);
}

double countsClearingWork(int r) {
  return clearingWork * (2.0 * r + 1) * (2.0 * r + 1) / 2;  // 32-bit counts: half a double each
}

double summingWork(int r) {
  return summingWorkPerPair * (2.0 * r + 1) * (2.0 * r + 1);
}

namespace {

std::uint64_t pairCountBytes(int r) {
  const std::size_t side = std::size_t(2) * std::size_t(r) + 1;
  return LargeBuffer<std::uint32_t>::bytesFor(side * side);
}

// The column blocks of a transform that the threads running at once gather (see fftCorrelation).
std::uint64_t columnBlockBytes(const TransformShape& t) {
  const std::int64_t blocks = (t.nx / 2 + 1 + correlationBlockColumns - 1) / correlationBlockColumns;
  const std::int64_t running =
      std::min<std::int64_t>({threadCount(), correlationStripes(t.ny, t.nx), blocks});
  const std::size_t values = std::size_t(t.ny) * correlationBlockColumns * 2;
  return std::uint64_t(running) * std::uint64_t(t.arrays) * LargeBuffer<double>::bytesFor(values);
}

// Direct sums cost one byte operation per centre-row pixel and displacement, in stripes that scale
// to about 4 threads; the transforms (one thread) about n log2 n each. Measured on 4096² maps: a
// byte operation takes 1/22 of one n log2 n unit, and the two ways cross near r = 10 on one thread.
bool directIsFaster(const PairGeometry& p, int r) {
  const double side = 2.0 * r + 1;
  const double speedup = std::min(threadCount(), 4);
  const double direct = side * side * double(p.centres.rows) * double(p.centres.cols) / 22.0 / speedup;
  const double n = double(p.counted.rows + 2 * r) * double(p.counted.cols + 2 * r);
  const double transforms = p.same ? 2.0 : 3.0;
  return direct < transforms * n * std::log2(std::max(n, 2.0));
}

// Tile sizes worth trying along one side: every count of tiles up to 64, then counts growing by a
// quarter, down to tiles of one row.
std::vector<std::int64_t> tileSizes(std::int64_t length) {
  std::vector<std::int64_t> out;
  for (double tiles = 1; tiles <= double(length); tiles = tiles < 64 ? tiles + 1 : std::ceil(tiles * 1.25))
    out.push_back((length + std::int64_t(tiles) - 1) / std::int64_t(tiles));
  out.push_back(1);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The memory of transforms of one shape at a time.
LayoutMemory memoryOf(const TransformShape& t, int r) {
  LayoutMemory m;
  m.transforms = std::uint64_t(t.arrays) * LargeBuffer<double>::bytesFor(std::size_t(t.ny) * t.stride());
  m.columnBlocks = columnBlockBytes(t);
  m.pairCounts = pairCountBytes(r);
  return m;
}

// Every tiling of the transforms the options allow, with its work and memory.
std::vector<CorrelationLayout> transformLayouts(const PairGeometry& p, int r,
                                                const PairCountOptions& options) {
  auto sizes = [](std::int64_t forced, std::int64_t length) {
    return forced > 0 ? std::vector<std::int64_t>{std::min(forced, length)} : tileSizes(length);
  };
  std::vector<AxisTiles> down, across;
  for (std::int64_t tr : sizes(options.tileRows, p.centres.rows))
    down.push_back(axisTiles(p.centres.row0, p.centres.rows, p.counted.row0, p.counted.rows, tr, r));
  for (std::int64_t tc : sizes(options.tileCols, p.centres.cols))
    across.push_back(axisTiles(p.centres.col0, p.centres.cols, p.counted.col0, p.counted.cols, tc, r));
  std::vector<CorrelationLayout> out;
  for (const AxisTiles& rows : down)
    for (const AxisTiles& cols : across) {
      if (wholeProblem(p, rows.tile, cols.tile)) {
        const TransformShape t = transformShape(p, r);
        out.push_back({PairCountMethod::fft, rows.tile, cols.tile, workOf(t, p, r).total(), memoryOf(t, r)});
        continue;
      }
      // The tile in the middle stands for all of them.
      PairGeometry middle;
      middle.centres = {0, 0, rows.tile, cols.tile};
      middle.counted = {0, 0, rows.middleCounted, cols.middleCounted};
      const double work =
          double(rows.count) * double(cols.count) * workOf({rows.middle, cols.middle, 2}, middle, r).total();
      out.push_back(
          {PairCountMethod::fft, rows.tile, cols.tile, work, memoryOf({rows.longest, cols.longest, 2}, r)});
    }
  return out;
}

LayoutMemory directMemory(const PairGeometry& p, int r) {
  const double side = 2.0 * r + 1;
  const int stripes = stripesFor(side * side * double(p.centres.rows) * double(p.centres.cols));
  LayoutMemory m;
  m.pairCounts = std::uint64_t(stripes + 1) * pairCountBytes(r);
  m.paddedPixels = LargeBuffer<std::uint8_t>::bytesFor(std::size_t(p.counted.rows + 2 * std::int64_t(r)) *
                                                       std::size_t(p.counted.cols + 2 * std::int64_t(r)));
  return m;
}

}  // namespace

std::uint64_t budgetOf(const PairCountOptions& options) {
  return options.memoryBudget > 0 ? std::uint64_t(options.memoryBudget) : memoryBudgetBytes();
}

namespace {

// The layouts the options allow: direct sums when asked or faster, else transforms in every tiling.
std::vector<CorrelationLayout> layoutsOf(const PairGeometry& p, int r, const PairCountOptions& options) {
  const bool direct = options.method == PairCountMethod::direct ||
                      (options.method == PairCountMethod::automatic && directIsFaster(p, r));
  std::vector<CorrelationLayout> out;
  if (direct) out.push_back({PairCountMethod::direct, 0, 0, 0, directMemory(p, r)});
  if (options.method != PairCountMethod::direct) {
    const auto transforms = transformLayouts(p, r, options);
    out.insert(out.end(), transforms.begin(), transforms.end());
  }
  return out;
}

bool nothingToCount(const PairGeometry& p) {
  return p.centres.rows == 0 || p.centres.cols == 0;
}

// The pair counts are 32-bit: no displacement may pair more centres than that.
bool countsFit(const PairGeometry& p) {
  return double(p.centres.rows) * double(p.centres.cols) <= double(std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

std::optional<CorrelationLayout> planCorrelation(const PairGeometry& p, int r,
                                                 const PairCountOptions& options) {
  if (nothingToCount(p)) return CorrelationLayout{};
  if (!countsFit(p)) return std::nullopt;
  const std::uint64_t budget = budgetOf(options);
  const auto layouts = layoutsOf(p, r, options);
  // Direct sums where they are faster and fit.
  if (layouts.front().method == PairCountMethod::direct && layouts.front().memory.total() <= budget)
    return layouts.front();
  std::optional<CorrelationLayout> best, leastHeld;
  for (const CorrelationLayout& layout : layouts) {
    if (layout.method == PairCountMethod::direct || layout.memory.total() > budget) continue;
    const bool held = options.transformValues <= 0 ||
                      double(layout.memory.transforms) <= options.transformValues * sizeof(double);
    if (held && (!best || layout.work < best->work)) best = layout;
    if (!leastHeld || layout.memory.transforms < leastHeld->memory.transforms ||
        (layout.memory.transforms == leastHeld->memory.transforms && layout.work < leastHeld->work))
      leastHeld = layout;
  }
  return best ? best : leastHeld;
}

std::optional<MemoryRefusal> correlationMemoryRefusal(std::int64_t rows, std::int64_t cols, double x0,
                                                      double y0, double w, double h, int r,
                                                      CorrelationType type, const PairCountOptions& options) {
  const PixelRect rect = selectionRect(x0, y0, w, h, rows, cols);
  auto fits = [&](int radius) {
    return planCorrelation(pairGeometry(rows, cols, rect, radius, type), radius, options).has_value();
  };
  if (fits(r)) return std::nullopt;
  MemoryRefusal refusal;
  refusal.budget = budgetOf(options);
  refusal.needed = std::numeric_limits<std::uint64_t>::max();
  const PairGeometry p = pairGeometry(rows, cols, rect, r, type);
  if (countsFit(p))
    for (const CorrelationLayout& layout : layoutsOf(p, r, options))
      refusal.needed = std::min(refusal.needed, layout.memory.total());
  // The memory grows with the radius: the largest that fits, by halving.
  int fitting = -1, failing = r;
  while (failing - fitting > 1) {
    const int middle = fitting + (failing - fitting) / 2;
    (fits(middle) ? fitting : failing) = middle;
  }
  refusal.largestRadius = fitting;
  return refusal;
}

}  // namespace kernels
