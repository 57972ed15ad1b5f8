// The correlation's memory: what the planner counts against what the kernel allocates, sizes counted by
// hand, budgets between the smallest and the fastest layout, and radii refused before any allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/correlation.h"
#include "kernels/correlationBuffer.h"
#include "kernels/correlationPlan.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

struct Measured {
  CorrelationCurve curve;
  std::uint64_t peak = 0;  // bytes the large buffers held at most during the run
};

Measured measured(const Image8& im, int x0, int y0, int w, int h, int r, CorrelationType type,
                  const PairCountOptions& options) {
  const std::uint64_t before = BufferLedger::live();
  BufferLedger::resetPeak();
  Measured run;
  run.curve = correlationOptim(im, x0, y0, w, h, r, type, WindowShape::circle, options);
  run.peak = BufferLedger::peak() - before;
  return run;
}

LayoutMemory planned(const Image8& im, int x0, int y0, int w, int h, int r, CorrelationType type,
                     const PairCountOptions& options) {
  const PixelRect rect = selectionRect(x0, y0, w, h, im.rows(), im.cols());
  const auto layout = planCorrelation(pairGeometry(im.rows(), im.cols(), rect, r, type), r, options);
  EXPECT_TRUE(layout.has_value());
  return layout ? layout->memory : LayoutMemory{};
}

TEST(CorrelationMemory, CountedByHand) {
  // 64² map, one thread, one transform each. Buffers are rounded up to 64 bytes.
  //  - whole map, compensated, r = 10: one array of 75 x 2·38 doubles (75 = 3·5², the first size ≥ 64
  //    + 10 FFTW takes fast) = 45600 → 45632 bytes; one block of 75 rows x 16 complex columns = 19200;
  //    21² counts of 4 bytes = 1764 → 1792.
  //  - rectangle (11, 11, 40, 40), the map around it counted, r = 5: 50 counted rows and columns, sizes
  //    max(5 + 40 + 5, 50 + 5 - 5) = 50: two arrays of 50 x 52 doubles = 2 x 20800; two blocks of 50 x 16
  //    complex = 2 x 12800; 11² counts = 484 → 512.
  //  - direct sums, r = 3: the map with a margin of 3, 70² bytes = 4900 → 4928; the counts of the one
  //    stripe and their total, 2 x (49 x 4 = 196 → 256).
  const Image8 im = fixtures::randomImage(64, 64, 0.4, 11);
  struct Case {
    const char* name;
    int x0, y0, w, h, r;
    CorrelationType type;
    PairCountOptions options;
    LayoutMemory expected;
  };
  // clang-format off
  const Case cases[] = {
      {"one array",   1,  1,  64, 64, 10, CorrelationType::compensated, {PairCountMethod::fft, 0, 64, 64},
       {45632, 19200, 1792, 0}},
      {"two arrays",  11, 11, 40, 40, 5,  CorrelationType::unchanged,   {PairCountMethod::fft, 0, 40, 40},
       {41600, 25600, 512, 0}},
      {"direct sums", 1,  1,  64, 64, 3,  CorrelationType::unchanged,   {PairCountMethod::direct},
       {0, 0, 512, 4928}},
  };
  // clang-format on
  setThreadCount(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutMemory m = planned(im, c.x0, c.y0, c.w, c.h, c.r, c.type, c.options);
    EXPECT_EQ(m.transforms, c.expected.transforms);
    EXPECT_EQ(m.columnBlocks, c.expected.columnBlocks);
    EXPECT_EQ(m.pairCounts, c.expected.pairCounts);
    EXPECT_EQ(m.paddedPixels, c.expected.paddedPixels);
    EXPECT_EQ(measured(im, c.x0, c.y0, c.w, c.h, c.r, c.type, c.options).peak, c.expected.total());
  }
  setThreadCount(0);
}

TEST(CorrelationMemory, CountedAsAllocatedByEveryLayoutAndThreadCount) {
  // Large enough that every pass runs in stripes; the rectangle inside, so that tiles reach past it.
  const Image8 im = fixtures::percolationMap(420, 450, 7);
  struct Case {
    const char* name;
    int r;
    CorrelationType type;
    PairCountOptions options;
  };
  const Case cases[] = {
      {"chosen, compensated", 40, CorrelationType::compensated, {}},
      {"chosen, the map around", 40, CorrelationType::unchanged, {}},
      {"chosen, internal", 30, CorrelationType::internal, {}},
      {"one transform, the map around",
       60,
       CorrelationType::unchanged,
       {PairCountMethod::fft, 0, 1 << 20, 1 << 20}},
      {"bands of 37 rows", 25, CorrelationType::unchanged, {PairCountMethod::fft, 0, 37, 1 << 20}},
      {"tiles of 90 x 70", 25, CorrelationType::compensated, {PairCountMethod::fft, 0, 90, 70}},
      // Windows reaching past both ends of the counted pixels: the tiles at the ends need the longest
      // transforms, not the one in the middle.
      {"bands reaching past both ends",
       350,
       CorrelationType::unchanged,
       {PairCountMethod::fft, 0, 100, 1 << 20}},
      {"uneven tiles", 25, CorrelationType::unchanged, {PairCountMethod::fft, 0, 143, 151}},
      {"small transforms", 12, CorrelationType::unchanged, {PairCountMethod::fft, 20000}},
      {"direct sums", 4, CorrelationType::unchanged, {PairCountMethod::direct}},
  };
  for (const auto& c : cases)
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      setThreadCount(threads);
      const LayoutMemory m = planned(im, 11, 16, 400, 380, c.r, c.type, c.options);
      const Measured run = measured(im, 11, 16, 400, 380, c.r, c.type, c.options);
      setThreadCount(0);
      ASSERT_FALSE(run.curve.noResult());
      // The column blocks are gathered by as many threads as happen to be at work at once.
      if (threads == 1)
        EXPECT_EQ(run.peak, m.total());
      else
        EXPECT_LE(run.peak, m.total());
      EXPECT_GE(run.peak, m.total() - m.columnBlocks);
    }
}

