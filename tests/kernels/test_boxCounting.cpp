// Box counting: exact counts on constructions, agreement with per-box loops, the boxes recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "kernels/boxCounting.h"
#include "kernels/multiFracBox.h"
#include "referenceBox.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

// Returns base^k for every k from `from` to `to` inclusive, as doubles; powersOf(2, 1, 6) gives 2,
// 4, 8, 16, 32, 64, and from > to gives an empty list.
std::vector<double> powersOf(int base, int from, int to) {
  std::vector<double> sizes;
  for (int k = from; k <= to; ++k)
    sizes.push_back(std::pow(base, k));
  return sizes;
}

// Each expected vector starts with the count at size 1, the object pixel count, then has one count
// per listed size, so it holds sizes.size() + 1 entries; code 0 is the aligned grid, and -1 and -2
// also try other origins.
TEST(BoxCounting, KnownCountsOnConstructions) {
  struct Case {
    const char* name;
    Image8 image;
    std::vector<double> sizes;
    double code;
    std::vector<Count> expected;  // [size 1, sizes...]
  };
  // Worked case for the 37x50 rectangle: s = 7 gives ceil(37/7) = 6 rows of boxes by ceil(50/7) =
  // 8 columns, 48 in all. The pair at columns 3 and 4 falls in boxes 2-3 and 4-5 of the aligned s
  // = 2 grid, but one box holds both from origin offset 1.
  const Case cases[] = {
      // ceil(64/s)^2 boxes for a filled square.
      {"filled 64", fixtures::full(64, 64), powersOf(2, 1, 6), 0, {4096, 1024, 256, 64, 16, 4, 1}},
      // ceil(10/3)^2 = 16 with partial edge boxes.
      {"filled 10, s 3", fixtures::full(10, 10), {3}, 0, {100, 16}},
      {"filled 37x50", fixtures::full(37, 50), {3, 7, 16, 64}, 0, {1850, 13 * 17, 6 * 8, 3 * 4, 1}},
      {"line 64", fixtures::full(1, 64), powersOf(2, 1, 6), 0, {64, 32, 16, 8, 4, 2, 1}},
      // 8^(k-j) boxes of side 3^j on the carpet of side 3^k.
      {"carpet 81", fixtures::sierpinskiCarpet(4), powersOf(3, 1, 4), 0, {4096, 512, 64, 8, 1}},
      // On the carpet no origin beats the aligned grid.
      {"carpet 27, every origin", fixtures::sierpinskiCarpet(3), powersOf(3, 1, 3), -1, {512, 64, 8, 1}},
      // 3^(k-j) boxes of side 2^j on the gasket of side 2^k.
      {"gasket 64", fixtures::sierpinskiGasket(6), powersOf(2, 1, 6), 0, {729, 243, 81, 27, 9, 3, 1}},
      {"single pixel", fixtures::pixels(20, 30, {{7, 11}}), {2, 3, 5, 40, 1e9}, -1, {1, 1, 1, 1, 1, 1}},
      {"empty", fixtures::blank(16, 16), {2, 4}, -1, {0, 0, 0}},
      {"no rows", Image8(0, 5), {2}, -1, {0, 0}},
      {"size 1 listed", fixtures::full(4, 4), {1, 2}, 0, {16, 16, 4}},
      {"pair split by the aligned grid", fixtures::pixels(1, 8, {{0, 3}, {0, 4}}), {2}, 0, {2, 2}},
      {"pair joined by a free origin", fixtures::pixels(1, 8, {{0, 3}, {0, 4}}), {2}, -1, {2, 1}},
      {"manual code searches origins too", fixtures::pixels(1, 8, {{0, 3}, {0, 4}}), {2}, -2, {2, 1}},
      {"box larger than the selection", fixtures::full(5, 7), {16}, -1, {35, 1}},
      {"no sizes", fixtures::full(3, 3), {}, 0, {9}},
  };
  // Only the counts are compared here; the recorded grids are checked in later tests.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(boxCounting(c.image, c.sizes, c.code).counts, c.expected);
  }
}

