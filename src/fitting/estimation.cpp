#include "fitting/estimation.h"

#include <Eigen/LU>
#include <cmath>
#include <string>

#include "fitting/rootSearch.h"
#include "fitting/valueScale.h"
#include "optimizer/numText.h"
#include "runtime/Value.h"

namespace fit {
namespace {

struct RootModel {
  int code;
  GradientFunction gradient;
  ModelFunction model;
  int nbParam;
  // With a factor a, the gradient's roots do not depend on the unit of the values, and a, c and the
  // gradient are linear in them.
  bool hasFactor;
};

constexpr RootModel rootModels[] = {
    {1, regNonLinAC, funcRegNonLinAC, 3, true}, {2, regNonLinA, funcRegNonLinA, 2, true},
    {3, regNonLinC, funcRegNonLinC, 2, false},  {4, regNonLin, funcRegNonLin, 1, false},
    {22, regDiffA, funcDiffA, 2, true},         {24, regDiff, funcDiff, 1, false},
};

// The model of a fitting code (1..4, 22, 24) or of its objective-function code (+ 4).
const RootModel* rootModel(double type, bool objectiveCurve) {
  for (const RootModel& m : rootModels) {
    if (type == m.code + (objectiveCurve ? 4 : 0)) return &m;
  }
  return nullptr;
}

std::string codeText(double type) {
  return opt::numToText(type);
}

void requirePoints(const Column& x, const Column& y, int needed, double type) {
  if (x.size() != y.size()) {
    throw rt::RuntimeError("Fitting code " + codeText(type) + ": x and y differ in length (" +
                           std::to_string(x.size()) + " and " + std::to_string(y.size()) + ")");
  }
  if (x.size() < needed) {
    throw rt::RuntimeError("Fitting code " + codeText(type) + " needs at least " + std::to_string(needed) +
                           " points; the range holds " + std::to_string(x.size()));
  }
}

FitResult finish(const Column& y, Column estim, Eigen::MatrixXd d, int nbParam) {
  const Row det = coefDet(y, residus(y, estim), nbParam);
  return {std::move(estim), std::move(d), det};
}

FitResult rootSearchFit(const Column& x, const Column& y, const RootModel& m, double s) {
  bool bracketed = false;
  const Eigen::MatrixXd candidates = findDims(x, y, m.gradient, s, m.nbParam, &bracketed);
  Row r2(candidates.rows());
  for (Eigen::Index i = 0; i < candidates.rows(); ++i) {
    r2(i) = coefDet(y, residus(y, m.model(candidates.row(i), x)), m.nbParam)(0);
  }
  const Row d = candidates.row(bestCandidate(r2));
  FitResult fitted = finish(y, m.model(d, x), d, m.nbParam);
  fitted.noExponent = !bracketed;
  return fitted;
}

FitResult lineFit(const Column& x, const Column& y, bool logarithmic) {
  const Column u = logarithmic ? Column(x.array().log10()) : x;
  const Column v = logarithmic ? Column(y.array().log10()) : y;
  Eigen::Matrix2d normal;
  normal << u.squaredNorm(), u.sum(), u.sum(), static_cast<double>(u.size());
  const Eigen::Vector2d p = normal.partialPivLu().solve(Eigen::Vector2d(u.dot(v), v.sum()));
  const Column line = funcRegLin(p.transpose(), u);
  if (!logarithmic) return finish(y, line, p, 2);
  FitResult fitted = finish(y, Eigen::pow(10.0, line.array()).matrix(), p, 2);
  fitted.tooLarge = passesLargest(line, fitted.estim);
  return fitted;
}

// A fit linear in the values, made on them in a unit near their largest magnitude (valueScale.h) and
// given back in the curve's units: the fitted values or gradient samples, and the parameters from
// `first` on (the exponent stays).
template <class Fit>
FitResult inValueUnit(const Column& y, Eigen::Index first, Fit fitOf) {
  const int e = valueExponent(y);
  FitResult fitted = fitOf(timesPowerOfTwo(y, -e));
  if (e == 0) return fitted;
  auto linear = Eigen::Map<Column>(fitted.d.data(), fitted.d.size()).tail(fitted.d.size() - first);
  const Column estim = timesPowerOfTwo(fitted.estim, e), parameters = timesPowerOfTwo(linear, e);
  fitted.tooLarge = passesLargest(fitted.estim, estim) || passesLargest(linear, parameters);
  fitted.estim = estim;
  linear = parameters;
  return fitted;
}

}  // namespace

Eigen::Index bestCandidate(const Row& r2) {
  Eigen::Index chosen = 0;
  for (Eigen::Index i = 1; i < r2.size(); ++i) {
    // A NaN R2 (overflowing coefficients) must not hold the place of a candidate that has a number.
    if (r2(i) > r2(chosen) || (std::isnan(r2(chosen)) && !std::isnan(r2(i)))) chosen = i;
  }
  return chosen;
}

FitResult estimation(const Column& x, const Column& y, double type, double s) {
  if (type < 10 || (type > 20 && type < 30)) {
    if (const RootModel* m = rootModel(type, false)) {
      requirePoints(x, y, m->nbParam, type);
      const auto fitOf = [&](const Column& values) { return rootSearchFit(x, values, *m, s); };
      return m->hasFactor ? inValueUnit(y, 1, fitOf) : fitOf(y);
    }
    if (const RootModel* m = rootModel(type, true)) {
      requirePoints(x, y, 0, type);
      const auto curveOf = [&](const Column& values) {
        return FitResult{test(x, values, m->gradient, s, 100), Eigen::MatrixXd::Zero(1, 1), Row::Zero(1)};
      };
      return m->hasFactor ? inValueUnit(y, 1, curveOf) : curveOf(y);
    }
  } else if (type < 40) {
    requirePoints(x, y, 2, type);
    if (type < 20) return lineFit(x, y, true);
    return inValueUnit(y, 0, [&](const Column& values) { return lineFit(x, values, false); });
  }
  throw rt::RuntimeError("Fitting code " + codeText(type) + " names no model");
}

}  // namespace fit
