// The dilation and clusters commands around their kernels, on a 4096² percolation map opened through
// File > Open, from the dialog's answer to the estimation window drawn: the command's time beside the
// kernel loop's own time, measured in the same process, and the memory each takes at its peak.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <functional>
#include <memory>

#include "kernels/dilation.h"
#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/programProbe.h"

namespace {

using rt::Value;

void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double seconds(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) * 1e-9;
}

// Runs `body` and gives its time in seconds and the memory it added at its peak, in megabytes.
struct Measure {
  double seconds = 0;
  double peakMB = 0;
};
Measure measure(const std::function<void()>& body) {
  resetPeak();
  const double start = bench_support::statusMegabytes("VmRSS:");
  QElapsedTimer clock;
  clock.start();
  body();
  return {seconds(clock), bench_support::statusMegabytes("VmHWM:") - start};
}

// The program with `map` open and `dialog` answering `answer` at once.
class OpenProgram {
 public:
  OpenProgram(const rt::Image8& map, const char* dialog, rt::Record answer) : dialog_(dialog) {
    previous_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    app::registerModules();
    app::resetState();
    app::launchMainWindow();
    rt::findWindow("figMain")->resize(1000, 800);
    rt::writeBilevelTiff(folder_.filePath("map.tif").toStdString(), (map == 0).cast<std::uint8_t>(), "");
    rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(
        rt::FileChoice{folder_.path().toStdString() + "/", "map.tif", 1}));
    call("figMain_mnuOuvrir_Callback");
    rt::modules().add(dialog).setOpenBranch([answer](const rt::Args&, int) { return rt::Results{Value(answer)}; });
  }
  ~OpenProgram() {
    rt::modules().remove(dialog_);
    rt::setDialogs(nullptr);
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::resetState();
    QDir::setCurrent(previous_);
  }
  static void call(const char* name) {
    rt::callByName("figMain", {Value(name), Value(), Value(), Value(app::state().H)}, 0);
  }
  // The command, its windows drawn, then its analysis closed again.
  static Measure run(const char* callback) {
    const Measure m = measure([callback] {
      call(callback);
      QCoreApplication::processEvents();
    });
    rt::callByName("figMainG", {Value("doneAnalyse")}, 1);
    QCoreApplication::processEvents();
    return m;
  }

 private:
  QTemporaryDir folder_;
  QString previous_;
  std::string dialog_;
};

// Clusters, save off. Args: side, steps.
void BM_ClustersCommand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const auto steps = static_cast<kernels::Count>(state.range(1));
  const rt::Image8 map = fixtures::percolationMap(side, side, 5);
  OpenProgram program(map, "figAgregDlg", rt::Record{{"annul", 0.0}, {"nb", double(steps)}, {"save", 0.0}});
  Measure loop, command;
  for (auto _ : state) {
    loop = measure([&] {
      kernels::DilationSteps run(map, steps);
      benchmark::DoNotOptimize(run.counts(false, steps == 0));
      for (kernels::Count k = 1; k <= steps; ++k) {
        run.dilateOnce();
        benchmark::DoNotOptimize(run.counts(false, false));
      }
      benchmark::DoNotOptimize(run.image());
    });
    command = OpenProgram::run("figMain_mnuAgregat_Callback");
    state.SetIterationTime(command.seconds);
  }
  const double finalSide = double(side) + 4.0 * double(steps) - 2;
  state.counters["loopSeconds"] = loop.seconds;
  state.counters["ratio"] = command.seconds / loop.seconds;
  state.counters["loopPeakMB"] = loop.peakMB;
  state.counters["commandPeakMB"] = command.peakMB;
  state.counters["finalMB"] = finalSide * finalSide / (1024.0 * 1024.0);
}
BENCHMARK(BM_ClustersCommand)->Args({4096, 50})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Clusters with the report and the images of every step written. Args: side, steps.
void BM_ClustersCommandSaved(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const auto steps = static_cast<kernels::Count>(state.range(1));
  QTemporaryDir out;
  const rt::Image8 map = fixtures::percolationMap(side, side, 5);
  OpenProgram program(map, "figAgregDlg",
                      rt::Record{{"annul", 0.0},
                                 {"nb", double(steps)},
                                 {"save", 1.0},
                                 {"file", out.filePath("run").toStdString()}});
  for (auto _ : state) state.SetIterationTime(OpenProgram::run("figMain_mnuAgregat_Callback").seconds);
}
BENCHMARK(BM_ClustersCommandSaved)->Args({4096, 50})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Dilation without the border correction. Args: side, steps.
void BM_DilationCommand(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const auto steps = static_cast<kernels::Count>(state.range(1));
  const rt::Image8 map = fixtures::percolationMap(side, side, 5);
  OpenProgram program(map, "figDilatDlg", rt::Record{{"annul", 0.0}, {"nb", double(steps)}, {"mod", 0.0}});
  Measure kernel, command;
  for (auto _ : state) {
    kernel = measure([&] { benchmark::DoNotOptimize(kernels::dilate(map, steps, false)); });
    command = OpenProgram::run("figMain_mnuDilatation_Callback");
    state.SetIterationTime(command.seconds);
  }
  state.counters["kernelSeconds"] = kernel.seconds;
  state.counters["aboveKernelMs"] = (command.seconds - kernel.seconds) * 1e3;
  state.counters["commandPeakMB"] = command.peakMB;
}
BENCHMARK(BM_DilationCommand)->Args({4096, 100})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
