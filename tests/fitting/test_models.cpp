// Model functions, exponent gradients, residuals and coefficients of determination.
#include <gtest/gtest.h>

#include <Eigen/QR>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/models.h"
#include "referenceR2.h"

namespace fit {
namespace {

Column col(std::initializer_list<double> xs) {
  Column c(static_cast<Eigen::Index>(xs.size()));
  Eigen::Index i = 0;
  for (double v : xs)
    c(i++) = v;
  return c;
}

Row row(std::initializer_list<double> xs) {
  return col(xs).transpose();
}

TEST(CoefDet, TableOfCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Column y, estim;
    double nbParam;
    double r2, adjusted;
  };
  const Case cases[] = {
      {"perfect, n > p", col({1, 2, 4, 8}), col({1, 2, 4, 8}), 2, 1, 1},
      {"perfect, n = p", col({1, 2}), col({1, 2}), 2, 1, 0},
      {"constant y, large residuals", col({2, 2, 2}), col({9, -4, 0}), 1, 1, 1},
      {"single point", col({5}), col({7}), 1, 1, 1},
      {"hand example", col({1, 2, 3}), col({1, 2, 4}), 2, 0.5, 0},
      // Fitted values at the mean: R2 0, adjusted 1 - (n - 1) / (n - p) = 1 - 3/2.
      {"mean", col({1, 2, 3, 6}), col({3, 3, 3, 3}), 2, 0, -0.5},
      {"n = p + 1", col({1, 2, 3}), col({1, 2, 4}), 1, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Row det = coefDet(c.y, residus(c.y, c.estim), c.nbParam);
    ASSERT_EQ(det.size(), 2);
    EXPECT_DOUBLE_EQ(det(0), c.r2);
    EXPECT_DOUBLE_EQ(det(1), c.adjusted);
  }
  const Row withNaN = coefDet(col({1, 2, 3}), col({0, nan, 0}), 1);
  EXPECT_TRUE(std::isnan(withNaN(0)) && std::isnan(withNaN(1)));
  EXPECT_EQ(residus(col({1, 2}), col({4, 0})), col({3, -2}));
  EXPECT_EQ(funcRegLin(row({2, -1}), col({0, 1, 3})), col({-1, 1, 5}));
}

// Values and residuals whose magnitudes range over 1e-300 ... 1e300 each, every pair of the two, and the
// cases where the spread of the values and the residuals lie far apart: R2 and the adjusted R2 as long
// double gives them. R2 is 1 only where the values have no spread at all, or where the residuals are
// too small beside the spread for 1 - sr/sy to be told from 1.
TEST(CoefDet, AnyMagnitudesOfValuesAndResiduals) {
  const double magnitudes[] = {1e-300, 1e-250, 1e-200, 1e-170, 1e-160, 1e-100, 1e-30, 1,
                               1e30,   1e100,  1e160,  1e170,  1e200,  1e250,  1e300};
  const Column values = col({1, 2, 3, 5, 8, 13}), residuals = col({0.5, -1, 1, -0.25, 2, -1});
  struct Case {
    std::string name;
    Column y, r;
    double nbParam;
  };
  std::vector<Case> cases;
  for (const double vm : magnitudes)
    for (const double rm : magnitudes) {
      std::ostringstream name;
      name << "values x " << vm << ", residuals x " << rm;
      cases.push_back({name.str(), values * vm, residuals * rm, 2});
    }
  const double top = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
  cases.push_back({"{1, 2, 3}, residuals {1, -1, 1} x 1e170", col({1, 2, 3}), col({1, -1, 1}) * 1e170, 1});
  cases.push_back({"{1, 2, 3} x 1e-300, residuals {1, -1, 1}", col({1, 2, 3}) * 1e-300, col({1, -1, 1}), 1});
  cases.push_back({"values one step apart at 1e300, residuals 1e-300",
                   col({1e300, std::nextafter(1e300, 2e300)}), col({1e-300, -1e-300}), 1});
  cases.push_back({"subnormal values, residuals of 1", col({tiny, 2 * tiny, 5 * tiny}), col({1, 0, -1}), 1});
  cases.push_back({"values near the largest double", col({top, top / 2, -top}), col({top, 0, top / 4}), 2});
  cases.push_back({"residuals far below the spread", col({1, 2, 3}) * 1e200, col({1, -1, 1}) * 1e-200, 1});
  for (const Case& c : cases) {
    const Row det = coefDet(c.y, c.r, c.nbParam);
    const auto expected = reference::coefDet(c.y, c.r, c.nbParam);
    EXPECT_TRUE(reference::agrees(det(0), expected[0]) && reference::agrees(det(1), expected[1]))
        << c.name << ": [" << det(0) << ", " << det(1) << "] for [" << static_cast<double>(expected[0])
        << ", " << static_cast<double>(expected[1]) << "]";
  }

  // No spread at all: [1, 1] whatever the residuals, also where the values' rounded mean differs from
  // them (three times 0.1 sum to more than 0.3); a single value is one.
  struct NoSpread {
    const char* name;
    Column y, r;
  };
  const NoSpread noSpread[] = {
      {"{2, 2, 2} x 1e-300, residuals 1e300", col({2, 2, 2}) * 1e-300, col({1, -1, 1}) * 1e300},
      {"{0.1, 0.1, 0.1}, residuals 1", col({0.1, 0.1, 0.1}), col({1, 1, -1})},
      {"one value of 1e300, residual 1e-300", col({1e300}), col({1e-300})},
      {"one value of 1e-300, residual 1e300", col({1e-300}), col({1e300})},
  };
  for (const NoSpread& c : noSpread) {
    const Row det = coefDet(c.y, c.r, 1);
    EXPECT_TRUE(det(0) == 1 && det(1) == 1) << c.name << ": [" << det(0) << ", " << det(1) << "]";
  }
}

// Least squares of y on the given basis columns, solved independently of the closed forms.
Eigen::VectorXd leastSquares(const Eigen::MatrixXd& basis, const Column& y) {
  return basis.colPivHouseholderQr().solve(y);
}

struct GradientCase {
  const char* name;
  GradientFunction gradient;
  // The model's coefficients by least squares at d, then S(d) and the divisor (2a or 2).
  std::function<double(const Column& x, const Column& y, double d, Eigen::VectorXd& coefficients)> sum;
  bool dividesByA;
};

std::vector<GradientCase> gradientCases() {
  auto sse = [](const Column& model, const Column& y) { return (model - y).squaredNorm(); };
  return {
      {"regNonLinAC", regNonLinAC,
       [=](const Column& x, const Column& y, double d, Eigen::VectorXd& k) {
         Eigen::MatrixXd basis(x.size(), 2);
         basis << x.array().pow(d).matrix(), Column::Ones(x.size());
         k = leastSquares(basis, y);
         return sse(basis * k, y);
       },
       true},
      {"regNonLinA", regNonLinA,
       [=](const Column& x, const Column& y, double d, Eigen::VectorXd& k) {
         const Eigen::MatrixXd basis = x.array().pow(d).matrix();
         k = leastSquares(basis, y);
         return sse(basis * k, y);
       },
       true},
      {"regNonLinC", regNonLinC,
       [=](const Column& x, const Column& y, double d, Eigen::VectorXd& k) {
         const Column xd = x.array().pow(d).matrix();
         k = Eigen::VectorXd::Constant(1, (y - xd).mean());
         return sse((xd.array() + k(0)).matrix(), y);
       },
       false},
      {"regNonLin", regNonLin,
       [=](const Column& x, const Column& y, double d, Eigen::VectorXd& k) {
         k.resize(0);
         return sse(x.array().pow(d).matrix(), y);
       },
       false},
      {"regDiffA", regDiffA,
       [=](const Column& x, const Column& y, double d, Eigen::VectorXd& k) {
         const Eigen::MatrixXd basis = ((x.array() + 2).pow(d) - x.array().pow(d)).matrix();
         k = leastSquares(basis, y);
         return sse(basis * k, y);
       },
       true},
      {"regDiff", regDiff,
       [=](const Column& x, const Column& y, double d, Eigen::VectorXd& k) {
         k.resize(0);
         return sse(((x.array() + 2).pow(d) - x.array().pow(d)).matrix(), y);
       },
       false},
  };
}

// g(d) is the derivative of the least-squares sum S(d) over 2a (or 2): checked by a central
// difference of S with the coefficients solved again at each d, on random positive data.
TEST(Gradients, MatchTheDerivativeOfTheLeastSquaresSum) {
  std::mt19937_64 engine(5);
  std::uniform_real_distribution<double> noise(0.8, 1.2);
  Column x(12), y(12);
  for (int i = 0; i < 12; ++i) {
    x(i) = 1.5 + i;
    y(i) = 3 * std::pow(x(i), 0.9) * noise(engine) + 1;
  }
  for (const GradientCase& c : gradientCases()) {
    for (double d : {0.4, 1.1, 1.7}) {
      SCOPED_TRACE(std::string(c.name) + " d=" + std::to_string(d));
      Eigen::VectorXd k, unused;
      c.sum(x, y, d, k);
      const double h = 1e-6;
      const double derivative = (c.sum(x, y, d + h, unused) - c.sum(x, y, d - h, unused)) / (2 * h);
      const Row g = c.gradient(x, y, d);
      ASSERT_EQ(g.size(), 1 + k.size());
      for (Eigen::Index i = 0; i < k.size(); ++i)
        EXPECT_NEAR(g(1 + i), k(i), 1e-9 * std::fabs(k(i)));
      const double expected = derivative / (c.dividesByA ? 2 * k(0) : 2.0);
      EXPECT_NEAR(g(0), expected, 1e-5 * std::max(1.0, std::fabs(expected)));
    }
  }
}

TEST(Gradients, ExponentZeroAndSizeZero) {
  const Column x = col({1, 2, 5}), y = col({2, 3, 7});
  const Row ac = regNonLinAC(x, y, 0);
  EXPECT_DOUBLE_EQ(ac(0), -(y.array() * x.array().log()).sum());
  EXPECT_EQ(ac(1), 0);
  EXPECT_EQ(ac(2), 0);
  const Row diffA = regDiffA(x, y, 0);
  EXPECT_DOUBLE_EQ(diffA(0), ((x.array().log() - (x.array() + 2).log()) * y.array()).sum());
  EXPECT_EQ(diffA(1), 0);

  const Column withZero = col({0, 1, 2});
  for (GradientFunction g : {regNonLinAC, regNonLinA, regNonLinC, regNonLin, regDiff, regDiffA}) {
    EXPECT_TRUE(std::isnan(g(withZero, y, 0.5)(0)));
  }
  EXPECT_EQ(funcRegNonLin(row({0}), withZero), col({1, 1, 1}));
  EXPECT_EQ(funcDiff(row({0}), withZero), col({0, 0, 0}));
  EXPECT_EQ(funcDiffA(row({0, 3}), withZero), col({0, 0, 0}));
}

TEST(Models, ValuesOfEachModel) {
  const Column x = col({1, 2, 4});
  EXPECT_TRUE(funcRegNonLinAC(row({2, 3, -1}), x).isApprox(col({2, 11, 47})));
  EXPECT_TRUE(funcRegNonLinA(row({2, 3}), x).isApprox(col({3, 12, 48})));
  EXPECT_TRUE(funcRegNonLinC(row({2, -1}), x).isApprox(col({0, 3, 15})));
  EXPECT_TRUE(funcRegNonLin(row({0.5}), x).isApprox(col({1, std::sqrt(2.0), 2})));
  EXPECT_TRUE(funcDiff(row({2}), x).isApprox(col({8, 12, 20})));
  EXPECT_TRUE(funcDiffA(row({2, 0.5}), x).isApprox(col({4, 6, 10})));
}

}  // namespace
}  // namespace fit
