// Correlation curve: hand counts and slopes on simple shapes, the naive window count on random images
// for every counting type, shape and pair-count method, stop and threads, the by-name entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "kernels/correlation.h"
#include "kernels/kernelTable.h"
#include "referenceCorrelation.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

// Every way of counting pairs, including transforms cut into bands of a few rows by a tiny budget.
struct Way {
  const char* name;
  PairCountOptions options;
};
const Way ways[] = {{"direct", {PairCountMethod::direct}},
                    {"transform", {PairCountMethod::fft}},
                    {"transform in bands", {PairCountMethod::fft, 3000}}};
constexpr CorrelationType types[] = {CorrelationType::unchanged, CorrelationType::internal,
                                     CorrelationType::compensated};
constexpr WindowShape shapes[] = {WindowShape::square, WindowShape::circle};

std::vector<double> squareAreas(int r) {
  std::vector<double> out;
  for (int k = 0; k <= r; ++k)
    out.push_back(double((2 * k + 1) * (2 * k + 1)));
  return out;
}
const std::vector<double> discAreas{1, 5, 13, 29, 49, 81};  // Gauss circle counts, k = 0..5

// Least-squares slope of log values against log sizes.
double logLogSlope(const CorrelationCurve& c, std::size_t from) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = double(c.sizes.size() - from);
  for (std::size_t i = from; i < c.sizes.size(); ++i) {
    const double x = std::log(c.sizes[i]), y = std::log(c.values[i]);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void expectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-9 * expected[k]) << k;
}

TEST(Correlation, KnownAnswers) {
  Image8 line = fixtures::blank(30, 30);
  line.row(12).setOnes();
  Image8 dot = fixtures::blank(30, 30);
  dot(14, 14) = 1;
  struct Case {
    const char* name;
    Image8 im;
    int x0, y0, w, h, r;
    CorrelationType type;
    WindowShape shape;
    std::vector<double> values;
  };
  const Case cases[] = {
      // A filled selection: every centre sees the full window once it fits or is corrected.
      {"filled, internal, squares", fixtures::full(20, 20), 1, 1, 20, 20, 5, CorrelationType::internal,
       WindowShape::square, squareAreas(5)},
      {"filled, internal, discs", fixtures::full(20, 20), 1, 1, 20, 20, 5, CorrelationType::internal,
       WindowShape::circle, discAreas},
      {"filled, compensated, squares", fixtures::full(17, 23), 1, 1, 23, 17, 5, CorrelationType::compensated,
       WindowShape::square, squareAreas(5)},
      {"filled, compensated, discs", fixtures::full(17, 23), 1, 1, 23, 17, 5, CorrelationType::compensated,
       WindowShape::circle, discAreas},
      {"filled with 2, compensated", Image8(Image8::Constant(17, 23, 2)), 1, 1, 23, 17, 5,
       CorrelationType::compensated, WindowShape::circle, discAreas},
      // The real image around the selection fills every window.
      {"filled image around, unchanged", fixtures::full(30, 30), 8, 9, 12, 10, 5, CorrelationType::unchanged,
       WindowShape::square, squareAreas(5)},
      // Blank around a filled 5 x 5, by hand: the window of a centre at column i holds 2, 3, 3, 3, 2
      // columns (k = 1) or 3, 4, 5, 4, 3 (k = 2), likewise rows: 13²/25 and 19²/25.
      {"filled 5 x 5, blank around",
       fixtures::full(5, 5),
       1,
       1,
       5,
       5,
       2,
       CorrelationType::unchanged,
       WindowShape::square,
       {1, 6.76, 14.44}},
      // A line across the selection: 2k + 1 pixels per window once edges are corrected.
      {"line, compensated, squares",
       line,
       1,
       1,
       30,
       30,
       6,
       CorrelationType::compensated,
       WindowShape::square,
       {1, 3, 5, 7, 9, 11, 13}},
      {"line, compensated, discs",
       line,
       1,
       1,
       30,
       30,
       6,
       CorrelationType::compensated,
       WindowShape::circle,
       {1, 3, 5, 7, 9, 11, 13}},
      {"one pixel", dot, 1, 1, 30, 30, 4, CorrelationType::unchanged, WindowShape::circle, {1, 1, 1, 1, 1}},
      {"r = 0",
       fixtures::randomImage(20, 20, 0.5, 3),
       1,
       1,
       20,
       20,
       0,
       CorrelationType::compensated,
       WindowShape::square,
       {1}},
  };
  for (const auto& c : cases)
    for (const auto& way : ways) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << way.name);
      const CorrelationCurve curve =
          correlationOptim(c.im, c.x0, c.y0, c.w, c.h, c.r, c.type, c.shape, way.options);
      std::vector<double> sizes;
      for (int k = 0; k <= c.r; ++k)
        sizes.push_back(2 * k + 1);
      EXPECT_EQ(curve.sizes, sizes);
      expectValues(curve.values, c.values);
    }
}

