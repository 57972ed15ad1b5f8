// The criteria of the evolution-strategy fit, and their lookup by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "curves.h"
#include "fitting/objectives.h"
#include "runtime/Value.h"

namespace fit {
namespace {

// Builds an Eigen vector holding the list's values in order; an empty list gives a vector of size
// 0.
Eigen::VectorXd col(std::initializer_list<double> xs) {
  Eigen::VectorXd c(static_cast<Eigen::Index>(xs.size()));
  Eigen::Index i = 0;
  for (double v : xs)
    c(i++) = v;
  return c;
}

// Data x = {1, 2, 4}, y = {3, 5, 9}; for example fD at d = 1 has model {1, 2, 4}, residuals {2, 3,
// 5}, sum 4 + 9 + 25. The Norm criteria divide each squared residual by the model value, so a
// model value of 0 gives an infinite term.
TEST(Objectives, HandComputedValues) {
  const FitData data(col({1, 2, 4}), col({3, 5, 9}));
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double (*f)(const FitData&, const Eigen::VectorXd&);
    Eigen::VectorXd p;
    double expected;
  };
  const Case cases[] = {
      {"fD at d = 0: sum (Y - 1)^2", fD, col({0}), 4 + 16 + 64},
      {"fAD at d = 0: sum (Y - a)^2", fAD, col({0, 3}), 0 + 4 + 36},
      {"fD", fD, col({1}), 4 + 9 + 25},
      {"fDC", fDC, col({1, 2}), 0 + 1 + 9},
      {"fAD", fAD, col({1, 2}), 1 + 1 + 1},
      {"fADC", fADC, col({1, 2, 1}), 0 + 0 + 0},
      {"fDNorm", fDNorm, col({1}), 4.0 / 1 + 9.0 / 2 + 25.0 / 4},
      {"fDCNorm", fDCNorm, col({1, 1}), 1.0 / 2 + 4.0 / 3 + 16.0 / 5},
      {"fADNorm", fADNorm, col({1, 2}), 1.0 / 2 + 1.0 / 4 + 1.0 / 8},
      {"fADCNorm", fADCNorm, col({1, 2, 1}), 0},
      {"extra entries ignored", fD, col({1, 99, 99}), 4 + 9 + 25},
      {"zero expected value", fADNorm, col({1, 0}), inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.f(data, c.p), c.expected);
  }
  // With a = 0 the model is 0 at both points: the first term is 0/0 and the sum comes out NaN, not
  // infinite.
  EXPECT_TRUE(std::isnan(fADNorm(FitData(col({1, 2}), col({0, 3})), col({1, 0}))));
}

TEST(Objectives, NormalisedCriteriaUseTheAbsoluteModel) {
  const Eigen::VectorXd x = curves::sizes(10);
  // On an exact curve y = x^1.3 the normalised criterion vanishes at the true exponent.
  EXPECT_NEAR(fDNorm(FitData(x, curves::powerLaw(x, 1.3)), col({1.3})), 0, 1e-12);
  // At one point with model X^d + c = -X^d, the term equals that of c = 0.
  const FitData point(col({3}), col({5}));
  EXPECT_NEAR(fDCNorm(point, col({1, -6})), fDCNorm(point, col({1, 0})), 1e-14);
}

TEST(Objectives, NonPositiveSizesFollowPowers) {
  // 0^0 = 1 and 0^d = 0 for d > 0: the same values as the formula with pow.
  const FitData data(col({0, 1, 2}), col({1, 1, 3}));
  // d = 0 gives model {1, 1, 1}, so only the last point adds (3 - 1)^2.
  EXPECT_DOUBLE_EQ(fD(data, col({0})), 0 + 0 + 4);
  // d = 1 gives model {0, 1, 2}, residuals {1, 0, 1}.
  EXPECT_DOUBLE_EQ(fD(data, col({1})), 1 + 0 + 1);
}

TEST(Objectives, ReachedByName) {
  const FitData data(col({1, 2, 4}), col({3, 5, 9}));
  EXPECT_EQ(objectiveNames().size(), 8u);
  for (const std::string& name : objectiveNames()) {
    SCOPED_TRACE(name);
    const opt::Objective f = makeObjective(name, data);
    // Three entries are passed to every criterion, since entries a criterion does not use are
    // ignored.
    EXPECT_TRUE(std::isfinite(f(col({1.1, 1.5, 0.5}))));
  }
  EXPECT_EQ(makeObjective("fADC", data)(col({1, 2, 1})), fADC(data, col({1, 2, 1})));
  try {
    makeObjective("fXY", data);
    FAIL();
  } catch (const rt::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "No objective function named 'fXY'");
  }
  // x and y of different lengths make the evaluation throw.
  EXPECT_THROW(fD(FitData(col({1, 2}), col({1})), col({1})), rt::RuntimeError);
}

}  // namespace
}  // namespace fit
