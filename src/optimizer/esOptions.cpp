/*
 * Builds option values and the default options of the evolution strategy. OptionValue holds either
 * a matrix or a text expression, and can make a 1 x n row or n x 1 column and print itself as
 * numbers separated by blanks. es_options_new derives every default from the dimension N and seeds
 * the generator from the local clock.
 */
#include "optimizer/esOptions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "optimizer/numText.h"

namespace opt {

OptionValue OptionValue::row(std::initializer_list<double> xs) {
  Eigen::MatrixXd m(1, static_cast<Eigen::Index>(xs.size()));
  Eigen::Index i = 0;
  for (double x : xs)
    m(0, i++) = x;
  return m;
}

OptionValue OptionValue::column(std::initializer_list<double> xs) {
  return Eigen::MatrixXd(row(xs).matrix().transpose());
}

bool OptionValue::isEmpty() const {
  return isText() ? text().empty() : matrix().size() == 0;
}

std::string OptionValue::toText() const {
  if (isText()) return text();
  std::string out;
  const Eigen::MatrixXd& m = matrix();
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    for (Eigen::Index c = 0; c < m.cols(); ++c) {
      // A blank goes before every number but the first. An empty matrix therefore gives an empty
      // string, the same text as an empty expression.
      if (!out.empty()) out += ' ';
      out += numToText(m(r, c));
    }
  }
  return out;
}

double clockSeed() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  // The seed is a plain sum, not a packed date. Every component adds to it, so the seed changes
  // with each fraction of a second.
  return 100.0 * ((local.tm_year + 1900) + (local.tm_mon + 1) + local.tm_mday + local.tm_hour + local.tm_min +
                  (local.tm_sec + fraction));
}

EsOptions es_options_new(double N) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double sqrt2 = 1.4142135623730951;
  EsOptions o;
  o.maxfunevals = inf;
  o.tolfun = 0.0;
  o.tolx = 1e-7;
  o.minfunvalue = -inf;
  o.numprecstop = 0.0;
  o.maxcondstop = 0.0;
  o.sigmafacstart = 1.0;
  o.randomseed = clockSeed();
  o.lbound = -inf;
  o.ubound = inf;
  o.minxchange = 0.0;
  // For N = 10: lambda = 4 + floor(6.91) = 10 and mu = 5. Then cs = cc = 4/14, ccov = 2/11.414^2 ≈
  // 0.0154. Since maxiter is infinite, N / maxiter is 0, so damp = 14/4 + 1 = 4.5.
  const double lambda = 4.0 + std::floor(3.0 * std::log(N));
  const double mu = std::floor(lambda / 2.0);
  // es_new refuses a dimension below 1, where lambda and mu are not counts; no weights then.
  Eigen::MatrixXd weights(1, mu >= 1 ? static_cast<Eigen::Index>(mu) : 0);
  for (Eigen::Index i = 0; i < weights.cols(); ++i) {
    weights(0, i) = std::log((lambda + 1.0) / 2.0) - std::log(static_cast<double>(i + 1));
  }
  const double cs = 4.0 / (N + 4.0);
  const double maxfunevals = inf;
  const double maxiter = maxfunevals / lambda;
  o.lambda = lambda;
  o.mu = mu;
  o.recoweights = weights;
  o.cc = 4.0 / (N + 4.0);
  o.ccov = 2.0 / ((N + sqrt2) * (N + sqrt2));
  o.cs = cs;
  o.damp = (1.0 - std::min(0.7, N / maxiter)) / cs + 1.0;
  o.initphase = 1.0;
  o.updatemod = 1.0;
  return o;
}

}  // namespace opt
