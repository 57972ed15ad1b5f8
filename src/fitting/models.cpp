#include "fitting/models.h"

#include <cmath>

#include "fitting/valueScale.h"

namespace fit {
namespace {

Column power(const Column& x, double d) {
  return x.array().pow(d).matrix();
}

Row row(std::initializer_list<double> xs) {
  Row r(static_cast<Eigen::Index>(xs.size()));
  Eigen::Index i = 0;
  for (double v : xs)
    r(i++) = v;
  return r;
}

// sum over i of x_i^d ln x_i times the residual term.
double weightedByLog(const Column& x, const Column& xd, const Column& term) {
  return (xd.array() * x.array().log() * term.array()).sum();
}

}  // namespace

Row regNonLinAC(const Column& x, const Column& y, double d) {
  const double n = static_cast<double>(x.size());
  const Column xd = power(x, d);
  const double sy = y.sum(), sxd = xd.sum(), sx2d = power(x, 2 * d).sum(), syxd = y.dot(xd);
  double a = 0, c = 0;
  if (sxd != n) {
    const double denominator = n * sx2d - sxd * sxd;
    a = (n * syxd - sy * sxd) / denominator;
    c = (sy * sx2d - sxd * syxd) / denominator;
  }
  return row({weightedByLog(x, xd, (a * xd.array() + c - y.array()).matrix()), a, c});
}

Row regNonLinA(const Column& x, const Column& y, double d) {
  const Column xd = power(x, d);
  const double a = y.dot(xd) / power(x, 2 * d).sum();
  return row({weightedByLog(x, xd, a * xd - y), a});
}

Row regNonLinC(const Column& x, const Column& y, double d) {
  const Column xd = power(x, d);
  const double c = (y - xd).sum() / static_cast<double>(x.size());
  return row({weightedByLog(x, xd, (xd.array() - y.array() + c).matrix()), c});
}

Row regNonLin(const Column& x, const Column& y, double d) {
  const Column xd = power(x, d);
  return row({weightedByLog(x, xd, xd - y)});
}

Row regDiffA(const Column& x, const Column& y, double d) {
  const Eigen::ArrayXd xd = power(x, d).array();
  const Eigen::ArrayXd x2 = x.array() + 2;
  const Eigen::ArrayXd x2d = x2.pow(d);
  double a = 0;
  if (xd.sum() != x2d.sum()) {
    a = (y.array() * x2d - y.array() * xd).sum() / (x2d.square() - 2 * x2d * xd + xd.square()).sum();
  }
  const double g = ((x.array().log() * xd - x2.log() * x2d) * (y.array() - a * x2d + a * xd)).sum();
  return row({g, a});
}

Row regDiff(const Column& x, const Column& y, double d) {
  const Eigen::ArrayXd xd = power(x, d).array();
  const Eigen::ArrayXd x2 = x.array() + 2;
  const Eigen::ArrayXd x2d = x2.pow(d);
  return row({((y.array() - x2d + xd) * (x.array().log() * xd - x2.log() * x2d)).sum()});
}

Column funcRegNonLinAC(const Row& beta, const Column& x) {
  return (beta(1) * x.array().pow(beta(0)) + beta(2)).matrix();
}

Column funcRegNonLinA(const Row& beta, const Column& x) {
  return beta(1) * power(x, beta(0));
}

Column funcRegNonLinC(const Row& beta, const Column& x) {
  return (x.array().pow(beta(0)) + beta(1)).matrix();
}

Column funcRegNonLin(const Row& beta, const Column& x) {
  return power(x, beta(0));
}

Column funcDiffA(const Row& beta, const Column& x) {
  return beta(1) * funcDiff(beta, x);
}

Column funcDiff(const Row& beta, const Column& x) {
  return ((x.array() + 2).pow(beta(0)) - x.array().pow(beta(0))).matrix();
}

Column funcRegLin(const Row& beta, const Column& x) {
  return (beta(0) * x.array() + beta(1)).matrix();
}

Column residus(const Column& y, const Column& estim) {
  return estim - y;
}

Row coefDet(const Column& y, const Column& r, double nbParam) {
  // No spread only when the values are all equal: their mean, rounded, may differ from them.
  if (y.size() == 0 || (y.array() == y(0)).all()) return row({1, 1});
  // Each sum in its own unit (valueScale.h): residuals far above the spread of the values (or far below
  // it) would make the squares of the other underflow (or their own overflow) in a common one. The
  // ratio of the sums is that of the scaled sums times 2^(2 (er - ey)); past the largest double it is
  // an infinity, and R2 -inf.
  const int ey = valueExponent(y), er = valueExponent(r);
  const Column ys = timesPowerOfTwo(y, -ey), rs = timesPowerOfTwo(r, -er);
  const double n = static_cast<double>(ys.size());
  const double sr = rs.squaredNorm();
  const double sy = (ys.array() - ys.mean()).square().sum();
  const int unit = 2 * (er - ey);
  const double adjusted = n > nbParam ? 1 - std::ldexp((sr / (n - nbParam)) / (sy / (n - 1)), unit) : 0;
  return row({1 - std::ldexp(sr / sy, unit), adjusted});
}

}  // namespace fit
