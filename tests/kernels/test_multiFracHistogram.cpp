// Box masses tallied by mass: the same boxes as the per-box masses, whatever the threads, and the
// cascade's exact masses.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>

#include "kernels/multiFracBox.h"
#include "referenceBox.h"
#include "support/cascadeMap.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

MassHistogram tallied(const std::vector<Count>& masses) {
  std::map<Count, Count> byMass;
  for (Count m : masses)
    ++byMass[m];
  MassHistogram h;
  for (const auto& [mass, boxes] : byMass) {
    h.mass.push_back(mass);
    h.boxes.push_back(boxes);
  }
  return h;
}

// Sides below and above the dense tally's limit, the sides counted in fields of a word (powers of two,
// three times a power of two), sides that cross words unevenly, and one larger than the image; grids
// aligned, a few origins, every origin; a wide image and one narrower than a word; one thread and
// several.
TEST(MultiFracHistogram, TalliesTheBoxesOfTheChosenGrids) {
  const std::vector<double> sizes{1, 2, 3, 4, 6, 7, 8, 12, 16, 24, 32, 48, 64, 65, 96, 130, 257, 300, 700};
  for (int threads : {1, 5}) {
    setThreadCount(threads);
    for (int seed : {1, 2, 3}) {
      const Image8 img = fixtures::randomImage(150 * seed + 17, seed == 2 ? 41 : 333, 0.02 * seed * seed, seed);
      for (double code : {0.0, 3.0, -1.0}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " code " << code << " threads " << threads);
        const MultiFracHistogramResult h = multiFracBoxHistogram(img, sizes, code);
        const MultiFracBoxResult listed = multiFracBox(img, sizes, code);
        EXPECT_EQ(h.objectPixels, listed.objectPixels);
        ASSERT_EQ(h.histograms.size(), sizes.size());
        for (std::size_t k = 0; k < sizes.size(); ++k) {
          EXPECT_EQ(h.histograms[k], tallied(listed.masses[k])) << "size " << sizes[k];
          Count total = 0;
          for (std::size_t i = 0; i < h.histograms[k].mass.size(); ++i)
            total += h.histograms[k].mass[i] * h.histograms[k].boxes[i];
          EXPECT_EQ(total, h.objectPixels);
        }
      }
    }
  }
  setThreadCount(0);
}

// Exact cascade masses: the aligned box of side 1024 / 2^k holds 2^15 times a product of k
// weights; the number of boxes of each mass is the multinomial count of the weights' exponents.
TEST(MultiFracHistogram, CascadeMassesAreTheWeightsProducts) {
  const Image8 map = fixtures::cascadeMap();
  const MultiFracHistogramResult h = multiFracBoxHistogram(map, {32, 64, 128, 256, 512, 1024}, 0);
  EXPECT_EQ(h.objectPixels, 32768);
  for (int k = 0; k <= 5; ++k) {
    SCOPED_TRACE(::testing::Message() << "level " << k);
    std::map<Count, Count> expected{{32768, 1}};
    for (int level = 0; level < k; ++level) {
      std::map<Count, Count> next;
      for (const auto& [mass, boxes] : expected)
        for (int shift : fixtures::cascadeWeightShifts)
          next[mass >> shift] += boxes;
      expected = next;
    }
    std::vector<Count> masses;
    for (const auto& [mass, boxes] : expected)
      masses.insert(masses.end(), std::size_t(boxes), mass);
    EXPECT_EQ(h.histograms[std::size_t(5 - k)], tallied(masses));
  }
}

// Stop before the run: every size keeps the aligned grid and its masses are counted in full.
// Progress rises to 1.
TEST(MultiFracHistogram, StopStillGivesEverySizeInFull) {
  const Image8 img = fixtures::randomImage(200, 260, 0.1, 7);
  const std::vector<double> sizes{2, 5, 9, 40};
  std::atomic<bool> stop{true};
  double last = 0;
  bool rising = true;
  Control control;
  control.stop = &stop;
  control.progress = [&](double f) {
    rising = rising && f >= last;
    last = f;
  };
  const MultiFracHistogramResult stopped = multiFracBoxHistogram(img, sizes, -1, &control);
  const MultiFracHistogramResult aligned = multiFracBoxHistogram(img, sizes, 0);
  ASSERT_EQ(stopped.histograms.size(), sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k)
    EXPECT_EQ(stopped.histograms[k], aligned.histograms[k]);
  EXPECT_TRUE(rising);
  EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST(MultiFracHistogram, EmptyAndBlankSelections) {
  const MultiFracHistogramResult blank = multiFracBoxHistogram(fixtures::blank(30, 40), {2, 300}, -1);
  EXPECT_EQ(blank.objectPixels, 0);
  ASSERT_EQ(blank.histograms.size(), 2u);
  EXPECT_TRUE(blank.histograms[0].mass.empty() && blank.histograms[1].mass.empty());
  EXPECT_TRUE(multiFracBoxHistogram(fixtures::full(8, 8), {}, 0).histograms.empty());
  EXPECT_THROW(multiFracBoxHistogram(fixtures::full(8, 8), {2.5}, 0), std::invalid_argument);
}

}  // namespace
}  // namespace kernels
