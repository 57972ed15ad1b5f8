// models.h — the scaling-law models, their exponent gradients, residuals and coefficients of
// determination.
//
// Models of a counting curve y(x) (x the sizes, positive), parameters exponent first:
//   code 1  y = a x^d + c          [d a c]      code 2  y = a x^d              [d a]
//   code 3  y = x^d + c            [d c]        code 4  y = x^d                 d
//   code 22 y = a ((x+2)^d - x^d)  [d a]        code 24 y = (x+2)^d - x^d       d
// For each model the gradient function returns [g(d), coefficients]: the linear coefficients solved by
// least squares for that d (closed form), and g(d) = dS/dd / (2a) (or / 2 without a), with
// S(d) = sum (model_i - y_i)^2 at those coefficients; its zeros are the stationary exponents.
// Choices: natural logarithms; the closed forms fall back to zero coefficients where their
// denominator vanishes at d = 0 (sum x^d = n, or sum x^d = sum (x+2)^d); no other guard, so IEEE
// values (NaN, Inf) flow through as the arithmetic gives them.
#pragma once

#include <Eigen/Core>

namespace fit {

using Column = Eigen::VectorXd;
// A parameter vector or a gradient result: a row, exponent (or gradient) first.
using Row = Eigen::RowVectorXd;

// Gradient of one model at exponent d: [g, coefficients...].
using GradientFunction = Row (*)(const Column& x, const Column& y, double d);
// Values of one model at the sizes x for the parameters beta.
using ModelFunction = Column (*)(const Row& beta, const Column& x);

Row regNonLinAC(const Column& x, const Column& y, double d);  // [g, a, c]
Row regNonLinA(const Column& x, const Column& y, double d);   // [g, a]
Row regNonLinC(const Column& x, const Column& y, double d);   // [g, c]
Row regNonLin(const Column& x, const Column& y, double d);    // [g]
Row regDiffA(const Column& x, const Column& y, double d);     // [g, a]
Row regDiff(const Column& x, const Column& y, double d);      // [g]

Column funcRegNonLinAC(const Row& beta, const Column& x);  // a x^d + c
Column funcRegNonLinA(const Row& beta, const Column& x);   // a x^d
Column funcRegNonLinC(const Row& beta, const Column& x);   // x^d + c
Column funcRegNonLin(const Row& beta, const Column& x);    // x^d
Column funcDiffA(const Row& beta, const Column& x);        // a ((x+2)^d - x^d)
Column funcDiff(const Row& beta, const Column& x);         // (x+2)^d - x^d

// beta(0) x + beta(1).
Column funcRegLin(const Row& beta, const Column& x);
// estim - y.
Column residus(const Column& y, const Column& estim);
// [R2, adjusted R2]: R2 = 1 - sr/sy, adjusted 1 - (sr/(n-p)) / (sy/(n-1)) when n > p, else 0;
// [1, 1] when y has no spread at all (its values all equal). Neither value is clipped; a ratio sr/sy past
// the largest double gives -inf. sr and sy are each taken in a unit near the largest magnitude of r and
// of y, so that values and residuals in any units give the same result.
Row coefDet(const Column& y, const Column& r, double nbParam);

}  // namespace fit
