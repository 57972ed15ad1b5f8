// Correlation curves and sandbox moments on a table of maps and distances, every way of counting and
// 1 or 8 threads, against references that count pairs and masses one by one. The pair counts must be
// equal to the last bit; the moments, whose powers the kernel takes in double, within 1e-12.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "kernels/correlation.h"
#include "kernels/correlationMulti.h"
#include "referenceCorrelation.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

using reference::object;

struct Map {
  const char* name;
  Image8 im;
};

// Three kinds of map, 84 x 104 pixels, so that distances up to and past the larger side are allowed.
std::vector<Map> maps() {
  Image8 carpet = fixtures::blank(84, 104);
  carpet.block(1, 11, 81, 81) = fixtures::sierpinskiCarpet(4);
  return {{"filled square", fixtures::filledSquare(84, 104, 10, 20, 60)},
          {"carpet", carpet},
          {"random", fixtures::randomImage(84, 104, 0.35, 5)}};
}

// Selection inside the map (1-based x, y, w, h): the windows of type 0 and the moments see the map
// around it.
constexpr int selX = 5, selY = 3, selW = 96, selH = 79;

// Radii and half windows: 0, 1, 6 and 7 (around where bands of a small budget fall to one row), 30,
// 100 (past where the masses no longer fit a small dense histogram), and the larger side of the map.
constexpr int distances[] = {0, 1, 6, 7, 30, 100, 104};

// Pair counts A(δ) = #{(c, c + δ)}, |δx|, |δy| ≤ r, c a centre and c + δ a counted object pixel.
struct Pairs {
  int r;
  std::vector<Count> a;
  Count& at(int dy, int dx) { return a[std::size_t(dy + r) * (2 * r + 1) + (dx + r)]; }
};

// Pair counts of the selection for a counting type, and the number of centres.
struct Counted {
  Pairs pairs;
  Count centres = 0;
};

Counted referencePairs(const Image8& im, int r, CorrelationType type) {
  const reference::Rect rect{selY - 1, selX - 1, selY - 1 + selH, selX - 1 + selW};
  reference::Rect centres = rect, counted = rect;
  if (type == CorrelationType::internal)
    centres = {rect.top + r, rect.left + r, rect.bottom - r, rect.right - r};
  if (type == CorrelationType::unchanged) counted = reference::everywhere();
  Counted out{{r, std::vector<Count>(std::size_t(2 * r + 1) * (2 * r + 1), 0)}, 0};
  for (std::int64_t y = centres.top; y < centres.bottom; ++y)
    for (std::int64_t x = centres.left; x < centres.right; ++x) {
      if (!object(im, y, x)) continue;
      ++out.centres;
      for (std::int64_t v = std::max<std::int64_t>(0, y - r);
           v <= std::min<std::int64_t>(im.rows() - 1, y + r); ++v)
        for (std::int64_t u = std::max<std::int64_t>(0, x - r);
             u <= std::min<std::int64_t>(im.cols() - 1, x + r); ++u)
          if (im(v, u) != 0 && counted.holds(v, u)) ++out.pairs.at(int(v - y), int(u - x));
    }
  return out;
}

// The smallest window (half side or radius k) that holds the displacement (dy, dx).
int windowOf(WindowShape shape, int dy, int dx) {
  if (shape == WindowShape::square) return std::max(std::abs(dx), std::abs(dy));
  const std::int64_t d2 = std::int64_t(dx) * dx + std::int64_t(dy) * dy;
  int k = 0;
  while (std::int64_t(k) * k < d2)
    ++k;
  return k;
}

