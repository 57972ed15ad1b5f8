// esOptions.h — the options of the evolution-strategy optimiser and their defaults.
//
// Every option holds a value (a number, a row or column of numbers, or nothing) or, for the options
// marked "text" below, a text expression evaluated when the options are applied (evalpara, esSet.h).
// Defaults for dimension N (ln natural, sqrt(2) the double 1.4142135623730951):
//   lambda = 4 + floor(3 ln N), mu = floor(lambda / 2), recoweights(i) = ln((lambda + 1) / 2) - ln(i)
//   (a row of mu), cc = cs = 4 / (N + 4), ccov = 2 / (N + sqrt 2)^2,
//   damp = (1 - min(0.7, N / maxiter)) / cs + 1 with maxiter = maxfunevals / lambda.
// Reference: Hansen, "The CMA Evolution Strategy: A Tutorial", arXiv:1604.00772 (rank-one update).
#pragma once

#include <Eigen/Core>
#include <initializer_list>
#include <string>
#include <variant>

namespace opt {

// One option value: a matrix (a number is 1 x 1, "empty" is 0 x 0) or a text expression.
class OptionValue {
 public:
  OptionValue() = default;
  OptionValue(double x) : data_(Eigen::MatrixXd::Constant(1, 1, x)) {}  // NOLINT: numbers are common
  OptionValue(Eigen::MatrixXd m) : data_(std::move(m)) {}               // NOLINT
  OptionValue(std::string text) : data_(std::move(text)) {}             // NOLINT
  OptionValue(const char* text) : data_(std::string(text)) {}           // NOLINT

  static OptionValue row(std::initializer_list<double> xs);
  static OptionValue column(std::initializer_list<double> xs);

  bool isText() const { return std::holds_alternative<std::string>(data_); }
  // No element: an empty matrix or an empty text.
  bool isEmpty() const;
  bool isScalar() const { return !isText() && matrix().size() == 1; }
  const Eigen::MatrixXd& matrix() const { return std::get<Eigen::MatrixXd>(data_); }
  const std::string& text() const { return std::get<std::string>(data_); }
  // The value as the console writes it: the text itself, or the numbers separated by blanks.
  std::string toText() const;

  friend bool operator==(const OptionValue&, const OptionValue&) = default;

 private:
  std::variant<Eigen::MatrixXd, std::string> data_;
};

// The 22 options, in their order. The comments give each default (N the dimension).
struct EsOptions {
  OptionValue maxfunevals;    // +Inf; text. Most evaluations over the life of the state (stop flag 1).
  OptionValue tolfun;         // 0; text. Spread of values over three generations (stop flag 3).
  OptionValue tolx;           // 1e-7; text. Step length in every coordinate (stop flag 2).
  OptionValue minfunvalue;    // -Inf; text. Target value (stop flag 4).
  OptionValue numprecstop;    // 0; text. Reaction to a precision problem: >0 stop, 0 sigma*1.4 + warning,
                              //   -1 sigma*1.4, -2 warning only, other values nothing.
  OptionValue maxcondstop;    // 0; text. Reaction to a condition number > 1e14, codes as numprecstop.
  OptionValue xstart;         // empty = centre of the start box; N values as a column or a row.
  OptionValue sigmafacstart;  // 1; text. Factor of the initial step size.
  OptionValue randomseed;     // 100 x the sum of (year, month, day, hour, minute, seconds); text.
  OptionValue scaling;        // empty = half the widths of the start box; N values.
  OptionValue lbound;         // -Inf; one number or a column of N.
  OptionValue ubound;         // +Inf; one number or a column of N.
  OptionValue minxchange;     // 0; one number or a column of N: least standard deviation per coordinate.
  OptionValue lambda;         // offspring per generation; text.
  OptionValue mu;             // parents per generation; text.
  OptionValue recoweights;    // a row of mu positive non-increasing weights; text.
  OptionValue cc;             // cumulation of the covariance path; text.
  OptionValue ccov;           // learning rate of the covariance matrix; text.
  OptionValue cs;             // cumulation of the step-size path; text.
  OptionValue damp;           // damping of the step size; text.
  OptionValue initphase;      // 1: C is frozen until the initial phase ends; 0 or 1 only.
  OptionValue updatemod;      // 1; text. C is decomposed in generations whose count mod updatemod < 1.

  friend bool operator==(const EsOptions&, const EsOptions&) = default;
};

// The options with every default for dimension N (not validated: es_new refuses a bad N).
EsOptions es_options_new(double N);

// 100 x the sum of the local clock (year, month, day, hour, minute, seconds with fraction).
double clockSeed();

}  // namespace opt
