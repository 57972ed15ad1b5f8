// The generation loop, its safeguards and stop tests, and reading the state back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "helpers.h"
#include "optimizer/esGet.h"
#include "optimizer/esRun.h"
#include "optimizer/esSet.h"
#include "problems.h"

namespace opt {
namespace {

using testing::CaptureConsole;
using testing::col;
using testing::errorText;
using testing::seeded;

// Infinity serves as an unlimited generation count for es_run.
constexpr double inf = std::numeric_limits<double>::infinity();

using problems::ellipsoid;
using problems::rosenbrock;
using problems::sphere;

// N = 1, lambda 4, mu 2, start 1, scale 2, sigma 0.5: offspring x_k = 1 + 0.5 * 2 * z_k = 1 + z_k.
TEST(EsRunGeneration, OneGenerationInOneDimension) {
  // The box [-1, 3] gives the centre 1, the scale (half-width) 2 and sigma 0.5.
  EsState es = es_new(1, col({-1}), col({3}), seeded(1));
  // Each injected number is taken as the next normal sample, one per coordinate of each offspring,
  // instead of a random draw.
  es.rng.inject({0.5, -1.0, 1.5, -0.2});
  const EsState next = es_run(es, sphere, 1);

  // Values 2.25, 0, 6.25, 0.64: the best are offspring 2 (x 0) and 4 (x 0.8).
  const double w1 = std::log(2.5), w2 = std::log(2.5) - std::log(2.0);
  const double r1 = w1 / (w1 + w2), r2 = w2 / (w1 + w2);
  const double cw = (w1 + w2) / std::sqrt(w1 * w1 + w2 * w2);
  const double c = 0.8, u = std::sqrt(c * (2 - c));
  // chiN for N = 1 is 1 - 1/4 + 1/21; damp is 1 / 0.8 + 1.
  const double chiN = 1 - 0.25 + 1.0 / 21, damp = 2.25;
  // The mean and the recombined sample use the two best offspring in rank order: x 0 (z -1) first,
  // then x 0.8 (z -0.2).
  const double xreco = r1 * 0.0 + r2 * 0.8;
  const double zreco = r1 * -1.0 + r2 * -0.2;
  // pc divides the mean shift by sigma only, so it keeps the scale 2; ps is built from the
  // unscaled samples.
  const double pc = u * cw / 0.5 * (xreco - 1.0);
  const double ps = u * cw * zreco;
  const double sigma = 0.5 * std::exp((std::fabs(ps) - chiN) / chiN / damp);

  EXPECT_EQ(next.countgen, 1);
  EXPECT_EQ(next.counteval, 4);
  EXPECT_TRUE(next.arfunval.isApprox((Eigen::RowVectorXd(4) << 2.25, 0, 6.25, 0.64).finished(), 1e-15));
  EXPECT_NEAR(next.xreco(0), xreco, 1e-15);
  EXPECT_NEAR(next.pc(0), pc, 1e-14);
  EXPECT_NEAR(next.ps(0), ps, 1e-14);
  EXPECT_NEAR(next.sigma, sigma, 1e-15);
  EXPECT_EQ(next.C(0, 0), 4.0);  // initial phase: C frozen
  // The factor BD is 2, the square root of C = 4, up to a sign the decomposition may choose.
  EXPECT_NEAR(std::fabs(next.BD(0, 0)), 2.0, 1e-15);
  EXPECT_EQ(next.rec->funval, 0.0);
  EXPECT_EQ(next.rec->x, col({0.0}));
  // The best record carries eval 4 even though the best offspring was the second one evaluated.
  EXPECT_EQ(next.rec->best.eval, 4);
  // The boundary-weight record is started in the first generation even though the box is open.
  EXPECT_EQ(next.stbndweig->count, 1);
}

// N = 2 without the initial phase, one offspring beyond an upper bound: evaluated clamped, recombined
// unclamped; C takes its rank-one update and is decomposed again.
TEST(EsRunGeneration, OneGenerationInTwoDimensionsWithABound) {
  EsOptions o = seeded(2);
  o.initphase = 0.0;
  o.ubound = OptionValue::column({inf, 2.5});
  // initphase 0 lets C change in generation 1; only the second coordinate has a finite upper
  // bound.
  EsState es = es_new(2, col({0, 0}), col({2, 4}), o);  // xreco (1, 2), scales (1, 2), sigma 0.5
  const double z[6][2] = {{0.3, -0.4}, {-1.2, 0.9}, {0.8, 1.1}, {-0.1, -1.3}, {1.6, 0.2}, {-0.7, -0.6}};
  for (const auto& zk : z)
    es.rng.inject({zk[0], zk[1]});
  std::vector<Eigen::VectorXd> seen;
  const auto f = [&](const Eigen::VectorXd& x) {
    seen.push_back(x);
    return std::pow(x(0) - 0.3, 2) + 2 * std::pow(x(1) - 1, 2);
  };
  const EsState next = es_run(es, f, 1);

  double x[6][2], value[6];
  for (int k = 0; k < 6; ++k) {
    x[k][0] = 1 + 0.5 * 1 * z[k][0];
    x[k][1] = 2 + 0.5 * 2 * z[k][1];
    // Each offspring is the mean plus sigma x scale x z; its value uses the second coordinate
    // clamped to 2.5.
    value[k] = std::pow(x[k][0] - 0.3, 2) + 2 * std::pow(std::min(x[k][1], 2.5) - 1, 2);
  }
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[2](1), 2.5);  // offspring 2 and 3 (y = 2.9, 3.1) are evaluated at the bound
  for (int k = 0; k < 6; ++k)
    EXPECT_DOUBLE_EQ(next.arfunval(k), value[k]) << k;
  // The first record column holds the share of offspring within the bounds: all 6 for the open
  // coordinate, 4 of 6 for the bounded one.
  EXPECT_EQ(next.stbndweig->arrfrec.col(0), col({1.0, 4.0 / 6}));

