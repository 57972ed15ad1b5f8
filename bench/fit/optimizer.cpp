// Evaluations the evolution strategy needs, with its default options, to bring the best value below
// 1e-10: the median and the largest over 51 seeds, as counters (and the time of all 51 runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "optimizer/esGet.h"
#include "optimizer/esRun.h"
#include "optimizer/esSet.h"
#include "optimizer/problems.h"

namespace {

using opt::problems::rosenbrock;
using opt::problems::sphere;

// Runs generation by generation and notes the evaluations when the best value first passes 1e-10.
double evaluationsToTarget(double (*f)(const Eigen::VectorXd&), int n, double halfWidth, double seed) {
  opt::EsOptions options = opt::es_options_new(n);
  options.randomseed = seed;
  opt::EsState es = opt::es_new(n, Eigen::VectorXd::Constant(1, -halfWidth),
                                Eigen::VectorXd::Constant(1, halfWidth), options);
  while (es.arflgstop.empty()) {
    es = opt::es_run(es, f, 1);
    if (es.rec->best.funval < 1e-10) return static_cast<double>(es.counteval);
  }
  return std::numeric_limits<double>::infinity();
}

void runSeeds(benchmark::State& state, double (*f)(const Eigen::VectorXd&), double halfWidth) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> evaluations;
  for (auto _ : state) {
    evaluations.clear();
    for (int seed = 1; seed <= 51; ++seed)
      evaluations.push_back(evaluationsToTarget(f, n, halfWidth, seed));
  }
  std::sort(evaluations.begin(), evaluations.end());
  state.counters["median_evals"] = evaluations[25];
  state.counters["max_evals"] = evaluations.back();
}

void BM_SphereEvaluations(benchmark::State& state) {
  runSeeds(state, sphere, 5);
}
void BM_RosenbrockEvaluations(benchmark::State& state) {
  runSeeds(state, rosenbrock, 2);
}

BENCHMARK(BM_SphereEvaluations)->Arg(2)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RosenbrockEvaluations)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
