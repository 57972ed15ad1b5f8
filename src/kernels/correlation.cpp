// Type 0 counts the image given around R, 1 centres whose window fits, 2 edge-corrects; discs dx²+dy² ≤ k².
#include "kernels/correlation.h"

#include "kernels/fftCorrelation.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace kernels {

PixelRect selectionRect(double x, double y, double w, double h, std::int64_t rows, std::int64_t cols) {
  require(std::isfinite(x), "x = " + numberText(x) + ": the selection's column must be finite");
  require(std::isfinite(y), "y = " + numberText(y) + ": the selection's row must be finite");
  require(std::isfinite(w) && w >= 0, "w = " + numberText(w) + ": the width must be at least 0");
  require(std::isfinite(h) && h >= 0, "h = " + numberText(h) + ": the height must be at least 0");
  // Clamp before converting so that absurd positions cannot overflow; they give an empty rectangle.
  const double limit = 4.0 * double(std::max<std::int64_t>({rows, cols, 1})) + 4.0;
  auto clampToLimit = [limit](double v) { return std::clamp(v, -limit, limit); };
  PixelRect rect;
  rect.givenCol0 = static_cast<std::int64_t>(clampToLimit(std::round(x) - 1));
  rect.givenRow0 = static_cast<std::int64_t>(clampToLimit(std::round(y) - 1));
  rect.givenCols = static_cast<std::int64_t>(clampToLimit(std::floor(w)));
  rect.givenRows = static_cast<std::int64_t>(clampToLimit(std::floor(h)));
  rect.col0 = std::clamp<std::int64_t>(rect.givenCol0, 0, cols);
  rect.row0 = std::clamp<std::int64_t>(rect.givenRow0, 0, rows);
  rect.cols = std::max<std::int64_t>(0, std::min(rect.givenCol0 + rect.givenCols, cols) - rect.col0);
  rect.rows = std::max<std::int64_t>(0, std::min(rect.givenRow0 + rect.givenRows, rows) - rect.row0);
  return rect;
}

int wholeRadius(double r, const std::string& name, std::int64_t rows, std::int64_t cols) {
  require(std::isfinite(r) && r >= 0 && std::floor(r) <= double(std::max(rows, cols)),
          name + " = " + numberText(r) + ": the radius must lie between 0 and the image's larger side (" +
              std::to_string(std::max(rows, cols)) + ")");
  return static_cast<int>(std::floor(r));
}

namespace {

// Pair counts A(δ) = Σ_c centre(c)·counted(c + δ) for |δx|, |δy| ≤ r: the centres are the object
// pixels of one rectangle of the image, the counted pixels those of another that contains it;
// `same` when the two rectangles are one.
struct Region {
  std::int64_t row0 = 0, col0 = 0, rows = 0, cols = 0;
};

struct PairProblem {
  const Image8* im = nullptr;
  Region centres, counted;
  bool same = false;
  std::int64_t offRow() const { return centres.row0 - counted.row0; }
  std::int64_t offCol() const { return centres.col0 - counted.col0; }
  const std::uint8_t* row(const Region& region, std::int64_t i) const {
    return im->data() + (region.row0 + i) * im->cols() + region.col0;
  }
};

// Pair counts per displacement, |δx|, |δy| ≤ r. At large radii the array is large: it is taken on huge
// pages and cleared in stripes, heeding Stop row by row (the counts then serve no one).
class Displacements {
 public:
  explicit Displacements(int r, const Control* control = nullptr)
      : r_(r), side_(2 * r + 1), counts_(std::size_t(side_) * side_) {
    parallelStripes(0, side_, stripesFor(double(side_) * side_),
                    [&](int, std::int64_t begin, std::int64_t end) {
                      for (auto i = begin; i < end && !(control && control->stopRequested()); ++i)
                        std::fill(counts_.data() + i * side_, counts_.data() + (i + 1) * side_, Count(0));
                    });
  }
  Count& at(int dy, int dx) { return counts_[std::size_t(dy + r_) * side_ + (dx + r_)]; }
  Count at(int dy, int dx) const { return counts_[std::size_t(dy + r_) * side_ + (dx + r_)]; }
  void add(const Displacements& other) {
    for (std::size_t i = 0; i < counts_.size(); ++i)
      counts_[i] += other.counts_[i];
  }

