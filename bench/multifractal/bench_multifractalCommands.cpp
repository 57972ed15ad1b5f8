// The two multifractal commands around their kernels: from the dialog's answer to the multifractal
// window showing the moments, against the kernel alone in the same run, on maps opened through
// File > Open with the whole map selected. Counters: the command's time over the kernel's, in
// milliseconds, and the memory the command takes at its peak above the resident size before it.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <fstream>

#include "analysis/multifractalCommands.h"
#include "kernels/bench_boxMaps.h"
#include "kernels/correlationMulti.h"
#include "main/AppState.h"
#include "support/mapWindow.h"
#include "support/programProbe.h"

namespace {

using bench_support::MapWindow;
using bench_support::secondsSince;

// The peak resident size starts again from the current one.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A dense map: about 70 % of its pixels are objects, spread by a hash, so that every box of every
// size holds a mass of its own kind and the boxes of 2 number side² / 4.
rt::Image8 denseMap(int side) {
  rt::Image8 img(side, side);
  for (Eigen::Index i = 0; i < img.size(); ++i) {
    std::uint64_t x = std::uint64_t(i) * 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 31)) * 0xbf58476d1ce4e5b9ULL;
    img.data()[i] = (x >> 40) % 10 < 7 ? 1 : 0;
  }
  return img;
}

// Runs the command once per iteration and closes the analysis it opened. The iteration's time is the
// command's less the kernel's (timed by the kernel's stand-in into `kernelSeconds`).
void timeCommand(benchmark::State& state, const char* callback, const double& kernelSeconds) {
  double peakExtra = 0, overKernel = 0, kernelTotal = 0;
  for (auto _ : state) {
    resetPeak();
    const double start = bench_support::statusMegabytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    MapWindow::callback(callback);
    const double seconds = secondsSince(clock);
    state.SetIterationTime(seconds - kernelSeconds);
    overKernel = std::max(overKernel, seconds - kernelSeconds);
    kernelTotal += kernelSeconds;
    peakExtra = std::max(peakExtra, bench_support::statusMegabytes("VmHWM:") - start);
    if (app::state().ANALYSE != 8 || app::state().MULTI.Mq.size() == 0) {
      state.SkipWithError("the analysis did not open");
      return;
    }
    MapWindow::closeAnalysis();
  }
  state.counters["kernelMs"] = 1e3 * kernelTotal / double(state.iterations());
  state.counters["worstOverKernelMs"] = 1e3 * overKernel;
  state.counters["peakExtraMB"] = peakExtra;
}

// Args: 0 the fractal map, 1 the dense map; the side. Sizes 2, 4, ... up to half the side, on a grid.
void BM_BoxMultiCommand(benchmark::State& state) {
  const int side = int(state.range(1));
  const rt::Image8 map = state.range(0) == 0 ? benchmaps::fractalMap(side) : denseMap(side);
  MapWindow window(map, "figBoxCounting",
                   rt::Record{{"annul", 0.0},
                              {"max", double(side / 2)},
                              {"homo", 1.0},
                              {"nb", 2.0},
                              {"iter", 2.0},
                              {"nbIter", 0.0}});
  double kernelSeconds = 0;
  analysis::setMultiFracBoxKernelForTests(
      [&](const rt::Image8& cut, const std::vector<double>& sizes, double code, const kernels::Control* c) {
        QElapsedTimer clock;
        clock.start();
        kernels::MultiFracHistogramResult r = kernels::multiFracBoxHistogram(cut, sizes, code, c);
        kernelSeconds = secondsSince(clock);
        return r;
      });
  timeCommand(state, "mnuBoxMulti_Callback", kernelSeconds);
  state.counters["mapMB"] = double(side) * side / (1024.0 * 1024.0);
  analysis::setMultiFracBoxKernelForTests({});
}
BENCHMARK(BM_BoxMultiCommand)
    ->ArgNames({"dense", "side"})
    ->ArgsProduct({{0, 1}, {4096, 16384}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Args: the map (0 fractal percolation, 1 gasket), its side, the largest half window; q from -10
// to 10.
void BM_CorrelationMultiCommand(benchmark::State& state) {
  MapWindow window(benchmaps::mapOfKind(int(state.range(0)), int(state.range(1))), "figCorMultiDlg",
                   rt::Record{{"annul", 0.0},
                              {"max", double(state.range(2))},
                              {"qMin", -10.0},
                              {"qMax", 10.0}});
  double kernelSeconds = 0;
  analysis::setCorrelationMultiKernelForTests([&](const rt::Image8& img, double x1, double y1, double w,
                                                  double h, double max, double qMin, double qMax,
                                                  const kernels::Control* c) {
    QElapsedTimer clock;
    clock.start();
    rt::Matrix Mq = kernels::correlationMulti(img, x1, y1, w, h, max, qMin, qMax, c);
    kernelSeconds = secondsSince(clock);
    return Mq;
  });
  timeCommand(state, "mnuCorrelationMulti_Callback", kernelSeconds);
  analysis::setCorrelationMultiKernelForTests({});
}
BENCHMARK(BM_CorrelationMultiCommand)
    ->ArgNames({"map", "side", "max"})
    ->Args({0, 4096, 100})
    ->Args({0, 16384, 100})
    ->Args({1, 4096, 512})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
