// Gliding-box masses for box sizes 2..64 over a whole fractal map.
#include <benchmark/benchmark.h>

#include "bench_boxMaps.h"
#include "kernels/lacunarity.h"
#include "kernels/parallel.h"

namespace {

// args: side, threads. The window is the whole map; moments only (no listing).
void BM_Lacunarity(benchmark::State& state) {
  const int side = int(state.range(0));
  const auto& img = benchmaps::fractalMap(side);
  kernels::setThreadCount(int(state.range(1)));
  const double centre = side / 2 + 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::lacunarity(img, centre, centre, side, 2, 64, false));
  state.SetItemsProcessed(state.iterations() * img.size() * 63);
  kernels::setThreadCount(0);
}
BENCHMARK(BM_Lacunarity)
    ->ArgNames({"side", "threads"})
    ->Args({4096, 1})
    ->Args({4096, 8})
    ->Args({16384, 8})
    ->Args({16384, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
