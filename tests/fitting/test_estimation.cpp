// The fitting entry: codes, line fits, root-search fits on synthetic curves, objective curves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "curves.h"
#include "fitting/estimation.h"
#include "fitting/models.h"
#include "referenceR2.h"
#include "runtime/Value.h"

namespace fit {
namespace {

using curves::powerLaw;
using curves::powersOfTwo;
using curves::sizes;

std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::RuntimeError& e) {
    return e.what();
  }
  return "";
}

TEST(Estimation, CodesAndTheirBranches) {
  const Column x = sizes(6), y = powerLaw(x, 1.3, 2);
  struct Case {
    double code;
    const char* kind;  // "loglog", "line" or "none"
  };
  const Case cases[] = {
      {10, "loglog"}, {13, "loglog"}, {19.5, "loglog"}, {20, "line"},
      {30, "line"},   {35, "line"},   {39.9, "line"},   {20.5, "none"},
      {21, "none"},   {25, "none"},   {0, "none"},      {9, "none"},
      {1.5, "none"},  {-1, "none"},   {40, "none"},     {std::numeric_limits<double>::quiet_NaN(), "none"}};
  const FitResult logLog = estimation(x, y, 13, 1);
  const FitResult line = estimation(x, y, 20, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    if (std::string(c.kind) == "none") {
      EXPECT_NE(errorText([&] { estimation(x, y, c.code, 1); }).find("names no model"), std::string::npos);
      continue;
    }
    const FitResult r = estimation(x, y, c.code, 1);
    EXPECT_EQ(r.d.rows(), 2);  // a column [slope; intercept]
    EXPECT_EQ(r.d, std::string(c.kind) == "loglog" ? logLog.d : line.d);
  }
  EXPECT_NEAR(logLog.d(0), 1.3, 1e-12);
}

