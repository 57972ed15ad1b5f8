// Type 0 counts the image given around R, 1 centres whose window fits, 2 edge-corrects; discs dx²+dy² ≤ k².
#include "kernels/correlation.h"

#include "kernels/correlationBuffer.h"
#include "kernels/correlationPlan.h"
#include "kernels/fftCorrelation.h"
#include "runtime/format.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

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
          name + " gives windows of half side " + numberText(r) +
              " pixels: the half side must lie between 0 and the image's larger side (" +
              std::to_string(std::max(rows, cols)) + " pixels)");
  return static_cast<int>(std::floor(r));
}

namespace {

// The pairs to count and the image they are counted on.
struct PairProblem {
  const Image8* im = nullptr;
  PairGeometry g;
  const std::uint8_t* row(const Region& region, std::int64_t i) const {
    return im->data() + (region.row0 + i) * im->cols() + region.col0;
  }
};

bool stopRequested(const Control* control) {
  return control != nullptr && control->stopRequested();
}

// Pair counts per displacement, |δx|, |δy| ≤ r, 32 bits each (a displacement pairs each centre at most
// once). At large radii the array is large: it is taken on huge pages and cleared in stripes, heeding
// Stop row by row (the counts then serve no one).
class Displacements {
 public:
  explicit Displacements(int r, const Control* control = nullptr)
      : r_(r), side_(2 * r + 1), counts_(std::size_t(side_) * side_) {
    // With a progress to report, several stripes per thread, as for the transforms: each of the
    // caller's reports it.
    const double values = double(side_) * side_;
    parallelStripes(
        0, side_, control != nullptr ? correlationStripes(side_, side_) : stripesFor(values),
        [&](int, std::int64_t begin, std::int64_t end) {
          for (auto i = begin; i < end && !stopRequested(control); ++i)
            std::fill(counts_.data() + i * side_, counts_.data() + (i + 1) * side_, std::uint32_t(0));
        },
        control);
  }
  std::uint32_t& at(int dy, int dx) { return counts_[std::size_t(dy + r_) * side_ + (dx + r_)]; }
  Count at(int dy, int dx) const { return counts_[std::size_t(dy + r_) * side_ + (dx + r_)]; }
  void add(const Displacements& other) {
    for (std::size_t i = 0; i < counts_.size(); ++i)
      counts_[i] += other.counts_[i];
  }