TEST(Correlation, NoResult) {
  Image8 nearEdge = fixtures::blank(20, 20);
  nearEdge(1, 10) = 1;
  struct Case {
    const char* name;
    Image8 im;
    int w, h, r;
    CorrelationType type;
  };
  const Case cases[] = {
      {"empty selection", fixtures::blank(20, 20), 20, 20, 3, CorrelationType::unchanged},
      {"only centre too near the edge", nearEdge, 20, 20, 3, CorrelationType::internal},
      {"window wider than the selection", fixtures::full(20, 20), 6, 20, 3, CorrelationType::internal},
      {"zero width", fixtures::full(20, 20), 0, 20, 3, CorrelationType::compensated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(correlationOptim(c.im, 1, 1, c.w, c.h, c.r, c.type, WindowShape::square).noResult());
  }
  // A rectangle reaching far past the image: its inner part, where centres may lie, is outside.
  EXPECT_TRUE(correlationOptim(fixtures::full(10, 10), 8, 8, 20, 20, 5, CorrelationType::internal,
                               WindowShape::square)
                  .noResult());
}

TEST(Correlation, SlopesOfALineAndASquare) {
  // A digital diagonal and a filled square, with the windows reaching into the real surroundings,
  // clipped, fitted and corrected: the exponent fitted over radii 5..40 is the dimension.
  Image8 diagonal = fixtures::blank(300, 300);
  for (int i = 0; i < 300; ++i)
    diagonal(i, i) = 1;
  const Image8 square = fixtures::full(300, 300);
  struct Case {
    const char* name;
    const Image8& im;
    int x0, w, r;
    CorrelationType type;
    double slope, tolerance;
  };
  const Case cases[] = {
      {"diagonal, surroundings", diagonal, 51, 200, 40, CorrelationType::unchanged, 1, 0.03},
      // The correction assumes a set that looks alike in every direction; a lone diagonal does not.
      {"diagonal, compensated", diagonal, 1, 300, 40, CorrelationType::compensated, 1, 0.05},
      {"diagonal, internal", diagonal, 1, 300, 40, CorrelationType::internal, 1, 0.03},
      {"square, surroundings", square, 51, 200, 40, CorrelationType::unchanged, 2, 0.03},
      {"square, blank around", square, 1, 300, 40, CorrelationType::unchanged, 2, 0.1},
      {"square, compensated", square, 1, 300, 40, CorrelationType::compensated, 2, 0.03},
  };
  for (const auto& c : cases)
    for (auto shape : shapes) {
      SCOPED_TRACE(testing::Message() << c.name << ", shape " << int(shape));
      const CorrelationCurve curve = correlationOptim(c.im, c.x0, c.x0, c.w, c.w, c.r, c.type, shape);
      // A disc of radius k holds about πk² pixels for a size 2k + 1: its exponent runs a little high.
      const double tolerance = shape == WindowShape::circle ? std::max(c.tolerance, 0.08) : c.tolerance;
      EXPECT_NEAR(logLogSlope(curve, 5), c.slope, tolerance);
    }
}

TEST(Correlation, EqualsWindowCountOnRandomImages) {
  struct Case {
    const char* name;
    int rows, cols;
    double density;
    int x0, y0, w, h, r;
  };
  const Case cases[] = {
      {"whole image", 64, 64, 0.3, 1, 1, 64, 64, 9},
      {"selection inside", 100, 131, 0.5, 21, 14, 80, 61, 12},
      {"selection at the far corner", 96, 120, 0.2, 71, 50, 50, 47, 7},
      {"sparse, large radius", 256, 200, 0.02, 30, 40, 150, 200, 30},
  };
  for (const auto& c : cases) {
    const Image8 im = fixtures::randomImage(c.rows, c.cols, c.density, 40 + c.rows);
    const reference::Rect rect{c.y0 - 1, c.x0 - 1, c.y0 - 1 + c.h, c.x0 - 1 + c.w};
    for (auto type : types)
      for (auto shape : shapes) {
        const auto expected = reference::correlation(im, rect, c.r, int(type), shape == WindowShape::circle);
        for (const auto& way : ways) {
          SCOPED_TRACE(testing::Message()
                       << c.name << ", type " << int(type) << ", shape " << int(shape) << ", " << way.name);
          const auto curve = correlationOptim(im, c.x0, c.y0, c.w, c.h, c.r, type, shape, way.options);
          if (type == CorrelationType::compensated)
            expectValues(curve.values, expected);  // weights are real: equal up to rounding
          else
            EXPECT_EQ(curve.values, expected);
        }
      }
  }
}

TEST(Correlation, IndependentOfThreadCountAndStopsCleanly) {
  // Large enough that every pass of both ways runs in stripes on several threads.
  const Image8 large = fixtures::percolationMap(530, 560, 5);
  std::vector<CorrelationCurve> byThreads;
  for (int threads : {1, 3, 8}) {
    setThreadCount(threads);
    for (const auto& way : ways)
      byThreads.push_back(correlationOptim(large, 3, 4, 550, 520, 12, CorrelationType::unchanged,
                                           WindowShape::circle, way.options));
  }
  setThreadCount(0);
  for (const auto& c : byThreads)
    EXPECT_EQ(c.values, byThreads[0].values);

  const Image8 im = fixtures::percolationMap(200, 230, 5);

  std::atomic<bool> stop{true};
  std::vector<double> reported;
  Control control{[&](double f) { reported.push_back(f); }, &stop};
  for (const auto& way : ways)
    EXPECT_TRUE(correlationOptim(im, 1, 1, 230, 200, 25, CorrelationType::compensated, WindowShape::square,
                                 way.options, true, &control)
                    .noResult());
  // A stop asked while the pairs are being counted: no result either.
  stop = false;
  Control stopOnProgress{[&](double) { stop = true; }, &stop};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    stop = false;
    EXPECT_TRUE(correlationOptim(im, 1, 1, 230, 200, 25, CorrelationType::unchanged, WindowShape::circle,
                                 way.options, true, &stopOnProgress)
                    .noResult());
  }
  stop = false;
  for (const auto& way : ways) {
    reported.clear();
    EXPECT_FALSE(correlationOptim(im, 1, 1, 230, 200, 25, CorrelationType::compensated, WindowShape::square,
                                  way.options, true, &control)
                     .noResult());
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
  }
}

