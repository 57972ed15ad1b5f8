// How long each kernel behind the progress window takes to return once Stop is pressed mid-run on a
// 16384² map (the time reported is that latency only, not the run before it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_boxMaps.h"
#include "kernels/boxCounting.h"
#include "kernels/convolution.h"
#include "kernels/correlation.h"
#include "kernels/correlationMulti.h"
#include "kernels/dilation.h"
#include "kernels/multiFracBox.h"
#include "kernels/stopMidRun.h"
#include "support/fixtures.h"

namespace {

using namespace kernels;

constexpr int side = 16384;

const std::vector<double>& boxSizes() {
  static const std::vector<double> sizes = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 256, 512, 1024};
  return sizes;
}

// Runs `run` and stops it from this thread, by default at its first progress report or 300 ms after
// its start; the iteration's time is the latency from the stop request.
template <typename Run>
void stopLatency(benchmark::State& state, Run run,
                 stop_mid_run::StopAt when = {std::chrono::milliseconds(300), false}) {
  const rt::Image8& map = benchmaps::fractalMap(side);
  double worst = 0;
  for (auto _ : state) {
    const auto stopped = stop_mid_run::stopMidRun([&](const Control& c) { return run(map, c); }, when);
    if (stopped.endedBeforeTheStop) state.SkipWithError("the run ended before the stop");
    state.SetIterationTime(stopped.secondsToReturn);
    worst = std::max(worst, stopped.secondsToReturn);
  }
  state.counters["worst_s"] = worst;
}

// Stop pressed the benchmark's argument in milliseconds after the start, whatever the kernel reported
// before.
stop_mid_run::StopAt pressedAt(const benchmark::State& state) {
  return {std::chrono::milliseconds(state.range(0)), false, false};
}

void BM_StopBoxCounting(benchmark::State& state) {
  stopLatency(state,
              [](const rt::Image8& m, const Control& c) { return boxCounting(m, boxSizes(), -1, &c); });
}

void BM_StopMultifractalBoxes(benchmark::State& state) {
  stopLatency(state, [](const rt::Image8& m, const Control& c) {
    return multiFracBoxHistogram(m, boxSizes(), -1, &c);
  });
}

void BM_StopCorrelation(benchmark::State& state) {
  stopLatency(state, [](const rt::Image8& m, const Control& c) {
    return correlationOptim(m, 1, 1, side, side, 1000, CorrelationType::compensated, WindowShape::circle, {},
                            true, &c);
  });
}

void BM_StopCorrelationMoments(benchmark::State& state) {
  stopLatency(state, [](const rt::Image8& m, const Control& c) {
    return correlationMulti(m, 1, 1, side, side, 200, -10, 10, &c);
  });
}

// At the distance each command proposes for the whole map (radius and half window side/8), Stop
// pressed the argument's milliseconds after the start (the correlation takes 0.8 to 2 s in all on a
// quiet machine): correlation on the fractal map, the moments on
// a dense random map (about 158 M centres).
void BM_StopCorrelationProposed(benchmark::State& state) {
  stopLatency(
      state,
      [](const rt::Image8& m, const Control& c) {
        return correlationOptim(m, 1, 1, side, side, side / 8, CorrelationType::unchanged,
                                WindowShape::circle, {}, true, &c);
      },
      pressedAt(state));
}

void BM_StopCorrelationMomentsProposed(benchmark::State& state) {
  benchmaps::denseRandomMap(side);  // made before the runs
  stopLatency(
      state,
      [](const rt::Image8&, const Control& c) {
        return correlationMulti(benchmaps::denseRandomMap(side), 1, 1, side, side, side / 8, -10, 10, &c);
      },
      pressedAt(state));
}

// The widest q range the kernel takes, -5000 to 5000, on the 2048² gasket at half window 256: most of
// the run is the moments, Stop pressed the argument's milliseconds after the start.
void BM_StopCorrelationMomentsWideQ(benchmark::State& state) {
  benchmaps::gasketMap(2048);  // made before the runs
  stopLatency(
      state,
      [](const rt::Image8&, const Control& c) {
        return correlationMulti(benchmaps::gasketMap(2048), 1, 1, 2048, 2048, 256, -5000, 5000, &c);
      },
      pressedAt(state));
}

void BM_StopDilation(benchmark::State& state) {
  stopLatency(state, [](const rt::Image8& m, const Control& c) { return dilate(m, 50, true, &c); });
}

// The clusters loop's first count, on a percolation map packed before the runs, stopped the argument's
// milliseconds after its start: in the runs, the labelling, the border count (the whole count takes
// under 0.8 s on 8 threads on a quiet machine, 2 to 2.7 s under load; on a faster machine the last
// point may come after its end).
void BM_StopFirstCount(benchmark::State& state) {
  static const DilationSteps steps(fixtures::percolationMap(side, side, 5), 20);
  stopLatency(
      state, [](const rt::Image8&, const Control& c) { return steps.counts(true, true, &c).stopped; },
      pressedAt(state));
}

// The clusters loop asks for Stop between its steps: its latency is one step and its counts.
void BM_ClustersStep(benchmark::State& state) {
  const rt::Image8& map = benchmaps::fractalMap(side);
  DilationSteps steps(map, 20);
  for (auto _ : state) {
    steps.dilateOnce();
    benchmark::DoNotOptimize(steps.counts(false, true));
  }
}

void BM_StopCurveConvolution(benchmark::State& state) {
  // A closed curve of as many points as a long border of the map.
  static const auto curve = [] {
    std::vector<double> x(4 * side), y(4 * side);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double a = 2 * M_PI * double(i) / double(x.size());
      x[i] = side / 2.0 * (1 + std::cos(a) * (1 + 0.05 * std::sin(40 * a)));
      y[i] = side / 2.0 * (1 + std::sin(a) * (1 + 0.05 * std::cos(37 * a)));
    }
    return std::pair{x, y};
  }();
  stopLatency(state, [](const rt::Image8&, const Control& c) {
    try {
      convolveCurve(curve.first, curve.second, Extension::cyclic, 400, 0.5, true, &c);
    } catch (const rt::RuntimeError&) {
      // the stopped run's answer
    }
    return 0;
  });
}

BENCHMARK(BM_StopBoxCounting)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopMultifractalBoxes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopCorrelation)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopCorrelationMoments)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopCorrelationProposed)
    ->Arg(100)
    ->Arg(300)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopCorrelationMomentsProposed)
    ->Arg(300)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopCorrelationMomentsWideQ)
    ->Arg(500)
    ->Arg(3000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDilation)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopFirstCount)
    ->Arg(100)
    ->Arg(250)
    ->Arg(400)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClustersStep)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopCurveConvolution)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
