// Sandbox moments on fractal maps: half windows 0..max, q from -10 to 10.
#include <benchmark/benchmark.h>

#include <algorithm>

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

// The half window the command proposes for a selection of the whole map (it starts at the first
// column): side/8, q from -10 to 10. Arguments: side, map (1 gasket, 2 dense random), threads. The
// memory the run adds at its peak is given beside.
void sandboxMomentsProposed(benchmark::State& state) {
  const int side = int(state.range(0));
  const auto& map = benchmaps::mapOfKind(int(state.range(1)), side);
  setThreadCount(int(state.range(2)));
  double peak = 0;
  for (auto _ : state) {
    const benchmaps::PeakMemory memory;
    benchmark::DoNotOptimize(correlationMulti(map, 1, 1, side, side, side / 8, -10, 10));
    peak = std::max(peak, memory.addedMegabytes());
  }
  state.counters["peakMB"] = peak;
  setThreadCount(0);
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
