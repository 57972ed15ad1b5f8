// Multifractal box masses: a partition of the object pixels on the grid box counting chooses.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "kernels/boxCounting.h"
#include "kernels/multiFracBox.h"
#include "referenceBox.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

// The fitted slope of log Σ μ^q against log s, divided by q − 1: D(q) of the box masses.
double generalisedDimension(const MultiFracBoxResult& r, const std::vector<double>& sizes, double q) {
  // Entries pair up by index k, so the fit is of log Σ μ^q against log s for each size.
  std::vector<double> logSizes, logMoments;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    double moment = 0;
    for (Count m : r.masses[k])
      moment += std::pow(double(m) / double(r.objectPixels), q);
    logSizes.push_back(std::log(sizes[k]));
    logMoments.push_back(std::log(moment));
  }
  // q = 1 would divide by zero, so the q values tried below leave it out.
  return reference::slope(logSizes, logMoments) / (q - 1);
}

TEST(MultiFracBox, UniformSetsHaveOneDimensionForEveryQ) {
  struct Case {
    const char* name;
    Image8 image;
    std::vector<double> sizes;
    double dimension;
  };
  // Filled 64×64 square at side s: there are (64/s)² boxes of mass s², so Σμ^q =
  // (64/s)²·(s²/4096)^q, its slope in log s is 2(q − 1), and D(q) = 2.
  const Case cases[] = {
      {"filled square", fixtures::full(64, 64), {2, 4, 8, 16, 32, 64}, 2.0},
      {"carpet", fixtures::sierpinskiCarpet(4), {3, 9, 27, 81}, std::log(8.0) / std::log(3.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = multiFracBox(c.image, c.sizes, 0);
    for (double q : {-10.0, -2.0, 0.0, 2.0, 10.0})
      EXPECT_NEAR(generalisedDimension(r, c.sizes, q), c.dimension, 1e-9);
  }
}

TEST(MultiFracBox, KnownMasses) {
  const auto filled = multiFracBox(fixtures::full(64, 64), {1, 8, 64}, 0);
  EXPECT_EQ(filled.objectPixels, 4096);
  EXPECT_EQ(filled.masses[0], std::vector<Count>(4096, 1));
  EXPECT_EQ(filled.masses[1], std::vector<Count>(64, 64));
  EXPECT_EQ(filled.masses[2], std::vector<Count>{4096});

  Image8 one = Image8::Zero(9, 9);
  one(4, 6) = 1;
  // A single pixel falls in exactly one box at every side, including side 20, which is larger than
  // the 9×9 image.
  const auto single = multiFracBox(one, {2, 3, 20}, -1);
  for (const auto& m : single.masses)
    EXPECT_EQ(m, std::vector<Count>{1});

  // An empty image still gets one mass list per size; each list is empty.
  const auto empty = multiFracBox(fixtures::blank(8, 8), {2, 4}, -1);
  EXPECT_EQ(empty.objectPixels, 0);
  ASSERT_EQ(empty.masses.size(), 2u);
  EXPECT_TRUE(empty.masses[0].empty() && empty.masses[1].empty());
}

// Masses equal the per-box loop on the grid box counting picks, for every code, and sum to the
// object pixels with no empty box.
TEST(MultiFracBox, EqualsPerBoxLoopsOnTheChosenGrid) {
  const std::vector<double> sizes{1, 2, 3, 6, 17, 64, 70};
  for (int threads : {1, 4}) {
    setThreadCount(threads);
    for (int seed : {1, 2}) {
      const Image8 img = fixtures::randomImage(100 + 50 * seed, 140, 0.03 * seed, seed);
      for (double code : {0.0, 4.0, -1.0}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " code " << code << " threads " << threads);
        const auto masses = multiFracBox(img, sizes, code);
        const auto counts = boxCounting(img, sizes, code);
        // At size 1 each box is one pixel, so the first count equals the object pixel count.
        EXPECT_EQ(masses.objectPixels, counts.counts[0]);
        for (std::size_t k = 0; k < sizes.size(); ++k) {
          // The reference loop uses the side and offsets of the grid box counting chose, so both
          // sides tally the same boxes.
          const BoxGrid& g = counts.grids[k];
          std::vector<Count> expected;
          for (const auto& box : reference::gridBoxes(img, g.size, g.colOffset, g.rowOffset))
            expected.push_back(box.mass);
          EXPECT_EQ(masses.masses[k], expected);
          EXPECT_EQ(std::accumulate(masses.masses[k].begin(), masses.masses[k].end(), Count(0)),
                    masses.objectPixels);
        }
      }
    }
  }
  // Put the thread count back to 0 so later tests do not inherit 1 or 4.
  setThreadCount(0);
}

}  // namespace
}  // namespace kernels
