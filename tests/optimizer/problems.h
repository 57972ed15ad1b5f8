// problems.h — test problems of known minimum for the optimiser's tests and benchmarks.
#pragma once

#include <Eigen/Core>
#include <cmath>

namespace opt::problems {

// Minimum 0 at the origin.
inline double sphere(const Eigen::VectorXd& x) {
  return x.squaredNorm();
}

// Minimum 0 at (1, ..., 1), along a curved valley.
inline double rosenbrock(const Eigen::VectorXd& x) {
  double sum = 0;
  for (Eigen::Index i = 0; i + 1 < x.size(); ++i) {
    sum += 100 * std::pow(x(i + 1) - x(i) * x(i), 2) + std::pow(1 - x(i), 2);
  }
  return sum;
}

// Minimum 0 at the origin; condition 1e6 (axis scales 1 to 1000).
inline double ellipsoid(const Eigen::VectorXd& x) {
  double sum = 0;
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    sum += std::pow(1e6, static_cast<double>(i) / static_cast<double>(x.size() - 1)) * x(i) * x(i);
  }
  return sum;
}

}  // namespace opt::problems
