// The root search on gradients whose roots are known; y carries the root so that the gradient can be
// a plain function.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fitting/rootSearch.h"

namespace fit {
namespace {

const double width = 0.05;  // one grid interval for |s| = 1

Row one(double v) {
  return Row::Constant(1, v);
}

// Crosses 0 at y(0), increasing; the coefficient is 2d, so it shows at which exponent it was taken.
Row line(const Column&, const Column& y, double d) {
  Row r(2);
  r << d - y(0), 2 * d;
  return r;
}
Row falling(const Column&, const Column& y, double d) {
  return one(y(0) - d);
}
// Exactly 0 on [y(0), y(1)], sloped outside.
Row flatZero(const Column&, const Column& y, double d) {
  return one(d < y(0) ? d - y(0) : d > y(1) ? d - y(1) : 0.0);
}
// Two crossings, y(0) and y(1).
Row twoCrossings(const Column&, const Column& y, double d) {
  return one((d - y(0)) * (d - y(1)));
}
// y(1) (d - y(0)): a crossing at y(0) at the scale y(1).
Row scaledLine(const Column&, const Column& y, double d) {
  return one(y(1) * (d - y(0)));
}
// Crosses at y(0) but is NaN at the grid exponent y(1).
Row nanAt(const Column&, const Column& y, double d) {
  return one(d == y(1) ? std::numeric_limits<double>::quiet_NaN() : d - y(0));
}

Column data(double a, double b = 0) {
  return (Column(2) << a, b).finished();
}

TEST(FindDims, OneCrossingGivesOneRootWithinTheFinalStep) {
  struct Case {
    GradientFunction g;
    double s, root;
  };
  const Case cases[] = {{line, 1, 0.0131},  {line, 1, 0.77},   {line, 1, 1.234},
                        {falling, 1, 1.99}, {line, -1, -0.77}, {falling, -1, -1.4321}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const Eigen::MatrixXd roots = findDims(Column(), data(c.root), c.g, c.s, c.g == line ? 2 : 1);
    ASSERT_EQ(roots.rows(), 1);
    EXPECT_LE(std::fabs(roots(0, 0) - c.root), width / 512);
    if (c.g == line) {
      EXPECT_EQ(roots(0, 1), 2 * roots(0, 0));  // coefficients at the returned exponent
    }
  }
}

TEST(FindDims, ExactZerosAndBracketsThatAreNot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    GradientFunction g;
    Column y;
    int rows;
    bool none = false;  // the single row is the zero row: no bracket
  };
  const Case cases[] = {
      {"zero at the interior grid point 0.5", line, data(10 / 20.0), 2},
      {"zeros at 0.5 and 0.55", flatZero, data(10 / 20.0, 11 / 20.0), 3},
      {"zero at exponent 0", line, data(0), 1},
      {"zero at exponent 2", line, data(2), 1},
      {"two crossings inside one interval", twoCrossings, data(0.51, 0.54), 1, true},
      {"no sign change", line, data(5), 1, true},
      {"NaN at the grid point of the crossing", nanAt, data(0.33, 7 / 20.0), 1, true},
      {"NaN everywhere", line, data(nan), 1, true},
      // Products of neighbours of 1e-400 and less underflow to 0: the signs still tell.
      {"one crossing of samples near 1e-200", scaledLine, data(0.77, 1e-200), 1},
      {"samples near 1e-200 of one sign", scaledLine, data(5, 1e-200), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool bracketed = c.none;  // the opposite of the answer: findDims must write it
    const Eigen::MatrixXd roots = findDims(Column(), c.y, c.g, 1, c.g == line ? 2 : 1, &bracketed);
    EXPECT_EQ(roots.rows(), c.rows);
    EXPECT_EQ(bracketed, !c.none);  // the zero row of "no bracket" is told from a root at 0
    if (c.none) {
      EXPECT_EQ(roots, Eigen::MatrixXd::Zero(1, roots.cols()));
    }
    if (!c.none) {  // every root row lies on the zero set [y(0), y(1)] (or at y(0)), to the final step
      for (Eigen::Index i = 0; i < roots.rows(); ++i) {
        EXPECT_GE(roots(i, 0), c.y(0) - width / 512);
        EXPECT_LE(roots(i, 0), std::max(c.y(0), c.y(1)) + width / 512);
      }
    }
  }
  // A zero at the midpoint of bracket 11 stays there.
  const double midpoint = 10 / 20.0 + 0.025;
  const Eigen::MatrixXd atMidpoint = findDims(Column(), data(midpoint), line, 1, 2);
  ASSERT_EQ(atMidpoint.rows(), 1);
  EXPECT_EQ(atMidpoint(0, 0), midpoint);
}

TEST(Sampling, GridFromZeroToTwoS) {
  for (double s : {1.0, -1.0}) {
    SCOPED_TRACE(s);
    const Column samples = test(Column(), data(0), line, s, 100);
    ASSERT_EQ(samples.size(), 201);
    EXPECT_EQ(samples(0), 0);
    EXPECT_EQ(samples(200), 2 * s);
    EXPECT_EQ(samples(37), s * 37 / 100);
  }
  EXPECT_EQ(test(Column(), data(0), line, 1, 20).size(), 41);
}

}  // namespace
}  // namespace fit
