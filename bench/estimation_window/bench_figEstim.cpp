// The estimation window as the user meets it: opened on a counting curve, fitted and drawn; refitted
// and redrawn when a control changes (the log-log line, and the evolution-strategy fit); a bound picked
// with the pointer; its report written for a long curve, and the window printed as EPS.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>
#include <memory>

#include "estimation_window/figEstim.h"
#include "estimation_window/report.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/dialogs.h"
#include "runtime/format.h"
#include "runtime/objects.h"
#include "runtime/printEps.h"
#include "runtime/windows.h"

namespace {

using estimation_window::Column;

// Boxes that nobody answers: a benchmark must never wait for a click.
class SilentDialogs : public rt::StandardDialogs {
 public:
  void warning(const std::string&, const std::string&, rt::BoxWait) override {}
  void error(const std::string&, const std::string&, rt::BoxWait) override {}
  void message(const std::string&, const std::string&, rt::BoxWait, bool) override {}
  std::string question(const std::string&, const std::string&, const std::vector<std::string>&,
                       const std::string&) override {
    return "";
  }
  std::optional<rt::FileChoice> openFile(const std::vector<rt::FileFilter>&, const std::string&,
                                         const std::string&) override {
    return std::nullopt;
  }
  std::optional<rt::FileChoice> saveFile(const std::vector<rt::FileFilter>&, const std::string&,
                                         const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// The window, its stand-in range marks on the main image, and a box-counting state, once.
void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  rt::setDialogs(std::make_unique<SilentDialogs>());
  estimation_window::registerFigEstim();
  rt::modules().add("affCarte").addLocal("bornes", 2, 0, 1, [](const rt::Args&, int) {
    return rt::Results{};
  });
  app::AppState& s = app::state();
  s.ANALYSE = 9;
  s.RESOLUTION = 1;
  s.PREF = app::Preferences{};
  s.ATTR = app::Attr{};
  s.ATTR->select = app::Selection{1, 4096, 1, 4096, std::nullopt, std::nullopt};
}

// A counting curve of n sizes 1..n with a little wobble around a power law of exponent -1.7.
std::pair<Column, Column> countingCurve(int n) {
  Column fx(n), fy(n);
  for (int i = 0; i < n; ++i) {
    fx(i) = i + 1;
    fy(i) = 1e6 * std::pow(fx(i), -1.7) * (1 + 0.01 * std::sin(i));
  }
  return {fx, fy};
}

void openOn(int n) {
  const auto [fx, fy] = countingCurve(n);
  estimation_window::openNormalised(fx, fy, fx, fy / fy(0), fy(0));
}

QWidget* estimWindow() {
  return rt::findWindow("figEstim");
}

void closeWindow() {
  if (QWidget* w = estimWindow()) rt::deleteWindow(w);
}

// A window of its own for a benchmark, opened on n points.
void freshWindow(int n) {
  prepare();
  closeWindow();
  openOn(n);
}

// Opening a fresh window from its layout, the first fit and the first drawing of window and axes.
void BM_OpenFitAndDraw(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    openOn(static_cast<int>(state.range(0)));
    estimWindow()->repaint();
    state.PauseTiming();
    closeWindow();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenFitAndDraw)->Arg(200)->Unit(benchmark::kMillisecond);

// A refit as a changed control asks it, with the redraw of the estimation view. Model 0: the log-log
// line; 1 to 4: the non linear model of that code, fitted by the root search and the evolution strategy.
void refit(benchmark::State& state, int model) {
  freshWindow(static_cast<int>(state.range(0)));
  const rt::Record h = app::state().HESTIM;
  if (model != 0) {
    rt::setListValue(rt::taggedObject(h, "lstType"), 1);
    const char* radios[] = {"rdADC", "rdAD", "rdDC", "rdD"};
    for (int k = 0; k < 4; ++k)
      app::setSelected(h, radios[k], k + 1 == model);
    app::setSelected(h, "chkES", true);
  }
  for (auto _ : state) {
    rt::callByName("figEstim", {rt::Value("estim"), rt::Value(h)}, 0);
    estimWindow()->repaint();
  }
  closeWindow();
}

void BM_RefitLogLog(benchmark::State& state) {
  refit(state, 0);
}
BENCHMARK(BM_RefitLogLog)->Arg(200)->Unit(benchmark::kMillisecond);

// Args: the number of points, the model.
void BM_RefitEvolutionStrategy(benchmark::State& state) {
  refit(state, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_RefitEvolutionStrategy)->Args({200, 1})->Args({200, 2})->Unit(benchmark::kMillisecond);

// The pointer over the middle of the axes, as the window's last input event leaves it.
void pointAtAxes() {
  auto* axes = qobject_cast<rt::Axes*>(rt::taggedObject(app::state().HESTIM, "axe"));
  const QPoint p(axes->width() / 2, axes->height() / 2);
  QMouseEvent move(QEvent::MouseMove, p, axes->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(axes, &move);
}

void windowCallback(const char* name) {
  const rt::Record& h = app::state().HESTIM;
  rt::callByName("figEstim", {rt::Value(name), h.at("figEstim"), rt::Value(), rt::Value(h)}, 0);
}

// From the click that answers an upper-bound pick to the refitted, redrawn view: the click picks the
// nearest point, its value goes into the field, the range is refitted and drawn (the wait itself is
// left out: it is the user's time).
void BM_PickClickToRedrawnView(benchmark::State& state) {
  freshWindow(static_cast<int>(state.range(0)));
  estimWindow()->resize(620, 600);
  pointAtAxes();
  app::AppState& s = app::state();
  const rt::Record h = s.HESTIM;
  for (auto _ : state) {
    s.BLOQUE = 2;
    windowCallback("figEstim_WindowButtonDownFcn");
    s.BLOQUE = 0;
    rt::setLabel(rt::taggedObject(h, "edMax"), rt::numberToText(rt::userData(estimWindow()).toDouble()));
    rt::callByName("figEstim", {rt::Value("edMax_Callback"), h.at("edMax"), rt::Value(), rt::Value(h)}, 0);
    estimWindow()->repaint();
  }
  closeWindow();
}
BENCHMARK(BM_PickClickToRedrawnView)->Arg(200)->Unit(benchmark::kMillisecond);

// A pointer move while a bound is picked: read-out and guide line, no painting.
void BM_PointerMoveDuringPick(benchmark::State& state) {
  freshWindow(static_cast<int>(state.range(0)));
  pointAtAxes();
  app::AppState& s = app::state();
  auto* axes = qobject_cast<rt::Axes*>(rt::taggedObject(s.HESTIM, "axe"));
  s.HLINE = axes->addLine({1, 1}, {1, 2}, QColor(255, 0, 255));
  s.BLOQUE = 2;
  for (auto _ : state)
    windowCallback("figEstim_WindowButtonMotionFcn");
  s.BLOQUE = 0;
  rt::deleteObject(s.HLINE);
  closeWindow();
}
BENCHMARK(BM_PointerMoveDuringPick)->Arg(200)->Unit(benchmark::kMicrosecond);

// A model radio clicked: the non linear refit and the redraw. Args: points, evolution strategy (0/1).
void BM_ModelChange(benchmark::State& state) {
  freshWindow(static_cast<int>(state.range(0)));
  const rt::Record h = app::state().HESTIM;
  rt::setListValue(rt::taggedObject(h, "lstType"), 1);
  app::setSelected(h, "chkES", state.range(1) != 0);
  bool second = false;
  for (auto _ : state) {
    const char* radio = second ? "rdDC" : "rdAD";
    second = !second;
    app::setSelected(h, radio, true);
    rt::callByName("figEstim",
                   {rt::Value(std::string(radio) + "_Callback"), h.at(radio), rt::Value(), rt::Value(h)}, 0);
    estimWindow()->repaint();
  }
  closeWindow();
}
BENCHMARK(BM_ModelChange)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMillisecond);

// The window printed as EPS with a curve of n points; the counter "bytes" is the file's size.
void BM_PrintEps(benchmark::State& state) {
  freshWindow(static_cast<int>(state.range(0)));
  estimWindow()->resize(620, 600);
  estimWindow()->grab();  // the window as the user sees it before the print: painted once
  const std::string path = QDir::tempPath().toStdString() + "/bench_figEstim.eps";
  for (auto _ : state)
    rt::printEps(estimWindow(), path);
  state.counters["bytes"] = static_cast<double>(QFileInfo(QString::fromStdString(path)).size());
  QFile::remove(QString::fromStdString(path));
  closeWindow();
}
BENCHMARK(BM_PrintEps)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& state) {
  const auto [fx, fy] = countingCurve(static_cast<int>(state.range(0)));
  estimation_window::ReportInputs in;
  in.datafile = "map.tif";
  in.analyse = 9;
  in.parameters = "Selection rect.\n\tTop-left corner : (1, 1)\n\tBottom-right corner : (4096, 4096)\n\n";
  in.FX = fx;
  in.FY = fy;
  in.imin = 1;
  in.imax = static_cast<int>(fx.size());
  in.estim.type = 2;
  in.estim.courbeObj = 3;
  in.estim.d = Column::Constant(2, -1.7);
  in.estim.f = fy;
  for (auto _ : state)
    benchmark::DoNotOptimize(estimation_window::estimationReport(in));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Report)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