 private:
  int r_, side_;
  LargeBuffer<Count> counts_;
};

// Direct window sums: every centre row against the 2r + 1 counted rows around it, byte by byte.
Displacements pairCountsDirect(const PairProblem& p, int r, const Control* control) {
  const std::int64_t padCols = p.counted.cols + 2 * r;
  Image8 padded = Image8::Zero(p.counted.rows + 2 * r, padCols);
  for (std::int64_t i = 0; i < p.counted.rows; ++i) {
    const std::uint8_t* src = p.row(p.counted, i);
    std::uint8_t* dst = padded.data() + (i + r) * padCols + r;
    for (std::int64_t j = 0; j < p.counted.cols; ++j)
      dst[j] = src[j] != 0;
  }
  const std::int64_t offRow = p.offRow() + r, offCol = p.offCol() + r;

  const double side = 2.0 * r + 1;
  const int stripes = stripesFor(side * side * double(p.centres.rows) * double(p.centres.cols));
  std::vector<Displacements> perStripe;
  for (int s = 0; s < stripes; ++s)
    perStripe.emplace_back(r);
  parallelStripes(
      0, p.centres.rows, stripes,
      [&](int stripe, std::int64_t begin, std::int64_t end) {
        Displacements& a = perStripe[stripe];
        // A stripe is a whole thread's share of the rows: Stop is heeded row by row.
        for (auto i = begin; i < end && !(control && control->stopRequested()); ++i) {
          // The centre row, as 0/1 bytes read from the padded copy at the centres' place.
          const std::uint8_t* m = padded.data() + (i + offRow) * padCols + offCol;
          std::int64_t first = 0, last = p.centres.cols;
          while (first < last && m[first] == 0)
            ++first;
          while (last > first && m[last - 1] == 0)
            --last;
          if (first == last) continue;
          for (int dy = -r; dy <= r; ++dy) {
            const std::uint8_t* row = padded.data() + (i + offRow + dy) * padCols + offCol;
            for (int dx = -r; dx <= r; ++dx) {
              const std::uint8_t* q = row + dx;
              std::uint32_t sum = 0;
              for (auto j = first; j < last; ++j)
                sum += m[j] & q[j];
              a.at(dy, dx) += sum;
            }
          }
        }
      },
      control);
  Displacements total(r);
  for (const auto& a : perStripe)
    total.add(a);
  return total;
}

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

// The transform size along one axis: just wide enough that no displacement up to r wraps a centre
// onto the counted image.
std::int64_t paddedSize(int r, std::int64_t offset, std::int64_t centres, std::int64_t counted) {
  return fftSize(std::max({offset + centres + r, counted + r - offset, counted}));
}

// The transform of one problem: its sizes and the real arrays it holds at once.
struct TransformShape {
  std::int64_t ny = 0, nx = 0;
  int arrays = 1;
  double values() const { return double(arrays) * double(ny) * double(nx + 2); }
};

TransformShape transformShape(const PairProblem& p, int r) {
  return {paddedSize(r, p.offRow(), p.centres.rows, p.counted.rows),
          paddedSize(r, p.offCol(), p.centres.cols, p.counted.cols), p.same ? 1 : 2};
}

// Clearing a value, in units of one butterfly: the first touch of fresh pages is slow (measured: from a
// fifth to a half of the work of the largest transforms on 16384² maps, the more the busier the machine).
constexpr double clearingWork = 16.0;

// The work of one transform in units of one butterfly: clearing, filling and gathering the arrays,
// the row transforms of the rows that hold pixels, the column transforms (forward for each array,
// one inverse), the inverse row transforms of the displacement rows, and reading the counts out.
double transformWork(const TransformShape& t, std::int64_t filledRows, int r) {
  const double ny = double(t.ny), nx = double(t.nx);
  const double memory = clearingWork * double(t.arrays) * ny * nx;
  const double rows =
      0.5 * nx * std::log2(std::max(nx, 2.0)) * double(filledRows + std::min<std::int64_t>(2 * r + 1, t.ny));
  const double columns = (nx / 2 + 1) * ny * std::log2(std::max(ny, 2.0)) * double(t.arrays + 1);
  return memory + rows + columns + 4.0 * (2.0 * r + 1) * (2.0 * r + 1);
}

// The part of a transform's work that clearing its arrays takes.
double clearingShare(const TransformShape& t, std::int64_t filledRows, int r) {
  return clearingWork * double(t.arrays) * double(t.ny) * double(t.nx) / transformWork(t, filledRows, r);
}

// A part of the problem: the centres of rows [row0, row0 + rows) and columns [col0, col0 + cols) of the
// problem's centres, against the counted pixels within reach of them.
PairProblem partOf(const PairProblem& p, int r, std::int64_t row0, std::int64_t rows, std::int64_t col0,
                   std::int64_t cols) {
  if (row0 == 0 && col0 == 0 && rows == p.centres.rows && cols == p.centres.cols) return p;
  PairProblem part = p;
  part.centres = {p.centres.row0 + row0, p.centres.col0 + col0, rows, cols};
  const std::int64_t top = std::max(p.counted.row0, part.centres.row0 - r);
  const std::int64_t bottom = std::min(p.counted.row0 + p.counted.rows, part.centres.row0 + rows + r);
  const std::int64_t left = std::max(p.counted.col0, part.centres.col0 - r);
  const std::int64_t right = std::min(p.counted.col0 + p.counted.cols, part.centres.col0 + cols + r);
  part.counted = {top, left, bottom - top, right - left};
  part.same = false;
  return part;
}

// How the centres are cut into tiles, each transformed with the counted pixels within reach of it:
// one tile (the whole problem), bands of rows, or tiles of rows and columns.
struct Tiling {
  std::int64_t tileRows = 0, tileCols = 0;
  double work = 0;  // estimated, all tiles
};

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

// The tiling of least estimated work whose transforms keep within the budget; when none does, the
// least work among those that hold at most twice the least any tiling holds.
Tiling chooseTiling(const PairProblem& p, int r, double transformBudget) {
  const auto rowSizes = tileSizes(p.centres.rows), colSizes = tileSizes(p.centres.cols);
  std::vector<std::pair<Tiling, double>> candidates;  // with the values their transforms hold
  double least = std::numeric_limits<double>::infinity();
  for (std::int64_t tr : rowSizes)
    for (std::int64_t tc : colSizes) {
      // The tile in the middle, whose counted pixels are clipped least, stands for all of them.
      const PairProblem part = partOf(p, r, (p.centres.rows - tr) / 2, tr, (p.centres.cols - tc) / 2, tc);
      const TransformShape shape = transformShape(part, r);
      const double tiles = double((p.centres.rows + tr - 1) / tr) * double((p.centres.cols + tc - 1) / tc);
      const auto filled = part.centres.rows + (part.same ? 0 : part.counted.rows);
      candidates.push_back({{tr, tc, tiles * transformWork(shape, filled, r)}, shape.values()});
      least = std::min(least, shape.values());
    }
  const double limit = std::max(transformBudget, 2 * least);
  Tiling best;
  for (const auto& [tiling, values] : candidates)
    if (values <= limit && (best.tileRows == 0 || tiling.work < best.work)) best = tiling;
  return best;
}

// Zero-padded FFT cross-correlation of one problem at once, its pair counts added to `out`.
void addPairCountsFft(const PairProblem& p, int r, Displacements& out, const Control* control) {
  // The transforms' arrays take a while to clear: none are made once Stop is pressed.
  if (control && control->stopRequested()) return;
  const TransformShape shape = transformShape(p, r);
  const std::int64_t ny = shape.ny, nx = shape.nx;
  // The first touch of the arrays' pages is a good part of the work on large transforms.
  const double clearing = clearingShare(shape, p.centres.rows + (p.same ? 0 : p.counted.rows), r);
  const Control clearingPhase = phaseOf(control, 0, clearing);
  PrunedCrossCorrelation correlation(ny, nx, p.same, control ? &clearingPhase : nullptr);
  // A region's object pixels as 1.0, its top-left pixel at (row0, col0) of the array.
  auto fill = [&](const Region& region, std::int64_t row0, std::int64_t col0, auto rowOf) {
    const int stripes = stripesFor(double(region.rows) * double(region.cols));
    parallelStripes(0, region.rows, stripes, [&](int, std::int64_t begin, std::int64_t end) {
      for (auto i = begin; i < end && !(control && control->stopRequested()); ++i) {
        const std::uint8_t* src = p.row(region, i);
        double* dst = rowOf(row0 + i) + col0;
        for (std::int64_t j = 0; j < region.cols; ++j)
          dst[j] = src[j] != 0 ? 1.0 : 0.0;
      }
    });
  };
  auto stopped = [control] { return control != nullptr && control->stopRequested(); };
  if (stopped()) return;
  fill(p.centres, p.offRow(), p.offCol(), [&](std::int64_t i) { return correlation.firstRow(i); });
  if (!p.same && !stopped()) fill(p.counted, 0, 0, [&](std::int64_t i) { return correlation.secondRow(i); });
  const Control transformPhase = phaseOf(control, clearing, 1);
  if (!correlation.run(p.offRow(), p.offRow() + p.centres.rows, 0, p.counted.rows, r,
                       control ? &transformPhase : nullptr))
    return;

  // Each displacement's row of counts read out by its own stripe: at large radii they are many.
  const double side = 2.0 * r + 1;
  parallelStripes(-r, r + 1, stripesFor(side * side), [&](int, std::int64_t begin, std::int64_t end) {
    for (auto dy = begin; dy < end && !stopped(); ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const double v = correlation.at(dy, dx);
        assert(std::abs(v - std::round(v)) < 0.25);
        out.at(int(dy), dx) += std::llround(v);
      }
  });
}

// Summing the pair counts by window afterwards, in the units of `transformWork`: measured, from 1 to
// 3 % of the whole at the proposed radius on 16384² maps.
double summingWork(int r) {
  return 16.0 * (2.0 * r + 1) * (2.0 * r + 1);
}

// The centres cut into tiles by a tiling chosen for the least work within the memory budget (or
// forced by the options); each tile is transformed with the counted pixels within reach of it, and
// their pair counts add up. The progress reported ends at `reached`, the rest being the summing's.
Displacements pairCountsFft(const PairProblem& p, int r, const PairCountOptions& options,
                            const Control* control, double& reached) {
  Tiling tiling = chooseTiling(p, r, options.transformBudget);
  if (options.tileRows > 0) tiling.tileRows = std::min<std::int64_t>(options.tileRows, p.centres.rows);
  if (options.tileCols > 0) tiling.tileCols = std::min<std::int64_t>(options.tileCols, p.centres.cols);
  struct Tile {
    PairProblem part;
    double work;
  };
  std::vector<Tile> tiles;
  double total = 0;
  for (std::int64_t row0 = 0; row0 < p.centres.rows; row0 += tiling.tileRows)
    for (std::int64_t col0 = 0; col0 < p.centres.cols; col0 += tiling.tileCols) {
      const PairProblem part = partOf(p, r, row0, std::min(tiling.tileRows, p.centres.rows - row0), col0,
                                      std::min(tiling.tileCols, p.centres.cols - col0));
      const auto filled = part.centres.rows + (part.same ? 0 : part.counted.rows);
      tiles.push_back({part, transformWork(transformShape(part, r), filled, r)});
      total += tiles.back().work;
    }
  reached = total / (total + summingWork(r));
  total += summingWork(r);
  Displacements out(r, control);
  double done = 0;
  for (const Tile& tile : tiles) {
    // Progress in proportion to the estimated work of the tiles done and of this one's stages.
    const Control tileControl = phaseOf(control, done / total, (done + tile.work) / total);
    addPairCountsFft(tile.part, r, out, control ? &tileControl : nullptr);
    if (control && control->stopRequested()) break;
    done += tile.work;
  }
  return out;
}

// Direct sums cost one byte operation per centre-row pixel and displacement, in stripes that scale
// to about 4 threads; the transforms (one thread) about n log2 n each. Measured on 4096² maps: a
// byte operation takes 1/22 of one n log2 n unit, and the two ways cross near r = 10 on one thread.
bool directIsFaster(const PairProblem& p, int r) {
  const double side = 2.0 * r + 1;
  const double speedup = std::min(threadCount(), 4);
  const double direct = side * side * double(p.centres.rows) * double(p.centres.cols) / 22.0 / speedup;
  const double n = double(p.counted.rows + 2 * r) * double(p.counted.cols + 2 * r);
  const double transforms = p.same ? 2.0 : 3.0;
  return direct < transforms * n * std::log2(std::max(n, 2.0));
}

}  // namespace

