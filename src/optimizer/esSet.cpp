/*
 * Creates and configures the strategy state. es_new checks N and the start box, sets the identity
 * basis, zero paths and chiN, and then applies the options through es_set. es_setoptions evaluates
 * the options in a fixed order. Each expression sees a NameScope that gains maxiter, mu, cs and
 * ccov once their values are stored. It then derives the weight constants and, before the first
 * generation, builds the start point, step size, covariance and generator. Every es_set variant
 * that returns a state ends with checkConsistency, and all refusals throw rt::RuntimeError.
 */
#include "optimizer/esSet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "optimizer/console.h"
#include "optimizer/numText.h"
#include "runtime/Value.h"

namespace opt {
namespace {

[[noreturn]] void refuse(const std::string& text) {
  throw rt::RuntimeError(text);
}

// Which names an expression may use: on the first application each strategy value becomes known
// only once the walk has stored it; later applications see the previous values from the start.
struct KnownNames {
  bool maxfunevals = false;
  bool mu = false;
  bool cs = false;
  bool ccov = false;
};

NameScope scopeOf(const EsState& es, const KnownNames& known) {
  NameScope names{{"N", es.input.N}, {"lambda", es.sp.lambda}};
  // maxiter is offered only when lambda exceeds 1, which keeps its division by lambda away from 0,
  // 1 or NaN.
  if (es.sp.lambda > 1 && known.maxfunevals) names["maxiter"] = es.opts.maxfunevals / es.sp.lambda;
  if (known.mu) names["mu"] = es.sp.mu;
  if (known.cs) names["cs"] = es.sp.cs;
  if (known.ccov) names["ccov"] = es.sp.ccov;
  return names;
}

double scalarOption(const OptionValue& value, const NameScope& names) {
  const Eigen::MatrixXd result = evalpara(value, names);
  // A text option gives one number, but a matrix option must also be 1 x 1 here. Rows or columns
  // are refused.
  if (result.size() != 1) refuse("value '" + value.toText() + "' invalid");
  return result(0, 0);
}

// lbound, ubound and minxchange: one column of 1 or N rows, stored as a column of N.
Eigen::VectorXd boundOption(const OptionValue& value, int n, const char* name) {
  // Text and row vectors are refused. For N = 3, the value 0 becomes the column (0, 0, 0), and a 3
  // x 1 column is kept as given.
  const bool fits = !value.isText() && value.matrix().cols() == 1 &&
                    (value.matrix().rows() == 1 || value.matrix().rows() == n);
  if (!fits) refuse(std::string("Option ") + name + " has unvalid size");
  if (value.matrix().rows() == 1) return Eigen::VectorXd::Constant(n, value.matrix()(0, 0));
  return value.matrix().col(0);
}

// xstart and scaling: empty gives the fallback, a column of N is kept, a row of N is turned.
Eigen::VectorXd startColumn(const OptionValue& value, int n, const Eigen::VectorXd& fallback,
                            const char* refusal) {
  if (value.isText()) refuse(refusal);
  const Eigen::MatrixXd& m = value.matrix();
  if (m.size() == 0) return fallback;
  // When N = 1 a 1 x 1 value is taken as a column here.
  if (m.rows() == n && m.cols() == 1) return m.col(0);
  if (m.rows() == 1 && m.cols() == n) return m.row(0).transpose();
  // refuse never returns, so no path leaves the function without a result.
  refuse(refusal);
}

Eigen::VectorXd expand(const Eigen::VectorXd& v, int n) {
  return v.size() == 1 ? Eigen::VectorXd::Constant(n, v(0)) : v;
}

Eigen::VectorXd checkedWeights(const OptionValue& option, const NameScope& names, double mu) {
  Eigen::MatrixXd w = evalpara(option, names);
  // A row is turned into a column, so either shape passes the later column test.
  if (w.rows() == 1) w.transposeInPlace();
  const auto all = w.reshaped();
  // The negated test also refuses NaN weights.
  if (!(all.array() > 0).all()) refuse("all recoweights must be greater than zero");
  for (Eigen::Index i = 1; i < all.size(); ++i) {
    // Equal neighbours pass: only an increase is refused.
    if (all(i) > all(i - 1)) refuse("recoweights must be descending");
  }
  // Length is checked after sign and order. For mu = 5 and three weights the message reads "mu==5
  // and length of recoweights (==3) disagree".
  if (w.cols() != 1 || static_cast<double>(w.rows()) != mu) {
    refuse("mu==" + numToText(mu) + " and length of recoweights (==" +
           numToText(static_cast<double>(std::max(w.rows(), w.cols()))) + ") disagree");
  }
  return w.col(0);
}

// Start point, step size, scaling, covariance, generator and initial phase: only before the first
// generation.
void buildStart(EsState& es, const EsOptions& o, const NameScope& names) {
  const int n = es.N;
  // A one-number corner is spread over all N coordinates.
  const Eigen::VectorXd xlow = expand(es.input.xlow, n);
  const Eigen::VectorXd xup = expand(es.input.xup, n);
  // The default start is the centre of the box. A point outside the box only warns.
  es.opts.xstart = startColumn(o.xstart, n, (xlow + xup) / 2.0, "xstart has wrong size or dimension");
  if ((es.opts.xstart.array() < xlow.array()).any() || (es.opts.xstart.array() > xup.array()).any()) {
    warn("xstart not within the original initial search cubus");
  }
  es.xreco = es.opts.xstart;
  const Eigen::MatrixXd factor = evalpara(o.sigmafacstart, names);
  if (factor.size() != 1) refuse("options.sigmafacstart must be a scalar");
  es.opts.sigmafacstart = factor(0, 0);
  // cw = sum(w) / |w|. For the N = 10 defaults cw ≈ 3.736 / 2.099 ≈ 1.78, so 2 cw / sqrt(10) ≈
  // 1.13, the cap 0.5 applies and sigma = 0.5 times the factor.
  es.sigma = es.opts.sigmafacstart * std::min(0.5, 2.0 * es.constants.cw / std::sqrt(es.input.N));
  es.opts.scaling = startColumn(o.scaling, n, (xup - xlow) / 2.0, "scaling has wrong size or dimension");
  // B is still the identity set by es_new, so C starts as the diagonal of the squared scalings.
  es.D = es.opts.scaling.asDiagonal();
  es.BD = es.B * es.D;
  es.C = es.BD * es.BD.transpose();
  const Eigen::ArrayXd scales = es.opts.scaling.array().abs();
  // A zero scaling or a spread of more than 1e5 between scalings is refused.
  if (scales.maxCoeff() > 1e5 * scales.minCoeff() || scales.minCoeff() == 0.0) {
    warn("Initial search cubus is badly scaled");
    refuse("To force the scaling suppress this error by editing function es_set");
  }
  es.opts.randomseed = scalarOption(o.randomseed, names);
  es.rng.seed(es.opts.randomseed);
  es.arflgstop.clear();
  // Text is refused too, since isScalar is false for text.
  if (!o.initphase.isScalar() || (o.initphase.matrix()(0, 0) != 0.0 && o.initphase.matrix()(0, 0) != 1.0)) {
    refuse("Option 'InitPhase' must be 0 or 1");
  }
  es.opts.initphase = o.initphase.matrix()(0, 0);
  es.flginitphase = es.opts.initphase;
}

void recordHistory(EsState& es, const EsOptions& o) {
  const auto iter = static_cast<double>(es.countgen);
  // One history entry per generation count. A second application in the same generation overwrites
  // that entry instead of adding one.
  if (es.aroptions.empty() || es.aroptions.back().iter < iter) es.aroptions.push_back({iter, o});
  es.aroptions.back().options = o;
}

std::string strategyText(const EsStrategy& sp) {
  std::string weights;
  for (Eigen::Index i = 0; i < sp.recoweights.size(); ++i) {
    if (i > 0) weights += ' ';
    weights += numToText(sp.recoweights(i));
  }
  return "sp =\n    lambda: " + numToText(sp.lambda) + "\n        mu: " + numToText(sp.mu) +
         "\nrecoweights: [" + weights + "]\n        cc: " + numToText(sp.cc) +
         "\n        cs: " + numToText(sp.cs) + "\n      damp: " + numToText(sp.damp) +
         "\n      ccov: " + numToText(sp.ccov);
}

// A population that is not a finite number (NaN passes every comparison) is refused with the rest:
// it cannot be sampled.
void checkConsistency(const EsState& es) {
  const EsStrategy& sp = es.sp;
  const auto weightCount = static_cast<double>(sp.recoweights.size());
  // Any single violation refuses the whole state. lbound must be below ubound in every coordinate,
  // and mu must be below lambda.
  const bool bad = (es.opts.lbound.array() >= es.opts.ubound.array()).any() || sp.cc > 1 || sp.cs >= 1 ||
                   sp.ccov >= 1 || sp.cc <= 0 || sp.cs <= 0 || sp.ccov < 0 || sp.damp <= 0 || sp.lambda < 2 ||
                   !std::isfinite(sp.lambda) || sp.mu >= sp.lambda || sp.lambda < weightCount ||
                   es.opts.xstart.size() != es.input.N || es.opts.scaling.size() != es.input.N ||
                   es.opts.updatemod < 0;
  if (!bad) return;
  // The strategy values are shown before the refusal so the offending one can be seen.
  display(strategyText(sp));
  refuse(
      "Consistency check failed. Possibly mu>=lambda or lambda<length(recoweights) or other strategy "
      "parameter setting invalid or variable bounds incorrect or ...???");
}

}  // namespace

Eigen::MatrixXd evalpara(const OptionValue& value, const NameScope& names) {
  Eigen::MatrixXd result;
  if (value.isText()) {
    // An expression that gives no value leaves result empty, and it is refused below.
    if (const auto x = evaluateExpression(value.text(), names)) result = Eigen::MatrixXd::Constant(1, 1, *x);
  } else {
    result = value.matrix();
  }
  // An empty matrix is refused the same way as a failed expression.
  if (result.size() == 0) refuse("value '" + value.toText() + "' invalid");
  return result;
}

EsState es_setoptions(EsState es, const EsOptions& o) {
  const int n = es.N;
  const bool firstApplication = es.aroptions.empty();
  // After the first application every name is known from the start, with the values stored
  // earlier.
  KnownNames known{!firstApplication, !firstApplication, !firstApplication, !firstApplication};
  auto scalar = [&](const OptionValue& value) { return scalarOption(value, scopeOf(es, known)); };

  es.opts.maxfunevals = scalar(o.maxfunevals);
  // maxiter becomes available only after maxfunevals is stored, so expressions evaluated later may
  // use it.
  known.maxfunevals = true;
  es.opts.tolx = scalar(o.tolx);
  es.opts.tolfun = scalar(o.tolfun);
  es.opts.minfunvalue = scalar(o.minfunvalue);
  es.opts.flgnumprec = scalar(o.numprecstop);
  es.opts.flgmaxcond = scalar(o.maxcondstop);

  es.opts.lbound = boundOption(o.lbound, n, "lbound");
  es.opts.ubound = boundOption(o.ubound, n, "ubound");
  // minxchange has the shape rule of the bounds: another shape cannot be spread over the coordinates.
  es.opts.minxchange = boundOption(o.minxchange, n, "minxchange");

  const double lambda = scalar(o.lambda);
  // A new population size makes the stored values of the old generation meaningless, so they are
  // dropped.
  if (lambda != es.sp.lambda) {
    es.arfunval.resize(0);
    es.sp.lambda = lambda;
  }
  es.sp.mu = scalar(o.mu);
  known.mu = true;
  es.sp.recoweights = checkedWeights(o.recoweights, scopeOf(es, known), es.sp.mu);
  const Eigen::VectorXd& w = es.sp.recoweights;
  // The constants follow the weights. recow normalises them to sum 1, and cw is the ratio used to
  // scale the paths.
  es.constants.cw = w.sum() / w.norm();
  es.constants.recow = w / w.sum();
  es.sp.cc = scalar(o.cc);
  // ccu = sqrt(cc(2 - cc)). For cc = 4/14 that is about 0.65.
  es.constants.ccu = std::sqrt(es.sp.cc * (2.0 - es.sp.cc));
  es.sp.cs = scalar(o.cs);
  known.cs = true;
  es.constants.csu = std::sqrt(es.sp.cs * (2.0 - es.sp.cs));
  es.sp.damp = scalar(o.damp);
  es.sp.ccov = scalar(o.ccov);
  known.ccov = true;
  es.opts.updatemod = scalar(o.updatemod);

  // Only before the first generation: later applications change the strategy but keep the mean,
  // sigma and C.
  if (es.countgen == 0) buildStart(es, o, scopeOf(es, known));
  es.options = o;
  recordHistory(es, o);
  return es;
}

EsState es_set(EsState es) {
  checkConsistency(es);
  return es;
}

EsState es_set(EsState, std::string_view name) {
  refuse("value for \"" + std::string(name) + "\" not given");
}

EsState es_set(EsState es, std::string_view name, const SetValue& value) {
  const auto* numbers = std::get_if<Eigen::MatrixXd>(&value);
  if (name == "options") {
    const auto* options = std::get_if<EsOptions>(&value);
    if (!options) refuse("value for \"options\" must be an options record");
    es = es_setoptions(std::move(es), *options);
  } else if (name == "sigmafac") {
    if (!numbers || numbers->size() != 1) refuse("value for \"sigmafac\" must be one number");
    // NaN is refused with the non-positive values: it would poison the step size.
    if (!((*numbers)(0, 0) > 0)) refuse("value for \"sigmafac\" must ge greater than zero");
    // Scales the current step size by the given positive number.
    es.sigma *= (*numbers)(0, 0);
  } else if (name == "x") {
    if (!numbers || numbers->rows() != es.N || numbers->cols() != 1) refuse("Wrong sized x-value");
    // The new mean must be an N x 1 column. A row is refused here, unlike xstart.
    es.xreco = numbers->col(0);
  } else {
    refuse(std::string(name) + " is not a valid argument");
  }
  checkConsistency(es);
  return es;
}

EsState es_new(double N, const Eigen::VectorXd& xlow, const Eigen::VectorXd& xup, const EsOptions& options) {
  // The negated test also refuses NaN, and the floor test refuses fractions.
  if (!(N >= 1) || std::floor(N) != N) refuse("Problem dimension N=" + numToText(N) + " is invalid");
  const int n = static_cast<int>(N);
  auto fits = [n](const Eigen::VectorXd& v) { return v.size() == 1 || v.size() == n; };
  if (!fits(xlow) || !fits(xup)) refuse("xlow and xup must each be one number or N numbers");
  // NaN corners are refused with the crossed ones: neither gives a start box.
  if (!(expand(xlow, n).array() < expand(xup, n).array()).all()) {
    refuse("components in argument xlow must be smaller than those in argument xup");
  }
  EsState es;
  es.input = {N, xlow, xup};
  es.options = options;
  es.N = n;
  es.B = Eigen::MatrixXd::Identity(n, n);
  es.pc = Eigen::VectorXd::Zero(n);
  es.ps = Eigen::VectorXd::Zero(n);
  // The usual approximation of the expected length of an N-dimensional standard normal vector. For
  // N = 10: 3.162 * 0.9755 ≈ 3.085.
  es.constants.chiN = std::sqrt(N) * (1.0 - 1.0 / (4.0 * N) + 1.0 / (21.0 * N * N));
  // The same path as a later es_set(es, "options", ...): evaluation, start construction and the
  // consistency check.
  return es_set(std::move(es), "options", SetValue(options));
}

}  // namespace opt
