// The Gaussian convolution command around its kernel, on a series or a curve opened through File > Open
// with the dialog answered at once: from OK to the steps drawn and the estimation window open, against
// the kernel alone in the same run; the memory at the command's peak beside the size of the steps; and
// the redraw of the views holding the steps.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <random>
#include <sstream>

#include "convolution/convolutionCommand.h"
#include "kernels/parallel.h"
#include "main/AppState.h"
#include "main/programEntry.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/mapWindow.h"
#include "support/programProbe.h"

namespace {

using bench_support::secondsSince;
using bench_support::statusMegabytes;
using rt::Value;

// The main window with a text document (a series or a curve), the convolution dialog answered at once.
class DocumentWindow {
 public:
  DocumentWindow(const std::string& text, const std::string& dialog, const rt::Record& answer) {
    previous_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    app::registerModules();
    app::resetState();
    app::launchMainWindow();
    rt::findWindow("figMain")->resize(1000, 800);
    std::ofstream(folder_.filePath("doc.txt").toStdString()) << text;
    rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(
        rt::FileChoice{folder_.path().toStdString() + "/", "doc.txt", 1}));
    callback("figMain_mnuOuvrir_Callback");
    rt::modules().add(dialog).setOpenBranch(
        [answer](const rt::Args&, int) { return rt::Results{Value(answer)}; },
        [](const rt::Args&) { return true; });
  }
  ~DocumentWindow() {
    convolution::setKernelsForTests({}, {});
    rt::setDialogs(nullptr);
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::resetState();
    QDir::setCurrent(previous_);
  }
  DocumentWindow(const DocumentWindow&) = delete;
  DocumentWindow& operator=(const DocumentWindow&) = delete;

  static void callback(const char* name) {
    rt::callByName("figMain", {Value(name), Value(), Value(), Value(app::state().H)}, 0);
  }
  static void closeAnalysis() {
    rt::callByName("figMainG", {Value("doneAnalyse")}, 1);
    QCoreApplication::processEvents();
  }
  // The view painted now, as the screen would show it.
  static void paint(const char* tag) { rt::objectAs<rt::Axes>(app::state().H.at(tag).handle())->repaint(); }

 private:
  QTemporaryDir folder_;
  QString previous_;
};

std::string walkText(std::size_t n) {
  std::mt19937 engine(99);
  std::normal_distribution<double> step;
  std::ostringstream text;
  double y = 0;
  for (std::size_t i = 0; i < n; ++i)
    text << (y += step(engine)) << "\n";
  return text.str();
}

// A closed 4-connected serpentine of about `n` pixels: runs of `run` pixels two rows apart, back along a
// column to the start.
std::string serpentineText(std::size_t n, int run = 1900) {
  std::ostringstream text;
  const int runs = static_cast<int>(n / std::size_t(run + 2)) / 2 * 2;
  int y = 10;
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < run; ++k)
      text << (r % 2 == 0 ? 10 + k : run + 9 - k) << "\t" << y << "\n";
    if (r + 1 < runs) {
      const int x = r % 2 == 0 ? run + 9 : 10;
      text << x << "\t" << y + 1 << "\n" << x << "\t" << y + 2 << "\n";
      y += 2;
    }
  }
  for (int x = 9; x >= 5; --x)
    text << x << "\t" << y << "\n";
  for (int row = y - 1; row >= 10; --row)
    text << 5 << "\t" << row << "\n";
  for (int x = 6; x <= 9; ++x)
    text << x << "\t" << 10 << "\n";
  return text.str();
}

rt::Record seriesAnswer(double points, double steps, double variance) {
  return {{"annul", 0.0}, {"nbEtape", steps}, {"var", variance},
          {"min", 1.0},   {"max", points},    {"etend", 3.0}};
}

// Times the kernel inside the command.
struct KernelClock {
  double seconds = 0;
  KernelClock() {
    convolution::setKernelsForTests(
        [this](const std::vector<double>& y, double steps, double variance, kernels::Extension e,
               const kernels::Control* c) {
          QElapsedTimer clock;
          clock.start();
          kernels::SeriesConvolution r = kernels::convolveSeries(y, steps, variance, e, c);
          seconds += secondsSince(clock);
          return r;
        },
        [this](const std::vector<double>& x, const std::vector<double>& y, kernels::Extension e, double steps,
               double variance, bool inflections, const kernels::Control* c) {
          QElapsedTimer clock;
          clock.start();
          kernels::CurveConvolution r = kernels::convolveCurve(x, y, e, steps, variance, inflections, c);
          seconds += secondsSince(clock);
          return r;
        });
  }
};