// A refusal's text names the largest radius that fits; -1 when it names none.
int largestNamed(const std::invalid_argument& e) {
  const std::string text = e.what(), key = "the largest radius that fits on this map is ";
  const auto at = text.find(key);
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
}

TEST(CorrelationMemory, NoLayoutAboveTheBudgetAndRefusedBeforeAllocating) {
  const Image8 im = fixtures::percolationMap(160, 160, 3);
  constexpr int r = 30;
  const auto type = CorrelationType::compensated;
  const Measured unbounded = measured(im, 1, 1, 160, 160, r, type, {PairCountMethod::fft, 0, 0, 0, 1e15});
  // Budgets from just below what the fastest layout takes down to where none fits: either a layout
  // within the budget gives the same curve, or the radius is refused without allocating, naming a
  // radius that runs within the budget while the next one is refused.
  int ran = 0, refused = 0;
  for (double share : {0.999, 0.6, 0.3, 0.1, 0.03}) {
    const double budget = std::floor(double(unbounded.peak) * share);
    SCOPED_TRACE(testing::Message() << "budget " << budget);
    const PairCountOptions options{PairCountMethod::fft, 0, 0, 0, budget};
    try {
      const Measured run = measured(im, 1, 1, 160, 160, r, type, options);
      EXPECT_LE(double(run.peak), budget);
      EXPECT_EQ(run.curve.values, unbounded.curve.values);
      ++ran;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(BufferLedger::peak(), BufferLedger::live()) << "allocated before refusing";
      ++refused;
      EXPECT_NE(std::string(e.what()).find("r = 30: counting the pairs up to this radius needs"),
                std::string::npos)
          << e.what();
      const int largest = largestNamed(e);
      ASSERT_GE(largest, 0) << e.what();
      ASSERT_LT(largest, r);
      EXPECT_LE(double(measured(im, 1, 1, 160, 160, largest, type, options).peak), budget);
      EXPECT_THROW(measured(im, 1, 1, 160, 160, largest + 1, type, options), std::invalid_argument);
    }
  }
  EXPECT_GE(ran, 2);
  EXPECT_GE(refused, 1);
  // So little that not even the smallest radius fits.
  try {
    measured(im, 1, 1, 160, 160, r, type, {PairCountMethod::automatic, 0, 0, 0, 100});
    ADD_FAILURE() << "not refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("no radius fits on this map"), std::string::npos) << e.what();
  }
}

TEST(CorrelationProgress, GoesForwardThroughEveryStageAndTileToOne) {
  // Each stage of each tile reports within its share: the progress never goes back, stays within
  // [0, 1] and ends at 1, whatever the layout and the thread count.
  const Image8 im = fixtures::percolationMap(420, 450, 9);
  struct Case {
    const char* name;
    CorrelationType type;
    PairCountOptions options;
  };
  const Case cases[] = {
      {"one array", CorrelationType::compensated, {PairCountMethod::fft, 0, 1 << 20, 1 << 20}},
      {"two arrays", CorrelationType::unchanged, {PairCountMethod::fft, 0, 1 << 20, 1 << 20}},
      {"bands", CorrelationType::unchanged, {PairCountMethod::fft, 0, 70, 1 << 20}},
      {"tiles", CorrelationType::compensated, {PairCountMethod::fft, 0, 90, 120}},
      {"direct sums", CorrelationType::unchanged, {PairCountMethod::direct}},
  };
  for (const auto& c : cases)
    for (int threads : {1, 8}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      std::vector<double> reported;
      const Control control{[&](double f) { reported.push_back(f); }, nullptr};
      setThreadCount(threads);
      // Large enough that the counts are cleared and read out in stripes that report.
      const int r = c.options.method == PairCountMethod::direct ? 5 : 300;
      EXPECT_FALSE(
          correlationOptim(im, 11, 16, 400, 380, r, c.type, WindowShape::circle, c.options, true, &control)
              .noResult());
      setThreadCount(0);
      ASSERT_GE(reported.size(), 2u);
      for (std::size_t i = 0; i < reported.size(); ++i) {
        EXPECT_GE(reported[i], 0.0);
        EXPECT_LE(reported[i], 1.0);
        if (i > 0) {
          EXPECT_GE(reported[i], reported[i - 1]) << "report " << i;
        }
      }
      EXPECT_EQ(reported.back(), 1.0);
    }
}

}  // namespace
}  // namespace kernels