  std::vector<int> order{0, 1, 2, 3, 4, 5};
  // stable_sort keeps equal values in their original order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return value[a] < value[b]; });
  // For lambda 6, mu 3: ln 3.5 - ln i.
  const double w[3] = {std::log(3.5), std::log(3.5) - std::log(2.0), std::log(3.5) - std::log(3.0)};
  const double wsum = w[0] + w[1] + w[2];
  const double cw = wsum / std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  double mean[2] = {0, 0}, zr[2] = {0, 0};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      // The mean recombines the unclamped points, which is why it may lie beyond a bound.
      mean[j] += w[i] / wsum * x[order[i]][j];
      zr[j] += w[i] / wsum * z[order[i]][j];
    }
  }
  // For N = 2, cc = 4/6 and ccov = 2 / (2 + sqrt 2)^2.
  const double c = 4.0 / 6, u = std::sqrt(c * (2 - c)), ccov = 2 / std::pow(2 + 1.4142135623730951, 2);
  const double pc[2] = {u * cw / 0.5 * (mean[0] - 1), u * cw / 0.5 * (mean[1] - 2)};
  const double ps[2] = {u * cw * zr[0], u * cw * zr[1]};
  const double chiN = std::sqrt(2.0) * (1 - 1.0 / 8 + 1.0 / 84);
  const double sigma = 0.5 * std::exp((std::hypot(ps[0], ps[1]) - chiN) / chiN / 2.5);
  // The rank-one update keeps (1 - ccov) of the old C, diag(1, 4) from the squared scales, and
  // adds ccov pc pc^T.
  const double C[2][2] = {{(1 - ccov) * 1 + ccov * pc[0] * pc[0], ccov * pc[0] * pc[1]},
                          {ccov * pc[1] * pc[0], (1 - ccov) * 4 + ccov * pc[1] * pc[1]}};

  EXPECT_NEAR(next.xreco(0), mean[0], 1e-14);
  EXPECT_NEAR(next.xreco(1), mean[1], 1e-14);
  EXPECT_GT(next.xreco(1), 0.0);
  EXPECT_NEAR(next.pc(0), pc[0], 1e-13);
  EXPECT_NEAR(next.pc(1), pc[1], 1e-13);
  EXPECT_NEAR(next.ps(0), ps[0], 1e-13);
  EXPECT_NEAR(next.ps(1), ps[1], 1e-13);
  EXPECT_NEAR(next.sigma, sigma, 1e-14);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(next.C(i, j), C[i][j], 1e-14) << i << j;
  }
  // B D reproduces C and B is orthonormal, so the decomposition was redone after the update.
  EXPECT_TRUE((next.BD * next.BD.transpose()).isApprox(next.C, 1e-12));
  EXPECT_TRUE((next.B.transpose() * next.B).isApprox(Eigen::MatrixXd::Identity(2, 2), 1e-12));
}

