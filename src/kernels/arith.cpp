/*
 * Combines two arrays element by element with + or *, either of which may be a single element
 * repeated over the other, and turns each result into an 8-bit code.
 */
#include "kernels/arith.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kernels {

namespace {

std::uint8_t toCode(double v) {
  if (std::isnan(v)) return 0;
  // Infinities are clamped like any other value: +Inf gives 255 and -Inf gives 0.
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

template <class Op>
Image8 elementWise(const Matrix& a, const Matrix& b, Op op, const char* name) {
  const bool aOne = a.size() == 1, bOne = b.size() == 1;
  require(aOne || bOne || (a.rows() == b.rows() && a.cols() == b.cols()),
          std::string(name) + ": operands of " + std::to_string(a.rows()) + "x" + std::to_string(a.cols()) +
              " and " + std::to_string(b.rows()) + "x" + std::to_string(b.cols()) +
              " must have the same size");
  // The output takes the shape of the operand that is not a single element, or 1x1 when both are
  // single. For example, 5 times a 3x4 array gives 3x4 codes of 5 b.
  const Matrix& shape = aOne && !bOne ? b : a;
  Image8 out(shape.rows(), shape.cols());
  for (Eigen::Index i = 0; i < out.size(); ++i)
    out.data()[i] = toCode(op(a.data()[aOne ? 0 : i], b.data()[bOne ? 0 : i]));
  return out;
}

}  // namespace

Image8 addCodes(const Matrix& a, const Matrix& b) {
  return elementWise(
      a, b, [](double u, double v) { return u + v; }, "add");
}

Image8 mulCodes(const Matrix& a, const Matrix& b) {
  return elementWise(
      a, b, [](double u, double v) { return u * v; }, "mul");
}

}  // namespace kernels