CorrelationCurve correlationOptim(const Image8& im, double x0, double y0, double w, double h, double r,
                                  CorrelationType type, WindowShape shape, const PairCountOptions& options,
                                  bool valuesWanted, const Control* control) {
  const PixelRect rect = selectionRect(x0, y0, w, h, im.rows(), im.cols());
  const int radius = wholeRadius(r, "r", im.rows(), im.cols());
  require(type == CorrelationType::unchanged || type == CorrelationType::internal ||
              type == CorrelationType::compensated,
          "type = " + std::to_string(int(type)) + ": the counting type must be 0, 1 or 2");

  PairProblem p;
  p.im = &im;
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
    const std::int64_t bottom = std::min<std::int64_t>(im.rows(), rect.row0 + rect.rows + radius);
    const std::int64_t left = std::max<std::int64_t>(0, rect.col0 - radius);
    const std::int64_t right = std::min<std::int64_t>(im.cols(), rect.col0 + rect.cols + radius);
    p.counted = {top, left, bottom - top, right - left};
  }
  p.same = p.counted.rows == p.centres.rows && p.counted.cols == p.centres.cols;

  // Counted in stripes, Stop heeded row by row: a large selection takes a while.
  const int stripes = stripesFor(double(p.centres.rows) * double(p.centres.cols));
  std::vector<Count> perStripe(stripes, 0);
  parallelStripes(0, p.centres.rows, stripes, [&](int stripe, std::int64_t begin, std::int64_t end) {
    Count n = 0;
    for (auto i = begin; i < end && !(control && control->stopRequested()); ++i) {
      const std::uint8_t* line = p.row(p.centres, i);
      for (std::int64_t j = 0; j < p.centres.cols; ++j)
        n += line[j] != 0;
    }
    perStripe[stripe] = n;
  });
  Count centreCount = 0;
  for (Count n : perStripe)
    centreCount += n;
  CorrelationCurve curve;
  if (centreCount == 0 || (control && control->stopRequested())) return curve;

  for (int k = 0; k <= radius; ++k)
    curve.sizes.push_back(2.0 * k + 1);
  if (!valuesWanted) return curve;

  PairCountMethod method = options.method;
  if (method == PairCountMethod::automatic)
    method = directIsFaster(p, radius) ? PairCountMethod::direct : PairCountMethod::fft;
  double reached = 1;
  const Displacements a = method == PairCountMethod::direct
                              ? pairCountsDirect(p, radius, control)
                              : pairCountsFft(p, radius, options, control, reached);
  if (control && control->stopRequested()) return {};

  // Sum the pair counts by the smallest window holding each displacement, then over growing windows.
  std::vector<Count> pairs(radius + 1, 0);
  std::vector<double> weighted(radius + 1, 0.0);
  const double width = double(rect.givenCols), height = double(rect.givenRows);
  const int rowsPerReport = std::max(1, (2 * radius + 1) / 64);
  for (int dy = -radius; dy <= radius; ++dy) {
    if (control && reached < 1 && (dy + radius) % rowsPerReport == 0)
      control->report(reached + (1 - reached) * double(dy + radius) / double(2 * radius + 1));
    const auto ring = radiusOfColumn(shape, dy, radius, radius);
    for (int dx = -radius; dx <= radius; ++dx) {
      const int k = ring[std::abs(dx)];
      if (k > radius || a.at(dy, dx) == 0) continue;
      if (type == CorrelationType::compensated)
        weighted[k] +=
            double(a.at(dy, dx)) * (width * height) / ((width - std::abs(dx)) * (height - std::abs(dy)));
      else
        pairs[k] += a.at(dy, dx);
    }
  }
  double sum = 0;
  for (int k = 0; k <= radius; ++k) {
    sum += type == CorrelationType::compensated ? weighted[k] : double(pairs[k]);
    curve.values.push_back(sum / double(centreCount));
  }
  if (control) control->report(1.0);
  return curve;
}

}  // namespace kernels