// The correlation curve as the kernel forms it from the pair counts, in the same order of sums.
std::vector<double> referenceCurve(Counted c, CorrelationType type, WindowShape shape) {
  const int r = c.pairs.r;
  if (c.centres == 0) return {};
  std::vector<Count> pairs(r + 1, 0);
  std::vector<double> weighted(r + 1, 0.0);
  const double w = selW, h = selH;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int k = windowOf(shape, dy, dx);
      const Count a = c.pairs.at(dy, dx);
      if (k > r || a == 0) continue;
      if (type == CorrelationType::compensated)
        weighted[k] += double(a) * (w * h) / ((w - std::abs(dx)) * (h - std::abs(dy)));
      else
        pairs[k] += a;
    }
  std::vector<double> out;
  double sum = 0;
  for (int k = 0; k <= r; ++k) {
    sum += type == CorrelationType::compensated ? weighted[k] : double(pairs[k]);
    out.push_back(sum / double(c.centres));
  }
  return out;
}

// Ways of counting pairs: the kernel's choice, direct sums, one transform, transforms under budgets
// that force many small ones, bands and tiles of centres given.
struct Way {
  const char* name;
  PairCountOptions options;
  int largestRadius;  // direct sums are slow at large radii on every centre
};
const Way ways[] = {{"automatic", {}, 1 << 20},
                    {"direct", {PairCountMethod::direct}, 7},
                    {"one transform", {PairCountMethod::fft, 1e12}, 1 << 20},
                    {"transforms of 3000 values", {PairCountMethod::fft, 3000}, 1 << 20},
                    {"transforms of 40000 values", {PairCountMethod::fft, 40000}, 1 << 20},
                    {"bands of 5 rows", {PairCountMethod::fft, 1e12, 5, 1 << 30}, 1 << 20},
                    {"tiles of 20 x 30", {PairCountMethod::fft, 1e12, 20, 30}, 1 << 20},
                    {"tiles of 40 x 3", {PairCountMethod::fft, 1e12, 40, 3}, 7}};

TEST(CorrelationTable, EveryMapDistanceWayAndThreadCountGivesTheReference) {
  for (const auto& map : maps())
    for (int r : distances)
      for (auto type :
           {CorrelationType::unchanged, CorrelationType::internal, CorrelationType::compensated}) {
        const Counted counted = referencePairs(map.im, r, type);
        for (auto shape : {WindowShape::square, WindowShape::circle}) {
          const std::vector<double> expected = referenceCurve(counted, type, shape);
          for (const auto& way : ways) {
            if (r > way.largestRadius) continue;
            for (int threads : {1, 8}) {
              SCOPED_TRACE(testing::Message()
                           << map.name << ", r " << r << ", type " << int(type) << ", shape " << int(shape)
                           << ", " << way.name << ", threads " << threads);
              setThreadCount(threads);
              const CorrelationCurve curve =
                  correlationOptim(map.im, selX, selY, selW, selH, r, type, shape, way.options);
              setThreadCount(0);
              EXPECT_EQ(curve.values, expected);
              EXPECT_EQ(curve.sizes.size(), expected.size());
            }
          }
        }
      }
}

// Masses per half window k = 0..largest around every centre of the selection, as (mass, centres)
// ascending: rings of growing half window added to the mass of the one before.
std::vector<std::map<std::uint64_t, Count>> referenceMasses(const Image8& im, int largest) {
  std::vector<std::map<std::uint64_t, Count>> out(largest + 1);
  for (std::int64_t y = selY - 1; y < selY - 1 + selH; ++y)
    for (std::int64_t x = selX - 1; x < selX - 1 + selW; ++x) {
      if (!object(im, y, x)) continue;
      std::uint64_t mass = 1;
      ++out[0][mass];
      for (int k = 1; k <= largest; ++k) {
        for (int d = -k; d <= k; ++d) {
          mass += object(im, y - k, x + d) + object(im, y + k, x + d);
          if (d != -k && d != k) mass += object(im, y + d, x - k) + object(im, y + d, x + k);
        }
        ++out[k][mass];
      }
    }
  return out;
}

