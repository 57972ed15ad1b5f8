// esRun.h — running generations of the evolution strategy on an objective.
//
// One generation: draw lambda offspring x_k = xreco + sigma * BD * z_k; clamp each into the bounds
// (x_makevalid) and evaluate the objective there; rank by value + sum_i w(i) (clamp distance)^2 with
// the adaptive weights of boundWeights.h; recombine the mu best (unclamped) into the new mean; adapt
//   pc = (1 - cc) pc + ccu cw / sigma (xreco - xold)
//   C  = (1 - ccov) C + ccov pc pc'                  (not during the initial phase)
//   ps = (1 - cs) ps + csu cw B zreco
//   sigma *= exp((|ps| - chiN) / chiN / damp)
// then keep the least change per coordinate, decompose C every updatemod generations, and run the
// safeguards (condition number above 1e14, precision loss), the stop tests and the best-so-far record.
// Method: Hansen & Ostermeier 2001, Evol. Comput. 9(2):159-195; Hansen, "The CMA Evolution Strategy:
// A Tutorial", arXiv:1604.00772. Choices: a weighted (mu/mu_w, lambda) strategy with the rank-one
// update only; objective values are ranked with NaN last, ties keeping the offspring order; samples
// are drawn offspring by offspring (the N coordinates of offspring 1 first).
#pragma once

#include <Eigen/Core>
#include <functional>
#include <limits>

#include "optimizer/esState.h"

namespace opt {

// The objective: called with a point inside the bounds, smaller is better.
using Objective = std::function<double(const Eigen::VectorXd&)>;

// A cap on one es_run call, whatever the options say, so that no objective can hold the program:
// when it binds before any stop flag, a warning is given and the state is returned as it is.
struct RunBudget {
  double maxGenerations = 100000;
  double maxEvaluations = 1e7;
};

// Runs generations until a stop flag is raised, `niter` generations have run, or the budget binds.
// Errors of the objective, of the penalty weights and of a search that is no longer finite end the
// run with rt::RuntimeError; the caller's state is unchanged.
EsState es_run(EsState es, const Objective& objective, double niter = std::numeric_limits<double>::infinity(),
               const RunBudget& budget = {});

// The point with every coordinate below lbound raised to it, then every one above ubound lowered to it
// (NaN coordinates stay NaN).
Eigen::VectorXd x_makevalid(Eigen::VectorXd x, const EsRunSettings& opts);

// Indices that sort the values ascending: NaN last, equal values in their original order.
std::vector<Eigen::Index> sortedOrder(const Eigen::RowVectorXd& values);

}  // namespace opt
