// estimation.h — fitting a counting curve with the model a fitting code names.
//
// Codes (type - 1) x 10 + model; + 4 asks for the objective-function curve instead of a fit:
//   1..4, 22, 24   root search of the exponent (models of models.h), linear coefficients in closed form
//   5..8, 26, 28   the exponent gradient of 1..4, 22, 24 sampled at s k / 100, k = 0..200
//   10 <= code < 20   log-log line:  lg y = slope lg x + intercept (base-10), fitted 10^intercept x^slope
//   20, 30 <= code < 40  straight line: y = slope x + intercept
// Method: the line fits solve the 2 x 2 normal equations; the root-search fits keep, among the roots
// found (rootSearch.h), the one of greatest R2 (the earlier on ties).
// Choices: the fits linear in the values (codes 1, 2, 22, their objective curves and the straight line)
// are made in a unit near the values' largest magnitude and given back (valueScale.h), so that their
// exponent and R2 do not depend on the unit; the log-log line works on logarithms and needs none, and
// the models without a factor depend on the unit by their nature; a fit over fewer points than its
// parameters (two for a line) is refused, since its R2 of 1 would say nothing; a candidate whose R2 is
// NaN is passed over when another has a number; the log-log R2 compares the back-transformed values
// with the raw y; non-positive values of a log-log fit are not filtered (their logarithms are -Inf or
// NaN and show in the result).
#pragma once

#include <Eigen/Core>

#include "fitting/models.h"

namespace fit {

struct FitResult {
  Column estim;            // the n fitted values, or the 201 gradient samples of an objective code
  Eigen::MatrixXd d;       // a row [d a c] (root search), a column [slope; intercept] (lines), 0 (objective)
  Row det;                 // [R2, adjusted R2], or the single 0 of an objective code
  double evaluations = 0;  // objective evaluations of an evolution-strategy fit (0 for the others)
  // A root-search fit whose gradient changed sign nowhere on its grid: d is the row of zeros, no result.
  bool noExponent = false;
  // The fit in the curve's units passes the largest double: a, c, the fitted values or the gradient
  // samples, finite in the unit the fit was made in, are infinities there.
  bool tooLarge = false;
};

// The candidate of greatest R2 (the earlier on ties); a NaN R2 counts only when every R2 is NaN.
Eigen::Index bestCandidate(const Row& r2);

// x, y: columns of equal length; s: +1 or -1, the sign of the exponent interval [0, 2s].
// Throws rt::RuntimeError for a code that names no model and for too few points.
FitResult estimation(const Column& x, const Column& y, double type, double s);

}  // namespace fit