// The sizes include 1 itself, so counts[j + 1] belongs to sizes[j]; the carpet gives exactly
// 8^(5-j) boxes, so the fit is exact up to rounding.
TEST(BoxCounting, CarpetCountsGiveItsDimension) {
  const std::vector<double> sizes = powersOf(3, 0, 5);
  const auto counts = boxCounting(fixtures::sierpinskiCarpet(5), sizes, 0).counts;
  std::vector<double> logSizes, logCounts;
  for (std::size_t j = 0; j < sizes.size(); ++j) {
    logSizes.push_back(std::log(sizes[j]));
    logCounts.push_back(std::log(double(counts[j + 1])));
  }
  // The slope of log count against log size is minus the dimension, which is why it is negated
  // before comparing with log 8 / log 3.
  EXPECT_NEAR(-reference::slope(logSizes, logCounts), std::log(8.0) / std::log(3.0), 1e-12);
}

// Every iteration code against per-box loops, on random images of several densities and shapes,
// with one and four threads.
TEST(BoxCounting, EqualsPerBoxLoopsForEveryCode) {
  // The list mixes powers of two, primes and sizes above every side of every shape (300 > 256), so
  // partial and oversized boxes are both exercised.
  const std::vector<double> sizes{1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 64, 65, 100, 300};
  struct Shape {
    int rows, cols;
    double density;
  };
  // The small ones have sides below most sizes, and every origin of every size is checked there.
  const Shape shapes[] = {{64, 64, 0.02},  {77, 130, 0.3}, {256, 96, 0.005},
                          {129, 200, 0.7}, {12, 40, 0.2},  {45, 9, 0.3}};
  for (int threads : {1, 4}) {
    setThreadCount(threads);
    for (const auto& shape : shapes) {
      // The seed 1000 + rows gives each shape its own reproducible image.
      const Image8 img = fixtures::randomImage(shape.rows, shape.cols, shape.density, 1000 + shape.rows);
      const BoxBitImage bits(img);
      SCOPED_TRACE(::testing::Message() << shape.rows << "x" << shape.cols << " threads " << threads);
      // Code 0 is the aligned grid, 5 a fixed iteration code whose chosen origin is read back from
      // grids, and -1 the best origin.
      const auto grid = boxCounting(img, sizes, 0);
      const auto fixed = boxCounting(img, sizes, 5);
      const auto all = boxCounting(img, sizes, -1);
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        // counts[k + 1] and grids[k] both belong to sizes[k], since counts[0] is the size-1 count.
        const Count s = Count(sizes[k]);
        SCOPED_TRACE(s);
        EXPECT_EQ(grid.counts[k + 1], reference::gridCount(img, s, 0, 0));
        const BoxGrid& f = fixed.grids[k];
        EXPECT_EQ(fixed.counts[k + 1], reference::gridCount(img, s, f.colOffset, f.rowOffset));
        // Code 5 must never need more boxes than the aligned grid, and code -1 never more than
        // code 5.
        EXPECT_LE(fixed.counts[k + 1], grid.counts[k + 1]);
        // The exhaustive reference search runs only for s <= 16 or images of at most 4096
        // elements; its origin must match exactly, so ties must break the same way.
        if (s <= 16 || img.size() <= 4096) {
          const auto best = reference::bestOrigin(img, s);
          EXPECT_EQ(all.counts[k + 1], best.count);
          EXPECT_EQ(all.grids[k].colOffset, best.ox);
          EXPECT_EQ(all.grids[k].rowOffset, best.oy);
        }
        EXPECT_LE(all.counts[k + 1], fixed.counts[k + 1]);
        // Any origin, also ones the searches never pick.
        const BoxGrid odd{s, (3 * s) / 4, s / 3};
        EXPECT_EQ(countBoxes(bits, odd), reference::gridCount(img, s, odd.colOffset, odd.rowOffset));
      }
    }
  }
  setThreadCount(0);
}

// The records are the chosen grid's non-empty boxes, slid inside the selection: one per count,
// covering every object pixel, never reaching before the selection.
TEST(BoxCounting, RecordsCoverTheObjects) {
  const Image8 img = fixtures::randomImage(90, 70, 0.05, 7);
  const BoxBitImage bits(img);
  for (double code : {0.0, 3.0, -1.0}) {
    const auto result = boxCounting(img, {2, 5, 9, 64, 128}, code);
    for (std::size_t k = 0; k < result.grids.size(); ++k) {
      const BoxGrid& g = result.grids[k];
      SCOPED_TRACE(::testing::Message() << "code " << code << " size " << g.size);
      // Row 0 holds each box's first column and row 1 its first row, one column per non-empty box.
      const Matrix coord = boxCoordinates(bits, g);
      ASSERT_EQ(coord.rows(), 2);
      EXPECT_EQ(coord.cols(), result.counts[k + 1]);
      Image8 covered = Image8::Zero(img.rows(), img.cols());
      for (Eigen::Index i = 0; i < coord.cols(); ++i) {
        const Count c0 = Count(coord(0, i)), r0 = Count(coord(1, i));
        EXPECT_GE(c0, 0);
        EXPECT_GE(r0, 0);
        // Boxes are slid back to end inside the image; when the box is wider than the image, as s
        // = 128 on 70 columns, max(0, ...) forces the start to 0.
        EXPECT_LE(c0, std::max<Count>(0, img.cols() - g.size));
        EXPECT_LE(r0, std::max<Count>(0, img.rows() - g.size));
        // The block is clipped with min so an oversized box stays inside `covered`.
        covered
            .block(r0, c0, std::min<Count>(g.size, img.rows() - r0), std::min<Count>(g.size, img.cols() - c0))
            .setOnes();
      }
      // Every non-zero pixel must lie in some recorded box.
      EXPECT_TRUE(((img != 0).cast<std::uint8_t>() <= covered).all());
    }
  }
}

