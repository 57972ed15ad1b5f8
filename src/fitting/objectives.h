// objectives.h — the criteria the evolution-strategy fit minimises, reached by name.
//
// For the parameters p (exponent d first, then a, then c, as the model has them) and the curve
// (X_i, Y_i):
//   fD    m = X^d        fDC  m = X^d + c       fAD  m = a X^d        fADC  m = a X^d + c
//   plain criterion          sum (Y_i - m_i)^2
//   "Norm" criterion         sum (Y_i - e_i)^2 / e_i  with e_i = |m_i|   (Pearson's chi-square form)
// Choices: the curve is held by value in FitData, which each objective reads: no program-wide
// variable is shared while a fit runs. Entries of p beyond the model's are ignored. A zero expected
// value gives +Inf (or NaN where Y is 0 too), as IEEE arithmetic does.
#pragma once

#include <Eigen/Core>
#include <string>
#include <string_view>
#include <vector>

#include "optimizer/esRun.h"

namespace fit {

// The curve of the fit in progress.
struct FitData {
  FitData(Eigen::VectorXd x, Eigen::VectorXd y);

  Eigen::VectorXd FESTIMX;  // sizes
  Eigen::VectorXd FESTIMY;  // measured values
  // ln X when every size is positive: X^d is then exp(d ln X), several times cheaper than pow.
  Eigen::ArrayXd logX;
  bool hasLogX = false;
};

double fD(const FitData& data, const Eigen::VectorXd& p);
double fDC(const FitData& data, const Eigen::VectorXd& p);
double fAD(const FitData& data, const Eigen::VectorXd& p);
double fADC(const FitData& data, const Eigen::VectorXd& p);
double fDNorm(const FitData& data, const Eigen::VectorXd& p);
double fDCNorm(const FitData& data, const Eigen::VectorXd& p);
double fADNorm(const FitData& data, const Eigen::VectorXd& p);
double fADCNorm(const FitData& data, const Eigen::VectorXd& p);

// The names of the eight objectives.
std::vector<std::string> objectiveNames();

// The objective of that name bound to a copy of the data; throws rt::RuntimeError for another name.
opt::Objective makeObjective(std::string_view name, const FitData& data);

}  // namespace fit
