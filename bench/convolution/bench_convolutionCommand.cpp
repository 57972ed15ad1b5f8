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

#include <algorithm>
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
#include "support/runCounters.h"

namespace {

using bench_support::secondsSince;
using bench_support::statusMegabytes;
using benchSupport::laterMedian;
using benchSupport::minorFaults;
using benchSupport::threadCpuSeconds;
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
    open("doc.txt", text);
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

  // Opens the text as the document through File > Open, in a file of the given name.
  void open(const std::string& name, const std::string& text) {
    std::ofstream(folder_.filePath(QString::fromStdString(name)).toStdString()) << text;
    rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(
        rt::FileChoice{folder_.path().toStdString() + "/", name, 1}));
    callback("figMain_mnuOuvrir_Callback");
  }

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

// Times the kernel inside the command, each call apart: its wall time and the CPU time of the thread
// that runs it (all of the kernel's work when it runs on one thread).
struct KernelClock {
  double seconds = 0;
  std::vector<double> wall, cpu, peak;  // peak: the process's peak of resident memory as the call ends
  std::vector<double> faults;           // the minor page faults of the thread that runs the call

  template <class Call>
  auto timed(Call call) {
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuSeconds(), faults0 = minorFaults(RUSAGE_THREAD);
    auto result = call();
    cpu.push_back(threadCpuSeconds() - cpu0);
    faults.push_back(minorFaults(RUSAGE_THREAD) - faults0);
    wall.push_back(secondsSince(clock));
    peak.push_back(statusMegabytes("VmHWM:"));
    seconds += wall.back();
    return result;
  }
  KernelClock() {
    convolution::setKernelsForTests(
        [this](const std::vector<double>& y, double steps, double variance, kernels::Extension e,
               const kernels::Control* c, kernels::SmoothingCache* cache) {
          return timed([&] {
            return kernels::convolveSeries(y, steps, variance, e, c, kernels::SmoothingMethod::automatic,
                                           cache);
          });
        },
        [this](const std::vector<double>& x, const std::vector<double>& y, kernels::Extension e, double steps,
               double variance, bool inflections, const kernels::Control* c, kernels::SmoothingCache* cache) {
          return timed([&] {
            return kernels::convolveCurve(x, y, e, steps, variance, inflections, c,
                                          kernels::SmoothingMethod::automatic, cache);
          });
        });
  }
};

// The same of times in seconds, in milliseconds.
double laterMedianMs(const std::vector<double>& seconds) {
  return laterMedian(seconds) * 1e3;
}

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

