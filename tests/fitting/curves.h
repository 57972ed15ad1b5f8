// curves.h — synthetic counting curves of the fitting tests and benchmarks.
#pragma once

#include <Eigen/Core>
#include <cmath>

namespace fit::curves {

// x = first, first + step, ... (n values).
inline Eigen::VectorXd sizes(int n, double first = 1, double step = 1) {
  return Eigen::VectorXd::LinSpaced(n, first, first + step * (n - 1));
}

// x = 2^0 .. 2^(n-1).
inline Eigen::VectorXd powersOfTwo(int n) {
  Eigen::VectorXd x(n);
  for (int i = 0; i < n; ++i)
    x(i) = std::ldexp(1.0, i);
  return x;
}

// a x^d + c at every size.
inline Eigen::VectorXd powerLaw(const Eigen::VectorXd& x, double d, double a = 1, double c = 0) {
  return (a * x.array().pow(d) + c).matrix();
}

}  // namespace fit::curves
