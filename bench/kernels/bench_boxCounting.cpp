// Box counting and box masses on fractal maps: 11 dyadic and 12 other sizes.
#include <benchmark/benchmark.h>

#include "bench_boxMaps.h"
#include "kernels/boxCounting.h"
#include "kernels/multiFracBox.h"
#include "kernels/parallel.h"
#include "kernels/referenceBox.h"  // the per-box loop of the tests

namespace {

// 2..2048 and floor(1.5^k) sizes that are not powers of two, 3..291.
std::vector<double> benchSizes() {
  // Twelve sizes that are not powers of two come first, then the loop appends the eleven powers 2,
  // 4, …, 2048, so the kernels get 23 sizes in an order that is not ascending.
  std::vector<double> sizes{3, 5, 7, 11, 17, 25, 38, 57, 86, 129, 194, 291};
  for (int s = 2; s <= 2048; s *= 2)
    sizes.push_back(s);
  return sizes;
}

// args: side, iteration code, threads.
void BM_BoxCounting(benchmark::State& state) {
  // The map is built on the first call for its side, before the timed loop, so building the 16384²
  // map is never timed.
  const auto& img = benchmaps::fractalMap(int(state.range(0)));
  const double code = double(state.range(1));
  // The thread count is shared by every kernel, so each benchmark that sets it puts it back to 0
  // when it ends.
  kernels::setThreadCount(int(state.range(2)));
  const auto sizes = benchSizes();
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::boxCounting(img, sizes, code));
  // Items are map pixels per pass, so the rate compares sides whatever the number of sizes.
  state.SetItemsProcessed(state.iterations() * img.size());
  kernels::setThreadCount(0);
}
BENCHMARK(BM_BoxCounting)
    ->ArgNames({"side", "code", "threads"})
    ->Args({4096, 0, 1})
    ->Args({16384, 0, 1})
    ->Args({16384, 0, 8})
    ->Args({4096, 0, 8})
    ->Args({4096, 4, 1})
    ->Unit(benchmark::kMillisecond);

// Every origin of each size, sizes up to 129.
void BM_BoxCountingAllOrigins(benchmark::State& state) {
  const auto& img = benchmaps::fractalMap(int(state.range(0)));
  kernels::setThreadCount(int(state.range(1)));
  // Sixteen ascending sizes up to 129, both dyadic and not.
  const std::vector<double> sizes{2, 3, 4, 5, 7, 8, 11, 16, 17, 25, 32, 38, 57, 64, 86, 129};
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::boxCounting(img, sizes, -1));
  state.SetItemsProcessed(state.iterations() * img.size());
  kernels::setThreadCount(0);
}
BENCHMARK(BM_BoxCountingAllOrigins)
    ->ArgNames({"side", "threads"})
    ->Args({4096, 1})
    ->Args({4096, 8})
    ->Unit(benchmark::kMillisecond);

void BM_MultiFracBox(benchmark::State& state) {
  // No thread count is set here, so the run uses the 0 that the other benchmarks restore.
  const auto& img = benchmaps::fractalMap(int(state.range(0)));
  const auto sizes = benchSizes();
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::multiFracBox(img, sizes, 0));
  state.SetItemsProcessed(state.iterations() * img.size());
}
BENCHMARK(BM_MultiFracBox)->ArgNames({"side"})->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// The per-box loop beside the kernel, on a 512² corner of the map, aligned grid.
void BM_BoxCountingPerBoxLoop(benchmark::State& state) {
  // The 512² corner is copied into its own image once, outside the timed loop.
  const rt::Image8 img = benchmaps::fractalMap(4096).topLeftCorner(512, 512);
  const auto sizes = benchSizes();
  for (auto _ : state)
    for (double s : sizes)
      benchmark::DoNotOptimize(reference::gridCount(img, kernels::Count(s), 0, 0));
  state.SetItemsProcessed(state.iterations() * img.size());
}
BENCHMARK(BM_BoxCountingPerBoxLoop)->Unit(benchmark::kMillisecond);

void BM_BoxCountingSmall(benchmark::State& state) {
  const rt::Image8 img = benchmaps::fractalMap(4096).topLeftCorner(512, 512);
  const auto sizes = benchSizes();
  // One thread, so the kernel is compared with the single-threaded per-box loop on the same
  // corner.
  kernels::setThreadCount(1);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::boxCounting(img, sizes, 0));
  state.SetItemsProcessed(state.iterations() * img.size());
  kernels::setThreadCount(0);
}
BENCHMARK(BM_BoxCountingSmall)->Unit(benchmark::kMillisecond);

}  // namespace
