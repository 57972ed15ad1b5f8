// The Stop of the progress window reaches each kernel its commands run behind it from another thread,
// while the kernel works: the kernel returns soon, with the result its caller expects of a stopped run.
// "Soon" is counted in the work the kernel still reports once stopped, never in seconds, which depend
// on the machine's load; the times on a 16384² map are measured by bench_stop.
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

// One kernel family: its run, what its caller expects of the result once stopped ("" when right), and
// the progress reports it may still make once the stop flag is up. A report marks a piece of work done;
// counting them, rather than timing the return, gives the same verdict on a busy machine as on an idle
// one. Most kernels may finish the piece under way: two reports.
struct Family {
  const char* name;
  std::function<std::string(const Control&)> runAndCheckStopped;
  int reportsAfterTheStop = 2;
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
       // The sizes not searched yet are counted on the grid from the corner, each reported.
       int(sizes().size())},
      {"multifractal boxes",
       [](const Control& c) {
         const MultiFracHistogramResult r = multiFracBoxHistogram(map(), sizes(), -1, &c);
         return expect(r.histograms.size() == sizes().size(), "the masses of every size");
       },
       // As box counting, then the masses of each size's grid.
       2 * int(sizes().size())},
      {"correlation",
       [](const Control& c) {
         const CorrelationCurve r =
             correlationOptim(map(), 1, 1, 1536, 1536, 700, CorrelationType::compensated, WindowShape::circle,
                              {PairCountMethod::direct}, true, &c);
         return expect(r.noResult(), "no result");
       }},
      {"correlation moments",
       [](const Control& c) {
         const Matrix r = correlationMulti(map(), 1, 1, 1536, 1536, 120, -5, 5, &c);
         return expect(r.cols() == 0, "no column");
       }},
      {"dilation steps",
       [](const Control& c) {
         const Count steps = 400;
         const DilationResult r = dilate(map().topLeftCorner(600, 600), steps, true, &c);
         const Eigen::Index side = 600 + 2 * steps + 2;
         return expect(r.area.size() < std::size_t(steps) + 1 && r.border.size() == r.area.size() &&
                           r.image.rows() == side && r.image.cols() == side,
                       "the steps done, and the image of the last in the full frame");
       }},
      {"object counts",
       [](const Control& c) {
         // The clusters command's first count, on the map itself.
         const StepCounts r = countedMap().counts(true, true, &c);
         return expect(r.stopped, "flagged stopped");
       }},
      {"curve convolution",
       [](const Control& c) -> std::string {
         std::vector<double> x(200000), y(x.size());
         for (std::size_t i = 0; i < x.size(); ++i) {
           x[i] = std::cos(i * 1e-3) * (1 + 0.1 * std::sin(i * 0.37));
           y[i] = std::sin(i * 1e-3) * (1 + 0.1 * std::cos(i * 0.53));
         }
         convolveCurve(x, y, Extension::cyclic, 400, 0.5, true, &c);
         return "an error";  // the callers need every step: a stopped run gives none
       }},
  };
  return table;
}

TEST(StopFromAnotherThread, EveryKernelBehindTheProgressWindowReturnsSoonWithItsStoppedResult) {
  countedMap();
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    const auto run = stopMidRun([&](const Control& c) { return f.runAndCheckStopped(c); }, atTheFirstReport);
    ASSERT_FALSE(run.endedBeforeTheStop) << "the run is too short to be stopped";
    EXPECT_LE(run.reportsAfterTheStop, f.reportsAfterTheStop);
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
