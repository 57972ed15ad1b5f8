// columns.h — columns of doubles written inline, for the estimation window's tests.
#pragma once

#include <Eigen/Core>
#include <initializer_list>

namespace estimation_window::test {

inline Eigen::VectorXd col(std::initializer_list<double> values) {
  Eigen::VectorXd c(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double v : values)
    c(i++) = v;
  return c;
}

}  // namespace estimation_window::test
