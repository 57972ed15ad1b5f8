// esGet.h — reading an optimiser state: the problem, the options, the result, the stop flags, the mean.
//
// Items (compared exactly, letter case included; an empty name means "result"):
//   "input"        the problem with the options given to es_new      -> EsInputItem
//   "options"      the options as last given (warns when they were changed during the run) -> EsOptions
//   "alloptions"   the options history                                 -> std::vector<OptionsEntry>
//   "firstoptions" the options given to es_new                         -> EsOptions
//   "lastoptions"  the options as last given, without warning          -> EsOptions
//   "result"       the result record                                   -> EsResult
//   "stopflags"    the stop flags of the last run, ascending           -> Eigen::RowVectorXd
//   "x"            the mean                                            -> Eigen::VectorXd
#pragma once

#include <Eigen/Core>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "optimizer/esState.h"

namespace opt {

struct EsInputItem {
  double N = 0;
  Eigen::VectorXd xlow;
  Eigen::VectorXd xup;
  EsOptions options;
};

struct EsResultBest {
  double funevals = 0;  // evaluations at the end of the generation that found it
  double funvalue = 0;
  Eigen::VectorXd x;
};

struct EsResult {
  double funevals = 0;    // evaluations over the life of the state
  double funvalue = 0;    // the last generation's smallest value (no penalty)
  Eigen::VectorXd x;      // its point, clamped into the bounds
  Eigen::VectorXd xreco;  // the mean after the last generation (not clamped)
  EsResultBest best;      // the best of the whole life of the state
  Eigen::VectorXd tolx;   // sigma sqrt(diag C): the standard deviation of each coordinate
  Eigen::VectorXd axes;   // diag D: the standard deviations along the principal axes, without sigma
  double sigma = 0;
  double axisratio = 0;  // longest over shortest principal axis
  std::string README;
};

using EsItem = std::variant<EsInputItem, EsOptions, std::vector<OptionsEntry>, EsResult, Eigen::RowVectorXd,
                            Eigen::VectorXd>;

// Throws rt::RuntimeError "<item> is not a valid input" for an unknown item, and the error for a
// missing field when "result" is asked before any generation ran.
EsItem es_get(const EsState& es, std::string_view item = "result");

// The result record (the item "result").
EsResult es_result(const EsState& es);

}  // namespace opt
