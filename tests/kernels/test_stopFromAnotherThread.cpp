// The Stop of the progress window reaches each kernel its commands run behind it from another thread,
// while the kernel works: the kernel returns soon, with the result its caller expects of a stopped run.
// "Soon" is counted in the pieces of work the kernel still enters once the flag is up (stripes, and
// rows, windows or steps it goes on with after asking whether to stop), never in seconds, which depend
// on the machine's load, nor in progress reports, which a stopped stripe does not make; the times on a
// 16384² map are measured by bench_stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernels/boxCounting.h"
#include "kernels/convolution.h"
#include "kernels/correlation.h"
#include "kernels/correlationMulti.h"
#include "kernels/dilation.h"
#include "kernels/multiFracBox.h"
#include "stopMidRun.h"
#include "support/fixtures.h"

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

std::vector<double> sizes() {
  return {2, 3, 5, 8, 13, 21, 34, 55};
}

// The runs use 4 threads, so that the pieces of work are the same on every machine.
constexpr int threads = 4;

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
struct Family {
  const char* name;
  std::function<std::string(const Control&)> runAndCheckStopped;
  std::int64_t unskipped;
  std::int64_t wholeRun;
};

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
       // Packing the map into words and counting every size on the grid from the corner.
       15, 330},
      {"multifractal boxes",
       [](const Control& c) {
         const MultiFracHistogramResult r = multiFracBoxHistogram(map(), sizes(), -1, &c);
         return expect(r.histograms.size() == sizes().size(), "the masses of every size");
       },
       // As box counting, then the masses of the 8 sizes' grids, 4 stripes each, counted in full.
       15 + 8 * threads, 360},
      {"correlation",
       [](const Control& c) {
         const CorrelationCurve r =
             correlationOptim(map(), 1, 1, 1536, 1536, 700, CorrelationType::compensated, WindowShape::circle,
                              {PairCountMethod::direct}, true, &c);
         return expect(r.noResult(), "no result");
       },
       // The object pixels counted, and the pair-count arrays of the 4 stripes and their total cleared,
       // 4 stripes each; the rows of centres heed Stop.
       threads + (threads + 1) * threads, 3100},
      {"correlation moments",
       [](const Control& c) {
         const Matrix r = correlationMulti(map(), 1, 1, 1536, 1536, 120, -5, 5, &c);
         return expect(r.cols() == 0, "no column");
       },
       // The stripes of the summed-area table and of its carries (each stops at its next row).
       threads + threads - 1, 34600},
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
       threads, 580},
      {"object counts",
       [](const Control& c) {
         // The clusters command's first count, on the map itself.
         const StepCounts r = countedMap().counts(true, true, &c);
         return expect(r.stopped, "flagged stopped");
       },
       0, 470},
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
       0, 840},
  };
  return table;
}

TEST(StopFromAnotherThread, EveryKernelBehindTheProgressWindowReturnsSoonWithItsStoppedResult) {
  map();
  countedMap();
  const ThreadCount fixed(threads);
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    const auto run = stopMidRun([&](const Control& c) { return f.runAndCheckStopped(c); }, atTheFirstReport);
    ASSERT_FALSE(run.endedBeforeTheStop) << "the run is too short to be stopped";
    EXPECT_LE(run.piecesAfter, f.unskipped + threads)
        << run.piecesBefore << " pieces before the stop; about " << f.wholeRun << " in a whole run";
    if (std::string(f.name) == "curve convolution") {
      EXPECT_FALSE(run.error.empty());
    } else {
      ASSERT_TRUE(run.result.has_value()) << run.error;
      EXPECT_EQ(*run.result, "");
    }
  }
}

// A count stopped before it starts says so; unstopped, it is the full count, and the step it belonged to
// can be taken back to leave the loop as it was before that step.
TEST(StopFromAnotherThread, AStoppedCountIsFlaggedAndItsStepCanBeTakenBack) {
  const Image8 small = map().topLeftCorner(200, 300);
  std::atomic<bool> stop{true};
  const Control stopped{{}, &stop};
  DilationSteps steps(small, 3);
  DilationSteps reference(small, 3);
  steps.dilateOnce();
  reference.dilateOnce();
  steps.dilateOnce();
  EXPECT_TRUE(steps.counts(true, true, &stopped).stopped);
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
