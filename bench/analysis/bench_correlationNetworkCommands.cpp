// The correlation and network commands around their kernels: from the dialog's answer to the estimation
// window fitted and drawn, against the kernel alone in the same run, on maps opened through File > Open.
// Counters: the command's time over the kernel's and the memory the command takes at its peak.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <fstream>

#include "analysis/correlation.h"
#include "analysis/network.h"
#include "kernels/bench_boxMaps.h"
#include "kernels/parallel.h"
#include "main/AppState.h"
#include "support/fixtures.h"
#include "support/mapWindow.h"
#include "support/programProbe.h"

namespace {

using bench_support::MapWindow;
using bench_support::secondsSince;

// The peak resident size starts again from the current one.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the command once per iteration, its time from the call to its return as the iteration's, and
// closes the analysis it opened (ANALYSE `code`). Sets the counters of the command's time over the
// kernel's (timed by the kernel's stand-in into `kernelSeconds`) and of the memory the command takes at
// its peak above the resident size before it.
void timeCommand(benchmark::State& state, const char* callback, int code, const double& kernelSeconds) {
  double commandSeconds = 0, peakExtra = 0;
  for (auto _ : state) {
    resetPeak();
    const double start = bench_support::statusMegabytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    MapWindow::callback(callback);
    commandSeconds += secondsSince(clock);
    state.SetIterationTime(secondsSince(clock));
    peakExtra = std::max(peakExtra, bench_support::statusMegabytes("VmHWM:") - start);
    if (app::state().ANALYSE != code) {
      state.SkipWithError("the analysis did not open");
      return;
    }
    MapWindow::closeAnalysis();
  }
  state.counters["kernelSeconds"] = kernelSeconds / double(state.iterations());
  state.counters["commandOverKernel"] = commandSeconds / kernelSeconds;
  state.counters["peakExtraMB"] = peakExtra;
}

// Args: edge treatment (0..4), the fractal map's side, threads. Distance 1025 (radius 512); the mirror
// frame of treatment 1 is the command's.
void BM_CorrelationCommand(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(2)));
  const double bord = double(state.range(0));
  MapWindow window(benchmaps::fractalMap(int(state.range(1))), "figCorDlg",
                   rt::Record{{"annul", 0.0}, {"max", 1025.0}, {"circ", 0.0}, {"bord", bord}});
  double kernelSeconds = 0;
  analysis::setCorrelationKernelForTests([&](const analysis::CorrelationInput& in, double w, double h,
                                             double r, kernels::WindowShape shape,
                                             const kernels::Control& c) {
    QElapsedTimer clock;
    clock.start();
    kernels::CorrelationCurve curve =
        kernels::correlationOptim(in.image.pixels(), in.x0, in.y0, w, h, r, in.type, shape, {}, true, &c);
    kernelSeconds += secondsSince(clock);
    return curve;
  });
  timeCommand(state, "figMain_mnuCorrelation_Callback", 7, kernelSeconds);
  analysis::setCorrelationKernelForTests({});
  kernels::setThreadCount(0);
}
BENCHMARK(BM_CorrelationCommand)
    ->ArgNames({"bord", "side", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {4096}, {1}})
    ->ArgsProduct({{0, 1}, {16384}, {8}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: side, threads. A road skeleton started at its top-left corner, the whole map selected.
void BM_NetworkCommand(benchmark::State& state) {
  const int side = int(state.range(0));
  kernels::setThreadCount(int(state.range(1)));
  MapWindow window(fixtures::roadNetwork(side, side, 24, 2024), "figReseau",
                   rt::Record{{"annul", 0.0}, {"x", 1.0}, {"y", 1.0}});
  double kernelSeconds = 0;
  analysis::setNetworkKernelForTests(
      [&](const rt::Image8& part, double col, double row, const kernels::Control& c) {
        QElapsedTimer clock;
        clock.start();
        kernels::NetworkResult r = kernels::analyseReseau(part, col, row, &c);
        kernelSeconds += secondsSince(clock);
        return r;
      });
  timeCommand(state, "mnuReseau_Callback", 11, kernelSeconds);
  state.counters["mapMB"] = double(side) * side / (1024.0 * 1024.0);
  state.counters["peakMB"] = bench_support::statusMegabytes("VmHWM:");
  analysis::setNetworkKernelForTests({});
  kernels::setThreadCount(0);
}
BENCHMARK(BM_NetworkCommand)
    ->ArgNames({"side", "threads"})
    ->Args({4096, 8})
    ->Args({16384, 8})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
