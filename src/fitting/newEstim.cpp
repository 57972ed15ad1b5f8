/*
 * Fits one of four power-law models by handing a named least-squares objective to the evolution
 * strategy. The model code selects a row of settings: objective names, model function, parameter
 * count, and a start box and bounds for each sign of s. The points are checked and copied into a
 * FitData, and the optimiser is then set up, run and read, in that order. The best point is
 * evaluated by the model function and scored with coefDet.
 */
#include "fitting/newEstim.h"

#include <limits>
#include <string>

#include "fitting/objectives.h"
#include "optimizer/esGet.h"
#include "optimizer/esSet.h"
#include "runtime/Value.h"

namespace fit {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// One row per model code. Each of the four vectors per side holds three entries, but only the
// first N are passed on, so the trailing zeros of the two- and one-parameter rows are never read.
struct EsModel {
  const char* objective;
  const char* normalisedObjective;
  ModelFunction model;
  int N;
  // Start box and hard bounds for s = 1 and for the other sign, parameters in order.
  Eigen::Vector3d xlow[2], xup[2], lbound[2], ubound[2];
};

const EsModel& esModel(int courbe) {
  static const EsModel models[] = {
      {"fADC",
       "fADCNorm",
       funcRegNonLinAC,
       3,
       {{0, 0, -10}, {-2, 0, -10}},
       {{2, 2, 10}, {0, 2, 10}},
       {{0, 0, -inf}, {-2.2, 0, -inf}},
       {{2.2, inf, inf}, {0, inf, inf}}},
      {"fAD",
       "fADNorm",
       funcRegNonLinA,
       2,
       {{0, 0, 0}, {-2, 0, 0}},
       {{2, 2, 0}, {0, 2, 0}},
       {{0, 0, 0}, {-2.2, 0, 0}},
       {{2.2, inf, 0}, {0, inf, 0}}},
      {"fDC",
       "fDCNorm",
       funcRegNonLinC,
       2,
       {{0, -5, 0}, {-2, -5, 0}},
       {{2, 5, 0}, {0, 5, 0}},
       {{0, -inf, 0}, {-2.2, -inf, 0}},
       {{2.2, inf, 0}, {0, inf, 0}}},
      {"fD",
       "fDNorm",
       funcRegNonLin,
       1,
       {{0, 0, 0}, {-2, 0, 0}},
       {{2, 0, 0}, {0, 0, 0}},
       {{0, 0, 0}, {-2.2, 0, 0}},
       {{2.2, 0, 0}, {0, 0, 0}}},
  };
  // Checked before indexing, since the table has only four rows, at positions courbe - 1.
  if (courbe < 1 || courbe > 4) {
    throw rt::RuntimeError("newEstim: model code " + std::to_string(courbe) + " is not 1, 2, 3 or 4");
  }
  return models[courbe - 1];
}

}  // namespace

FitResult newEstim(const Column& x, const Column& y, int courbe, double s, bool norm,
                   const NewEstimSettings& settings) {
  const EsModel& m = esModel(courbe);
  if (x.size() != y.size()) throw rt::RuntimeError("newEstim: x and y differ in length");
  if (x.size() < m.N) {
    throw rt::RuntimeError("newEstim: model " + std::to_string(courbe) + " needs at least " +
                           std::to_string(m.N) + " points; the range holds " + std::to_string(x.size()));
  }
  const FitData data(x, y);
  // Only s exactly 1 selects the positive-exponent box; any other value, 0.5 or 2 as well as -1,
  // selects index 1, the box in [-2, 0].
  const int side = s == 1 ? 0 : 1;
  opt::EsOptions options = opt::es_options_new(m.N);
  options.lbound = Eigen::MatrixXd(m.lbound[side].head(m.N));
  options.ubound = Eigen::MatrixXd(m.ubound[side].head(m.N));
  // Without a seed, the option keeps whatever es_options_new gave it.
  if (settings.randomseed) options.randomseed = *settings.randomseed;
  opt::EsState es = opt::es_new(m.N, m.xlow[side].head(m.N), m.xup[side].head(m.N), options);
  es = opt::es_run(std::move(es), makeObjective(norm ? m.normalisedObjective : m.objective, data),
                   std::numeric_limits<double>::infinity(), settings.budget);
  const opt::EsResult result = opt::es_result(es);
  // The optimiser's point is a column, while the model functions take a row.
  const Row d = result.x.transpose();
  Column f = m.model(d, x);
  const Row det = coefDet(y, residus(y, f), m.N);
  return {std::move(f), d, det, result.funevals};
}

}  // namespace fit