// A closed curve of 10^5 points, 20 steps, with the tentative view (Arg 1) or without, run five times
// and closed after each run: the mean of the runs, and the first run beside the median of the later ones,
// which reuse what the first kept.
void BM_CurveCommand(benchmark::State& state) {
  DocumentWindow window(serpentineText(100'000), "figConvCourbe", curveAnswer(20, double(state.range(0))));
  KernelClock kernel;
  double commandSeconds = 0;
  std::vector<double> runs;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    DocumentWindow::callback("figMain_mnuConvGauss_Callback");
    DocumentWindow::paint("axe");
    commandSeconds += secondsSince(clock);
    runs.push_back(secondsSince(clock));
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
  state.counters["firstMs"] = runs.front() * 1e3;
  state.counters["laterMs"] = laterMedianMs(runs);
  state.counters["firstKernelMs"] = kernel.wall.front() * 1e3;
  state.counters["laterKernelMs"] = laterMedianMs(kernel.wall);
}
BENCHMARK(BM_CurveCommand)
    ->ArgName("tent")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A long document smoothed with the dialog's defaults (10 steps, variance 0.001) five times, the analysis
// closed after each run, then another document opened (a series of 1000 values). Args: points (2.1 M:
// the 2048² serpentine), kernel threads (0: all). The counters:
// - the first run and the median of the later ones: the whole command, the kernel's wall time and, on one
//   thread, its CPU time; the command's minor page faults;
// - the first run's peak of resident memory over what the process held before it, and its peak until the
//   kernel's end;
// - what the program holds after the last close beyond what it held before the first run, in live blocks
//   and resident in anonymous pages: what it keeps for a run again on the same document;
// - what it holds once the other document is open beyond what it held with that document before the long
//   one: in live blocks, resident, and resident in anonymous pages.
void runAndClose(benchmark::State& state, const std::string& text, const char* dialog,
                 const rt::Record& answer, int code) {
  kernels::setThreadCount(int(state.range(1)));
  DocumentWindow window(walkText(1000), dialog, answer);
  const double liveOther = bench_support::liveHeapMegabytes(), residentOther = statusMegabytes("VmRSS:"),
               anonymousOther = statusMegabytes("RssAnon:");
  window.open("long.txt", text);
  const Eigen::Index points =
      app::state().DATATYPE == 1 ? app::state().COURBEC.rows() : app::state().SERIE.rows();
  KernelClock kernel;
  const double liveBefore = bench_support::liveHeapMegabytes(), anonymousBefore = statusMegabytes("RssAnon:");
  std::vector<double> runs, faults;
  double peak = 0, kernelPeak = 0;
  for (auto _ : state) {
    const double before = statusMegabytes("VmRSS:");
    resetPeak();
    const double faultsBefore = minorFaults(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    DocumentWindow::callback("figMain_mnuConvGauss_Callback");
    DocumentWindow::paint(code == 4 ? "axe" : "axeSerie");
    runs.push_back(secondsSince(clock));
    faults.push_back(minorFaults(RUSAGE_SELF) - faultsBefore);
    state.SetIterationTime(runs.back());
    if (runs.size() == 1) {
      peak = statusMegabytes("VmHWM:") - before;
      kernelPeak = kernel.peak.front() - before;
    }
    if (app::state().ANALYSE != code) {
      state.SkipWithError("the analysis did not open");
      break;
    }
    DocumentWindow::closeAnalysis();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const double keptAfterClose = bench_support::liveHeapMegabytes() - liveBefore;
  const double keptAnonymous = statusMegabytes("RssAnon:") - anonymousBefore;
  window.open("other.txt", walkText(1000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  state.counters["points"] = double(points);
  state.counters["firstMs"] = runs.front() * 1e3;
  state.counters["laterMs"] = laterMedianMs(runs);
  state.counters["firstKernelMs"] = kernel.wall.front() * 1e3;
  state.counters["laterKernelMs"] = laterMedianMs(kernel.wall);
  if (state.range(1) == 1) {
    state.counters["firstKernelCpuMs"] = kernel.cpu.front() * 1e3;
    state.counters["laterKernelCpuMs"] = laterMedianMs(kernel.cpu);
  }
  state.counters["firstFaults"] = faults.front();
  state.counters["laterFaults"] = laterMedian(faults);
  state.counters["laterKernelThreadFaults"] = laterMedian(kernel.faults);
  state.counters["firstPeakMB"] = peak;
  state.counters["firstKernelPeakMB"] = kernelPeak;
  state.counters["keptAfterCloseMB"] = keptAfterClose;
  state.counters["keptAnonymousMB"] = keptAnonymous;
  state.counters["liveHeldMB"] = bench_support::liveHeapMegabytes() - liveOther;
  state.counters["residentHeldMB"] = statusMegabytes("VmRSS:") - residentOther;
  state.counters["anonymousHeldMB"] = statusMegabytes("RssAnon:") - anonymousOther;
  kernels::setThreadCount(0);
}

void BM_LongCurveRunAndClose(benchmark::State& state) {
  runAndClose(state, serpentineText(std::size_t(state.range(0))), "figConvCourbe", curveAnswer(10, 0), 4);
}
BENCHMARK(BM_LongCurveRunAndClose)
    ->ArgNames({"points", "threads"})
    ->ArgsProduct({{100'000, 1'000'000, 2'100'000}, {1, 0}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LongSeriesRunAndClose(benchmark::State& state) {
  const auto points = double(state.range(0));
  runAndClose(state, walkText(std::size_t(state.range(0))), "figConvSerie", seriesAnswer(points, 10, 1e-3),
              3);
}
BENCHMARK(BM_LongSeriesRunAndClose)
    ->ArgNames({"points", "threads"})
    ->ArgsProduct({{100'000, 1'000'000, 2'100'000}, {1, 0}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_CurveViewRedraw)
    ->ArgName("run")
    ->Arg(1900)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
