// Radial mass on fractal maps: one centre in the middle, every radius up to the map's half side.
#include <benchmark/benchmark.h>

#include "bench_boxMaps.h"
#include "kernels/radial.h"

namespace {

using namespace kernels;

// Arguments: map side, largest radius, circle (1) or square (0), threads.
void radialMass(benchmark::State& state) {
  const auto& map = benchmaps::fractalMap(int(state.range(0)));
  setThreadCount(int(state.range(3)));
  const double centre = double(map.rows() / 2);
  const auto shape = state.range(2) != 0 ? WindowShape::circle : WindowShape::square;
  for (auto _ : state)
    benchmark::DoNotOptimize(analyseRadialeOptim(map, centre, centre, shape, double(state.range(1))));
  const double side = 2.0 * double(state.range(1)) + 1;
  state.SetItemsProcessed(state.iterations() * std::int64_t(side * side));
  setThreadCount(0);
}
BENCHMARK(radialMass)
    ->ArgNames({"side", "r", "circle", "threads"})
    ->Args({4096, 2047, 1, 1})
    ->Args({4096, 2047, 0, 1})
    ->Args({16384, 8191, 1, 1})
    ->Args({16384, 8191, 1, 8})
    ->Args({4096, 2047, 1, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace
