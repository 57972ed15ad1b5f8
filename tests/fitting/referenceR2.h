// referenceR2.h — R2 and the adjusted R2 of a fit computed in long double, as the fitting tests check
// the program's against.
#pragma once

#include <Eigen/Core>
#include <array>
#include <cmath>

namespace fit::reference {

// [R2, adjusted R2] of the values y and the residuals r (adjusted 0 when n <= nbParam) in long double,
// whose exponents reach past 1e4900: the squares of values of 1e300 and of 1e-300 are numbers there. A
// y without spread gives a NaN or an infinity here; its cases name their [1, 1] themselves.
inline std::array<long double, 2> coefDet(const Eigen::VectorXd& y, const Eigen::VectorXd& r,
                                          double nbParam) {
  const auto n = static_cast<long double>(y.size());
  long double mean = 0, sr = 0, sy = 0;
  for (Eigen::Index i = 0; i < y.size(); ++i)
    mean += y(i);
  mean /= n;
  for (Eigen::Index i = 0; i < y.size(); ++i) {
    sr += static_cast<long double>(r(i)) * r(i);
    sy += (y(i) - mean) * (y(i) - mean);
  }
  const long double adjusted = n > nbParam ? 1 - (sr / (n - nbParam)) / (sy / (n - 1)) : 0;
  return {1 - sr / sy, adjusted};
}

// Whether `got` is the long double value rounded to a double, to 1e-12 of 1 and of its size; -inf (or
// +inf) exactly where the value passes the largest double.
inline bool agrees(double got, long double expected) {
  const auto asDouble = static_cast<double>(expected);
  if (std::isinf(asDouble)) return got == asDouble;
  return std::fabs(got - asDouble) <= 1e-12 * std::max(1.0, std::fabs(asDouble));
}

}  // namespace fit::reference
