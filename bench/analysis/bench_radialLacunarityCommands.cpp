// The radial and lacunarity commands around their kernels: from the dialog's answer to the estimation
// window fitted and drawn (radial) or the lacunarity shown, against the kernel alone in the same run, on
// a fractal map opened through File > Open. Counters: the command's time over the kernel's, and for the
// lacunarity the memory at the command's peak beside the map's size.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <fstream>

#include "analysis/lacunarity.h"
#include "analysis/radial.h"
#include "kernels/bench_boxMaps.h"
#include "kernels/parallel.h"
#include "support/mapWindow.h"

namespace {

using bench_support::MapWindow;
using bench_support::secondsSince;

// Arg: the map's side. The centre in the middle, squares up to the largest radius that fits (side / 2 - 1),
// one thread.
void BM_RadialCommand(benchmark::State& state) {
  kernels::setThreadCount(1);
  const double middle = double(state.range(0) / 2);
  MapWindow window(benchmaps::fractalMap(int(state.range(0))), "figRadiale",
                   rt::Record{{"annul", 0.0}, {"circ", 0.0}, {"x", middle}, {"y", middle}});
  double kernelSeconds = 0, commandSeconds = 0;
  analysis::setRadialKernelForTests(
      [&](const rt::Image8& img, double x, double y, kernels::WindowShape shape, double nc) {
        QElapsedTimer clock;
        clock.start();
        kernels::RadialMass mass = kernels::analyseRadialeOptim(img, x, y, shape, nc);
        kernelSeconds += secondsSince(clock);
        return mass;
      });
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    MapWindow::callback("figMain_mnuRadiale_Callback");
    commandSeconds += secondsSince(clock);
    state.SetIterationTime(secondsSince(clock));
    if (app::state().ANALYSE != 1) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    MapWindow::closeAnalysis();
  }
  state.counters["kernelSeconds"] = kernelSeconds / double(state.iterations());
  state.counters["commandOverKernel"] = commandSeconds / kernelSeconds;
  analysis::setRadialKernelForTests({});
  kernels::setThreadCount(0);
}
BENCHMARK(BM_RadialCommand)->ArgName("side")->Arg(4096)->Arg(16384)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The peak resident size starts again from the current one.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Arg: the map's side. The window the whole map, box sizes 2..64, 8 threads.
void BM_LacunarityCommand(benchmark::State& state) {
  kernels::setThreadCount(8);
  const double side = double(state.range(0));
  MapWindow window(benchmaps::fractalMap(int(state.range(0))), "figLacune",
                   rt::Record{{"annul", 0.0},
                              {"x", side / 2 + 1},
                              {"y", side / 2 + 1},
                              {"taille", side},
                              {"taillemin", side - 1},
                              {"min", 2.0},
                              {"max", 64.0}});
  double kernelSeconds = 0, commandSeconds = 0, peakExtra = 0;
  analysis::setLacunarityKernelForTests([&](const rt::Image8& img, double x, double y, double taille,
                                            double min, double max, const kernels::Control* c) {
    QElapsedTimer clock;
    clock.start();
    kernels::LacunarityResult r = kernels::lacunarity(img, x, y, taille, min, max, false, c);
    kernelSeconds += secondsSince(clock);
    return r;
  });
  for (auto _ : state) {
    resetPeak();
    const double start = bench_support::statusMegabytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    MapWindow::callback("figMain_mnuLacune_Callback");
    commandSeconds += secondsSince(clock);
    state.SetIterationTime(secondsSince(clock));
    peakExtra = std::max(peakExtra, bench_support::statusMegabytes("VmHWM:") - start);
  }
  state.counters["kernelSeconds"] = kernelSeconds / double(state.iterations());
  state.counters["commandOverKernel"] = commandSeconds / kernelSeconds;
  state.counters["mapMB"] = side * side / (1024.0 * 1024.0);
  state.counters["peakExtraMB"] = peakExtra;
  analysis::setLacunarityKernelForTests({});
  kernels::setThreadCount(0);
}
BENCHMARK(BM_LacunarityCommand)->ArgName("side")->Arg(4096)->Arg(16384)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
