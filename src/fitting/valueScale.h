// valueScale.h — the values of a curve in a unit near their largest magnitude, and back (the columns'
// side of kernels/powerOfTwo.h).
//
// The fits whose parameters are linear in the values (a and c, a line's slope and intercept) and the
// ratio R2 do not depend on the unit of the values, but their sums of squares and products do: they are
// taken on the values times 2^-e, with 2^e near the largest magnitude, whatever that magnitude is (the
// smoothing of a series leaves a band unscaled, for the reason kernels/convolution.cpp gives).
#pragma once

#include <Eigen/Core>
#include <span>

#include "kernels/powerOfTwo.h"

namespace fit {

inline std::span<const double> valuesOf(const Eigen::VectorXd& v) {
  return {v.data(), static_cast<std::size_t>(v.size())};
}

// e with the largest magnitude of the values in [2^e, 2^(e+1)); 0 when they are all 0, when there are
// none, or when one of them is not a finite number.
inline int valueExponent(const Eigen::VectorXd& v) {
  return kernels::largestExponent({valuesOf(v)});
}

// v times 2^e element by element.
inline Eigen::VectorXd timesPowerOfTwo(const Eigen::VectorXd& v, int e) {
  if (e == 0) return v;
  Eigen::VectorXd out(v.size());
  kernels::timesPowerOfTwo(valuesOf(v), e, {out.data(), static_cast<std::size_t>(out.size())});
  return out;
}

// Whether a finite value of `before` became an infinity in `after`, the same values in another unit.
inline bool passesLargest(const Eigen::VectorXd& before, const Eigen::VectorXd& after) {
  for (Eigen::Index i = 0; i < before.size(); ++i)
    if (kernels::passesLargest(before(i), after(i))) return true;
  return false;
}

}  // namespace fit
