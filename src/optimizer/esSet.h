// esSet.h — creating an optimiser state and changing it: options, step-size factor, mean.
//
// es_new(N, xlow, xup, options) checks its arguments and applies the options through es_set, so every
// state it returns passed the consistency check. es_set(state, name, value) with name "options"
// applies an options record (es_setoptions), "sigmafac" multiplies sigma, "x" replaces the mean; then
// the whole state is checked. Errors are rt::RuntimeError with the texts the users know; the caller's
// state is never changed (everything works on copies).
#pragma once

#include <Eigen/Core>
#include <string_view>
#include <variant>

#include "optimizer/esOptions.h"
#include "optimizer/esState.h"
#include "optimizer/expression.h"

namespace opt {

// A new state for dimension N (a whole number >= 1) and the start box xlow..xup (one number or N);
// the box gives the start point and spread, only the options lbound/ubound bound the search.
EsState es_new(double N, const Eigen::VectorXd& xlow, const Eigen::VectorXd& xup, const EsOptions& options);

// The value handed to es_set: an options record, or numbers (a number is 1 x 1).
using SetValue = std::variant<EsOptions, Eigen::MatrixXd>;

// The state alone: only the consistency check.
EsState es_set(EsState es);
// A name without a value: always refused ("value for "<name>" not given").
EsState es_set(EsState es, std::string_view name);
EsState es_set(EsState es, std::string_view name, const SetValue& value);
inline EsState es_set(EsState es, std::string_view name, double value) {
  return es_set(std::move(es), name, SetValue(Eigen::MatrixXd::Constant(1, 1, value)));
}

// Applies an options record (without the consistency check, which es_set adds).
EsState es_setoptions(EsState es, const EsOptions& options);

// An option's value to store: a text is evaluated with the names in scope, anything else is returned
// unchanged; an empty result is refused with "value '<value>' invalid".
Eigen::MatrixXd evalpara(const OptionValue& value, const NameScope& names);

}  // namespace opt
