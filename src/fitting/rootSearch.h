// rootSearch.h — the exponent at which a model's gradient vanishes.
//
// Method: the gradient is sampled on 41 exponents 0, s/20, ..., 2s; every pair of neighbours whose
// product is not positive is a bracket, refined from its midpoint by ten moves of halving length
// (W, W/2, ..., W/512 with W = |s|/20), each towards the sign change: a bisection on a fixed grid
// (Press et al., "Numerical Recipes", 3rd ed. 2007, section 9.1).
// Choices: the product's sign is read from the signs of the two samples, so that it does not underflow
// for small values; an exact zero sample brackets both neighbouring intervals (but not next to an
// infinity, whose product with it is NaN), and a NaN sample never brackets; brackets are neither
// merged nor deduplicated; a refined exponent may leave its bracket (by less than 2W). The work is
// fixed: 41 samples plus at most 13 per bracket.
#pragma once

#include <Eigen/Core>

#include "fitting/models.h"

namespace fit {

// The first element of the gradient at the exponents s k / nb, k = 0 .. 2 nb (2 nb + 1 samples).
Column test(const Column& x, const Column& y, GradientFunction func, double s, int nb);

// One root row [d, coefficients...] (nbParam columns) per bracket, nearest to 0 first; one row of
// zeros when no bracket is found. `bracketed`, when given, says whether a bracket was found: the row of
// zeros is no exponent, and only this flag tells it from a root at 0.
Eigen::MatrixXd findDims(const Column& x, const Column& y, GradientFunction fonc, double s, int nbParam,
                         bool* bracketed = nullptr);

// Refines the bracket whose midpoint is s start, with first move s pas; returns [d, coefficients at d].
Row dichotomie(const Column& x, const Column& y, GradientFunction fonc, double s, double start, double pas);

}  // namespace fit
