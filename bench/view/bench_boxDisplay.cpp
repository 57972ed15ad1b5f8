// The boxes and the cover of one box size over a dense 16384² map, from the Display menu of the real main
// window: the command once its size chooser has answered, the redraw of the view at any zoom with the
// boxes on it, and the memory the cover keeps after many confirmations.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <memory>

#include "display/boxOverlay.h"
#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "support/mapWindow.h"

namespace {

using rt::Value;

constexpr int mapSide = 16384;

// Every 2×2 block holds two object pixels: every box of side 2 is occupied, and a cover changes pixels.
const rt::Image8& denseMap() {
  static const rt::Image8 map = rt::Image8::NullaryExpr(mapSide, mapSide, [](Eigen::Index r, Eigen::Index c) {
    return static_cast<std::uint8_t>((r ^ c) & 1);
  });
  return map;
}

// The main window on the map with a box counting of side 2 open (its grid as the counting keeps it) and
// the size chooser answering the second size at once.
class BoxWindow {
 public:
  BoxWindow() : window_(denseMap(), "figQuadDlg", rt::Record{{"annul", Value(0.0)}, {"val", Value(2.0)}}) {
    app::AppState& s = app::state();
    s.ATTR = app::Attr{};
    s.ATTR->boxCounting = app::BoxCountingAttr{{{2, 0, 0}}, {1, 2}, 1, 0};
    s.ATTR->select = app::Selection{1, mapSide, 1, mapSide};
    s.ANALYSE = 9;
  }
  static rt::Axes* axes() { return rt::objectAs<rt::Axes>(app::state().H.at("axe").handle()); }
  static void call(const char* name) { bench_support::MapWindow::callback(name); }

 private:
  bench_support::MapWindow window_;
};

const display::BoxOverlay* overlayOf(const rt::Axes& axes) {
  for (const rt::Handle h : axes.children())
    if (const display::BoxOverlay* o = display::boxOverlayOf(axes.item(h))) return o;
  return nullptr;
}

// The box command after the dialog, and its first drawing of the fitted view.
void BM_BoxDisplayAfterDialog(benchmark::State& state) {
  BoxWindow window;
  rt::Axes* axes = BoxWindow::axes();
  QImage target(axes->size(), QImage::Format_RGB32);
  double drawSeconds = 0;
  for (auto _ : state) {
    BoxWindow::call("figMain_mnuAffichBoite_Callback");
    QElapsedTimer clock;
    clock.start();
    axes->render(&target);
    drawSeconds += bench_support::secondsSince(clock);
  }
  const display::BoxOverlay* overlay = overlayOf(*axes);
  const auto boxes = static_cast<double>(overlay->boxes().boxRows() * overlay->boxes().boxCols());
  state.counters["firstDrawMs"] = drawSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["occupiedBoxes"] = static_cast<double>(overlay->boxes().occupiedCount());
  state.counters["bitsPerBox"] = static_cast<double>(overlay->bytes()) * 8 / boxes;
}
BENCHMARK(BM_BoxDisplayAfterDialog)->Unit(benchmark::kMillisecond)->Iterations(5);

// Arg: the zoom in percent (screen pixels per image pixel × 100), the map's top-left corner in view.
void BM_BoxRedraw(benchmark::State& state) {
  BoxWindow window;
  BoxWindow::call("figMain_mnuAffichBoite_Callback");
  rt::Axes* axes = BoxWindow::axes();
  const double zoom = static_cast<double>(state.range(0)) / 100.0;
  axes->setXLim(0.5, 0.5 + axes->width() / zoom);
  axes->setYLim(0.5, 0.5 + axes->height() / zoom);
  QImage target(axes->size(), QImage::Format_RGB32);
  axes->render(&target);  // the image's own planes, built once
  for (auto _ : state) {
    axes->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
}
BENCHMARK(BM_BoxRedraw)->ArgName("zoomPercent")->Arg(5)->Arg(25)->Arg(100)->Arg(300)->Arg(1600)->Unit(benchmark::kMillisecond);

// The cover command after the dialog; the memory it keeps after ten confirmations beside after one.
void BM_CoverDisplayAfterDialog(benchmark::State& state) {
  BoxWindow window;
  BoxWindow::call("mnuAffCouv_Callback");
  QCoreApplication::processEvents();
  const double afterOne = bench_support::statusMegabytes("VmRSS:");
  for (auto _ : state)
    BoxWindow::call("mnuAffCouv_Callback");
  for (int k = 0; k < 10; ++k)
    BoxWindow::call(k % 2 == 0 ? "mnuAffCouv_Callback" : "figMain_mnuAffichBoite_Callback");
  BoxWindow::call("mnuAffCouv_Callback");
  QCoreApplication::processEvents();
  state.counters["keptAfterTenMB"] = bench_support::statusMegabytes("VmRSS:") - afterOne;
  state.counters["mapMB"] = static_cast<double>(mapSide) * mapSide / (1024.0 * 1024.0);
}
BENCHMARK(BM_CoverDisplayAfterDialog)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first cover after the boxes were shown: no earlier cover to paint again, new pixels.
void BM_CoverAfterBoxes(benchmark::State& state) {
  BoxWindow window;
  for (auto _ : state) {
    state.PauseTiming();
    BoxWindow::call("figMain_mnuAffichBoite_Callback");
    QCoreApplication::processEvents();
    state.ResumeTiming();
    BoxWindow::call("mnuAffCouv_Callback");
  }
}
BENCHMARK(BM_CoverAfterBoxes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