void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Args: points, steps, variance in millionths.
void BM_SeriesCommand(benchmark::State& state) {
  const auto n = static_cast<double>(state.range(0));
  DocumentWindow window(walkText(std::size_t(state.range(0))), "figConvSerie",
                        seriesAnswer(n, double(state.range(1)), double(state.range(2)) * 1e-6));
  KernelClock kernel;
  double commandSeconds = 0, peak = 0, before = 0;
  for (auto _ : state) {
    before = statusMegabytes("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    DocumentWindow::callback("figMain_mnuConvGauss_Callback");
    DocumentWindow::paint("axeSerie");
    commandSeconds += secondsSince(clock);
    state.SetIterationTime(secondsSince(clock));
    peak = statusMegabytes("VmHWM:") - before;
    if (app::state().ANALYSE != 3 || rt::findWindow("figEstim") == nullptr) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    DocumentWindow::closeAnalysis();
  }
  const double iterations = double(state.iterations());
  state.counters["kernelMs"] = kernel.seconds / iterations * 1e3;
  state.counters["overKernelMs"] = (commandSeconds - kernel.seconds) / iterations * 1e3;
  state.counters["peakOverConv"] = peak / (n * double(state.range(1)) * 8 / 1048576.0);
}
BENCHMARK(BM_SeriesCommand)
    ->ArgNames({"t", "steps", "var_ppm"})
    ->Args({10'000, 20, 1000})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesCommand)
    ->ArgNames({"t", "steps", "var_ppm"})
    ->Args({1'000'000, 50, 200})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The series view redrawn with the series and its 50 steps of 10^6 points.
void BM_SeriesViewRedraw(benchmark::State& state) {
  DocumentWindow window(walkText(1'000'000), "figConvSerie", seriesAnswer(1e6, 50, 2e-4));
  DocumentWindow::callback("figMain_mnuConvGauss_Callback");
  DocumentWindow::paint("axeSerie");  // the first paint comes with the command
  for (auto _ : state)
    DocumentWindow::paint("axeSerie");
}
BENCHMARK(BM_SeriesViewRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

rt::Record curveAnswer(double steps, double tent) {
  return {{"annul", 0.0}, {"nbEtape", steps}, {"var", 1e-3}, {"min", 1.0},
          {"max", 1.0},   {"etend", 0.0},     {"tent", tent}};
}

// A closed curve of 10^5 points, 20 steps, with the tentative view (Arg 1) or without.
void BM_CurveCommand(benchmark::State& state) {
  DocumentWindow window(serpentineText(100'000), "figConvCourbe", curveAnswer(20, double(state.range(0))));
  KernelClock kernel;
  double commandSeconds = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    DocumentWindow::callback("figMain_mnuConvGauss_Callback");
    DocumentWindow::paint("axe");
    commandSeconds += secondsSince(clock);
    state.SetIterationTime(secondsSince(clock));
    if (app::state().ANALYSE != 4 || rt::findWindow("figEstim") == nullptr) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    DocumentWindow::closeAnalysis();
  }
  const double iterations = double(state.iterations());
  state.counters["points"] = double(app::state().COURBEC.rows());
  state.counters["kernelMs"] = kernel.seconds / iterations * 1e3;
  state.counters["overKernelMs"] = (commandSeconds - kernel.seconds) / iterations * 1e3;
}
BENCHMARK(BM_CurveCommand)
    ->ArgName("tent")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The 2048² serpentine's 2.1 M points smoothed with the dialog's defaults (10 steps, variance 0.001),
// then the analysis closed, three times: the time of a run, the kernel's in the first run and on
// average, and what the program holds after the last close beyond what it held before the first run:
// resident (the libraries and fonts that drawing the steps and the estimation window brought in
// included), resident in anonymous pages, and in live blocks.
void BM_LongCurveRunAndClose(benchmark::State& state) {
  DocumentWindow window(serpentineText(2'100'000), "figConvCourbe", curveAnswer(10, 0));
  KernelClock kernel;
  const double residentBefore = statusMegabytes("VmRSS:"), anonymousBefore = statusMegabytes("RssAnon:"),
               liveBefore = bench_support::liveHeapMegabytes();
  double firstKernel = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    DocumentWindow::callback("figMain_mnuConvGauss_Callback");
    DocumentWindow::paint("axe");
    state.SetIterationTime(secondsSince(clock));
    if (app::state().ANALYSE != 4) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    DocumentWindow::closeAnalysis();
    if (firstKernel == 0) firstKernel = kernel.seconds;
  }
  state.counters["points"] = double(app::state().COURBEC.rows());
  state.counters["firstKernelMs"] = firstKernel * 1e3;
  state.counters["kernelMs"] = kernel.seconds / double(state.iterations()) * 1e3;
  state.counters["residentBeforeMB"] = residentBefore;
  state.counters["residentHeldMB"] = statusMegabytes("VmRSS:") - residentBefore;
  state.counters["anonymousHeldMB"] = statusMegabytes("RssAnon:") - anonymousBefore;
  state.counters["liveHeldMB"] = bench_support::liveHeapMegabytes() - liveBefore;
}
BENCHMARK(BM_LongCurveRunAndClose)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The image view redrawn with a 10^5-point curve and its 20 steps: a serpentine of runs of 1900 pixels
// (a wide band of a view) or 300 (most of a square view). The counters: the first paint after the
// command, and the view's size.
void BM_CurveViewRedraw(benchmark::State& state) {
  DocumentWindow window(serpentineText(100'000, int(state.range(0))), "figConvCourbe", curveAnswer(20, 0));
  DocumentWindow::callback("figMain_mnuConvGauss_Callback");
  QElapsedTimer clock;
  clock.start();
  DocumentWindow::paint("axe");  // the first paint comes with the command
  state.counters["firstPaintMs"] = secondsSince(clock) * 1e3;
  for (auto _ : state)
    DocumentWindow::paint("axe");
  const QWidget* view = rt::objectAs<rt::Axes>(app::state().H.at("axe").handle());
  state.counters["width"] = view->width();
  state.counters["height"] = view->height();
}
BENCHMARK(BM_CurveViewRedraw)->ArgName("run")->Arg(1900)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