TEST(BoxCounting, RecordedOffsetsOfAPartialGrid) {
  // 10 wide, s = 3: boxes start at columns 0, 3, 6 and 9, the last slid back to 7.
  const Matrix coord = boxCoordinates(BoxBitImage(fixtures::full(10, 10)), {3, 0, 0});
  // 16 = 4 x 4 boxes, listed along the columns first: box 3 is the slid last box of row 0, and box
  // 15 starts at row 7.
  ASSERT_EQ(coord.cols(), 16);
  EXPECT_EQ(coord(0, 0), 0);
  EXPECT_EQ(coord(0, 1), 3);
  EXPECT_EQ(coord(0, 2), 6);
  EXPECT_EQ(coord(0, 3), 7);
  EXPECT_EQ(coord(1, 15), 7);
}

// The stop flag is already set, so no origin search runs at any size.
TEST(BoxCounting, StopStillGivesEveryCount) {
  std::atomic<bool> stop{true};
  Control control;
  control.stop = &stop;
  const Image8 img = fixtures::randomImage(64, 64, 0.1, 3);
  const std::vector<double> sizes{2, 4, 8};
  const auto stopped = boxCounting(img, sizes, -1, &control);
  // Stopped before the first size: every size falls back on the aligned grid.
  EXPECT_EQ(stopped.counts, boxCounting(img, sizes, 0).counts);
}

// The progress callback sets the stop flag after the first size, so only size 2 is searched.
TEST(BoxCounting, StopDuringARunKeepsTheSizesDone) {
  const Image8 img = fixtures::randomImage(64, 64, 0.05, 11);
  const std::vector<double> sizes{2, 3, 4, 5};
  std::atomic<bool> stop{false};
  std::vector<double> reported;
  Control control;
  control.stop = &stop;
  control.progress = [&](double f) {
    reported.push_back(f);
    stop = true;  // after the first size
  };
  const auto stopped = boxCounting(img, sizes, -1, &control);
  const auto all = boxCounting(img, sizes, -1);
  const auto aligned = boxCounting(img, sizes, 0);
  EXPECT_EQ(stopped.counts[1], all.counts[1]);
  for (std::size_t k = 2; k <= sizes.size(); ++k)
    EXPECT_EQ(stopped.counts[k], aligned.counts[k]);
  // Progress is still reported once per size, as k/4, after the stop.
  EXPECT_EQ(reported, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
}

// The messages name the smallest or largest size; NaN is reported as not a whole number rather
// than as out of range.
TEST(BoxCounting, RefusesBadArguments) {
  struct Case {
    const char* name;
    std::vector<double> sizes;
    double code;
    const char* message;
  };
  const Case cases[] = {
      {"zero size", {2, 0}, 0, "the smallest box size, 0 pixels, is below 1"},
      {"negative size among others", {4, -3, 2}, 0, "the smallest box size, -3 pixels, is below 1"},
      {"size past 1e9", {2, 1073741824, 1e9}, 0, "the largest box size, 1073741824 pixels, is above 1e9"},
      {"fractional size", {2, 2.5}, 0, "the box size 2.5 is not a whole number of pixels"},
      {"NaN size", {NAN}, 0, "the box size NaN is not a whole number of pixels"},
      {"unknown code", {2}, -3, "iteration code = -3: must be -1, -2 or a whole number >= 0"},
      {"infinite code", {2}, INFINITY, "iteration code = Inf: must be finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      boxCounting(fixtures::full(4, 4), c.sizes, c.code);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      // The whole message must match, not just a prefix.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace kernels
