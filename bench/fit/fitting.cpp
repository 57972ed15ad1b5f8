// Fits of a 200-point counting curve y = 2.5 x^1.37 + 3 (x = 1..200): the evolution-strategy fit of
// the three parameters (seeds 1..51, one per iteration; median and largest evaluations as counters)
// and the root search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "fitting/curves.h"
#include "fitting/estimation.h"
#include "fitting/newEstim.h"

namespace {

void BM_NewEstimThreeParameters(benchmark::State& state) {
  const Eigen::VectorXd x = fit::curves::sizes(200);
  const Eigen::VectorXd y = fit::curves::powerLaw(x, 1.37, 2.5, 3);
  const bool norm = state.range(0) != 0;
  std::vector<double> evaluations;
  for (auto _ : state) {
    const auto seed = static_cast<double>(evaluations.size() % 51 + 1);
    const fit::FitResult r = fit::newEstim(x, y, 1, 1, norm, {seed, {}});
    benchmark::DoNotOptimize(r.d.data());
    evaluations.push_back(r.evaluations);
  }
  std::sort(evaluations.begin(), evaluations.end());
  state.counters["median_evals"] = evaluations[evaluations.size() / 2];
  state.counters["max_evals"] = evaluations.back();
}

void BM_RootSearchThreeParameters(benchmark::State& state) {
  const Eigen::VectorXd x = fit::curves::sizes(200);
  const Eigen::VectorXd y = fit::curves::powerLaw(x, 1.37, 2.5, 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(fit::estimation(x, y, 1, 1).d.data());
}

BENCHMARK(BM_NewEstimThreeParameters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(51);
BENCHMARK(BM_RootSearchThreeParameters)->Unit(benchmark::kMillisecond);

}  // namespace
