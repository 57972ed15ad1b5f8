// sharedMatrix.h — a matrix of doubles whose copies, and the plot lines drawn from its columns, share
// one set of values until one of them is changed.
//
// The steps of a convolution are large (a million points times fifty steps is 400 MB): the state keeps
// them once and every line drawn of a step reads its column in place, kept alive by the line as long as
// it is drawn, whatever the state holds by then.
#pragma once

#include <Eigen/Core>
#include <memory>

#include "runtime/Value.h"

namespace rt {

class SharedMatrix {
 public:
  SharedMatrix() = default;
  SharedMatrix(Matrix values)  // NOLINT(google-explicit-constructor): stored wherever a matrix goes
      : shared_(std::make_shared<Matrix>(std::move(values))) {}
  template <typename Derived>
  SharedMatrix(const Eigen::ArrayBase<Derived>& values)  // NOLINT(google-explicit-constructor)
      : SharedMatrix(Matrix(values)) {}

  const Matrix& matrix() const {
    static const Matrix empty;
    return shared_ ? *shared_ : empty;
  }
  operator const Matrix&() const { return matrix(); }  // NOLINT(google-explicit-constructor)

  // The values to change in place, copied first when another holder shares them.
  Matrix& edit() {
    if (!shared_)
      shared_ = std::make_shared<Matrix>();
    else if (shared_.use_count() > 1)
      shared_ = std::make_shared<Matrix>(*shared_);
    return *shared_;
  }
  // Fills the values in place, as Eigen's comma initialiser does.
  Eigen::CommaInitializer<Matrix> operator<<(double first) { return edit() << first; }

  // What keeps the values alive: a line drawn of a column holds it.
  std::shared_ptr<const Matrix> share() const { return shared_; }

  Eigen::Index rows() const { return matrix().rows(); }
  Eigen::Index cols() const { return matrix().cols(); }
  Eigen::Index size() const { return matrix().size(); }
  const double* data() const { return matrix().data(); }
  double operator()(Eigen::Index row, Eigen::Index col) const { return matrix()(row, col); }
  auto col(Eigen::Index j) const { return matrix().col(j); }

 private:
  std::shared_ptr<Matrix> shared_;
};

}  // namespace rt
