// Gliding-box masses: known patterns, brute-force window sums, exact moments.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "kernels/lacunarity.h"
#include "referenceBox.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

Image8 checkerboard(int side) {
  Image8 img(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      img(y, x) = (x + y) % 2 == 0;
  return img;
}

// Λ(r) = E[M²] / E[M]² over the boxes of one size.
double lambda(const GlidingBoxMoments& m) {
  const double mean = double(m.sum) / double(m.boxes);
  return double(m.sumOfSquares) / double(m.boxes) / (mean * mean);
}

TEST(Lacunarity, CheckerboardGivesOnePlusInverseFourthPower) {
  // Window 40 around the centre (21, 21) of a 41² checkerboard: even r gives Λ = 1, odd r 1 + 1/r⁴.
  const auto result = lacunarity(checkerboard(41), 21, 21, 40, 1, 9, true);
  ASSERT_EQ(result.moments.size(), 9u);
  for (const auto& m : result.moments) {
    SCOPED_TRACE(m.size);
    EXPECT_EQ(m.boxes, (40 - m.size + 1) * (40 - m.size + 1));
    const double r4 = std::pow(double(m.size), 4);
    EXPECT_NEAR(lambda(m), m.size % 2 == 0 ? 1.0 : 1.0 + 1.0 / r4, 1e-12);
  }
  // r = 2: every box holds 2; r = 3: 4 or 5.
  for (Count v : result.values[1])
    EXPECT_EQ(v, 2);
  for (Count v : result.values[2])
    EXPECT_TRUE(v == 4 || v == 5);
}

TEST(Lacunarity, KnownWindows) {
  struct Case {
    const char* name;
    Image8 image;
    double x, y, side, first, last;
    std::vector<std::vector<Count>> expected;
  };
  const Case cases[] = {
      {"filled, every value r²",
       fixtures::full(10, 10),
       5,
       5,
       3,
       1,
       3,
       {std::vector<Count>(9, 1), std::vector<Count>(4, 4), {9}}},
      {"empty", fixtures::blank(10, 10), 5, 5, 2, 1, 1, {{0, 0, 0, 0}}},
      {"box larger than the window", fixtures::full(10, 10), 5, 5, 2, 2, 3, {{4}, {}}},
      {"one pixel window", fixtures::full(3, 3), 2, 2, 1, 1, 1, {{1}}},
      // Window 3 around (1, 1): its top row and left column lie outside the image.
      {"past the corner", fixtures::full(4, 4), 1, 1, 3, 2, 2, {{1, 2, 2, 4}}},
      // (2.4, 2.5) rounds to column 2, row 3: the window holds rows 2..3 (1-based), of which the
      // square fills row 2 only.
      {"centre rounded", fixtures::filledSquare(6, 6, 0, 0, 2), 2.4, 2.5, 2, 2, 2, {{2}}},
      {"sizes floored", fixtures::full(10, 10), 5, 5, 3.9, 2.7, 3.2, {{4, 4, 4, 4}, {9}}},
      {"largest below smallest", fixtures::full(5, 5), 3, 3, 3, 3, 2, {}},
      // Boxes of side 0: three positions a side in a window of 2, each empty.
      {"size 0", fixtures::full(10, 10), 5, 5, 2, 0, 1, {std::vector<Count>(9, 0), {1, 1, 1, 1}}},
      {"grey codes are objects", Image8::Constant(4, 4, 2), 2, 2, 2, 1, 1, {{1, 1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lacunarity(c.image, c.x, c.y, c.side, c.first, c.last, true).values, c.expected);
  }
}

// Every mass and the moments equal brute-force window sums on random images, windows that reach
// past the image, size ranges that start high or span more than one pass of sizes, with one and
// four threads.
TEST(Lacunarity, EqualsBruteForceWindowSums) {
  struct Case {
    int rows, cols;
    double density, x, y, side, first, last;
  };
  const Case cases[] = {{64, 64, 0.3, 32, 32, 64, 1, 12},
                        {100, 80, 0.1, 3, 90, 41, 1, 12},
                        {150, 256, 0.6, 200, 40, 77, 1, 12},
                        {90, 80, 0.4, 40, 45, 75, 1, 70},
                        {70, 70, 0.5, 35, 35, 70, 50, 60}};
  for (int threads : {1, 4}) {
    setThreadCount(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " sizes " << c.first << ".." << c.last
                                        << " threads " << threads);
      const Image8 img = fixtures::randomImage(c.rows, c.cols, c.density, c.rows * 7 + c.cols);
      const auto result = lacunarity(img, c.x, c.y, c.side, c.first, c.last, true);
      const auto moments = lacunarity(img, c.x, c.y, c.side, c.first, c.last, false);
      EXPECT_TRUE(moments.values.empty());
      const Count t = Count(c.side), top = Count(c.y) - 1 - t / 2, left = Count(c.x) - 1 - t / 2;
      ASSERT_EQ(result.moments.size(), std::size_t(c.last - c.first + 1));
      for (std::size_t k = 0; k < result.moments.size(); ++k) {
        const auto& m = result.moments[k];
        SCOPED_TRACE(m.size);
        const auto expected = reference::glidingBoxes(img, top, left, t, m.size);
        EXPECT_EQ(result.values[k], expected);
        EXPECT_EQ(m.boxes, Count(expected.size()));
        EXPECT_EQ(m.sum, std::accumulate(expected.begin(), expected.end(), Count(0)));
        unsigned __int128 squares = 0;
        for (Count v : expected)
          squares += static_cast<unsigned __int128>(v * v);
        EXPECT_TRUE(m.sumOfSquares == squares);
        // The moments alone come out the same.
        EXPECT_EQ(moments.moments[k].sum, m.sum);
        EXPECT_TRUE(moments.moments[k].sumOfSquares == m.sumOfSquares);
      }
    }
  }
  setThreadCount(0);
}

TEST(Lacunarity, StopGivesEmptyColumns) {
  std::atomic<bool> stop{true};
  Control control;
  control.stop = &stop;
  const auto result = lacunarity(fixtures::full(30, 30), 15, 15, 20, 2, 4, true, &control);
  ASSERT_EQ(result.values.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(result.values[k].empty());
    EXPECT_EQ(result.moments[k].boxes, 0);
  }
}

TEST(Lacunarity, RefusesBadArguments) {
  struct Case {
    const char* name;
    double x, side, first;
    const char* message;
    double last = 3;
  };
  const Case cases[] = {
      {"window 0", 5, 0.5, 1, "Window size = 0.5: the window must be at least 1 pixel wide"},
      {"negative size", 5, 4, -1, "Min = -1: the box sizes must be at least 0"},
      {"NaN centre", NAN, 4, 1, "Centre x must be a finite number"},
      {"empty Min", 5, 4, NAN, "Min must be a finite number"},
      {"huge window", 5, 1e6, 1, "Window size = 1000000: the window may be at most 46340 pixels wide"},
      {"huge sizes", 5, 4, 1e12, "Max = 1000000000000: the box sizes may be at most 1e9 pixels", 1e12},
      {"too many sizes", 5, 4, 1,
       "Min = 1 and Max = 2000000 give more than 1000001 box sizes: Max - Min may be at "
       "most 1000000",
       2e6},
      {"centre far away", 1e13, 4, 1,
       "The centre at Centre x = 10000000000000, Centre y = 5 lies too far from "
       "the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      lacunarity(fixtures::full(8, 8), c.x, 5, c.side, c.first, c.last, false);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace kernels