TEST(EsRun, GenerationCounts) {
  const EsState es = es_new(2, col({-1}), col({1}), seeded(2));
  struct Case {
    double niter;
    int generations;
  };
  // A count of 2.5 runs 3 generations; 0 and -1 run none.
  for (const Case& c : {Case{1, 1}, Case{2.5, 3}, Case{0, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.niter);
    EsState stopped = es;
    // Flags from an earlier run are cleared at the start of es_run, even when no generation runs.
    stopped.arflgstop = {2};
    const EsState next = es_run(stopped, sphere, c.niter);
    EXPECT_EQ(next.countgen, c.generations);
    // Each generation evaluates lambda = 6 offspring.
    EXPECT_EQ(next.counteval, 6 * c.generations);
    EXPECT_TRUE(next.arflgstop.empty());
  }
  // A copy replays the same samples; a continued run carries its counters on.
  EXPECT_EQ(es_run(es, sphere, 4).xreco, es_run(es_run(es, sphere, 2), sphere, 2).xreco);
}

TEST(EsRun, ConvergesOnStandardProblems) {
  struct Case {
    const char* name;
    double (*f)(const Eigen::VectorXd&);
    int N;
    double low, high;
    // The evaluation caps bound the cost; each run must also end by a stop test.
    double maxEvaluations;  // about 3x the largest count seen over 51 seeds
  };
  const Case cases[] = {
      {"sphere 2", sphere, 2, -5, 5, 1500},         {"sphere 3", sphere, 3, -5, 5, 2200},
      {"sphere 10", sphere, 10, -5, 5, 7000},       {"rosenbrock 2", rosenbrock, 2, -2, 2, 3000},
      {"rosenbrock 3", rosenbrock, 3, -2, 2, 6000}, {"ellipsoid 3", ellipsoid, 3, -5, 5, 6000},
  };
  for (const Case& c : cases) {
    for (double seed : {1.0, 2.0, 3.0}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      // With no generation count given, es_run continues until a stop test fires.
      const EsState es = es_run(es_new(c.N, col({c.low}), col({c.high}), seeded(c.N, seed)), c.f);
      const EsResult r = es_result(es);
      EXPECT_LT(r.best.funvalue, 1e-10);
      EXPECT_LT(r.funvalue, 1e-10);
      EXPECT_LE(r.funevals, c.maxEvaluations);
      // Flag 2 is the one a huge tolx raises in StopFlagsInTheirOrder.
      EXPECT_EQ(es.arflgstop, std::vector<double>{2});
    }
  }
}

TEST(EsRun, CovarianceAdaptationPaysOnAnEllipsoid) {
  // ccov = 0 keeps C at the start scales: ten times the generations then get nowhere near.
  EsOptions frozen = seeded(3);
  frozen.ccov = 0.0;
  const EsState adapted = es_run(es_new(3, col({-5}), col({5}), seeded(3)), ellipsoid);
  ASSERT_LT(adapted.rec->best.funval, 1e-10);
  // With C frozen at the start scales, even ten times the adapted run's generations must stay
  // above 1e-6.
  const EsState fixed = es_run(es_new(3, col({-5}), col({5}), frozen), ellipsoid, 10.0 * adapted.countgen);
  EXPECT_GT(fixed.rec->best.funval, 1e-6);
}

TEST(EsRun, OptimumOnABound) {
  // Unconstrained minimum at (2, 2, 2); inside [-5, 1]^3 it is the corner (1, 1, 1), value 0.
  EsOptions o = seeded(3);
  o.lbound = -5.0;
  o.ubound = 1.0;
  std::vector<Eigen::VectorXd> seen;
  const auto shifted = [&](const Eigen::VectorXd& x) {
    seen.push_back(x);
    // At the corner (1, 1, 1) the value is 3 x 1 - 3 = 0.
    return (x.array() - 2).square().sum() - 3;
  };
  const EsState es = es_run(es_new(3, col({-5}), col({5}), o), shifted);
  const EsResult r = es_result(es);
  EXPECT_LT(r.best.funvalue, 1e-10);
  // The reported x is exactly the corner, while the mean lies outside the box.
  EXPECT_EQ(r.x, col({1, 1, 1}));
  EXPECT_GT(r.xreco.maxCoeff(), 1.0);  // the mean itself left the box
  for (const Eigen::VectorXd& x : seen) {
    EXPECT_TRUE((x.array() >= -5).all() && (x.array() <= 1).all());
  }
  // Every coordinate ends with a positive boundary penalty weight.
  EXPECT_GT(es.stbndweig->w.minCoeff(), 0.0);
}

TEST(EsRun, NaNValuesRankLast) {
  // Undefined (NaN) for x1 > -0.5, near the minimum at (-1, -1), which the run still finds.
  int undefined = 0;
  const auto partly = [&](const Eigen::VectorXd& x) {
    if (x(0) > -0.5) ++undefined;
    return x(0) > -0.5 ? std::numeric_limits<double>::quiet_NaN() : (x.array() + 1).square().sum();
  };
  const EsResult r = es_result(es_run(es_new(2, col({-4}), col({0}), seeded(2)), partly));
  EXPECT_GT(undefined, 0);
  EXPECT_LT(r.best.funvalue, 1e-10);
  EXPECT_LT(r.funvalue, 1e-10);
  const Eigen::RowVectorXd values = (Eigen::RowVectorXd(5) << 3, std::nan(""), 1, std::nan(""), 1).finished();
  // Values 1, 1, 3 come first, the tie at 2 and 4 kept in index order; the NaNs at 1 and 3 follow
  // in their order.
  EXPECT_EQ(sortedOrder(values), (std::vector<Eigen::Index>{2, 4, 0, 1, 3}));
}

TEST(EsRun, ErrorsEndTheRunAndKeepTheCallersState) {
  const EsState es = es_new(2, col({-1}), col({1}), seeded(2));
  // Constant values give the same text as the boundary weights' own check.
  EXPECT_EQ(errorText([&] { es_run(es, [](const Eigen::VectorXd&) { return 4.0; }); }),
            "Function values were constant. Starting point was probably beyond the given bounds or initial "
            "search cubus widely exceeds the given bounds.");
  EXPECT_EQ(errorText([&] {
              es_run(es, [](const Eigen::VectorXd& x) -> double {
                // An exception of the objective ends the run and reaches the caller unchanged.
                if (x(0) > 0) throw rt::RuntimeError("objective failed");
                return 0;
              });
            }),
            "objective failed");
  // es_run works on its own copy, so the caller's state still shows zero generations.
  EXPECT_EQ(es.countgen, 0);
}

// A flat minimum makes every generation look equal: sigma grows by 1.4 until the search is no longer
// finite (an error) or, where it stays finite, the run budget ends it with a warning.
TEST(EsRun, FlatObjectiveCannotHoldTheProgram) {
  CaptureConsole console;
  // Values below 0.01 are flat inside radius 0.1.
  const auto flat = [](const Eigen::VectorXd& x) { return std::max(x.squaredNorm(), 0.01); };
  EXPECT_EQ(errorText([&] { es_run(es_new(2, col({-5}), col({5}), seeded(2, 3)), flat); }),
            "es_run: the mean, step size or covariance matrix is no longer finite; the search cannot go on");
  // RunBudget gives a generation limit and an evaluation limit; the first one reached ends the run
  // with a warning and no stop flag.
  const EsState capped = es_run(es_new(1, col({-5}), col({5}), seeded(1, 3)), flat, inf, RunBudget{300, 1e7});
  EXPECT_EQ(capped.countgen, 300);
  EXPECT_TRUE(capped.arflgstop.empty());
  EXPECT_EQ(
      console.warnings.back(),
      "es_run: run budget reached (300 generations or 10000000 evaluations) before any stop test; the run "
      "ends here");
  const EsState byEvaluations =
      es_run(es_new(1, col({-5}), col({5}), seeded(1, 3)), flat, inf, RunBudget{1e5, 40});
  EXPECT_EQ(byEvaluations.counteval, 40);
}

TEST(EsRun, StopFlagsInTheirOrder) {
  EsOptions o = seeded(2);
  // One generation of six evaluations reaches maxfunevals (flag 1), and the huge tolx adds flag 2
  // in the same test pass.
  o.maxfunevals = 6.0;
  o.tolx = 1e10;
  EXPECT_EQ(es_run(es_new(2, col({-1}), col({1}), o), sphere).arflgstop, (std::vector<double>{1, 2}));

  o = seeded(2);
  o.tolfun = 1e10;
  EXPECT_EQ(es_run(es_new(2, col({-1}), col({1}), o), sphere).arflgstop, std::vector<double>{3});
  o = seeded(2);
  o.minfunvalue = 0.5;
  const EsState target = es_run(es_new(2, col({-1}), col({1}), o), sphere);
  EXPECT_EQ(target.arflgstop, std::vector<double>{4});
  EXPECT_LE(target.rec->funval, 0.5);
  // The history of value changes holds one entry more than the generation count, up to three.
  EXPECT_EQ(target.ardeltafunvalhist.size(), std::min<std::size_t>(3, target.countgen + 1));
}

TEST(EsRun, ConditionNumberReaction) {
  struct Case {
    double code;
    std::vector<double> flags;
    std::vector<std::string> warnings;
    bool shifted;
  };
  // Codes 1 and 3.5 set flag 6 and keep C; 0 and -1 lift the small axis until the ratio is 1e14, 0
  // with a warning; -2 only warns; -7 does nothing.
  const Case cases[] = {
      {1, {6, 1}, {"maximal condition number reached: stopflag is set"}, false},
      {0, {1}, {"maximal condition number reached (MaxCondStop==0)"}, true},
      {-1, {1}, {}, true},
      {-2, {1}, {"Condition number exceeds 1e14 (MaxCondStop==-2)"}, false},
      {3.5, {6, 1}, {"maximal condition number reached: stopflag is set"}, false},
      {-7, {1}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CaptureConsole console;
    EsOptions o = seeded(2);
    o.maxcondstop = c.code;
    // maxfunevals 6 ends the run after one generation, adding flag 1.
    o.maxfunevals = 6.0;
    EsState es = es_new(2, col({-1}), col({1}), o);
    // A ratio of 1e15 exceeds the condition limit of 1e14.
    es.C = col({1, 1e-15}).asDiagonal();  // frozen in the initial phase until the decomposition
    const EsState next = es_run(es, sphere);
    EXPECT_EQ(next.arflgstop, c.flags);
    EXPECT_EQ(console.warnings, c.warnings);
    const double ratio = next.C(0, 0) / next.C(1, 1);
    if (c.shifted) {
      EXPECT_GE(ratio, 1e14 * (1 - 1e-12));
      EXPECT_LE(ratio, 1e14 + 1);
    } else {
      EXPECT_DOUBLE_EQ(ratio, 1e15);
    }
    if (c.flags.size() == 2) {
      // es_get lists the flags in ascending order, while arflgstop keeps them in the order set.
      EXPECT_EQ(std::get<Eigen::RowVectorXd>(es_get(next, "stopflags")),
                (Eigen::RowVectorXd(2) << 1, 6).finished());
    }
  }
}

// A step too small to move the mean (Test B) and equal ranked values (Test A), for each reaction code.
TEST(EsRun, NumericPrecisionReaction) {
  const std::string problem = "There seems to be a numeric precision problem";
  struct Case {
    double code;
    double sigmaFactor;
    std::vector<double> flags;
    std::vector<std::string> warnings;
  };
  // Code -2 comes first: its sigma, left as the update made it, is the reference of the others.
  const Case stepLost[] = {
      {-2, 1, {}, {problem}},
      {1, 1, {5}, {problem + ": stopflag is set"}},
      {0, 1.4, {}, {problem + "): sigma is increased"}},
      {-1, 1.4, {}, {}},
      {-3, 1, {}, {}},
  };
  // Set by the first case, code -2, and used as the reference by those after it.
  double reference = 0;
  for (const Case& c : stepLost) {
    SCOPED_TRACE(c.code);
    CaptureConsole console;
    EsOptions o = seeded(1);
    o.numprecstop = c.code;
    o.tolx = 0.0;  // the step is tiny by construction
    // A sigma scaled by 1e-300 cannot move the mean off the centre 1 of [0, 2] (Test B).
    EsState es = es_set(es_new(1, col({0}), col({2}), o), "sigmafac", 1e-300);
    double calls = 0;
    const EsState next = es_run(
        es, [&](const Eigen::VectorXd&) { return ++calls; }, 1);
    EXPECT_EQ(next.xreco, col({1}));
    EXPECT_EQ(next.arflgstop, c.flags);
    EXPECT_EQ(console.warnings, c.warnings);
    if (c.code == -2) reference = next.sigma;
    // Codes 0 and -1 multiply sigma by 1.4, 0 with a warning; 1 sets flag 5; -3 does nothing.
    EXPECT_EQ(next.sigma, reference * c.sigmaFactor);
  }
  // Generation 2 gives 1, 1, 1, 2: the best equals the value half-way down the ranking.
  CaptureConsole console;
  EsOptions o = seeded(1);
  o.numprecstop = 1.0;
  int calls = 0;
  // Generation 1 gives 1, 2, 3, 4; generation 2 gives calls 5 to 8 as 1, 1, 1, 2.
  const auto values = [&](const Eigen::VectorXd&) { return ++calls <= 4 ? calls : (calls == 8 ? 2.0 : 1.0); };
  const EsState next = es_run(es_new(1, col({0}), col({2}), o), values);
  EXPECT_EQ(next.countgen, 2);
  // Test A ends the run after generation 2 with flag 5.
  EXPECT_EQ(next.arflgstop, std::vector<double>{5});
  EXPECT_EQ(console.warnings,
            std::vector<std::string>{problem + " (function values equal): stopflag is set"});
}

TEST(EsRun, LeastChangeScalesTheWholeBlock) {
  EsOptions o = seeded(3);
  // The third coordinate has no least change, so only coordinates 1 and 2 are enforced.
  o.minxchange = OptionValue::column({10, 10, 0});
  EsState es = es_new(3, col({-1}), col({1}), o);
  es.C << 1, 0.5, 0.2, 0.5, 1, 0.3, 0.2, 0.3, 1;
  const EsState next = es_run(es, sphere, 1);
  const double ccov = 2 / std::pow(3 + 1.4142135623730951, 2);
  // Before the decomposition C had coordinates 1 and 2 (and their covariance) scaled once.
  EXPECT_NEAR(next.C(0, 1), 0.5 * (1 + ccov), 1e-15);
  // Coordinates 1 and 2 and their covariance are scaled by 1 + ccov, coordinate 3 is untouched,
  // and sigma becomes 10 / sqrt(1 + ccov).
  EXPECT_NEAR(next.C(0, 0), 1 + ccov, 1e-15);
  EXPECT_EQ(next.C(0, 2), 0.2);
  EXPECT_EQ(next.C(2, 2), 1.0);
  EXPECT_NEAR(next.sigma, 10 / std::sqrt(1 + ccov), 1e-12);
}

TEST(EsGet, ItemsOfAFreshAndARunState) {
  CaptureConsole console;
  EsOptions o = seeded(2);
  o.xstart = OptionValue::row({0.2, -0.3});
  const EsState fresh = es_new(2, col({-1}), col({1}), o);
  // xstart was given as a row, but x is returned as a column.
  EXPECT_EQ(std::get<Eigen::VectorXd>(es_get(fresh, "x")), col({0.2, -0.3}));
  EXPECT_EQ(std::get<Eigen::RowVectorXd>(es_get(fresh, "stopflags")).size(), 0);
  const auto input = std::get<EsInputItem>(es_get(fresh, "input"));
  EXPECT_EQ(input.N, 2);
  EXPECT_EQ(input.xlow, col({-1}));
  EXPECT_EQ(input.options, o);
  EXPECT_EQ(std::get<EsOptions>(es_get(fresh, "options")), o);
  EXPECT_EQ(errorText([&] { es_get(fresh, "result"); }),
            "The optimiser has no result yet: run es_run first.");
  // Item names are case-sensitive.
  EXPECT_EQ(errorText([&] { es_get(fresh, "Result"); }), "Result is not a valid input");
  EXPECT_TRUE(console.warnings.empty());

  // Options given again before any generation replace the first entry.
  EsOptions newer = seeded(2);
  const EsState replaced = es_set(fresh, "options", newer);
  EXPECT_EQ(std::get<std::vector<OptionsEntry>>(es_get(replaced, "alloptions")).size(), 1u);
  EXPECT_EQ(std::get<EsInputItem>(es_get(replaced, "input")).options, newer);
  // Before any generation, es_set replaces the single entry, so input and firstoptions show the
  // newer options too.
  EXPECT_EQ(std::get<EsOptions>(es_get(replaced, "firstoptions")), newer);

  // After generations: a second entry, "options" warns, "firstoptions" keeps the first.
  const EsState ran = es_run(fresh, sphere, 5);
  const EsState changed = es_set(ran, "options", newer);
  EXPECT_EQ(std::get<EsOptions>(es_get(changed, "options")), newer);
  // Applying options after generations writes this warning once.
  EXPECT_EQ(console.warnings,
            std::vector<std::string>{"Options were changed during optimization, use es_get(es, "
                                     "'alloptions') to get complete information"});
  EXPECT_EQ(std::get<EsOptions>(es_get(changed, "lastoptions")), newer);
  EXPECT_EQ(std::get<EsOptions>(es_get(changed, "firstoptions")), o);
  EXPECT_EQ(std::get<EsInputItem>(es_get(changed, "input")).options, o);
  EXPECT_EQ(std::get<std::vector<OptionsEntry>>(es_get(changed, "alloptions")).size(), 2u);

  const EsResult r = std::get<EsResult>(es_get(ran, ""));
  // Five generations of six evaluations each.
  EXPECT_EQ(r.funevals, 30);
  EXPECT_EQ(r.funvalue, ran.rec->funval);
  EXPECT_EQ(r.x, ran.rec->x);
  EXPECT_EQ(r.xreco, ran.xreco);
  EXPECT_EQ(r.best.funvalue, ran.rec->best.funval);
  EXPECT_LE(r.best.funvalue, r.funvalue);
  // The tolx item is sigma times the square roots of the diagonal of C.
  EXPECT_EQ(r.tolx, ran.sigma * ran.C.diagonal().cwiseSqrt());
  EXPECT_EQ(r.axes, ran.D.diagonal());
  EXPECT_EQ(r.axisratio, r.axes.maxCoeff() / r.axes.minCoeff());
  EXPECT_EQ(r.README, "type \"help es_get\" for field details (view item 'result')");
}

}  // namespace
}  // namespace opt
