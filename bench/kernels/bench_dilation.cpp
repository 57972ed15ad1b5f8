// Dilation and erosion benchmarks: many steps with area and border per step on generated maps.
#include <benchmark/benchmark.h>

#include <map>

#include "kernels/dilation.h"
#include "kernels/erosion.h"
#include "kernels/parallel.h"
#include "kernels/referenceMorphology.h"
#include "support/fixtures.h"

namespace {

// Each (side, roads) map is generated on first request and kept for the process; an entry whose
// image is still empty has not been made yet, and std::map keeps the returned reference valid when
// later maps are added.
const rt::Image8& map(int side, bool roads) {
  static std::map<std::pair<int, bool>, rt::Image8> made;
  auto& img = made[{side, roads}];
  if (img.size() == 0)
    img = roads ? fixtures::roadNetwork(side, side, 64, 5) : fixtures::percolationMap(side, side, 5);
  return img;
}

// Args: side, steps, threads, road map (1) or percolation (0), border per step (1) or area only (0).
void BM_Dilation(benchmark::State& state) {
  const int side = int(state.range(0));
  const auto steps = kernels::Count(state.range(1));
  kernels::setThreadCount(int(state.range(2)));
  const rt::Image8& img = map(side, state.range(3) != 0);
  const bool withBorder = state.range(4) != 0;
  // The map is built before the loop, so only the dilation is timed.
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::dilate(img, steps, withBorder));
  // Thread count 0 puts the kernels back on their default count for the benchmarks that follow.
  kernels::setThreadCount(0);
  // Items are pixels of the map per call, whatever the step count, so the rate falls as steps
  // rise.
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Dilation)
    ->Args({4096, 0, 1, 0, 1})
    ->Args({4096, 100, 1, 0, 1})
    ->Args({4096, 100, 1, 0, 0})
    ->Args({4096, 100, 1, 1, 1})
    ->Args({4096, 100, 8, 0, 1})
    ->Args({4096, 100, 8, 0, 0})
    ->Args({16384, 10, 1, 0, 1})
    ->Args({16384, 10, 8, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One step of the clusters loop (made, then taken back). Args: side, threads.
void BM_DilationStep(benchmark::State& state) {
  const int side = int(state.range(0));
  kernels::setThreadCount(int(state.range(1)));
  // Built once before the loop; each iteration dilates one step and then undoes it, so every
  // iteration starts from the same state and times the same step.
  kernels::DilationSteps steps(map(side, false), 10);
  for (auto _ : state) {
    steps.dilateOnce();
    steps.undoStep();
  }
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DilationStep)->Args({4096, 1})->Args({4096, 8})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Erosion(benchmark::State& state) {
  const int side = int(state.range(0));
  kernels::setThreadCount(int(state.range(2)));
  // A disc of radius side/2 centred in the map, so erosion starts from one large filled shape.
  const rt::Image8 img = fixtures::disc(side, side, side / 2, side / 2, side / 2.0);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::erode(img, state.range(1)));
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Erosion)
    ->Args({4096, 100, 1})
    ->Args({4096, 100, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

namespace {

// The per-step reference beside the packed dilation, at a size the reference can take.
void BM_DilationReference(benchmark::State& state) {
  // The same 512² percolation map as BM_DilationSmall below, so the two times compare directly.
  const rt::Image8& img = map(int(state.range(0)), false);
  for (auto _ : state)
    benchmark::DoNotOptimize(reference::dilate(img, state.range(1)));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_DilationReference)->Args({512, 10})->Unit(benchmark::kMillisecond);

void BM_DilationSmall(benchmark::State& state) {
  // One thread with the border counted at each step, matching the reference run's work.
  kernels::setThreadCount(1);
  const rt::Image8& img = map(int(state.range(0)), false);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::dilate(img, state.range(1), true));
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_DilationSmall)->Args({512, 10})->Unit(benchmark::kMillisecond);

}  // namespace