// Expected: lg y = d lg x + lg a exactly for y = a x^d, and the back-transformed values are y.
TEST(Estimation, LogLogLineOfAPowerLaw) {
  struct Case {
    Column x;
    double d, a;
  };
  const Case cases[] = {{powersOfTwo(4), -1.5, 5}, {sizes(64), 1.7, 3.2}, {sizes(64), -1.2, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const Column y = powerLaw(c.x, c.d, c.a);
    const FitResult r = estimation(c.x, y, 13, 1);
    EXPECT_NEAR(r.d(0), c.d, 1e-12 * std::fabs(c.d));
    EXPECT_NEAR(r.d(1), std::log10(c.a), 1e-12 * std::max(1.0, std::log10(c.a)));
    EXPECT_TRUE(r.estim.isApprox(y, 1e-12));
    EXPECT_NEAR(r.det(0), 1, 1e-12);
    EXPECT_NEAR(r.det(1), 1, 1e-12);
  }
}

TEST(Estimation, NonPositiveValuesOfALogLogFitShowAsNaN) {
  const Column x = sizes(5);
  Column y = powerLaw(x, 1.5, 2);
  y(2) = 0;  // lg 0 = -Inf: nothing is filtered, the slope cannot be a number
  EXPECT_TRUE(std::isnan(estimation(x, y, 13, 1).d(0)));
}

TEST(Estimation, StraightLines) {
  const Column x = sizes(5, 0.5, 1.5);
  const FitResult r = estimation(x, (2.5 * x.array() - 4).matrix(), 30, -1);
  EXPECT_NEAR(r.d(0), 2.5, 1e-12);
  EXPECT_NEAR(r.d(1), -4, 1e-12);
  const FitResult two = estimation(sizes(2), Column::LinSpaced(2, 3, 7), 20, 1);
  EXPECT_NEAR(two.det(0), 1, 1e-12);
  EXPECT_EQ(two.det(1), 0);
}

TEST(Estimation, NoisyCurveHasRTwoBelowOne) {
  const Column x = sizes(40);
  Column y = powerLaw(x, 1.4, 2, 1);
  for (Eigen::Index i = 0; i < y.size(); ++i)
    y(i) *= 1 + 0.05 * std::sin(7.0 * i);
  for (double code : {1.0, 2.0, 3.0, 4.0, 13.0, 20.0}) {
    SCOPED_TRACE(code);
    const FitResult r = estimation(x, y, code, 1);
    EXPECT_LT(r.det(0), 1);
    if (code == 4) {
      EXPECT_DOUBLE_EQ(r.det(1), r.det(0));  // one parameter: the adjustment cancels
    } else {
      EXPECT_LT(r.det(1), r.det(0));
    }
  }
}

// The root search leaves the exponent within 0.05 / 512 of the root; a and c follow from it.
TEST(Estimation, RootSearchRecoversPowerLaws) {
  struct Case {
    int code;
    double s, d, a, c;
  };
  std::vector<Case> cases;
  for (double d : {0.3, 0.7, 1.0, 1.37, 1.6123, 1.975}) {
    cases.push_back({1, 1, d, 2.5, 3});
    cases.push_back({2, 1, d, 1000, 0});
    cases.push_back({3, 1, d, 1, -4});
    cases.push_back({4, 1, d, 1, 0});
  }
  for (double d : {-0.5, -1.2, -1.7}) {
    cases.push_back({1, -1, d, 2.5, 0.01});
    cases.push_back({2, -1, d, 2.5, 0});
    cases.push_back({3, -1, d, 1, 3});
    cases.push_back({4, -1, d, 1, 0});
  }
  for (const Column& x : {sizes(64), powersOfTwo(8)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("code " + std::to_string(c.code) + " d " + std::to_string(c.d) + " n " +
                   std::to_string(x.size()));
      const FitResult r = estimation(x, powerLaw(x, c.d, c.a, c.c), c.code, c.s);
      ASSERT_EQ(r.d.rows(), 1);
      EXPECT_NEAR(r.d(0), c.d, 1e-4);
      if (c.code <= 2) {
        EXPECT_NEAR(r.d(1), c.a, 2e-3 * c.a);
      }
      const double cTolerance =
          2e-4 * c.a * x.array().pow(std::fabs(c.d)).maxCoeff() * std::log(x.maxCoeff());
      if (c.code == 1) {
        EXPECT_NEAR(r.d(2), c.c, cTolerance + 1e-9);
      }
      if (c.code == 3) {
        EXPECT_NEAR(r.d(1), c.c, cTolerance + 1e-9);
      }
      EXPECT_GE(r.det(0), 0.9999);
    }
  }
}

TEST(Estimation, BestCandidateWinsOverASpuriousRoot) {
  // Near d = 0 the closed form cancels and gives a spurious root; the true one must be chosen.
  const Column x = powersOfTwo(8);
  const FitResult r = estimation(x, powerLaw(x, -1.7, 0.9, 0.01), 1, -1);
  EXPECT_NEAR(r.d(0), -1.7, 1e-3);
  struct Case {
    Row r2;
    Eigen::Index chosen;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{(Row(3) << 0.2, 0.9, 0.9).finished(), 1},
                        {(Row(3) << nan, 0.5, 0.7).finished(), 2},
                        {(Row(3) << 0.5, nan, 0.5).finished(), 0},
                        {(Row(2) << nan, nan).finished(), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(bestCandidate(c.r2), c.chosen);
}

TEST(Estimation, NoRootGivesTheZeroParameters) {
  // y = x^2.5 has its exponent beyond [0, 2]: no bracket, parameters 0.
  const Column x = sizes(20), y = powerLaw(x, 2.5);
  for (int code : {1, 2, 3, 4}) {
    SCOPED_TRACE(code);
    const FitResult r = estimation(x, y, code, 1);
    EXPECT_EQ(r.d, Eigen::MatrixXd::Zero(1, code == 1 ? 3 : code == 4 ? 1 : 2));
    EXPECT_EQ(r.estim, Column::Constant(20, code <= 2 ? 0.0 : 1.0));
    EXPECT_LT(r.det(0), 0);
  }
}

// Differences of Y = a x^d on x = 1, 3, 5, ...: dy_i = a ((x_i + 2)^d - x_i^d) exactly.
TEST(Estimation, DifferenceModelsOnOddSizes) {
  const Column sizesOdd = sizes(33, 1, 2);
  for (double d : {0.4, 1.25, 1.8}) {
    for (double a : {1.0, 7.5}) {
      SCOPED_TRACE(std::to_string(d) + " " + std::to_string(a));
      const Column Y = powerLaw(sizesOdd, d, a);
      const Column x = sizesOdd.head(32);
      const Column dy = Y.tail(32) - Y.head(32);
      const FitResult withA = estimation(x, dy, 22, 1);
      EXPECT_NEAR(withA.d(0), d, 1e-4);
      EXPECT_NEAR(withA.d(1), a, 2e-3 * a);
      if (a == 1.0) {
        EXPECT_NEAR(estimation(x, dy, 24, 1).d(0), d, 1e-4);
      }
    }
  }
}

TEST(Estimation, ObjectiveCurves) {
  const Column x = sizes(30), y = powerLaw(x, 1.37, 2.5, 3);
  struct Case {
    double code;
    GradientFunction g;
  };
  const Case cases[] = {{5, regNonLinAC}, {6, regNonLinA}, {7, regNonLinC},
                        {8, regNonLin},   {26, regDiffA},  {28, regDiff}};
  for (double s : {1.0, -1.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.code) + " s " + std::to_string(s));
      const FitResult r = estimation(x, y, c.code, s);
      ASSERT_EQ(r.estim.size(), 201);
      EXPECT_EQ(r.d, Eigen::MatrixXd::Zero(1, 1));
      EXPECT_EQ(r.det, Row::Zero(1));
      EXPECT_EQ(r.estim(0), c.g(x, y, 0)(0));
      EXPECT_EQ(r.estim(200), c.g(x, y, 2 * s)(0));
    }
  }
  // The curve of code 5 changes sign within 0.01 of the exponent.
  const Column curve = estimation(x, y, 5, 1).estim;
  int crossing = -1;
  for (int k = 0; k < 200; ++k) {
    if (curve(k) * curve(k + 1) <= 0 && k > 10) crossing = k;
  }
  EXPECT_NEAR(crossing / 100.0, 1.37, 0.01);
}

// The lengths of a seeded random walk of 2000 unit steps measured at the odd sizes 1..59: its total
// variation over steps of x points, divided by x. Like the lengths of a smoothed walk, they fall about as
// x^-1.5, with the walk's noise on them; the differences of neighbours are those of the model
// a ((x + 2)^d - x^d).
struct WalkCurve {
  Column x, y;
};
WalkCurve walkLengths() {
  std::mt19937 engine(7);
  std::vector<double> walk(2000);
  double level = 0;
  for (double& v : walk)
    v = level += (engine() & 1) ? 1 : -1;
  WalkCurve c{sizes(30, 1, 2), Column(30)};
  for (Eigen::Index j = 0; j < c.x.size(); ++j) {
    const auto x = static_cast<std::size_t>(c.x(j));
    double variation = 0;
    for (std::size_t i = x; i < walk.size(); i += x)
      variation += std::fabs(walk[i] - walk[i - x]);
    c.y(j) = variation / static_cast<double>(x);
  }
  return c;
}

// The walk's lengths times 10^k, k from -300 to 300 by 5, fitted in every way whose exponent and R2 do
// not depend on the unit of the values: the same exponent and R2 as the unscaled curve, and a, c, the
// line's parameters, the fitted values and the gradient samples times 10^k, all to rounding. The models
// without a factor depend on the unit by their nature: their R2 is that of their fitted values, as long
// double gives it, and is never 1 from 1e-170 down, where x^d misses the values by far more than their
// spread. Each way reports the runs of k that differ, the first scale of them in full.
TEST(Estimation, ExponentAndRTwoDoNotDependOnTheUnitOfTheValues) {
  const WalkCurve walk = walkLengths();
  const Column dx = walk.x.head(29), dy = walk.y.tail(29) - walk.y.head(29);  // the differential type
  enum class Kind { rootSearch, logLog, line, objective, withoutFactor };
  struct Way {
    const char* name;
    double code;
    Kind kind;
    bool differences;
    int nbParam = 0;  // of a model without a factor
    // Points left out at the start: from x = 3 on, the differences have an exponent at every unit.
    Eigen::Index leftOut = 0;
  };
  const Way ways[] = {
      {"a x^d + c", 1, Kind::rootSearch, false},
      {"a x^d", 2, Kind::rootSearch, false},
      {"a ((x + 2)^d - x^d)", 22, Kind::rootSearch, true},
      {"log-log line", 13, Kind::logLog, false},
      {"straight line (code 20)", 20, Kind::line, false},
      {"straight line (code 30)", 30, Kind::line, false},
      {"objective curve of a x^d + c", 5, Kind::objective, false},
      {"objective curve of a x^d", 6, Kind::objective, false},
      {"objective curve of a ((x + 2)^d - x^d)", 26, Kind::objective, true},
      {"x^d + c", 3, Kind::withoutFactor, false, 2},
      {"x^d", 4, Kind::withoutFactor, false, 1},
      {"(x + 2)^d - x^d", 24, Kind::withoutFactor, true, 1, 1},
  };
  // Within 1e-9 of `size`; a NaN never is.
  const auto close = [](double a, double b, double size) { return std::fabs(a - b) <= 1e-9 * size; };
  for (const Way& way : ways) {
    const Column& allX = way.differences ? dx : walk.x;
    const Column x = allX.tail(allX.size() - way.leftOut);
    const Column y = (way.differences ? dy : walk.y).tail(x.size());
    const FitResult plain = estimation(x, y, way.code, -1);
    std::vector<int> differing;
    std::ostringstream first;
    int scales = 0;
    for (int k = -300; k <= 300; k += 5, ++scales) {
      const double factor = std::pow(10.0, k);
      const FitResult r = estimation(x, y * factor, way.code, -1);
      std::ostringstream why;
      if (way.kind == Kind::withoutFactor) {
        const Column values = y * factor;
        const auto expected = reference::coefDet(values, r.estim - values, way.nbParam);
        for (Eigen::Index i = 0; i < 2; ++i) {
          if (!reference::agrees(r.det(i), expected[i]) || (k <= -170 && r.det(i) == 1))
            why << " R2 " << r.det(i) << " for " << static_cast<double>(expected[i]) << ";";
        }
        if (!why.str().empty() && differing.empty()) first << "k = " << k << ":" << why.str();
        if (!why.str().empty()) differing.push_back(k);
        continue;
      }
      if (r.tooLarge) why << " said too large;";
      for (Eigen::Index i = 0; way.kind != Kind::objective && i < plain.d.size(); ++i) {
        // The exponent and the log-log slope stay; lg of the factor adds to the log-log intercept.
        const bool stays = i == 0 && way.kind != Kind::line;
        const double p = plain.d(i);
        const double expected = stays ? p : way.kind == Kind::logLog ? p + k : p * factor;
        const double size = stays || way.kind == Kind::logLog ? 1 : std::fabs(p) * factor;
        if (!close(r.d(i), expected, size))
          why << " parameter " << i << " " << r.d(i) << " for " << expected << ";";
      }
      for (Eigen::Index i = 0; way.kind != Kind::objective && i < 2; ++i)
        if (!close(r.det(i), plain.det(i), 1)) why << " R2 " << r.det(i) << " for " << plain.det(i) << ";";
      const double largest = plain.estim.cwiseAbs().maxCoeff();
      for (Eigen::Index i = 0; i < plain.estim.size(); ++i) {
        if (close(r.estim(i) / factor, plain.estim(i), largest)) continue;
        why << " value " << i << " " << r.estim(i) << " for " << plain.estim(i) * factor << ";";
        break;
      }
      if (why.str().empty()) continue;
      if (differing.empty()) first << "k = " << k << ":" << why.str();
      differing.push_back(k);
    }
    if (differing.empty()) continue;
    std::ostringstream runs;  // runs of consecutive scales, "-300..-160 155..300"
    for (std::size_t i = 0; i < differing.size(); ++i) {
      if (i > 0 && differing[i] == differing[i - 1] + 5) {
        if (i + 1 == differing.size() || differing[i + 1] != differing[i] + 5) runs << ".." << differing[i];
        continue;
      }
      runs << " " << differing[i];
    }
    ADD_FAILURE() << way.name << ": " << differing.size() << " of " << scales
                  << " scales differ (k =" << runs.str() << "); first " << first.str();
  }
}

// Curves every value of which is a double, whose fit in their own units passes the largest double: a
// = 3 x 2^1023 (the same curve at 2^0 fits a = 3), a line's intercept of 2.9 x 2^1023, gradient sums
// of 30 values near 2^1023 weighed by x^d ln x up to 3000, and a log-log line whose fitted value at x =
// 1 lies above the largest double. Each says so; the same curves scaled down are fitted as ever.
TEST(Estimation, FitThatPassesTheLargestDoubleSaysSo) {
  const Column x = sizes(30), withA3 = (3 * x.array().pow(-0.7) - 1.5).matrix();
  const Column three = sizes(3, 10), line = (2.9 - 0.1 * three.array()).matrix();
  const double top = std::ldexp(1.0, 1023), largest = std::numeric_limits<double>::max();
  // Falling faster than a power law: the log-log line gives 1.03 at x = 1 (an independent solve).
  const Column logLog = (Column(4) << 0.9, 0.5, 0.25, 0.125).finished();
  struct Case {
    const char* name;
    Column x, y;
    double code, s, down;
  };
  const Case cases[] = {
      {"a x^d + c with a = 3", x, withA3 * top, 1, -1, 0.25},
      {"straight line of intercept 2.9", three, line * top, 20, 1, 0.25},
      {"objective curve of a x^d + c", x, withA3 * top, 5, 1, 1e-10},
      {"log-log line above the largest double at x = 1", sizes(4), logLog * largest, 13, 1, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FitResult r = estimation(c.x, c.y, c.code, c.s);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_FALSE(estimation(c.x, c.y * c.down, c.code, c.s).tooLarge);
  }
}

TEST(Estimation, TooFewPointsAreRefused) {
  struct Case {
    double code;
    int n;
    std::string expected;
  };
  const Case cases[] = {
      {1, 2, "Fitting code 1 needs at least 3 points; the range holds 2"},
      {2, 1, "Fitting code 2 needs at least 2 points; the range holds 1"},
      {22, 1, "Fitting code 22 needs at least 2 points; the range holds 1"},
      {13, 1, "Fitting code 13 needs at least 2 points; the range holds 1"},
      {20, 1, "Fitting code 20 needs at least 2 points; the range holds 1"},
      {1, 3, ""},
      {4, 1, ""},
      {13, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " n " + std::to_string(c.n));
    const Column x = sizes(c.n, 2), y = powerLaw(x, 1.2, 3, 1);
    EXPECT_EQ(errorText([&] { estimation(x, y, c.code, 1); }), c.expected);
  }
  EXPECT_EQ(errorText([] { estimation(sizes(4), sizes(3), 13, 1); }),
            "Fitting code 13: x and y differ in length (4 and 3)");
}

}  // namespace
}  // namespace fit
