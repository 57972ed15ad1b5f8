// The dilation and clusters commands around their kernels, on percolation maps opened through
// File > Open, from the dialog's answer to the estimation window drawn: the command's time beside the
// kernel loop's own time, measured in the same process, and the memory each takes at its peak.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <functional>

#include "kernels/dilation.h"
#include "support/fixtures.h"
#include "support/mapWindow.h"

namespace {

void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs `body` and gives its time in seconds and the memory it added at its peak, in megabytes.
struct Measure {
  double seconds = 0;
  double peakMB = 0;
};
// The fastest of the runs (the one least disturbed by other work on the machine) and the largest peak.
void keepBest(Measure& best, const Measure& m) {
  best.seconds = best.seconds == 0 ? m.seconds : std::min(best.seconds, m.seconds);
  best.peakMB = std::max(best.peakMB, m.peakMB);
}
Measure measure(const std::function<void()>& body) {
  resetPeak();
  const double start = bench_support::statusMegabytes("VmRSS:");
  QElapsedTimer clock;
  clock.start();
  body();
  return {bench_support::secondsSince(clock), bench_support::statusMegabytes("VmHWM:") - start};
}

// The command, its windows drawn, then its analysis closed again.
Measure runCommand(const char* callback) {
  const Measure m = measure([callback] {
    bench_support::MapWindow::callback(callback);
    QCoreApplication::processEvents();
  });
  bench_support::MapWindow::closeAnalysis();
  return m;
}

// Clusters, save off. Args: side, steps.
void BM_ClustersCommand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const auto steps = static_cast<kernels::Count>(state.range(1));
  const rt::Image8 map = fixtures::percolationMap(side, side, 5);
  bench_support::MapWindow program(map, "figAgregDlg", rt::Record{{"annul", 0.0}, {"nb", double(steps)}, {"save", 0.0}});
  Measure loop, command;
  for (auto _ : state) {
    keepBest(loop, measure([&] {
      kernels::DilationSteps run(map, steps);
      benchmark::DoNotOptimize(run.counts(false, steps == 0));
      for (kernels::Count k = 1; k <= steps; ++k) {
        run.dilateOnce();
        benchmark::DoNotOptimize(run.counts(false, false));
      }
      benchmark::DoNotOptimize(run.image());
    }));
    const Measure m = runCommand("figMain_mnuAgregat_Callback");
    keepBest(command, m);
    state.SetIterationTime(m.seconds);
  }
  const double finalSide = double(side) + 4.0 * double(steps) - 2;
  state.counters["bestLoopSeconds"] = loop.seconds;
  state.counters["bestCommandSeconds"] = command.seconds;
  state.counters["ratio"] = command.seconds / loop.seconds;
  state.counters["loopPeakMB"] = loop.peakMB;
  state.counters["commandPeakMB"] = command.peakMB;
  state.counters["finalMB"] = finalSide * finalSide / (1024.0 * 1024.0);
}
BENCHMARK(BM_ClustersCommand)->Args({4096, 50})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClustersCommand)->Args({16384, 50})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Clusters with the report and the images of every step written. Args: side, steps.
void BM_ClustersCommandSaved(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const auto steps = static_cast<kernels::Count>(state.range(1));
  QTemporaryDir out;
  const rt::Image8 map = fixtures::percolationMap(side, side, 5);
  bench_support::MapWindow program(map, "figAgregDlg",
                      rt::Record{{"annul", 0.0},
                                 {"nb", double(steps)},
                                 {"save", 1.0},
                                 {"file", out.filePath("run").toStdString()}});
  for (auto _ : state) state.SetIterationTime(runCommand("figMain_mnuAgregat_Callback").seconds);
}
BENCHMARK(BM_ClustersCommandSaved)->Args({4096, 50})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Dilation without the border correction. Args: side, steps.
void BM_DilationCommand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const auto steps = static_cast<kernels::Count>(state.range(1));
  const rt::Image8 map = fixtures::percolationMap(side, side, 5);
  bench_support::MapWindow program(map, "figDilatDlg", rt::Record{{"annul", 0.0}, {"nb", double(steps)}, {"mod", 0.0}});
  Measure kernel, command;
  for (auto _ : state) {
    keepBest(kernel, measure([&] { benchmark::DoNotOptimize(kernels::dilate(map, steps, false)); }));
    const Measure m = runCommand("figMain_mnuDilatation_Callback");
    keepBest(command, m);
    state.SetIterationTime(m.seconds);
  }
  state.counters["bestKernelSeconds"] = kernel.seconds;
  state.counters["bestCommandSeconds"] = command.seconds;
  state.counters["aboveKernelMs"] = (command.seconds - kernel.seconds) * 1e3;
  state.counters["commandPeakMB"] = command.peakMB;
}
BENCHMARK(BM_DilationCommand)->Args({4096, 100})->Args({16384, 100})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
