// A map of hundreds of millions of pixels through the whole program: opened through File > Open from a
// one-bit TIFF, shown at every zoom the view offers, then box counting, dilation and clusters from their
// menu commands. Each step gives its time and the memory it added at its peak, beside the resident
// memory of the program with the map open. Run one at a time (--benchmark_filter=HugeMap): the map alone
// is 400 MB at 20000².
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/clusters.h"
#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/axes.h"
#include "runtime/dialogs.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/mapWindow.h"
#include "support/programProbe.h"

namespace {

using bench_support::MapWindow;
using bench_support::statusMegabytes;

struct Measure {
  double seconds = 0;
  double peakMB = 0;         // above the resident size at the start
  double processPeakMB = 0;  // the whole process's resident size at its peak
};
Measure measure(const std::function<void()>& body) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the current size
  const double start = statusMegabytes("VmRSS:");
  QElapsedTimer clock;
  clock.start();
  body();
  const double peak = statusMegabytes("VmHWM:");
  return {bench_support::secondsSince(clock), peak - start, peak};
}

// The percolation map of the given side as a one-bit TIFF, written once per run; the map itself is let
// go once written, so that the program's figures hold only what it read.
std::string hugeMapFile(int side) {
  static QTemporaryDir folder;
  static std::map<int, std::string> files;
  auto it = files.find(side);
  if (it == files.end()) {
    const std::string path = folder.filePath(QString("percolation%1.tif").arg(side)).toStdString();
    rt::writeBilevelTiff(path, (fixtures::percolationMap(side, side, 5) == 0).cast<std::uint8_t>(), "");
    it = files.emplace(side, path).first;
  }
  return it->second;
}

// The main window with the huge map opened, and the parameter dialogs of the commands answered at once
// with what they propose.
class HugeMapProgram {
 public:
  explicit HugeMapProgram(int side) : side_(side) {
    const std::string file = hugeMapFile(side);
    previous_ = bench_support::launchProgram(folder_.path());
    const auto slash = file.rfind('/');
    rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(
        rt::FileChoice{file.substr(0, slash + 1), file.substr(slash + 1), 1}));
    // The box-counting dialog proposes the selection's side, sizes of factor 2 and boxes on a grid.
    answer("figBoxCounting", rt::Record{{"annul", 0.0},
                                        {"max", double(side)},
                                        {"homo", 1.0},
                                        {"nb", 2.0},
                                        {"iter", 2.0},
                                        {"nbIter", 0.0}});
  }
  ~HugeMapProgram() {
    for (const std::string& name : dialogs_)
      rt::modules().remove(name);
    bench_support::closeProgram(previous_);
  }
  HugeMapProgram(const HugeMapProgram&) = delete;
  HugeMapProgram& operator=(const HugeMapProgram&) = delete;

  void answer(const std::string& dialog, const rt::Record& record) {
    bench_support::answerAtOnce(dialog, record);
    dialogs_.push_back(dialog);
  }

  // File > Open until the view is drawn; false when the map did not open.
  bool open() {
    MapWindow::callback("figMain_mnuOuvrir_Callback");
    drawView();
    return app::state().IMG.rows() == side_ && app::state().IMG.cols() == side_;
  }
  static void drawView() {
    auto* axe = rt::objectAs<rt::Axes>(app::state().H.at("axe").handle());
    if (axe != nullptr) axe->grab();
    QCoreApplication::processEvents();
  }

 private:
  int side_;
  QTemporaryDir folder_;
  QString previous_;
  std::vector<std::string> dialogs_;
};

