/*
 * Scores a candidate parameter vector against a stored curve. Eight thin wrappers fix a = 1 or c =
 * 0 as their model needs and call one templated sum. makeObjective finds a wrapper by name in a
 * table and binds it to a shared copy of the data, so the returned closure can be copied and can
 * outlive the caller's FitData.
 */
#include "fitting/objectives.h"

#include <cmath>
#include <memory>

#include "runtime/Value.h"

namespace fit {
namespace {

// Sum over the points of the squared deviation from a X^d + c, or its normalised form.
template <bool normalised>
double criterion(const FitData& data, double d, double a, double c) {
  const Eigen::Index n = data.FESTIMX.size();
  // FitData does not check the lengths, so each evaluation does.
  if (data.FESTIMY.size() != n) throw rt::RuntimeError("FESTIMX and FESTIMY differ in length");
  double sum = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    // When any size is not positive, every point uses pow, which also gives 0^d for a zero size.
    const double xd = data.hasLogX ? std::exp(d * data.logX(i)) : std::pow(data.FESTIMX(i), d);
    double model = a * xd + c;
    // Taking |m| keeps the divisor non-negative. For example, Y = 3 and m = -1 give (3 - 1)^2 / 1
    // = 4.
    if constexpr (normalised) model = std::fabs(model);
    const double deviation = data.FESTIMY(i) - model;
    sum += normalised ? deviation * deviation / model : deviation * deviation;
  }
  return sum;
}

using ObjectiveFunction = double (*)(const FitData&, const Eigen::VectorXd&);

struct NamedObjective {
  const char* name;
  ObjectiveFunction function;
};

// Lookup takes the first matching name, and objectiveNames lists the names in this order.
constexpr NamedObjective objectives[] = {
    {"fD", fD},         {"fDC", fDC},         {"fAD", fAD},         {"fADC", fADC},
    {"fDNorm", fDNorm}, {"fDCNorm", fDCNorm}, {"fADNorm", fADNorm}, {"fADCNorm", fADCNorm},
};

}  // namespace

FitData::FitData(Eigen::VectorXd x, Eigen::VectorXd y) : FESTIMX(std::move(x)), FESTIMY(std::move(y)) {
  // A NaN size fails the comparison too; an empty curve passes, leaving logX empty.
  hasLogX = (FESTIMX.array() > 0).all();
  if (hasLogX) logX = FESTIMX.array().log();
}

double fD(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<false>(data, p(0), 1, 0);
}
double fDC(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<false>(data, p(0), 1, p(1));
}
double fAD(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<false>(data, p(0), p(1), 0);
}
double fADC(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<false>(data, p(0), p(1), p(2));
}
double fDNorm(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<true>(data, p(0), 1, 0);
}
double fDCNorm(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<true>(data, p(0), 1, p(1));
}
double fADNorm(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<true>(data, p(0), p(1), 0);
}
double fADCNorm(const FitData& data, const Eigen::VectorXd& p) {
  return criterion<true>(data, p(0), p(1), p(2));
}

std::vector<std::string> objectiveNames() {
  std::vector<std::string> names;
  for (const NamedObjective& o : objectives)
    names.emplace_back(o.name);
  return names;
}

opt::Objective makeObjective(std::string_view name, const FitData& data) {
  for (const NamedObjective& o : objectives) {
    if (name == o.name) {
      // Copied once here; every copy of the returned function shares that one FitData.
      auto shared = std::make_shared<const FitData>(data);
      return [shared, f = o.function](const Eigen::VectorXd& p) { return f(*shared, p); };
    }
  }
  throw rt::RuntimeError("No objective function named '" + std::string(name) + "'");
}

}  // namespace fit
