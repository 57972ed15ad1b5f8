// The fitting entry: codes, line fits, root-search fits on synthetic curves, objective curves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "curves.h"
#include "fitting/estimation.h"
#include "fitting/models.h"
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
