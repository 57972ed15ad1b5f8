/*
 * Runs generations of the strategy on an objective. es_run loops over generation until a stop flag
 * is set, the requested count is reached or the run budget binds. Each generation samples
 * offspring through BD, clamps them with x_makevalid and evaluates them. It then ranks them by
 * penalised value with sortedOrder and updates mean, paths, C and sigma. After that it calls, in
 * this order, keepLeastChange, requireFinite, decompose (with its condition reaction),
 * precisionReaction, stopTests and recordBest. All of them read and write the one EsState passed
 * by reference.
 */
#include "optimizer/esRun.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "optimizer/boundWeights.h"
#include "optimizer/console.h"
#include "optimizer/numText.h"
#include "runtime/Value.h"

namespace opt {
namespace {

constexpr double maxCondition = 1e14;

// NaN sorts after every number.
bool lessNaNLast(double a, double b) {
  // A NaN is never less than anything here, and any number is less than a NaN. Two NaNs compare
  // equal, so a stable sort keeps them in offspring order.
  return a < b || (!std::isnan(a) && std::isnan(b));
}

double maxIgnoringNaN(const std::vector<double>& xs) {
  double best = std::numeric_limits<double>::quiet_NaN();
  for (double x : xs) {
    // NaN entries are skipped. The result is NaN only when every entry is NaN or the list is
    // empty.
    if (!std::isnan(x) && (std::isnan(best) || x > best)) best = x;
  }
  return best;
}

// The smallest value that is not NaN and its first position; NaN at 0 when every value is NaN.
Eigen::Index firstMinimum(const Eigen::RowVectorXd& values) {
  Eigen::Index best = 0;
  for (Eigen::Index k = 1; k < values.size(); ++k) {
    // best moves only on a strict improvement, so among equal minima the first position wins.
    if (lessNaNLast(values(k), values(best))) best = k;
  }
  return best;
}

// The eigenvalues of C after the condition-number reaction (which may shift C and them).
Eigen::VectorXd conditionReaction(EsState& es, Eigen::VectorXd eigenvalues) {
  const double emax = eigenvalues.maxCoeff();
  const double emin = eigenvalues.minCoeff();
  // The negated test also returns unchanged when the ratio is NaN.
  if (!(emax > maxCondition * emin)) return eigenvalues;
  const double code = es.opts.flgmaxcond;
  if (code > 0) {
    es.arflgstop.push_back(6);
    warn("maximal condition number reached: stopflag is set");
  } else if (code == 0 || code == -1) {
    if (code == 0) warn("maximal condition number reached (MaxCondStop==0)");
    // The shift raises the smallest eigenvalue to emax / 1e14. For emax = 1e14 and emin = 1e-3,
    // shift = 0.999, so the smallest becomes 1 and the largest 1e14 + 0.999.
    const double shift = emax / maxCondition - emin;
    es.C += shift * Eigen::MatrixXd::Identity(es.N, es.N);
    eigenvalues.array() += shift;
  } else if (code == -2) {
    warn("Condition number exceeds 1e14 (MaxCondStop==-2)");
  }
  return eigenvalues;
}

void decompose(EsState& es) {
  // Copies the upper triangle over the lower one, so the solver sees an exactly symmetric C
  // despite rounding in the updates.
  for (int row = 1; row < es.N; ++row) {
    for (int col = 0; col < row; ++col)
      es.C(row, col) = es.C(col, row);
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(es.C);
  es.B = solver.eigenvectors();
  const Eigen::VectorXd eigenvalues = conditionReaction(es, solver.eigenvalues());
  // Rounding can leave a tiny negative eigenvalue when no shift was made; its spread is taken as 0.
  es.D = eigenvalues.cwiseMax(0.0).cwiseSqrt().asDiagonal();
  es.BD = es.B * es.D;
}

void keepLeastChange(EsState& es) {
  std::vector<int> low;
  for (int i = 0; i < es.N; ++i) {
    // A coordinate is low when its current standard deviation, sigma * sqrt(C(i,i)), is below
    // minxchange(i).
    if (es.sigma * std::sqrt(es.C(i, i)) < es.opts.minxchange(i)) low.push_back(i);
  }
  if (low.empty()) return;
  for (int i : low) {
    // Only the block of C between low coordinates grows, by the factor 1 + ccov.
    for (int j : low)
      es.C(i, j) *= 1.0 + es.sp.ccov;
  }
  for (int i = 0; i < es.N; ++i) {
    // Raises sigma until every coordinate reaches its least standard deviation; sigma never
    // shrinks here.
    es.sigma = std::max(es.sigma, es.opts.minxchange(i) / std::sqrt(es.C(i, i)));
  }
}

void precisionReaction(EsState& es, const Eigen::RowVectorXd& pensorted) {
  const auto half = static_cast<Eigen::Index>(std::floor(es.sp.lambda / 2.0));
  // The best penalised value equals the one at position floor(lambda/2). For lambda = 10 that is
  // the sixth.
  const bool valuesEqual = pensorted(0) == pensorted(half);
  bool stepLost = false;
  if (!valuesEqual) {
    // A move of 0.2 sigma along one column of BD. The column index comes from floorMod(countgen,
    // N), so the tested direction changes from generation to generation.
    const auto column = static_cast<Eigen::Index>(floorMod(static_cast<double>(es.countgen), es.N));
    const Eigen::VectorXd moved = es.xreco + 0.2 * es.sigma * es.BD.col(column);
    stepLost = (moved.array() == es.xreco.array()).all();
  }
  // Reacts only when the values are equal or the move leaves xreco bit-for-bit unchanged.
  if (!valuesEqual && !stepLost) return;
  const std::string message = std::string("There seems to be a numeric precision problem") +
                              (valuesEqual ? " (function values equal)" : "");
  const double code = es.opts.flgnumprec;
  if (code > 0) {
    es.arflgstop.push_back(5);
    warn(message + ": stopflag is set");
  } else if (code == 0) {
    es.sigma *= 1.4;
    warn(message + "): sigma is increased");
  } else if (code == -1) {
    es.sigma *= 1.4;
  } else if (code == -2) {
    warn(message);
  }
}

void stopTests(EsState& es, const Eigen::RowVectorXd& sorted) {
  const EsRunSettings& o = es.opts;
  if (static_cast<double>(es.counteval) >= o.maxfunevals) es.arflgstop.push_back(1);
  // Flag 2 needs both the scaled evolution path and every coordinate spread below tolx.
  const bool pathShort = (((es.sigma / es.constants.cw) * es.pc).array() < o.tolx).all();
  const bool spreadShort = ((es.sigma * es.C.diagonal().cwiseSqrt()).array() < o.tolx).all();
  if (pathShort && spreadShort) es.arflgstop.push_back(2);
  // The value spreads of the last three generations share a ring of three slots indexed by the
  // generation count. The vector is grown on demand, so a shorter history still works.
  const auto slot = static_cast<std::size_t>(floorMod(static_cast<double>(es.countgen), 3.0));
  if (es.ardeltafunvalhist.size() <= slot) es.ardeltafunvalhist.resize(slot + 1, 0.0);
  es.ardeltafunvalhist[slot] = sorted(sorted.size() - 1) - sorted(0);
  // With every slot NaN the maximum is NaN and the test is false, so no flag 3.
  if (maxIgnoringNaN(es.ardeltafunvalhist) < o.tolfun) es.arflgstop.push_back(3);
  // A NaN best value never reaches minfunvalue.
  if (sorted(0) <= o.minfunvalue) es.arflgstop.push_back(4);
}

void recordBest(EsState& es, const Eigen::MatrixXd& arx) {
  const Eigen::Index k = firstMinimum(es.arfunval);
  EsRecord rec = es.rec.value_or(EsRecord{});
  rec.funval = es.arfunval(k);
  // The recorded point is the clamped one, the point at which the value was evaluated.
  rec.x = x_makevalid(arx.col(k), es.opts);
  // A NaN best (every value of a generation NaN) gives way to the first number found.
  if (es.countgen == 1 || lessNaNLast(rec.funval, rec.best.funval)) {
    rec.best = {rec.funval, rec.x, static_cast<double>(es.counteval)};
  }
  es.rec = std::move(rec);
}

void requireFinite(const EsState& es) {
  // Checked before decompose, so the eigen solver never receives non-finite entries.
  if (!std::isfinite(es.sigma) || !es.xreco.allFinite() || !es.C.allFinite()) {
    throw rt::RuntimeError(
        "es_run: the mean, step size or covariance matrix is no longer finite; the search cannot go on");
  }
}

void generation(EsState& es, const Objective& objective) {
  const int n = es.N;
  const auto lambda = static_cast<Eigen::Index>(es.sp.lambda);
  const auto mu = static_cast<Eigen::Index>(es.sp.mu);
  es.countgen += 1;

  Eigen::MatrixXd arz(n, lambda);
  for (Eigen::Index k = 0; k < lambda; ++k) {
    for (int i = 0; i < n; ++i)
      arz(i, k) = es.rng.next();
  }
  // Each column is an unclamped offspring. Clamping happens only for evaluation, and the distance
  // is kept in ardifftobound.
  const Eigen::MatrixXd arx = (es.sigma * (es.BD * arz)).colwise() + es.xreco;
  Eigen::MatrixXd ardifftobound(n, lambda);
  es.arfunval.resize(lambda);
  for (Eigen::Index k = 0; k < lambda; ++k) {
    const Eigen::VectorXd xvalid = x_makevalid(arx.col(k), es.opts);
    ardifftobound.col(k) = xvalid - arx.col(k);
    es.arfunval(k) = objective(xvalid);
    es.counteval += 1;
  }
  const std::vector<Eigen::Index> order = sortedOrder(es.arfunval);
  Eigen::RowVectorXd sorted(lambda);
  for (Eigen::Index k = 0; k < lambda; ++k)
    sorted(k) = es.arfunval(order[k]);

  // Per coordinate, the share of offspring that needed no clamping there. It feeds the weight
  // adaptation.
  const Eigen::VectorXd feasratio =
      (ardifftobound.array() == 0.0).cast<double>().rowwise().sum() / static_cast<double>(lambda);
  es.stbndweig = bndweig_adjust(es.stbndweig, feasratio, sorted, es.sigma * es.sigma * es.C.diagonal());
  const Eigen::VectorXd& w = es.stbndweig->w;
  es.arfunvalpen = es.arfunval;
  for (Eigen::Index k = 0; k < lambda; ++k) {
    for (int i = 0; i < n; ++i) {
      // Only moved coordinates are penalised: a zero weight never meets an infinite distance.
      const double d = ardifftobound(i, k);
      if (d != 0.0) es.arfunvalpen(k) += w(i) * d * d;
    }
  }
  // Selection uses the penalised order; sorted (unpenalised) is kept for the stop tests.
  const std::vector<Eigen::Index> idx = sortedOrder(es.arfunvalpen);
  Eigen::RowVectorXd pensorted(lambda);
  for (Eigen::Index k = 0; k < lambda; ++k)
    pensorted(k) = es.arfunvalpen(idx[k]);

  const Eigen::VectorXd xold = es.xreco;
  Eigen::VectorXd zreco = Eigen::VectorXd::Zero(n);
  es.xreco.setZero();
  for (Eigen::Index i = 0; i < mu; ++i) {
    // The mean is the weighted sum of the mu best unclamped offspring; recow sums to 1.
    es.xreco += es.constants.recow(i) * arx.col(idx[i]);
    zreco += es.constants.recow(i) * arz.col(idx[i]);
  }
  const EsStrategy& sp = es.sp;
  const EsConstants& c = es.constants;
  // Uses the sigma of this generation, so sigma must be updated only after pc and ps.
  es.pc = (1.0 - sp.cc) * es.pc + (c.ccu * c.cw / es.sigma) * (es.xreco - xold);
  if (es.flginitphase == 0) es.C = (1.0 - sp.ccov) * es.C + sp.ccov * es.pc * es.pc.transpose();
  // B is still the basis from the last decomposition, which maps zreco into the coordinate frame
  // of ps.
  es.ps = (1.0 - sp.cs) * es.ps + (c.csu * c.cw) * (es.B * zreco);
  // If |ps| equals chiN, sigma stays. A longer path grows sigma and a shorter one shrinks it,
  // damped by damp.
  es.sigma *= std::exp((es.ps.norm() - c.chiN) / c.chiN / sp.damp);
  keepLeastChange(es);
  requireFinite(es);
  // With updatemod = 1 every generation decomposes. Larger values keep the old B and D between
  // decompositions.
  if (floorMod(static_cast<double>(es.countgen), es.opts.updatemod) < 1) decompose(es);

  precisionReaction(es, pensorted);
  // The initial phase ends only after more than 2/cs generations, and once |ps| is less than 5%
  // above chiN.
  if (es.flginitphase != 0 && static_cast<double>(es.countgen) > 2.0 / sp.cs &&
      (es.ps.norm() - c.chiN) / c.chiN < 0.05) {
    es.flginitphase = 0;
  }
  stopTests(es, sorted);
  recordBest(es, arx);
}

}  // namespace

std::vector<Eigen::Index> sortedOrder(const Eigen::RowVectorXd& values) {
  std::vector<Eigen::Index> order(static_cast<std::size_t>(values.size()));
  std::iota(order.begin(), order.end(), Eigen::Index{0});
  // Stable sorting keeps equal values in their offspring order, which selection relies on for
  // ties.
  std::stable_sort(order.begin(), order.end(),
                   [&](Eigen::Index a, Eigen::Index b) { return lessNaNLast(values(a), values(b)); });
  return order;
}

Eigen::VectorXd x_makevalid(Eigen::VectorXd x, const EsRunSettings& opts) {
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    // Lower bounds are applied first, then upper bounds. Comparisons with NaN are false, so NaN
    // coordinates pass both loops unchanged.
    if (x(i) < opts.lbound(i)) x(i) = opts.lbound(i);
  }
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    if (x(i) > opts.ubound(i)) x(i) = opts.ubound(i);
  }
  return x;
}

EsState es_run(EsState es, const Objective& objective, double niter, const RunBudget& budget) {
  // Flags from a previous call are cleared, so a stopped state can be run again.
  es.arflgstop.clear();
  // niter counts from the current generation. With the default infinity, only a stop flag or the
  // budget ends the loop.
  const double stopgen = static_cast<double>(es.countgen) + niter;
  const std::int64_t firstGeneration = es.countgen;
  const std::int64_t firstEvaluation = es.counteval;
  while (es.arflgstop.empty() && static_cast<double>(es.countgen) < stopgen) {
    // The budget counts only generations and evaluations of this call, not those of the whole
    // state.
    if (static_cast<double>(es.countgen - firstGeneration) >= budget.maxGenerations ||
        static_cast<double>(es.counteval - firstEvaluation) >= budget.maxEvaluations) {
      warn("es_run: run budget reached (" + numToText(budget.maxGenerations) + " generations or " +
           numToText(budget.maxEvaluations) + " evaluations) before any stop test; the run ends here");
      break;
    }
    generation(es, objective);
  }
  return es;
}

}  // namespace opt
