// Transcription benchmarks: the clusters loop (one dilation step then the counts, per step) and the
// full transcription with its border records.
#include <benchmark/benchmark.h>

#include "kernels/dilation.h"
#include "kernels/parallel.h"
#include "kernels/transcription.h"
#include "support/fixtures.h"

namespace {

rt::Image8 loopInput(int side, bool roads) {
  return roads ? fixtures::roadNetwork(side, side, 64, 5) : fixtures::percolationMap(side, side, 5);
}

// The clusters loop on packed rows: counts (objects, clusters, gaps) of the selection and after each of
// `steps` dilation steps, the mass distribution at the last. Args: side, steps, threads, road map (1)
// or percolation (0).
void BM_ClustersLoop(benchmark::State& state) {
  const auto steps = kernels::Count(state.range(1));
  kernels::setThreadCount(int(state.range(2)));
  const rt::Image8 img = loopInput(int(state.range(0)), state.range(3) != 0);
  for (auto _ : state) {
    kernels::DilationSteps loop(img, steps);
    benchmark::DoNotOptimize(loop.counts(false, steps == 0));
    for (kernels::Count k = 1; k <= steps; ++k) {
      loop.dilateOnce();
      benchmark::DoNotOptimize(loop.counts(false, k == steps));
    }
    benchmark::DoNotOptimize(loop.image());
  }
  kernels::setThreadCount(0);
}
BENCHMARK(BM_ClustersLoop)
    ->Args({4096, 50, 1, 0})
    ->Args({4096, 50, 1, 1})
    ->Args({4096, 50, 8, 0})
    ->Args({16384, 50, 1, 0})
    ->Args({16384, 50, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same loop through the byte-image kernels, as the by-name gateways run it (border image each step).
void BM_ClustersLoopImages(benchmark::State& state) {
  const auto steps = kernels::Count(state.range(1));
  kernels::setThreadCount(int(state.range(2)));
  const rt::Image8 img = loopInput(int(state.range(0)), state.range(3) != 0);
  for (auto _ : state) {
    rt::Image8 cur = img;
    benchmark::DoNotOptimize(kernels::countObjects(cur, false));
    for (kernels::Count k = 1; k <= steps; ++k) {
      cur = std::move(kernels::dilate(cur, 1, false).image);
      benchmark::DoNotOptimize(kernels::countObjects(cur, k == steps));
    }
  }
  kernels::setThreadCount(0);
}
BENCHMARK(BM_ClustersLoopImages)->Args({4096, 50, 1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountObjects(benchmark::State& state) {
  const int side = int(state.range(0));
  kernels::setThreadCount(int(state.range(1)));
  const rt::Image8 img = fixtures::percolationMap(side, side, 5);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::countObjects(img, false));
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_CountObjects)->Args({4096, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Transcription(benchmark::State& state) {
  const int side = int(state.range(0));
  kernels::setThreadCount(int(state.range(1)));
  const rt::Image8 img = fixtures::percolationMap(side, side, 5);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::transcribe(img));
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_Transcription)
    ->Args({1024, 1})
    ->Args({4096, 1})
    ->Args({4096, 8})
    ->Args({16384, 1})
    ->Args({16384, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Objects and holes of one image: the labelling alone, and the counts (clusters, gaps, border records)
// built on it. Args: side, threads, input: density in percent of a random map (5, 50, 60, 95),
// or 0 for the percolation map, -1 for the road map.
rt::Image8 labellingInput(int side, int input) {
  if (input == 0) return fixtures::percolationMap(side, side, 5);
  if (input < 0) return fixtures::roadNetwork(side, side, 64, 5);
  return fixtures::randomImage(side, side, input / 100.0, 7);
}

void labellingArgs(benchmark::internal::Benchmark* b) {
  for (const int input : {60, 5, 50, 95, 0, -1})
    for (const int threads : {1, 8})
      b->Args({4096, threads, input});
}

void BM_LabelComponents(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(1)));
  const kernels::BitImage bits = kernels::BitImage::pack(labellingInput(int(state.range(0)), int(state.range(2))));
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::labelComponents(bits));
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * bits.rows() * bits.cols());
}
BENCHMARK(BM_LabelComponents)->Apply(labellingArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into one labelling reused from call to call, as the counts make it.
void BM_LabelComponentsReused(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(1)));
  const kernels::BitImage bits = kernels::BitImage::pack(labellingInput(int(state.range(0)), int(state.range(2))));
  kernels::Labelling lab;
  for (auto _ : state) {
    kernels::labelComponents(bits, lab);
    benchmark::DoNotOptimize(lab.objectLabel.data());
  }
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * bits.rows() * bits.cols());
}
BENCHMARK(BM_LabelComponentsReused)->Apply(labellingArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ObjectsAndHoles(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(1)));
  const kernels::BitImage bits = kernels::BitImage::pack(labellingInput(int(state.range(0)), int(state.range(2))));
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::countObjects(bits, false, false));
  kernels::setThreadCount(0);
  state.SetItemsProcessed(state.iterations() * bits.rows() * bits.cols());
}
BENCHMARK(BM_ObjectsAndHoles)->Apply(labellingArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
