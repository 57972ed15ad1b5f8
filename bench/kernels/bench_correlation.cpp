// Correlation curves on fractal maps: every radius up to r, by counting type, shape and method.
#include <benchmark/benchmark.h>

#include "bench_boxMaps.h"
#include "kernels/correlation.h"
#include "kernels/kernelTable.h"

namespace {

using namespace kernels;

// Arguments: map side, r, type, circle, pair-count method (0 automatic, 1 direct, 2 FFT), threads.
// The selection is the whole map, or for type 0 the map less a frame of r, so windows see real pixels.
void correlationCurve(benchmark::State& state) {
  const auto& map = benchmaps::fractalMap(int(state.range(0)));
  const int r = int(state.range(1));
  const auto type = static_cast<CorrelationType>(state.range(2));
  const auto shape = state.range(3) != 0 ? WindowShape::circle : WindowShape::square;
  const PairCountOptions options{static_cast<PairCountMethod>(state.range(4))};
  setThreadCount(int(state.range(5)));
  const double frame = type == CorrelationType::unchanged ? r : 0;
  const double side = double(map.rows()) - 2 * frame;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        correlationOptim(map, frame + 1, frame + 1, side, side, r, type, shape, options));
  state.SetItemsProcessed(state.iterations() * std::int64_t(side * side));
  setThreadCount(0);
}
BENCHMARK(correlationCurve)
    ->ArgNames({"side", "r", "type", "circle", "method", "threads"})
    ->Args({4096, 512, 2, 1, 0, 1})
    ->Args({4096, 512, 2, 0, 0, 1})
    ->Args({4096, 512, 0, 1, 0, 1})
    ->Args({4096, 512, 1, 1, 0, 1})
    ->Args({4096, 512, 2, 1, 0, 8})
    ->Args({4096, 512, 0, 1, 0, 8})
    ->Args({4096, 16, 0, 1, 1, 1})
    ->Args({4096, 16, 0, 1, 2, 1})
    ->Args({4096, 8, 0, 1, 1, 1})
    ->Args({4096, 8, 0, 1, 2, 1})
    ->Args({4096, 4, 0, 1, 0, 1})
    ->Args({4096, 16, 0, 1, 1, 8})
    ->Args({16384, 512, 2, 1, 0, 1})
    ->Args({16384, 512, 2, 1, 0, 8})
    ->Unit(benchmark::kMillisecond);

// The distance the command proposes for the whole map: radius side/8, the windows counting the map as
// it is. Arguments: side, map (0 fractal, 2 dense random), threads.
void correlationProposed(benchmark::State& state) {
  benchmaps::atProposedDistance(state, [](const rt::Image8& map, int r, const Control* c) {
    return correlationOptim(map, 1, 1, map.cols(), map.rows(), r, CorrelationType::unchanged,
                            WindowShape::circle, {}, true, c);
  });
}
BENCHMARK(correlationProposed)
    ->ArgNames({"side", "map", "threads"})
    ->ArgsProduct({{4096}, {0, 2}, {1, 8}})
    ->Args({16384, 0, 8})
    ->Args({16384, 2, 8})
    ->Args({16384, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The whole map counted by name up to a radius, the map as it is, circles: the dialog's largest on
// 16384² (8191), and the map's side, which no layout fits in the memory budget (`refused` 1, the text
// as the label). Arguments: side, map (0 fractal, 2 dense random), threads, r.
void correlationAtRadius(benchmark::State& state) {
  bool refused = false;
  const int r = int(state.range(3));
  const auto& map = benchmaps::mapOfKind(int(state.range(1)), int(state.range(0)));
  // Made before the run: its peak memory is the kernel's and its gateway's.
  const rt::List args{rt::Value(
      rt::List{rt::Value(map), 1.0, 1.0, double(map.cols()), double(map.rows()), double(r), 0.0, 1.0})};
  benchmaps::atRadius(state, r, [&](const rt::Image8&, int, const Control* c) {
    try {
      return callKernel("correlationOptim", args, 2, c).size();
    } catch (const rt::RuntimeError& e) {
      refused = true;
      state.SetLabel(e.what());
      return std::size_t(0);
    } catch (const std::invalid_argument& e) {
      refused = true;
      state.SetLabel(e.what());
      return std::size_t(0);
    }
  });
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(correlationAtRadius)
    ->ArgNames({"side", "map", "threads", "r"})
    ->Args({16384, 0, 8, 8191})
    ->Args({16384, 0, 8, 16384})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
