// Sandbox moments: exact answers on uniform sets, the naive window count on random images, agreement
// with the correlation curve, stop and threads, the by-name entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "heldBytes.h"
#include "kernels/correlation.h"
#include "kernels/correlationMulti.h"
#include "kernels/kernelTable.h"
#include "referenceCorrelation.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

void expectClose(const Matrix& actual, const Matrix& expected, double relative) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  for (Eigen::Index i = 0; i < expected.rows(); ++i)
    for (Eigen::Index j = 0; j < expected.cols(); ++j)
      EXPECT_NEAR(actual(i, j), expected(i, j), relative * std::abs(expected(i, j))) << i << ", " << j;
}

// τ(q) = slope of log M against log side, over the rows from `from`; D(q) = τ(q)/q.
double tau(const Matrix& mq, int column, int from) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = double(mq.rows() - from);
  for (Eigen::Index k = from; k < mq.rows(); ++k) {
    const double x = std::log(2.0 * k + 1), y = std::log(mq(k, column));
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(CorrelationMoments, UniformSetsGiveExactMoments) {
  // A filled selection inside a filled image: every centre holds (2k + 1)² pixels, so
  // M(k, q) = ((2k + 1)²/N)^q and τ(q) = 2q exactly.
  // Filled with 2: any non-zero value is an object pixel.
  const Image8 full = Image8::Constant(60, 70, 2);
  const Matrix mq = correlationMulti(full, 11, 12, 40, 30, 8, -10, 10);
  ASSERT_EQ(mq.rows(), 9);
  ASSERT_EQ(mq.cols(), 21);
  Matrix expected(9, 21);
  for (int k = 0; k <= 8; ++k)
    for (int i = 0; i < 21; ++i)
      expected(k, i) = std::pow((2.0 * k + 1) * (2.0 * k + 1) / 1200.0, i - 10);
  expectClose(mq, expected, 1e-12);
  for (int i = 0; i < 21; ++i)
    if (i != 10) {
      EXPECT_NEAR(tau(mq, i, 0) / (i - 10), 2.0, 1e-9) << "q = " << i - 10;
    }

  // A single object pixel: M = 1 for every window and q (τ = 0).
  Image8 dot = fixtures::blank(20, 20);
  dot(9, 9) = 1;
  expectClose(correlationMulti(dot, 1, 1, 20, 20, 4, -3, 3), Matrix::Ones(5, 7), 1e-15);
}

TEST(CorrelationMoments, UniformSquareAloneIsSensible) {
  // The selection is a whole filled square, so windows are clipped at its edges. Every moment stays
  // finite; D(q) stays below 2 and rises with q, since negative q weigh the clipped centres near the
  // corners most (about 1.80 at q = -10, 1.98 at q = 10 over sides 5..41).
  const Matrix mq = correlationMulti(fixtures::full(201, 201), 1, 1, 201, 201, 20, -10, 10);
  ASSERT_TRUE(mq.allFinite());
  double previous = 0;
  for (int i = 0; i < 21; ++i) {
    if (i == 10) continue;
    SCOPED_TRACE(testing::Message() << "q = " << i - 10);
    const double d = tau(mq, i, 2) / (i - 10);
    EXPECT_GT(d, 1.75);
    EXPECT_LE(d, 2.0);
    EXPECT_GE(d, previous);
    if (i > 10) {
      EXPECT_GT(d, 1.95);
    }
    previous = d;
  }
  // The q = 0 column is 1: the mean over centres of a zeroth power.
  EXPECT_TRUE(((mq.col(10) - 1).abs() < 1e-12).all());
}

TEST(CorrelationMoments, EqualsWindowCountOnRandomImages) {
  struct Case {
    const char* name;
    int rows, cols;
    double density;
    int x1, y1, w, h, max, qMin, qMax;
  };
  const Case cases[] = {
      {"whole image", 64, 64, 0.3, 1, 1, 64, 64, 6, -10, 10},
      {"selection inside", 120, 100, 0.5, 20, 31, 61, 70, 10, -4, 5},
      // Few centres: the largest windows collect and sort their masses instead of a dense histogram.
      {"selection at the corner, sparse", 256, 180, 0.03, 150, 200, 31, 57, 15, -10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image8 img = fixtures::randomImage(c.rows, c.cols, c.density, 77 + c.cols);
    const reference::Rect rect{c.y1 - 1, c.x1 - 1, c.y1 - 1 + c.h, c.x1 - 1 + c.w};
    expectClose(correlationMulti(img, c.x1, c.y1, c.w, c.h, c.max, c.qMin, c.qMax),
                reference::correlationMoments(img, rect, c.max, c.qMin, c.qMax - c.qMin + 1), 1e-12);
  }
}

TEST(CorrelationMoments, FirstMomentIsTheCorrelationCurve) {
  // M(k, 1)·N = mean window mass, the correlation value with the real surroundings and squares.
  const Image8 img = fixtures::percolationMap(150, 170, 12);
  const Matrix mq = correlationMulti(img, 30, 25, 100, 90, 20, 1, 1);
  const CorrelationCurve curve =
      correlationOptim(img, 30, 25, 100, 90, 20, CorrelationType::unchanged, WindowShape::square);
  const double centres = img.block(24, 29, 90, 100).cast<double>().sum();
  for (int k = 0; k <= 20; ++k)
    EXPECT_NEAR(mq(k, 0) * centres, curve.values[k], 1e-9 * curve.values[k]);
}

TEST(CorrelationMoments, ShapesAndNoResult) {
  const Image8 img = fixtures::randomImage(40, 40, 0.4, 3);
  struct Case {
    const char* name;
    double max, qMin, qMax;
    Eigen::Index rows, cols;
  };
  const Case cases[] = {
      {"max 0: one row", 0, -10, 10, 1, 21},
      {"max 10: eleven rows", 10, -10, 10, 11, 21},
      {"fractional q: -2.5, -1.5, ..., 1.5", 3, -2.5, 2, 4, 5},
      {"one q", 2, 2, 2, 3, 1},
      {"fractional max is floored", 2.9, 0, 1, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix mq = correlationMulti(img, 5, 5, 30, 30, c.max, c.qMin, c.qMax);
    EXPECT_EQ(mq.rows(), c.rows);
    EXPECT_EQ(mq.cols(), c.cols);
    EXPECT_TRUE(mq.allFinite());
  }
  // Column i of a fractional range is q = qMin + i.
  const Matrix fractional = correlationMulti(img, 5, 5, 30, 30, 3, -2.5, 2);
  const double atOneAndHalf = correlationMulti(img, 5, 5, 30, 30, 3, 1.5, 1.5)(3, 0);
  EXPECT_NEAR(fractional(3, 4), atOneAndHalf, 1e-12 * atOneAndHalf);
  EXPECT_EQ(correlationMulti(fixtures::blank(40, 40), 5, 5, 30, 30, 3, -10, 10).cols(), 0);
  EXPECT_EQ(correlationMulti(img, 50, 50, 30, 30, 3, -10, 10).cols(), 0);
}

TEST(CorrelationMoments, IndependentOfThreadCountAndStopsCleanly) {
  const Image8 img = fixtures::percolationMap(180, 200, 21);
  setThreadCount(1);
  const Matrix one = correlationMulti(img, 10, 10, 170, 150, 12, -10, 10);
  setThreadCount(5);
  const Matrix five = correlationMulti(img, 10, 10, 170, 150, 12, -10, 10);
  setThreadCount(0);
  EXPECT_TRUE((one == five).all());

  std::atomic<bool> stop{true};
  Control control{[](double) {}, &stop};
  EXPECT_EQ(correlationMulti(img, 10, 10, 170, 150, 12, -10, 10, &control).cols(), 0);
  // A stop asked while the windows are being counted: no result either.
  for (int threads : {1, 4}) {
    setThreadCount(threads);
    stop = false;
    Control stopOnProgress{[&](double) { stop = true; }, &stop};
    EXPECT_EQ(correlationMulti(img, 10, 10, 170, 150, 12, -10, 10, &stopOnProgress).cols(), 0);
  }
  setThreadCount(0);
  // The largest windows are counted first, the rest from the smallest: progress still only goes up.
  stop = false;
  std::vector<double> reports;
  const Control recorded{[&](double f) { reports.push_back(f); }, &stop};
  EXPECT_EQ(correlationMulti(img, 10, 10, 170, 150, 40, -10, 10, &recorded).cols(), 21);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_GE(reports.front(), 0.0);
  EXPECT_DOUBLE_EQ(reports.back(), 1.0);
}

TEST(CorrelationMoments, MoreThreadsThanPlannedShareThePlannedArrays) {
  // The run counts its arrays of counts for the threads of its plan. Should the thread count rise once
  // the run is under way, the extra threads wait for an array: the same moments, bit for bit.
  const Image8 img = fixtures::percolationMap(180, 200, 21);
  setThreadCount(1);
  const Matrix planned = correlationMulti(img, 10, 10, 170, 150, 40, -10, 10);
  const Control raiseAtFirstProgress{[](double f) {
                                       if (f > 0) setThreadCount(8);
                                     },
                                     nullptr};
  const Matrix raised = correlationMulti(img, 10, 10, 170, 150, 40, -10, 10, &raiseAtFirstProgress);
  setThreadCount(0);
  ASSERT_EQ(raised.rows(), 41);
  EXPECT_TRUE((raised == planned).all());
}

TEST(CorrelationMoments, StopsWhileTakingTheMomentsOfAWideRangeOfQ) {
  // 20,000 centres but 801 q: nine tenths of the run go into the moments, the windows' chunks of masses
  // reported one by one. Stop is pressed at the report that passes half way, mostly among those chunks:
  // then at most the chunk under way is still reported, and there is no result.
  const Image8 img = fixtures::randomImage(200, 200, 0.5, 41);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    setThreadCount(threads);
    std::atomic<bool> stop{false};
    int reportsAfter = 0;
    const Control control{[&](double f) {
                            if (stop) ++reportsAfter;
                            if (f >= 0.5) stop = true;
                          },
                          &stop};
    const Matrix mq = correlationMulti(img, 1, 1, 200, 200, 50, -400, 400, &control);
    setThreadCount(0);
    ASSERT_TRUE(stop);
    EXPECT_EQ(mq.cols(), 0);
    EXPECT_LE(reportsAfter, 1);
  }
}

TEST(CorrelationMomentsMemory, WhatIsCountedIsWhatTheRunHolds) {
  // Every buffer the run allocates is counted before it starts: the summed-area table, the centres, the
  // arrays of counts and lists of masses of each thread, the histograms, the sums of the moments (each
  // thread's chunk under way too) and the result, the large buffers rounded to the huge pages they
  // take. The most the run holds at once, measured as it allocates (heldBytes.h), is what was counted,
  // within 1 %, in every layout. Outside the measure: the result, which Eigen allocates with malloc,
  // added from its size; and what the run allocates that it does not count (the records of a gather,
  // the stripes' sinks, the tasks of the threads), a few kilobytes.
  const Image8 img = fixtures::randomImage(300, 260, 0.4, 5);
  // A dense map of 1100 x 1100 and 16 centres amid it, half window 520: the table of the frame (1044
  // rows and columns) and the arrays of counts (masses up to 1041²) pass 4 MiB and take whole huge pages.
  const Image8 dense = fixtures::full(1100, 1100);
  struct Case {
    const char* name;
    const Image8* map;
    int x1, y1, w, h, max, threads;
    std::uint64_t countMemory;
    double qMin, qMax;
  };
  // The layouts of many passes run on one thread: every parallel pass leaves the pool's tasks until its
  // helpers take them, a few hundred bytes a pass, which a small run of thousands of passes would see.
  const Case cases[] = {
      {"many windows a pass", &img, 20, 30, 200, 180, 150, 4, 0, -10, 10},
      {"a few windows a pass", &img, 20, 30, 200, 180, 40, 1, 400000, -10, 10},
      {"masses in ranges", &img, 20, 30, 200, 180, 40, 1, 4, -10, 10},
      {"one thread", &img, 20, 30, 200, 180, 40, 1, 0, -10, 10},
      {"6001 q, 3 threads", &img, 20, 30, 200, 180, 20, 3, 0, -3000, 3000},
      {"6001 q, 8 threads", &img, 20, 30, 200, 180, 10, 8, 0, -3000, 3000},
      {"buffers on huge pages", &dense, 549, 549, 4, 4, 520, 4, 0, -10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setThreadCount(c.threads);
    MomentsMemory memory;
    CorrelationMultiOptions options;
    options.countMemory = c.countMemory;
    options.memory = &memory;
    const std::uint64_t before = held_bytes::now();
    held_bytes::resetPeak();
    const Matrix mq = correlationMulti(*c.map, c.x1, c.y1, c.w, c.h, c.max, c.qMin, c.qMax, options);
    const std::uint64_t measured = held_bytes::peak() - before + std::uint64_t(mq.size()) * sizeof(double);
    setThreadCount(0);
    ASSERT_EQ(mq.rows(), c.max + 1);
    EXPECT_NEAR(double(measured), double(memory.counted), 0.01 * double(memory.counted))
        << "measured " << measured << " bytes, counted " << memory.counted;
    EXPECT_EQ(memory.heldAtMost, memory.counted);
  }
}

TEST(CorrelationMomentsMemory, RefusedBeforeAllocatingWithTheLargestHalfWindowThatFits) {
  const Image8 img = fixtures::randomImage(300, 260, 0.4, 5);
  MomentsMemory memory;
  CorrelationMultiOptions options;
  options.memoryBudget = 400000;
  options.memory = &memory;
  auto run = [&](int max) { return correlationMulti(img, 20, 30, 200, 180, max, -10, 10, options); };
  std::string refusal;
  try {
    run(100);
  } catch (const std::invalid_argument& e) {
    refusal = e.what();
  }
  EXPECT_EQ(memory.heldAtMost, 0u);
  const std::string named = "the largest half side that fits is ";
  const auto at = refusal.find(named);
  ASSERT_NE(at, std::string::npos) << refusal;
  EXPECT_EQ(refusal.rfind("Distance max. gives windows of half side 100 pixels, which need ", 0), 0u)
      << refusal;
  EXPECT_NE(refusal.find("more than the 0.4 MB an analysis may take on this computer"), std::string::npos)
      << refusal;
  const int largest = std::stoi(refusal.substr(at + named.size()));
  // It runs within the budget at that half window, and is refused one beyond.
  ASSERT_GT(largest, 0);
  const Matrix mq = run(largest);
  EXPECT_EQ(mq.rows(), largest + 1);
  EXPECT_LE(memory.heldAtMost, options.memoryBudget);
  EXPECT_THROW(run(largest + 1), std::invalid_argument);
  // A budget that not even half window 0 fits.
  options.memoryBudget = 1000;
  try {
    run(3);
    ADD_FAILURE() << "not refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("whatever the half side"), std::string::npos) << e.what();
  }
}

rt::List multiArgs(rt::Value img, double x1, double y1, double w, double h, double max, rt::Value qMin,
                   double qMax) {
  return {rt::Value(rt::List{std::move(img), x1, y1, w, h, max, std::move(qMin), qMax})};
}

TEST(CorrelationMomentsGateway, OrderAndBadInput) {
  // Two object pixels side by side in row 3; the selection (column 2, row 3, 1 x 1) holds the left one.
  Image8 img = fixtures::blank(8, 8);
  img(2, 1) = 1;
  img(2, 2) = 1;
  const rt::List out = callKernel("correlationMulti", multiArgs(img, 2, 3, 1, 1, 1, 0, 2), 1);
  ASSERT_EQ(out.size(), 1u);
  // One centre: M(k, q) = n^q with n = 1 (k = 0) and 2 (k = 1).
  EXPECT_TRUE((out[0].matrix() == (Matrix(2, 3) << 1, 1, 1, 1, 2, 4).finished()).all());
  // Rows and columns swapped: the selection (row 2, column 3) holds no object pixel.
  EXPECT_EQ(callKernel("correlationMulti", multiArgs(img, 3, 2, 1, 1, 1, 0, 2), 1)[0].matrix().cols(), 0);
  // Fractional positions are rounded. A selection on the first column and row holding both pixels:
  // each centre sees itself, then both, so M(k, 1) = (1/2)·Σ n/2 = 0.5, then 1.
  EXPECT_EQ(callKernel("correlationMulti", multiArgs(img, 1.6, 2.5, 1, 1, 1, 0, 2), 1), out);
  EXPECT_EQ(callKernel("correlationMulti", multiArgs(img, 1, 1, 3, 3, 1, 1, 1), 1)[0].toDoubles(),
            (std::vector<double>{0.5, 1}));

  const reference::RefusedCall cases[] = {
      {"no list", {rt::Value(img), 1, 1, 8, 8, 1, 0, 2}, "one list"},
      {"seven inputs", {rt::Value(rt::List{img, 1, 1, 8, 8, 1, 0})}, "7 inputs given"},
      {"qMax below qMin", multiArgs(img, 1, 1, 8, 8, 1, 3, 2),
       "QMax = 2 must be a finite number no less than QMin = 3"},
      {"empty qMin", multiArgs(img, 1, 1, 8, 8, 1, rt::Value(), 2), "qMin must be a number"},
      {"too many q", multiArgs(img, 1, 1, 8, 8, 1, -1e9, 1e9),
       "QMin = -1000000000 and QMax = 1000000000 give more than 10001 values of q: QMax - QMin must be less "
       "than "
       "10001"},
      {"negative half window", multiArgs(img, 1, 1, 8, 8, -1, 0, 2),
       "Distance max. gives windows of half side -1 pixels: the half side must lie between 0 and the image's "
       "larger side"},
      {"half window past the image", multiArgs(img, 1, 1, 8, 8, 100, 0, 2),
       "Distance max. gives windows of half side 100 pixels"},
      {"NaN position", multiArgs(img, NAN, 1, 8, 8, 1, 0, 2), "x1 = NaN"},
  };
  reference::expectRefused("correlationMulti", cases, 1);
  // The gateway refuses an infinite q by its argument's name first; a command's call reaches the kernel.
  try {
    correlationMulti(img, 1, 1, 8, 8, 1, -INFINITY, 2);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "QMin must be a finite number");
  }
  EXPECT_THROW(callKernel("correlationMulti", multiArgs(img, 1, 1, 8, 8, 1, 0, 2), 2), rt::RuntimeError);
}

}  // namespace
}  // namespace kernels
