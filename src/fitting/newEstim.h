// newEstim.h — fitting a power-law model by direct minimisation with the evolution strategy.
//
// Models (courbe) and the objective minimised (plain sum of squares, or its normalised form):
//   1  y = a x^d + c   [d a c]   fADC / fADCNorm      2  y = a x^d   [d a]   fAD / fADNorm
//   3  y = x^d + c     [d c]     fDC / fDCNorm        4  y = x^d      d      fD / fDNorm
// The exponent starts in [0, 2] and is held in [0, 2.2] when s is 1, starts in [-2, 0] and is held in
// [-2.2, 0] otherwise; a starts in [0, 2] and stays non-negative; c starts in [-10, 10] (model 1) or
// [-5, 5] (model 3) and is free.
// Method: the optimiser of src/optimizer with its default options and these bounds; the fitted
// parameters are the best point of the last generation.
// Choices: a fit over fewer points than parameters is refused; the run has a generation budget (a
// warning says when it binds) so that a degenerate curve cannot hold the program.
#pragma once

#include <Eigen/Core>
#include <optional>

#include "fitting/estimation.h"
#include "optimizer/esRun.h"

namespace fit {

struct NewEstimSettings {
  std::optional<double> randomseed;  // empty: the optimiser's clock seed, as in the program
  opt::RunBudget budget{10000, 1e7};
};

// f, d (a row of N parameters) and det (with N parameters); throws rt::RuntimeError for a model
// code other than 1 to 4 and for fewer points than parameters.
FitResult newEstim(const Column& x, const Column& y, int courbe, double s, bool norm,
                   const NewEstimSettings& settings = {});

}  // namespace fit
