// Sandbox moments on fractal maps: half windows 0..max, q from -10 to 10.
#include <benchmark/benchmark.h>

#include "bench_boxMaps.h"
#include "kernels/correlationMulti.h"

namespace {

using namespace kernels;

// Arguments: map side, largest half window, threads. The selection is the map less a frame of the
// largest half window, so that every window sees real pixels.
void sandboxMoments(benchmark::State& state) {
  const auto& map = benchmaps::fractalMap(int(state.range(0)));
  const int half = int(state.range(1));
  setThreadCount(int(state.range(2)));
  const double side = double(map.rows()) - 2.0 * half;
  for (auto _ : state)
    benchmark::DoNotOptimize(correlationMulti(map, half + 1, half + 1, side, side, half, -10, 10));
  state.SetItemsProcessed(state.iterations() * std::int64_t(side * side));
  setThreadCount(0);
}
BENCHMARK(sandboxMoments)
    ->ArgNames({"side", "max", "threads"})
    ->Args({4096, 100, 1})
    ->Args({4096, 100, 8})
    ->Args({16384, 100, 8})
    ->Args({16384, 100, 1})
    ->Unit(benchmark::kMillisecond);

// The half window the command proposes for the whole map: side/8, q from -10 to 10. Arguments: side,
// map (1 gasket, 2 dense random), threads.
void sandboxMomentsProposed(benchmark::State& state) {
  benchmaps::atProposedDistance(state, [](const rt::Image8& map, int half, const Control* c) {
    return correlationMulti(map, 1, 1, map.cols(), map.rows(), half, -10, 10, c);
  });
}
BENCHMARK(sandboxMomentsProposed)
    ->ArgNames({"side", "map", "threads"})
    ->ArgsProduct({{4096}, {1, 2}, {1, 8}})
    ->Args({16384, 1, 8})
    ->Args({16384, 1, 1})
    ->Args({16384, 2, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
