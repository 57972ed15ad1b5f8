// arith.h — element-wise sum and product of two arrays as 8-bit codes, for the overlay marks.
//
// Choices: either operand may be a single number, applied to every element of the other; results
// are rounded to the nearest whole number (halves away from zero) and saturated to 0..255, NaN
// giving 0, as 8-bit image arithmetic does.
#pragma once

#include "kernels/common.h"

namespace kernels {

// a + b and a .* b; the operands have equal shapes or one of them has one element.
Image8 addCodes(const Matrix& a, const Matrix& b);
Image8 mulCodes(const Matrix& a, const Matrix& b);

}  // namespace kernels
