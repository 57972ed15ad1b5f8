// The Stop of the progress window reaches each kernel its commands run behind it from another thread,
// while the kernel works: the kernel returns soon, with the result its caller expects of a stopped run.
// "Soon" is counted in the pieces of work the kernel still enters once the flag is up (stripes, and
// rows, windows or steps it goes on with after asking whether to stop), never in seconds, which depend
// on the machine's load, nor in progress reports, which a stopped stripe does not make; the times on a
// 16384² map are measured by bench_stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernels/boxCounting.h"
#include "kernels/convolution.h"
#include "kernels/correlation.h"
#include "kernels/correlationMulti.h"
#include "kernels/dilation.h"
#include "kernels/labelling.h"
#include "kernels/lacunarity.h"
#include "kernels/multiFracBox.h"
#include "stopMidRun.h"
#include "support/fixtures.h"
#include "threadChecks.h"

namespace {

using namespace kernels;
using stop_mid_run::atTheFirstReport;
using stop_mid_run::stopMidRun;

const Image8& map() {
  static const Image8 img = fixtures::percolationMap(1536, 1536, 17);
  return img;
}

// A map whose count lasts long enough to be stopped midway; packed once, before the runs.
const DilationSteps& countedMap() {
  static const DilationSteps steps(fixtures::percolationMap(4096, 4096, 17), 0);
  return steps;
}

// A pixel in every other row and column of a 4096² map: 2048² clusters of one pixel, as many object
// runs and about as many background runs, and no hole.
const DilationSteps& dottedMap() {
  static const DilationSteps steps(
      Image8::NullaryExpr(
          4096, 4096, [](Eigen::Index r, Eigen::Index c) { return std::uint8_t(r % 2 == 0 && c % 2 == 0); }),
      0);
  return steps;
}

// Every pass of the labelling and counting on one stripe while it lives, as with one thread: the loops
// that the stripes share out run whole on one.
struct OneStripe {
  OneStripe() { setMinimumParallelWork(std::numeric_limits<Count>::max()); }
  ~OneStripe() { setMinimumParallelWork(0); }
  OneStripe(const OneStripe&) = delete;
  OneStripe& operator=(const OneStripe&) = delete;
};

std::vector<double> sizes() {
  return {2, 3, 5, 8, 13, 21, 34, 55};
}

// The runs use 4 threads, so that the pieces of work are the same on every machine; 8 under
// ThreadSanitizer, which looks for races between them rather than counting.
constexpr int threads = underThreadChecks ? 8 : 4;

// The kernels' thread count while it lives, the default again however the test ends.
struct ThreadCount {
  explicit ThreadCount(int count) { setThreadCount(count); }
  ~ThreadCount() { setThreadCount(0); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

// One kernel family: its run, what its caller expects of the result once stopped ("" when right), and
// the pieces of work that no stop skips (setting up, and what a stopped result is made of), entered
// after the flag when it comes early; a loaded machine may raise it before the kernel has started.
// Besides these, each thread may go on once, having asked just before the flag went up. A run that
// never sees the flag enters the rest of its run: about `wholeRun` pieces on 4 threads, counted with
// the flag hidden from the kernel, of which the bound is a small share.
// What a kernel does after the flag without asking is not counted that way: a whole run without Stop
// makes at least `leastAsks` asks whether to stop, which is below its asks (the same on every run with
// 4 threads) by less than the asks of any one of its long loops, so that a loop that stops asking shows;
// none for a run whose loops another row's asks cover.
struct Family {
  const char* name;
  std::function<std::string(const Control&)> runAndCheckStopped;
  std::int64_t unskipped;
  std::int64_t wholeRun;
  std::int64_t leastAsks;
  // The run whose asks are counted, when not the stopped one's (too long to run whole).
  std::function<void(const Control&)> askedRun = {};
  // Where the run is stopped, when later than its first report.
  stop_mid_run::StopAt stopAt = atTheFirstReport;
};

// Runs `run(control)` with the stop raised by its ask number `ask` whether to stop (none for 0), and
// gives its result and the asks it made. On one thread the asks come in the same order on every run.
template <typename Run>
auto runStoppedAfterAsk(std::int64_t ask, Run run) {
  static const std::atomic<bool> alwaysUp{true};
  std::atomic<bool> stop{false};
  WorkAfterFlag tally;
  tally.flag = &alwaysUp;
  tally.raise = &stop;
  tally.raiseAt = ask;
  countWorkAfterFlag(&tally);
  const Control control{{}, &stop};
  auto result = run(control);
  countWorkAfterFlag(nullptr);
  return std::pair{std::move(result), tally.goOns.load()};
}

// The asks whether to stop of a whole run, the flag never raised: what the kernel asks, counted where it
// asks, so that the loops themselves carry no counter.
std::int64_t asksInAWholeRun(const Family& f) {
  return runStoppedAfterAsk(0, [&f](const Control& control) {
           if (f.askedRun)
             f.askedRun(control);
           else
             f.runAndCheckStopped(control);
           return 0;
         }).second;
}

std::string expect(bool right, const std::string& what) {
  return right ? "" : what;
}

const std::vector<Family>& families() {
  static const std::vector<Family> table = {
      {"box counting",
       [](const Control& c) {
         // Every origin is tried for every size: the longest search; a stop keeps a count for each size.
         const BoxCountResult r = boxCounting(map(), sizes(), -1, &c);
         return expect(r.counts.size() == sizes().size() + 1 && r.grids.size() == sizes().size(),
                       "a count and a grid for every size");
       },
       // Packing the map into words and counting every size on the grid from the corner. A whole run asks
       // 236 times, 8 of them one per size before its search.
       15, 330, 230},
      {"multifractal boxes",
       [](const Control& c) {
         const MultiFracHistogramResult r = multiFracBoxHistogram(map(), sizes(), -1, &c);
         return expect(r.histograms.size() == sizes().size(), "the masses of every size");
       },
       // As box counting, then the masses of the 8 sizes' grids, 4 stripes each, counted in full. The
       // asks are those of box counting.
       15 + 8 * threads, 360, 230},
      {"correlation",
       [](const Control& c) {
         const CorrelationCurve r =
             correlationOptim(map(), 1, 1, 1536, 1536, 700, CorrelationType::compensated, WindowShape::circle,
                              {PairCountMethod::direct}, true, &c);
         return expect(r.noResult(), "no result");
       },
       // The object pixels counted, and the pair-count arrays of the 4 stripes and their total cleared,
       // 4 stripes each; the rows of centres heed Stop.
       threads + (threads + 1) * threads, 3100, 2800,
       [](const Control& c) {
         correlationOptim(map(), 1, 1, 1536, 1536, 60, CorrelationType::compensated, WindowShape::circle,
                          {PairCountMethod::direct}, true, &c);
       }},
      {"correlation by transforms",
       [](const Control& c) {
         const CorrelationCurve r =
             correlationOptim(map(), 1, 1, 1536, 1536, 200, CorrelationType::compensated, WindowShape::circle,
                              {PairCountMethod::fft}, true, &c);
         return expect(r.noResult(), "no result");
       },
       // The object pixels counted; the clearing of the arrays, row by row, heeds Stop. A whole run asks
       // 7793 times, the clearing alone some 1750, the displacements' 401 rows cleared and read out 401
       // each, the blocks of columns transformed 55.
       threads, 7800, 7750},
      {"lacunarity",
       [](const Control& c) {
         // 256 sizes: each stripe of box rows passes over them in 4 batches.
         const LacunarityResult r = lacunarity(map(), 768, 768, 1024, 1, 256, false, &c);
         const bool noBox = std::all_of(r.moments.begin(), r.moments.end(), [](const GlidingBoxMoments& m) {
           return m.boxes == 0 && m.sum == 0;
         });
         return expect(r.moments.size() == 256 && noBox, "every size with no box");
       },
       // A whole run asks 82 times, 64 of them before the 4 batches of sizes of each of the 16 stripes.
       0, 98, 70},
      {"series convolution",
       [](const Control& c) -> std::string {
         // Direct sums only: the stripes are the blocks of points of the series.
         std::vector<double> y(200000);
         for (std::size_t i = 0; i < y.size(); ++i)
           y[i] = std::sin(i * 1e-3) + 0.1 * std::cos(i * 0.37);
         convolveSeries(y, 16, 1e-4, Extension::symmetric, &c, SmoothingMethod::direct);
         return "an error";  // as for a curve
       },
       // A whole run asks 215 times, once per block of points (196) and per step (16).
       0, 427, 200},
      {"correlation moments",
       [](const Control& c) {
         // Beyond ±100 the powers are taken in long double: both parts of every chunk of masses run.
         const Matrix r = correlationMulti(map(), 1, 1, 1536, 1536, 120, -150, 150, &c);
         return expect(r.cols() == 0, "no column");
       },
       // Stopped in the count of the object pixels, before the summed-area table: nothing unskipped. A
       // whole run enters some 3030 stripes and asks 53031 times: the shortest of its long loops, the
       // carries down the table's rows, some 1150 times; the table's rows and the centres' 1536 times
       // each, the long double part of the chunks some 6250.
       0, 56060, 52000},
      {"correlation moments, stopped while counting",
       [](const Control& c) {
         // The first group, the 8 largest windows, takes the progress up to 8/121: its masses are counted
         // up to 0.9 of that. A run that went on with the histograms cut short would give a matrix.
         const Matrix r = correlationMulti(map(), 1, 1, 1536, 1536, 120, -10, 10, &c);
         return expect(r.cols() == 0, "no column");
       },
       // Nothing unskipped; its loops are the row above's, whose asks cover them.
       0, 44470, 0, {}, stop_mid_run::atProgress(0.03)},
      {"correlation moments, stopped in its sums",
       [](const Control& c) {
         // Windows of half side 0 to 6 make one group, whose sums are the progress's last share: the
         // stop comes once the masses are counted, while their moments are summed, and a run that took
         // the unfinished sums for whole would give a matrix.
         const Matrix r = correlationMulti(map(), 1, 1, 1536, 1536, 6, -150, 150, &c);
         return expect(r.cols() == 0, "no column");
       },
       // Nothing unskipped. A whole run enters some 120 stripes and asks 6029 times; its shortest long
       // loop, the carries down the table's rows, some 1150 times.
       0, 6150, 5900, {}, stop_mid_run::atProgress(1)},
      {"dilation steps",
       [](const Control& c) {
         const Count steps = 400;
         const DilationResult r = dilate(map().topLeftCorner(600, 600), steps, true, &c);
         const Eigen::Index side = 600 + 2 * steps + 2;
         return expect(r.area.size() < std::size_t(steps) + 1 && r.border.size() == r.area.size() &&
                           r.image.rows() == side && r.image.cols() == side,
                       "the steps done, and the image of the last in the full frame");
       },
       // The image of the last step done, written into the full frame.
       threads, 580, 500},
      {"object counts",
       [](const Control& c) {
         // The clusters command's first count, on the map itself.
         const StepCounts r = countedMap().counts(true, true, &c);
         return expect(r.stopped, "flagged stopped");
       },
       // A whole run asks 423 times: 65 or 66 in each of the four passes over the rows (a look per band of
       // 64 rows), 128 in the numbering of the runs, 16 in the clusters' areas (the shortest loop), 17 once
       // per pass or phase.
       0, 470, 410},
      {"object counts on one stripe",
       [](const Control& c) {
         // Without stripes to share them out, the numbering of the runs and the clusters' areas and size
         // classes are single loops over millions of runs or clusters.
         const OneStripe one;
         const StepCounts r = dottedMap().counts(true, true, &c);
         return expect(r.stopped, "flagged stopped");
       },
       // A whole run asks 333 times: 65 in each of the four passes over the rows, 16 or 17 in each loop over
       // runs or clusters (the object runs' and the background runs' numbers, the areas, the classes), 8
       // once.
       0, 340, 320},
      {"curve convolution",
       [](const Control& c) -> std::string {
         std::vector<double> x(200000), y(x.size());
         for (std::size_t i = 0; i < x.size(); ++i) {
           x[i] = std::cos(i * 1e-3) * (1 + 0.1 * std::sin(i * 0.37));
           y[i] = std::sin(i * 1e-3) * (1 + 0.1 * std::cos(i * 0.53));
         }
         convolveCurve(x, y, Extension::cyclic, 400, 0.5, true, &c);
         return "an error";  // the callers need every step: a stopped run gives none
       },
       0, 840, 380},
  };
  return table;
}

TEST(StopFromAnotherThread, EveryKernelBehindTheProgressWindowReturnsSoonWithItsStoppedResult) {
  map();
  countedMap();
  dottedMap();
  const ThreadCount fixed(threads);
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    const auto run = stopMidRun([&](const Control& c) { return f.runAndCheckStopped(c); }, f.stopAt);
    ASSERT_FALSE(run.endedBeforeTheStop) << "the run is too short to be stopped";
    EXPECT_LE(run.piecesAfter, f.unskipped + threads)
        << run.piecesBefore << " pieces before the stop; about " << f.wholeRun << " in a whole run";
    // The convolutions' callers need every step: a stopped run ends in an error.
    if (std::string(f.name).ends_with("convolution")) {
      EXPECT_FALSE(run.error.empty());
    } else {
      ASSERT_TRUE(run.result.has_value()) << run.error;
      EXPECT_EQ(*run.result, "");
    }
    // Whole runs, which ThreadSanitizer makes last many minutes, and whose asks are counted on 4 threads.
    if (f.leastAsks > 0 && !underThreadChecks) {
      EXPECT_GE(asksInAWholeRun(f), f.leastAsks) << "a loop that no longer asks whether to stop";
    }
  }
}

// The labelling and the counts on one thread, stopped right after each of their asks whether to stop in
// turn: wherever the stop lands (the runs, the clusters, the holes, the border pixels, the areas'
// classes, the border image or its framing), the result says it was stopped; stopped at the last ask,
// nothing is left to stop and the result is whole.
TEST(StopFromAnotherThread, StoppedAfterAnyOfItsAsksTheCountSaysSo) {
  const ThreadCount one(1);
  DilationSteps steps(fixtures::percolationMap(300, 260, 5), 2);
  steps.dilateOnce();
  const BitImage bits = BitImage::pack(steps.image());
  const Labelling wholeLabelling = labelComponents(bits);
  struct Case {
    const char* name;
    // Whether the run was stopped, and whether its result is the whole run's.
    std::function<std::pair<bool, bool>(const Control&)> run;
  };
  std::vector<Case> cases = {
      {"the labelling",
       [&](const Control& c) {
         const Labelling l = labelComponents(bits, &c);
         return std::pair{l.stopped, l.clusters() == wholeLabelling.clusters() &&
                                         l.holes() == wholeLabelling.holes() &&
                                         l.objectPixels == wholeLabelling.objectPixels};
       }},
  };
  // The clusters command asks for the border image only of the steps it saves.
  for (const bool withBorderImage : {true, false}) {
    cases.push_back(
        {withBorderImage ? "the counts with the border image" : "the counts without the border image",
         [&steps, withBorderImage, whole = steps.counts(withBorderImage, true)](const Control& c) {
           const StepCounts r = steps.counts(withBorderImage, true, &c);
           const bool sameImage = r.borderImage.rows() == whole.borderImage.rows() &&
                                  r.borderImage.cols() == whole.borderImage.cols() &&
                                  (r.borderImage == whole.borderImage).all();
           return std::pair{r.stopped, r.info == whole.info && r.mass == whole.mass && sameImage};
         }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [unstopped, asks] = runStoppedAfterAsk(0, c.run);
    EXPECT_EQ(unstopped, std::pair(false, true));
    ASSERT_GT(asks, 3);
    for (std::int64_t ask = 1; ask < asks; ++ask) {
      SCOPED_TRACE(testing::Message() << "stopped by ask " << ask << " of " << asks);
      EXPECT_TRUE(runStoppedAfterAsk(ask, c.run).first.first);
    }
    EXPECT_EQ(runStoppedAfterAsk(asks, c.run).first, std::pair(false, true));
  }
}

// A count stopped before it starts says so, having entered no more than the first stripe of its first
// pass (the first look of each stripe, when threadChecks.cpp has every pass striped); unstopped, it is the full count, and the step it belonged to can be taken back to leave the loop
// as it was before that step.
TEST(StopFromAnotherThread, AStoppedCountIsFlaggedAndItsStepCanBeTakenBack) {
  const Image8 small = map().topLeftCorner(200, 300);
  std::atomic<bool> stop{true};
  const Control stopped{{}, &stop};
  DilationSteps steps(small, 3);
  DilationSteps reference(small, 3);
  steps.dilateOnce();
  reference.dilateOnce();
  steps.dilateOnce();
  WorkAfterFlag afterStop;
  afterStop.flag = &stop;
  countWorkAfterFlag(&afterStop);
  EXPECT_TRUE(steps.counts(true, true, &stopped).stopped);
  countWorkAfterFlag(nullptr);
  EXPECT_LE(afterStop.pieces(), stripesFor(1));  // 1 unless every pass is striped
  steps.undoStep();
  EXPECT_EQ(steps.stepsDone(), 1);
  EXPECT_TRUE((steps.image() == reference.image()).all());
  stop = false;
  const StepCounts again = steps.counts(true, true, &stopped);
  const StepCounts expected = reference.counts(true, true);
  EXPECT_FALSE(again.stopped);
  EXPECT_EQ(again.info, expected.info);
  EXPECT_EQ(again.mass, expected.mass);
  EXPECT_TRUE((again.borderImage == expected.borderImage).all());
  // The loop goes on from there as if the step had never been made.
  steps.dilateOnce();
  reference.dilateOnce();
  EXPECT_TRUE((steps.image() == reference.image()).all());
}

}  // namespace
