// Network distances on road-like skeletons: time per reached pixel, one thread.
#include <benchmark/benchmark.h>

#include <map>

#include "kernels/network.h"
#include "kernels/parallel.h"
#include "support/fixtures.h"

namespace {

// Roads every 24..36 pixels plus a diagonal: a connected 1-pixel skeleton, made once per size.
const kernels::Image8& roads(int side) {
  static std::map<int, kernels::Image8> made;
  auto it = made.find(side);
  if (it == made.end()) it = made.emplace(side, fixtures::roadNetwork(side, side, 24, 2024)).first;
  return it->second;
}

// Args: side, threads (the search is sequential; the passes over the whole image use the threads).
void BM_AnalyseReseau(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(1)));
  const kernels::Image8& img = roads(int(state.range(0)));
  kernels::Count reached = 0;
  for (auto _ : state) {
    const kernels::NetworkResult r = kernels::analyseReseau(img, 1, 1);
    reached = r.counts.back();
    benchmark::DoNotOptimize(r.distances.data());
  }
  state.SetItemsProcessed(state.iterations() * reached);
  state.counters["reached"] = double(reached);
  state.counters["ns_per_reached"] = benchmark::Counter(
      double(reached) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  kernels::setThreadCount(0);
}
// Every call takes a fresh gigabyte for the 16384² result. On a virtual machine whose host backs memory
// on first touch, the first calls in a process run up to five times slower; the warm-up and runs of
// several calls in a row measure the kernel rather than the host.
BENCHMARK(BM_AnalyseReseau)
    ->ArgNames({"side", "threads"})
    ->ArgsProduct({{1024, 4096, 16384}, {1}})
    ->Args({16384, 8})
    ->Args({4096, 8})
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(3)
    ->MinTime(4)
    ->UseRealTime();

}  // namespace

namespace {

// The part every call pays whatever it reaches: the distance image written once (start on background).
void BM_AnalyseReseauFixedCost(benchmark::State& state) {
  kernels::setThreadCount(1);
  const kernels::Image8& img = roads(int(state.range(0)));
  int row = 0;
  while (img(row, 1) != 0)
    ++row;
  for (auto _ : state) {
    const kernels::NetworkResult r = kernels::analyseReseau(img, 2, row + 1);
    benchmark::DoNotOptimize(r.distances.data());
  }
  kernels::setThreadCount(0);
}
BENCHMARK(BM_AnalyseReseauFixedCost)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