 private:
  int r_, side_;
  LargeBuffer<std::uint32_t> counts_;
};

// Direct window sums: every centre row against the 2r + 1 counted rows around it, byte by byte.
Displacements pairCountsDirect(const PairProblem& problem, int r, const Control* control) {
  const PairGeometry& p = problem.g;
  const std::int64_t padRows = p.counted.rows + 2 * r, padCols = p.counted.cols + 2 * r;
  LargeBuffer<std::uint8_t> padded(std::size_t(padRows) * std::size_t(padCols));
  std::fill(padded.data(), padded.data() + padded.size(), std::uint8_t(0));
  for (std::int64_t i = 0; i < p.counted.rows; ++i) {
    const std::uint8_t* src = problem.row(p.counted, i);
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
        for (auto i = begin; i < end && !stopRequested(control); ++i) {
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

// The work of a transform's stages as the progress weighs it: the planner's units, which compare
// layouts, scaled by the time a unit of each stage takes against one of the column passes, measured on
// 16384² maps at radii 2048 and 8191 (8 threads, quiet machine).
constexpr double fillingTime = 3, rowTime = 1.75, readoutTime = 0.6, summingTime = 2.2;
TransformWork timedWork(TransformWork w) {
  w.filling *= fillingTime;
  w.firstRows *= rowTime;
  w.secondRows *= rowTime;
  w.readout *= readoutTime;
  return w;
}

// Where each stage of a transform's work ends, as fractions of the whole.
struct StageEnds {
  double clearing, filling, run;
  RunStages inRun;
};

StageEnds stageEnds(const TransformWork& w) {
  const double total = w.total();
  const double run = w.firstRows + w.secondRows + w.columns + w.inverseRows;
  StageEnds ends{
      w.clearing / total, (w.clearing + w.filling) / total, (w.clearing + w.filling + run) / total, {}};
  if (run > 0)
    ends.inRun = {w.firstRows / run, (w.firstRows + w.secondRows) / run,
                  (w.firstRows + w.secondRows + w.columns) / run};
  return ends;
}

// Zero-padded FFT cross-correlation of one problem at once, its pair counts added to `out`.
void addPairCountsFft(const PairProblem& problem, const PairGeometry& p, int r, Displacements& out,
                      const Control* control) {
  // The transforms' arrays take a while to clear: none are made once Stop is pressed.
  if (stopRequested(control)) return;
  const TransformShape shape = transformShape(p, r);
  // Progress in proportion to the estimated work of each stage.
  const StageEnds ends = stageEnds(timedWork(transformWork(p, r)));
  const Control clearingPhase = phaseOf(control, 0, ends.clearing);
  PrunedCrossCorrelation correlation(shape.ny, shape.nx, p.same, control ? &clearingPhase : nullptr);
  // A region's object pixels as 1.0, its top-left pixel at (row0, col0) of the array.
  auto fill = [&](const Region& region, std::int64_t row0, std::int64_t col0, auto rowOf,
                  const Control& phase) {
    // Several stripes per thread: on a large map this takes a tenth of the run, reported stripe by stripe.
    const int stripes = correlationStripes(region.rows, region.cols);
    parallelStripes(
        0, region.rows, stripes,
        [&](int, std::int64_t begin, std::int64_t end) {
          for (auto i = begin; i < end && !stopRequested(control); ++i) {
            const std::uint8_t* src = problem.row(region, i);
            double* dst = rowOf(row0 + i) + col0;
            for (std::int64_t j = 0; j < region.cols; ++j)
              dst[j] = src[j] != 0 ? 1.0 : 0.0;
          }
        },
        &phase);
  };
  if (stopRequested(control)) return;
  const double filledHalf = (ends.clearing + ends.filling) / 2;
  const double centresEnd = p.same ? ends.filling : filledHalf;
  fill(
      p.centres, p.offRow(), p.offCol(), [&](std::int64_t i) { return correlation.firstRow(i); },
      phaseOf(control, ends.clearing, centresEnd));
  if (!p.same && !stopRequested(control))
    fill(
        p.counted, 0, 0, [&](std::int64_t i) { return correlation.secondRow(i); },
        phaseOf(control, centresEnd, ends.filling));
  const Control transformPhase = phaseOf(control, ends.filling, ends.run);
  if (!correlation.run(p.offRow(), p.offRow() + p.centres.rows, 0, p.counted.rows, r,
                       control ? &transformPhase : nullptr, ends.inRun))
    return;

  // Each displacement's row of counts read out by its own stripe: at large radii they are many.
  const double side = 2.0 * r + 1;
  const Control readoutPhase = phaseOf(control, ends.run, 1);
  parallelStripes(
      -r, r + 1, stripesFor(side * side),
      [&](int, std::int64_t begin, std::int64_t end) {
        for (auto dy = begin; dy < end && !stopRequested(control); ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const double v = correlation.at(dy, dx);
            assert(std::abs(v - std::round(v)) < 0.25);
            out.at(int(dy), dx) += std::uint32_t(std::llround(v));
          }
      },
      &readoutPhase);
}

// The centres cut into tiles as the layout says, each with its estimated work; the whole, with the
// clearing of the pair counts before and their summing by window after.
struct Tile {
  PairGeometry part;
  double work, clearing;
};
struct TiledWork {
  std::vector<Tile> tiles;
  double clearing = 0, summing = 0, total = 0;
};
TiledWork tiledWork(const PairGeometry& p, int r, const CorrelationLayout& layout) {
  TiledWork t;
  t.clearing = countsClearingWork(r);
  t.summing = summingTime * summingWork(r);
  t.total = t.clearing + t.summing;
  for (std::int64_t row0 = 0; row0 < p.centres.rows; row0 += layout.tileRows)
    for (std::int64_t col0 = 0; col0 < p.centres.cols; col0 += layout.tileCols) {
      const PairGeometry part = partOf(p, r, row0, std::min(layout.tileRows, p.centres.rows - row0), col0,
                                       std::min(layout.tileCols, p.centres.cols - col0));
      const TransformWork w = timedWork(transformWork(part, r));
      t.tiles.push_back({part, w.total(), w.clearing});
      t.total += t.tiles.back().work;
    }
  return t;
}

// The time of one unit of estimated work for the time of counting one pixel of the centres: measured
// on 16384² maps (8 threads, quiet machine), from 0.72 to 0.9 at radius 2048 and 1.1 to 1.2 at 8191.
constexpr double computingPerCountedPixel = 0.85;

// Progress as the share of the run's time gone by. The reports it takes are shares of the estimated
// work; the first touch of fresh memory (clearing the arrays) takes from a tenth to over half of a run
// from one run to the next, so its speed is measured as it goes, and the computing's is foreseen from
// the speed of counting the centres until enough of it has been measured. Reports come from the
// calling thread only.
class ProgressClock {
 public:
  using Clock = std::chrono::steady_clock;
  // Where each stretch of the work ends (a share of the whole), and whether it first touches memory.
  struct Stretch {
    double end;
    bool touching;
  };

  ProgressClock(const Control* control, Clock::time_point start, std::vector<Stretch> stretches, double work,
                double secondsPerUnit)
      : control_(control),
        start_(start),
        last_(start),
        stretches_(std::move(stretches)),
        work_(work),
        foreseen_(secondsPerUnit) {
    double from = 0;
    for (const Stretch& s : stretches_) {
      (s.touching ? touchingWork_ : computingWork_) += (s.end - from) * work_;
      from = s.end;
    }
  }

  Control control() {
    Control c;
    c.stop = control_ ? control_->stop : nullptr;
    if (control_ && control_->progress) c.progress = [this](double share) { report(share); };
    return c;
  }

 private:
  void report(double share) {
    const Clock::time_point now = Clock::now();
    double touched = 0, computed = 0, from = 0;
    bool touchingNow = false;
    for (const Stretch& s : stretches_) {
      const double part = std::max(0.0, std::min(share, s.end) - from) * work_;
      (s.touching ? touched : computed) += part;
      if (share > from && share <= s.end) touchingNow = s.touching;
      from = s.end;
    }
    (touchingNow ? touchingSeconds_ : computingSeconds_) +=
        std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // The computing's speed as measured, the foreseen one counting for a tenth of its work; the
    // touching's as measured from its start.
    const double prior = 0.1 * computingWork_;
    const double computing = (computingSeconds_ + foreseen_ * prior) / (computed + prior);
    const double touching = touched > 0 && touchingSeconds_ > 0 ? touchingSeconds_ / touched : computing;
    const double gone = std::chrono::duration<double>(now - start_).count();
    const double left = (touchingWork_ - touched) * touching + (computingWork_ - computed) * computing;
    shown_ = share >= 1 ? 1.0 : std::max(shown_, gone / (gone + std::max(left, 0.0)));
    control_->report(std::min(shown_, 1.0));
  }

  const Control* control_;
  Clock::time_point start_, last_;
  std::vector<Stretch> stretches_;
  double work_, foreseen_;
  double touchingWork_ = 0, computingWork_ = 0;
  double touchingSeconds_ = 0, computingSeconds_ = 0, shown_ = 0;
};

// The stretches of a tiled run: clearing the counts, then per tile the clearing of its arrays and its
// computing, then the summing.
std::vector<ProgressClock::Stretch> stretchesOf(const TiledWork& t) {
  std::vector<ProgressClock::Stretch> out{{t.clearing / t.total, true}};
  double done = t.clearing;
  for (const Tile& tile : t.tiles) {
    out.push_back({(done + tile.clearing) / t.total, true});
    done += tile.work;
    out.push_back({done / t.total, false});
  }
  out.push_back({1.0, false});
  return out;
}

// Each tile is transformed with the counted pixels within reach of it, and their pair counts add up.
// The progress reported ends where the summing's begins.
Displacements pairCountsFft(const PairProblem& problem, int r, const TiledWork& work,
                            const Control* control) {
  const Control clearingPhase = phaseOf(control, 0, work.clearing / work.total);
  Displacements out(r, control ? &clearingPhase : nullptr);
  double done = work.clearing;
  for (const Tile& tile : work.tiles) {
    const Control tileControl = phaseOf(control, done / work.total, (done + tile.work) / work.total);
    addPairCountsFft(problem, tile.part, r, out, control ? &tileControl : nullptr);
    if (stopRequested(control)) break;
    done += tile.work;
  }
  return out;
}

// The refusal of a radius whose pair counts do not fit the budget, worded for a caller by name.
[[noreturn]] void refuseMemory(const MemoryRefusal& refusal, int r) {
  std::string text = "r = " + std::to_string(r) + ": counting the pairs up to this radius needs " +
                     rt::bytesText(refusal.needed, rt::Rounding::up) + " of memory, more than the " +
                     rt::bytesText(refusal.budget, rt::Rounding::down) +
                     " an analysis may take on this computer; ";
  text += refusal.largestRadius >= 0
              ? "the largest radius that fits on this map is " + std::to_string(refusal.largestRadius)
              : "no radius fits on this map";
  throw std::invalid_argument(text);
}

}  // namespace

CorrelationCurve correlationOptim(const Image8& im, double x0, double y0, double w, double h, double r,
                                  CorrelationType type, WindowShape shape, const PairCountOptions& options,
                                  bool valuesWanted, const Control* control) {
  const auto start = ProgressClock::Clock::now();
  const PixelRect rect = selectionRect(x0, y0, w, h, im.rows(), im.cols());
  const int radius = wholeRadius(r, "Distance max.", im.rows(), im.cols());
  require(type == CorrelationType::unchanged || type == CorrelationType::internal ||
              type == CorrelationType::compensated,
          "type = " + std::to_string(int(type)) + ": the counting type must be 0, 1 or 2");

  PairProblem problem{&im, pairGeometry(im.rows(), im.cols(), rect, radius, type)};
  const PairGeometry& p = problem.g;
  // The layout is chosen, or the radius refused, before anything large is allocated.
  std::optional<CorrelationLayout> layout;
  if (valuesWanted) {
    layout = planCorrelation(p, radius, options);
    if (!layout)
      refuseMemory(*correlationMemoryRefusal(im.rows(), im.cols(), x0, y0, w, h, radius, type, options),
                   radius);
  }

  // Counted in stripes, Stop heeded row by row: a large selection takes a while.
  const auto countStart = ProgressClock::Clock::now();
  const int stripes = stripesFor(double(p.centres.rows) * double(p.centres.cols));
  std::vector<Count> perStripe(stripes, 0);
  parallelStripes(0, p.centres.rows, stripes, [&](int stripe, std::int64_t begin, std::int64_t end) {
    Count n = 0;
    for (auto i = begin; i < end && !(control && control->stopRequested()); ++i) {
      const std::uint8_t* line = problem.row(p.centres, i);
      for (std::int64_t j = 0; j < p.centres.cols; ++j)
        n += line[j] != 0;
    }
    perStripe[stripe] = n;
  });
  Count centreCount = 0;
  for (Count n : perStripe)
    centreCount += n;
  const double countSeconds = std::chrono::duration<double>(ProgressClock::Clock::now() - countStart).count();
  CorrelationCurve curve;
  if (centreCount == 0 || (control && control->stopRequested())) return curve;

  for (int k = 0; k <= radius; ++k)
    curve.sizes.push_back(2.0 * k + 1);
  if (!valuesWanted) return curve;

  // Transforms report the share of the run's time (see ProgressClock), direct sums their own share.
  std::optional<TiledWork> tiled;
  std::optional<ProgressClock> clock;
  Control timed;
  const Control* progress = control;
  if (layout->method == PairCountMethod::fft) {
    tiled = tiledWork(p, radius, *layout);
    const double perUnit = computingPerCountedPixel * countSeconds /
                           std::max(1.0, double(p.centres.rows) * double(p.centres.cols));
    clock.emplace(control, start, stretchesOf(*tiled), tiled->total, perUnit);
    timed = clock->control();
    progress = control ? &timed : nullptr;
  }
  const Displacements a = layout->method == PairCountMethod::direct
                              ? pairCountsDirect(problem, radius, control)
                              : pairCountsFft(problem, radius, *tiled, progress);
  if (control && control->stopRequested()) return {};
  const double reached = tiled ? 1 - tiled->summing / tiled->total : 1;

  // Sum the pair counts by the smallest window holding each displacement, then over growing windows.
  std::vector<Count> pairs(radius + 1, 0);
  std::vector<double> weighted(radius + 1, 0.0);
  const double width = double(rect.givenCols), height = double(rect.givenRows);
  const int rowsPerReport = std::max(1, (2 * radius + 1) / 64);
  for (int dy = -radius; dy <= radius; ++dy) {
    if (progress && reached < 1 && (dy + radius) % rowsPerReport == 0)
      progress->report(reached + (1 - reached) * double(dy + radius) / double(2 * radius + 1));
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
