// powerOfTwo.h — values carried to a unit 2^e near their largest magnitude, and back.
//
// Sums of squares and products of values overflow in their own units past about 1e154 and underflow
// below about 1e-154; taken on the values times 2^-e, with 2^e near the largest magnitude, they stay well
// inside the doubles. Used by the smoothing of a series and by the fits; each says where it scales.
// Choices: a power of two, because multiplying a normal double by one changes no bit of its mantissa, so
// sums of values that were safe in their own units come out the same to the bit; ldexp, since 2^e itself
// is no double for the exponents of subnormal values (2^1074); no unit at all (e = 0) when a value is not
// a finite number, which then shows in the result as the arithmetic gives it.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

namespace kernels {

// e with the largest magnitude of the values in [2^e, 2^(e+1)); 0 when they are all 0, when there are
// none, or when one of them is not a finite number.
inline int largestExponent(std::initializer_list<std::span<const double>> parts) {
  double largest = 0;
  for (const std::span<const double> part : parts) {
    for (const double v : part) {
      if (!std::isfinite(v)) return 0;
      largest = std::max(largest, std::abs(v));
    }
  }
  return largest > 0 ? std::ilogb(largest) : 0;
}

// out = values times 2^e, element by element (out may be values itself).
inline void timesPowerOfTwo(std::span<const double> values, int e, std::span<double> out) {
  std::transform(values.begin(), values.end(), out.begin(), [e](double v) { return std::ldexp(v, e); });
}

// Whether a finite value became an infinity on its way from one unit to another: the result in the
// values' own units passes the largest double.
inline bool passesLargest(double before, double after) {
  return std::isfinite(before) && std::isinf(after);
}

}  // namespace kernels
