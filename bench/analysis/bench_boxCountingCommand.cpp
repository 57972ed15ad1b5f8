// The box-counting command around its kernel: from the menu callback to the estimation window shown,
// less the time of kernels::boxCounting itself, on the fractal maps of the kernel benchmarks opened
// through File > Open. Also the memory the command takes at its peak and keeps once the analysis is
// closed, beside the size of the map.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "analysis/boxCountingCommand.h"
#include "kernels/bench_boxMaps.h"
#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/dialogs.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/programProbe.h"

namespace {

using rt::Value;

// The peak resident size starts again from the current one.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void callback(const char* name) {
  rt::callByName("figMain", {Value(name), Value(), Value(), Value(app::state().H)}, 0);
}

// Arg: the map's side. The dialog answers at once: exponential sizes of factor 2, boxes on a grid.
void BM_BoxCountingCommand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  QTemporaryDir folder;
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.path());
  app::registerModules();
  app::resetState();
  app::launchMainWindow();
  rt::findWindow("figMain")->resize(1000, 800);
  rt::writeBilevelTiff(folder.filePath("map.tif").toStdString(),
                       (benchmaps::fractalMap(side) == 0).cast<std::uint8_t>(), "");
  rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(
      rt::FileChoice{folder.path().toStdString() + "/", "map.tif", 1}));
  callback("figMain_mnuOuvrir_Callback");

  rt::Module& dialog = rt::modules().add("figBoxCounting");
  dialog.setOpenBranch([side](const rt::Args&, int) {
    return rt::Results{Value(rt::Record{
        {"annul", 0.0}, {"max", double(side)}, {"homo", 1.0}, {"nb", 2.0}, {"iter", 2.0}, {"nbIter", 0.0}})};
  });
  double kernelSeconds = 0;
  analysis::setBoxCountingKernelForTests(
      [&](const rt::Image8& cut, const std::vector<double>& sizes, double code, const kernels::Control* c) {
        QElapsedTimer clock;
        clock.start();
        kernels::BoxCountResult r = kernels::boxCounting(cut, sizes, code, c);
        kernelSeconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        return r;
      });

  const double before = bench_support::statusMegabytes("VmRSS:");
  double peakExtra = 0;
  for (auto _ : state) {
    resetPeak();
    const double start = bench_support::statusMegabytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    callback("figMain_mnuBoxCounting_Callback");
    const double total = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    state.SetIterationTime(total - kernelSeconds);
    peakExtra = std::max(peakExtra, bench_support::statusMegabytes("VmHWM:") - start);
    if (app::state().ANALYSE != 9) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    rt::callByName("figMainG", {Value("doneAnalyse")}, 1);
    QCoreApplication::processEvents();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  state.counters["kernelSeconds"] = kernelSeconds;
  state.counters["mapMB"] = double(side) * side / (1024.0 * 1024.0);
  state.counters["peakExtraMB"] = peakExtra;
  state.counters["keptMB"] = bench_support::statusMegabytes("VmRSS:") - before;

  analysis::setBoxCountingKernelForTests({});
  rt::modules().remove("figBoxCounting");
  rt::setDialogs(nullptr);
  for (QWidget* w : rt::programWindows())
    rt::deleteWindow(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app::resetState();
  QDir::setCurrent(previous);
}
BENCHMARK(BM_BoxCountingCommand)
    ->ArgName("side")
    ->Arg(4096)
    ->Arg(16384)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