// Each step is long and heavy: one run, timed by the step itself.
void oneRun(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

void reportStep(benchmark::State& state, const Measure& m, double residentBefore) {
  state.SetIterationTime(m.seconds);
  state.counters["seconds"] = m.seconds;
  state.counters["peakAboveStartMB"] = m.peakMB;
  state.counters["processPeakMB"] = m.processPeakMB;
  state.counters["residentAfterMB"] = statusMegabytes("VmRSS:") - residentBefore;
}

// Arg: the map's side. The open itself, and what the program holds once the map is shown.
void BM_HugeMapOpen(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  hugeMapFile(side);
  for (auto _ : state) {
    const double before = statusMegabytes("VmRSS:");
    HugeMapProgram program(side);
    bool opened = false;
    const Measure m = measure([&] { opened = program.open(); });
    if (!opened) {
      state.SkipWithError("the map did not open");
      break;
    }
    reportStep(state, m, before);
  }
  state.counters["mapMB"] = double(side) * side / (1024.0 * 1024.0);
}
BENCHMARK(BM_HugeMapOpen)->ArgName("side")->Arg(20000)->Apply(oneRun);

// Arg: the map's side. Zoomed out as far as the view goes, then in one step at a time to the largest
// zoom, each view drawn: a line per zoom on the error stream, the slowest one in the counters.
void BM_HugeMapZoomLevels(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  HugeMapProgram program(side);
  if (!program.open()) {
    state.SkipWithError("the map did not open");
    return;
  }
  for (auto _ : state) {
    Measure slowest, all;
    double slowestZoom = 0;
    int levels = 0;
    auto step = [&](const char* command) {
      const double before = app::state().IMG_ZOOM.value_or(1);
      const Measure m = measure([command] {
        MapWindow::callback(command);
        HugeMapProgram::drawView();
      });
      const double zoom = app::state().IMG_ZOOM.value_or(1);
      std::fprintf(stderr, "zoom %8.2f  %8.4f s  peak +%7.1f MB\n", zoom, m.seconds, m.peakMB);
      all.seconds += m.seconds;
      all.peakMB = std::max(all.peakMB, m.peakMB);
      if (m.seconds > slowest.seconds) {
        slowest = m;
        slowestZoom = zoom;
      }
      ++levels;
      return zoom != before;
    };
    while (step("mnuZoomOut_Callback")) {
    }
    for (int guard = 0; guard < 200 && step("mnuZoomIn_Callback"); ++guard) {
    }
    state.SetIterationTime(all.seconds);
    state.counters["levels"] = levels;
    state.counters["slowestSeconds"] = slowest.seconds;
    state.counters["slowestZoom"] = slowestZoom;
    state.counters["peakAboveStartMB"] = all.peakMB;
  }
}
BENCHMARK(BM_HugeMapZoomLevels)->ArgName("side")->Arg(20000)->Apply(oneRun);

// One analysis command on the opened map, its estimation window drawn, then closed. Args: side, steps
// (for the commands that take them; box counting takes the sizes its dialog proposes).
void runAnalysis(benchmark::State& state, const char* command, const char* dialog, const rt::Record& answer,
                 const std::function<void()>& starting = {}) {
  const int side = static_cast<int>(state.range(0));
  const double before = statusMegabytes("VmRSS:");
  HugeMapProgram program(side);
  if (!program.open()) {
    state.SkipWithError("the map did not open");
    return;
  }
  if (dialog != nullptr) program.answer(dialog, answer);
  state.counters["openResidentMB"] = statusMegabytes("VmRSS:") - before;
  for (auto _ : state) {
    const double start = statusMegabytes("VmRSS:");
    if (starting) starting();
    const Measure m = measure([command] {
      MapWindow::callback(command);
      QCoreApplication::processEvents();
    });
    if (app::state().ANALYSE == 0) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    // The steps the analysis holds: dilation steps, or box sizes less the size 1.
    const std::optional<app::Attr>& attr = app::state().ATTR;
    double done = 0;
    if (attr && attr->dilation && attr->dilation->nbDilat) done = *attr->dilation->nbDilat;
    if (attr && attr->boxCounting) done = double(attr->boxCounting->box.size());
    MapWindow::closeAnalysis();
    reportStep(state, m, start);
    state.counters["stepsDone"] = done;
    if (done > 0) state.counters["secondsPerStep"] = m.seconds / done;
  }
}

void BM_HugeMapBoxCounting(benchmark::State& state) {
  runAnalysis(state, "figMain_mnuBoxCounting_Callback", nullptr, {});
}
BENCHMARK(BM_HugeMapBoxCounting)->ArgNames({"side", "steps"})->Args({20000, 0})->Apply(oneRun);

void BM_HugeMapDilation(benchmark::State& state) {
  runAnalysis(state, "figMain_mnuDilatation_Callback", "figDilatDlg",
              rt::Record{{"annul", 0.0}, {"nb", double(state.range(1))}, {"mod", 0.0}});
}
BENCHMARK(BM_HugeMapDilation)->ArgNames({"side", "steps"})->Args({20000, 50})->Apply(oneRun);

// Also the time of each step, its counts included, from the end of the one before (step 0, the counts of
// the map itself, from the menu): a line per step on the error stream, the slowest in the counters.
void BM_HugeMapClusters(benchmark::State& state) {
  std::vector<double> ends;
  QElapsedTimer clock;
  clock.start();
  analysis::setClustersStepHookForTests([&](kernels::Count) { ends.push_back(bench_support::secondsSince(clock)); });
  runAnalysis(state, "figMain_mnuAgregat_Callback", "figAgregDlg",
              rt::Record{{"annul", 0.0}, {"nb", double(state.range(1))}, {"save", 0.0}},
              [&] { clock.restart(); });
  analysis::setClustersStepHookForTests({});
  double slowest = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const double seconds = ends[k] - (k == 0 ? 0.0 : ends[k - 1]);
    std::fprintf(stderr, "clusters step %2zu  %8.4f s\n", k, seconds);
    if (k > 0) slowest = std::max(slowest, seconds);
  }
  if (!ends.empty()) state.counters["stepZeroSeconds"] = ends.front();
  state.counters["slowestLaterStepSeconds"] = slowest;
}
BENCHMARK(BM_HugeMapClusters)->ArgNames({"side", "steps"})->Args({20000, 20})->Apply(oneRun);

}  // namespace
