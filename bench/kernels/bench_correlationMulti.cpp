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

}  // namespace