// The moments in long double, one logarithm and one exponential per mass, then products: exact to
// far below 1e-12 for |q| up to hundreds.
std::vector<double> referenceMoments(const std::map<std::uint64_t, Count>& masses, double qMin, int qCount) {
  Count centres = 0;
  for (const auto& [mass, count] : masses)
    centres += count;
  const long double n = centres;
  std::vector<long double> total(qCount, 0.0L);
  for (const auto& [mass, count] : masses) {
    const long double p = static_cast<long double>(mass) / n;
    const long double logP = std::log(p);
    long double power = std::exp(static_cast<long double>(qMin) * logP);
    for (int i = 0; i < qCount; ++i) {
      if (!std::isnormal(power) && power != 0.0L) power = std::exp((qMin + double(i)) * logP);
      total[i] += static_cast<long double>(count) * power;
      power *= p;
    }
  }
  std::vector<double> out;
  for (int i = 0; i < qCount; ++i)
    out.push_back(static_cast<double>(total[i] / n));
  return out;
}

// Within 1e-12 of the reference where it is a normal double; the same 0, subnormal, Inf or NaN where not.
void expectMoments(const Matrix& mq, const std::vector<std::map<std::uint64_t, Count>>& masses, double qMin,
                   int qCount) {
  ASSERT_EQ(mq.cols(), qCount);
  for (Eigen::Index k = 0; k < mq.rows(); ++k) {
    const std::vector<double> expected = referenceMoments(masses[k], qMin, qCount);
    for (int i = 0; i < qCount; ++i) {
      if (std::isnormal(expected[i])) {
        ASSERT_NEAR(mq(k, i), expected[i], 1e-12 * std::abs(expected[i])) << "k " << k << ", q " << qMin + i;
      } else if (std::isnan(expected[i])) {
        ASSERT_TRUE(std::isnan(mq(k, i))) << "k " << k << ", q " << qMin + i;
      } else {
        ASSERT_EQ(mq(k, i), expected[i]) << "k " << k << ", q " << qMin + i;
      }
    }
  }
}

TEST(CorrelationMomentsTable, EveryMapDistanceMemoryAndThreadCountGivesTheReference) {
  constexpr int qMin = -10, qCount = 21;
  // The memory for the counts: the default; a few windows per pass; so little that the masses are
  // counted in ranges of 64.
  struct Memory {
    const char* name;
    std::int64_t bytesPerThread;
  };
  const Memory memories[] = {{"default", 0}, {"a few windows a pass", 80000}, {"ranges of masses", 1}};
  for (const auto& map : maps()) {
    const auto masses = referenceMasses(map.im, distances[std::size(distances) - 1]);
    for (int half : distances)
      for (const auto& memory : memories)
        for (int threads : {1, 8}) {
          SCOPED_TRACE(testing::Message()
                       << map.name << ", max " << half << ", " << memory.name << ", threads " << threads);
          setThreadCount(threads);
          CorrelationMultiOptions options;
          options.countMemory = std::uint64_t(memory.bytesPerThread) * threads;
          const Matrix mq =
              correlationMulti(map.im, selX, selY, selW, selH, half, qMin, qMin + qCount - 1, options);
          setThreadCount(0);
          ASSERT_EQ(mq.rows(), half + 1);
          expectMoments(mq, masses, qMin, qCount);
        }
  }
}

TEST(CorrelationMomentsTable, WideAndFractionalRangesOfQGiveTheReference) {
  // Past |q| = 100 the powers are taken in long double, within it in double from the q nearest 0; a
  // fractional grid starts both from a power of its own. At these q the moments of the small windows
  // leave the double range: 0 and Inf as the exact values give them.
  struct Range {
    double qMin;
    int qCount;
  };
  for (const auto& map : maps()) {
    const auto masses = referenceMasses(map.im, 30);
    for (const Range& q : {Range{-150, 301}, Range{-120.5, 241}, Range{3.25, 5}, Range{-107, 4}})
      for (int threads : {1, 8}) {
        SCOPED_TRACE(testing::Message() << map.name << ", q from " << q.qMin << ", threads " << threads);
        setThreadCount(threads);
        const Matrix mq = correlationMulti(map.im, selX, selY, selW, selH, 30, q.qMin, q.qMin + q.qCount - 1);
        setThreadCount(0);
        ASSERT_EQ(mq.rows(), 31);
        expectMoments(mq, masses, q.qMin, q.qCount);
      }
  }
}

}  // namespace
}  // namespace kernels