rt::List correlationArgs(rt::Value im, double x0, double y0, double w, double h, rt::Value r, double type,
                         double circ) {
  return {rt::Value(rt::List{std::move(im), x0, y0, w, h, std::move(r), type, circ})};
}

TEST(CorrelationGateway, OrderOfInputsAndOutputs) {
  // The selection is the left 4 columns and top 3 rows: only the object pixel (row 2, column 3) is in it.
  Image8 im = fixtures::blank(10, 12);
  im(1, 2) = 1;
  im(1, 4) = 1;
  im(4, 2) = 1;
  const rt::List out = callKernel("correlationOptim", correlationArgs(im, 1, 1, 4, 3, 2, 0, 0), 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].toDoubles(), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(out[0].matrix().cols(), 1);
  EXPECT_EQ(out[1].toDoubles(), (std::vector<double>{1, 1, 2}));
  // Width and height swapped: the selection is 3 columns and 4 rows, still one centre.
  EXPECT_EQ(callKernel("correlationOptim", correlationArgs(im, 1, 1, 3, 4, 2, 0, 0), 2)[1].toDoubles(),
            (std::vector<double>{1, 1, 2}));
  // Fractional positions are rounded: (1.4, 0.6) is (1, 1).
  EXPECT_EQ(callKernel("correlationOptim", correlationArgs(im, 1.4, 0.6, 4, 3, 2, 0, 0), 2)[1].toDoubles(),
            (std::vector<double>{1, 1, 2}));
  // The selection starting at column 5 holds the pixel (row 2, column 5) alone.
  EXPECT_EQ(callKernel("correlationOptim", correlationArgs(im, 5, 1, 4, 3, 2, 0, 1), 2)[1].toDoubles(),
            (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(callKernel("correlationOptim", correlationArgs(im, 5, 1, 4, 3, 1, 0, 1), 2)[1].toDoubles(),
            (std::vector<double>{1, 1}));
  // Asked for one result, the entry gives the sizes alone.
  EXPECT_EQ(callKernel("correlationOptim", correlationArgs(im, 1, 1, 4, 3, 2, 0, 0), 1).size(), 1u);
  // No result: both outputs without any column.
  for (int asked : {1, 2}) {
    const rt::List none = callKernel("correlationOptim", correlationArgs(im, 7, 7, 3, 3, 1, 0, 0), asked);
    ASSERT_EQ(int(none.size()), asked);
    for (const auto& v : none)
      EXPECT_EQ(v.matrix().cols(), 0);
  }
}

TEST(CorrelationGateway, EdgesAndBadInput) {
  const Image8 im = fixtures::randomImage(20, 20, 0.5, 9);
  // A selection on the image's edge or reaching past it: outside the image is background.
  const auto past = callKernel("correlationOptim", correlationArgs(im, 11, 11, 15, 15, 4, 0, 1), 2)[1];
  const auto clipped = callKernel("correlationOptim", correlationArgs(im, 11, 11, 10, 10, 4, 0, 1), 2)[1];
  EXPECT_EQ(past, clipped);
  const reference::RefusedCall cases[] = {
      {"no list", {rt::Value(im), 1, 1, 20, 20, 3, 0, 0}, "one list"},
      {"seven inputs", {rt::Value(rt::List{im, 1, 1, 20, 20, 3, 0})}, "7 inputs given"},
      {"empty radius", correlationArgs(im, 1, 1, 20, 20, rt::Value(), 0, 0), "r must be a number"},
      {"negative radius", correlationArgs(im, 1, 1, 20, 20, -1, 0, 0),
       "Distance max. gives windows of half side -1 pixels: the half side must lie between 0 and the image's "
       "larger side (20 pixels)"},
      {"radius past the image", correlationArgs(im, 1, 1, 20, 20, 21, 0, 0),
       "Distance max. gives windows of half side 21 pixels"},
      {"type 3", correlationArgs(im, 1, 1, 20, 20, 3, 3, 0), "type = 3"},
      {"shape 0.5", correlationArgs(im, 1, 1, 20, 20, 3, 0, 0.5), "circ = 0.5"},
      {"negative width", correlationArgs(im, 1, 1, -2, 20, 3, 0, 0), "w = -2"},
      {"infinite position", correlationArgs(im, INFINITY, 1, 20, 20, 3, 0, 0), "x0 = Inf"},
      {"text image", correlationArgs("image", 1, 1, 20, 20, 3, 0, 0), "im must be an image"},
  };
  reference::expectRefused("correlationOptim", cases, 2);
}

}  // namespace
}  // namespace kernels
