// Sandbox moments on fractal maps: half windows 0..max, q from -10 to 10.
#include <benchmark/benchmark.h>

#include "bench_boxMaps.h"
#include "kernels/correlationMulti.h"
#include "kernels/massMoments.h"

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

// The moments alone, of three histograms as wide as a dense map's windows cut at its frame give (about
// 1.8 million masses each), q from -10 to 10. Argument: threads. The sums of the chunks under way are
// written at every mass: a thread's sums within reach of another's cache lines slow this many times on
// 8 threads, which the whole run hides behind the counting.
void massMomentsOfWideHistograms(benchmark::State& state) {
  std::vector<MassCounts> hists(3);
  std::uint64_t x = 88172645463325252ULL;
  Count centres = 0;
  for (auto& h : hists)
    for (std::uint64_t m = 4'000'000; m < 16'000'000; m += 1 + x % 11) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      h.push_back({m, Count(1 + x % 50)});
      centres += h.back().count;
    }
  const int threads = int(state.range(0));
  setThreadCount(threads);
  std::vector<double> moments(hists.size() * 21);
  for (auto _ : state)
    benchmark::DoNotOptimize(massMoments(hists, centres / 3, -10, 390, threads, moments, Control{}));
  setThreadCount(0);
}
BENCHMARK(massMomentsOfWideHistograms)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
