// Stripes cover the range exactly once, in order, whatever the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "kernels/parallel.h"

namespace kernels {
namespace {

TEST(ParallelStripes, CoverRangeOnceForEveryThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    setThreadCount(threads);
    for (std::int64_t rows : {0, 1, 5, 7, 100}) {
      std::vector<int> hits(rows, 0);
      std::vector<std::int64_t> firstRow(16, -1);
      const int used = parallelStripes(0, rows, 5, [&](int s, std::int64_t b, std::int64_t e) {
        firstRow[s] = b;
        for (auto r = b; r < e; ++r)
          ++hits[r];
      });
      EXPECT_EQ(used, rows == 0 ? 0 : std::min<std::int64_t>(5, rows));
      for (int h : hits)
        EXPECT_EQ(h, 1);
      for (int s = 1; s < used; ++s)
        EXPECT_GT(firstRow[s], firstRow[s - 1]);
    }
  }
  setThreadCount(0);
}

TEST(ParallelStripes, ErrorInAStripeReachesTheCaller) {
  setThreadCount(4);
  EXPECT_THROW(parallelStripes(0, 10, 10,
                               [](int s, std::int64_t, std::int64_t) {
                                 if (s == 3) throw std::runtime_error("stripe");
                               }),
               std::runtime_error);
  setThreadCount(0);
}

TEST(ParallelStripes, NestedStripesFinishOnABusyPool) {
  setThreadCount(4);
  std::atomic<std::int64_t> total{0};
  parallelStripes(0, 8, 8, [&](int, std::int64_t, std::int64_t) {
    parallelStripes(0, 100, 10, [&](int, std::int64_t b, std::int64_t e) { total += e - b; });
  });
  EXPECT_EQ(total.load(), 800);
  setThreadCount(0);
}

TEST(ParallelStripes, ProgressRisesToOneAndStopSkipsTheRest) {
  for (int threads : {1, 4}) {
    setThreadCount(threads);
    std::vector<double> seen;
    Control control;
    control.progress = [&](double f) { seen.push_back(f); };
    parallelStripes(
        0, 50, 50, [](int, std::int64_t, std::int64_t) {}, &control);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);

    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    Control stopping;
    stopping.stop = &stop;
    seen.clear();
    stopping.progress = [&](double f) { seen.push_back(f); };
    parallelStripes(
        0, 1000, 1000,
        [&](int, std::int64_t, std::int64_t) {
          if (++ran == 5) stop = true;
        },
        &stopping);
    EXPECT_LT(ran.load(), 1000);
    // A stopped run does not claim to be done. On one thread the reports are those of the five stripes
    // run; on several, the caller may end its stripe after the others have counted off the rest.
    if (threads == 1) {
      EXPECT_EQ(seen, (std::vector<double>{0.001, 0.002, 0.003, 0.004, 0.005}));
    }
  }
  setThreadCount(0);
}

TEST(ParallelStripes, WorkAfterAFlagIsCountedWhetherTheKernelSeesItOrNot) {
  // The tally the stop tests rely on: nothing before its flag; once the flag is up, every stripe
  // entered and every "go on" answered, but not the stripes a control holding the flag skips.
  std::atomic<bool> flag{false};
  WorkAfterFlag tally;
  tally.flag = &flag;
  countWorkAfterFlag(&tally);
  const auto nothing = [](int, std::int64_t, std::int64_t) {};
  const Control blind;  // no flag of its own
  Control seeing;
  seeing.stop = &flag;
  parallelStripes(0, 10, 10, nothing);
  EXPECT_FALSE(blind.stopRequested());
  EXPECT_EQ(tally.pieces(), 0);
  flag = true;
  parallelStripes(0, 10, 10, nothing);  // 10 stripes
  EXPECT_FALSE(blind.stopRequested());  // one "go on"
  EXPECT_FALSE(blind.stopRequested());  // two
  EXPECT_TRUE(seeing.stopRequested());
  parallelStripes(0, 10, 10, nothing, &seeing);  // all skipped
  countWorkAfterFlag(nullptr);
  parallelStripes(0, 10, 10, nothing);  // no longer counted
  EXPECT_EQ(tally.stripes.load(), 10);
  EXPECT_EQ(tally.goOns.load(), 2);
}

}  // namespace
}  // namespace kernels
