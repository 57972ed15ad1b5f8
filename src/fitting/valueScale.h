// valueScale.h — the values of a curve divided by a power of two near their largest magnitude, and given
// back.
//
// The fits whose parameters are linear in the values (a and c, a line's slope and intercept) and the
// ratio R2 do not depend on the unit of the values, but their sums of squares and products do: in the
// curve's own units they overflow past about 1e154 and underflow below about 1e-154. Taken on the values
// times 2^-e, with 2^e near the largest magnitude, they stay well inside the doubles.
// Choices: a power of two, because multiplying a normal double by one changes no bit of its mantissa, so
// a fit of values that were safe in their own units comes out the same to the bit; no scaling at all
// when a value is not a finite number, which then shows in the fit as the arithmetic gives it.
#pragma once

#include <Eigen/Core>
#include <cmath>
#include <initializer_list>

namespace fit {

// e with the largest magnitude of the values in [2^e, 2^(e+1)); 0 when they are all 0, when there are
// none, or when one of them is not a finite number.
inline int valueExponent(std::initializer_list<const Eigen::VectorXd*> columns) {
  double largest = 0;
  for (const Eigen::VectorXd* v : columns) {
    if (v->size() == 0) continue;
    if (!v->allFinite()) return 0;
    largest = std::max(largest, v->cwiseAbs().maxCoeff());
  }
  return largest > 0 ? std::ilogb(largest) : 0;
}

// v times 2^e element by element: ldexp, since 2^e itself is no double for the exponents of subnormal
// values (2^1074).
inline Eigen::VectorXd timesPowerOfTwo(const Eigen::VectorXd& v, int e) {
  if (e == 0) return v;
  return v.unaryExpr([e](double x) { return std::ldexp(x, e); });
}

}  // namespace fit
