// sharedMatrix.h — a matrix of doubles, one column after the other in memory, whose copies and the plot
// lines drawn from its columns share one set of values until one of them is changed.
//
// The steps of a convolution are large (a million points times fifty steps is 400 MB): the state keeps
// them once, as the kernel gives them, and every line drawn of a step reads its column in place, kept
// alive by the line as long as it is drawn, whatever the state holds by then. A column is contiguous, so
// a line reads it at the memory's speed.
#pragma once

#include <Eigen/Core>
#include <memory>

#include "runtime/Value.h"

namespace rt {

class SharedMatrix {
 public:
  using Columns = Eigen::MatrixXd;

  SharedMatrix() = default;
  // Takes the kernel's values without copying them.
  SharedMatrix(Columns&& values)  // NOLINT(google-explicit-constructor): stored wherever a matrix goes
      : shared_(std::make_shared<Columns>(std::move(values))) {}
  SharedMatrix(const Matrix& values)  // NOLINT(google-explicit-constructor)
      : shared_(std::make_shared<Columns>(values.matrix())) {}
  template <typename Derived>
  SharedMatrix(const Eigen::ArrayBase<Derived>& values)  // NOLINT(google-explicit-constructor)
      : shared_(std::make_shared<Columns>(values.matrix())) {}

  const Columns& columns() const {
    static const Columns empty;
    return shared_ ? *shared_ : empty;
  }
  // The values as the program's row-major matrices hold them: a copy, for the few readers that want one.
  operator Matrix() const { return columns().array(); }  // NOLINT(google-explicit-constructor)

  // The values to change in place, copied first when another holder shares them.
  Columns& edit() {
    if (!shared_)
      shared_ = std::make_shared<Columns>();
    else if (shared_.use_count() > 1)
      shared_ = std::make_shared<Columns>(*shared_);
    return *shared_;
  }
  // Fills the values in place, row after row as Eigen's comma initialiser does.
  Eigen::CommaInitializer<Columns> operator<<(double first) { return edit() << first; }

  // What keeps the values alive: a line drawn of a column holds it.
  std::shared_ptr<const Columns> share() const { return shared_; }

  Eigen::Index rows() const { return columns().rows(); }
  Eigen::Index cols() const { return columns().cols(); }
  Eigen::Index size() const { return columns().size(); }
  // Column j starts at data() + j * rows().
  const double* data() const { return columns().data(); }
  double operator()(Eigen::Index row, Eigen::Index col) const { return columns()(row, col); }

 private:
  std::shared_ptr<Columns> shared_;
};

}  // namespace rt
