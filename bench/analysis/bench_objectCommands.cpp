// The object commands of the Dilation menu on a 4096² percolation map taken as the dilated image (the
// transcription on a 16384² one too): the transcription beside its kernel and the memory its records hold, the inspection of the largest cluster
// with its drawing, and every border point redrawn at several zooms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cmath>
#include <functional>

#include "analysis/selectObj.h"
#include "kernels/transcription.h"
#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/mapWindow.h"

namespace {

using rt::Value;

double secondsOf(const std::function<void()>& body) {
  QElapsedTimer clock;
  clock.start();
  body();
  return static_cast<double>(clock.nsecsElapsed()) * 1e-9;
}

// The program with `map` open and dilated by no step: the dilated image is the map, shown.
class DilatedProgram : public bench_support::MapWindow {
 public:
  explicit DilatedProgram(const rt::Image8& map)
      : MapWindow(map, "figDilatDlg", rt::Record{{"annul", 0.0}, {"nb", 0.0}, {"mod", 0.0}}) {
    callback("figMain_mnuDilatation_Callback");
    QCoreApplication::processEvents();
  }
  static void call(const char* name) { callback(name); }
  static rt::Axes* axe() { return rt::objectAs<rt::Axes>(app::state().H.at("axe").handle()); }
};

const rt::Image8& map4096() {
  static const rt::Image8 map = fixtures::percolationMap(4096, 4096, 5);
  return map;
}

// The memory the border records hold, per record: the records themselves and one list per row.
double bytesPerRecord(const kernels::BorderPoints& ptLim) {
  double bytes = static_cast<double>(ptLim.capacity() * sizeof(ptLim[0]));
  double records = 0;
  for (const auto& row : ptLim) {
    bytes += static_cast<double>(row.capacity() * sizeof(kernels::BorderPoint));
    records += static_cast<double>(row.size());
  }
  return records > 0 ? bytes / records : 0;
}

// Arg: the map's side.
void BM_TranscriptionCommand(benchmark::State& state) {
  const int side = int(state.range(0));
  const rt::Image8 map = side == 4096 ? map4096() : fixtures::percolationMap(side, side, 5);
  DilatedProgram program(map);
  // The fastest of each, measured in turns: a loaded machine slows both alike.
  double kernel = INFINITY, command = INFINITY;
  for (auto _ : state) {
    kernel = std::min(kernel, secondsOf([&] { benchmark::DoNotOptimize(kernels::transcribe(map)); }));
    const double seconds = secondsOf([] {
      DilatedProgram::call("figMain_mnuTrans_Callback");
      QCoreApplication::processEvents();
    });
    command = std::min(command, seconds);
    state.SetIterationTime(seconds);
  }
  const app::ObjectAttr& objects = *app::state().ATTR->objects;
  state.counters["kernelSeconds"] = kernel;
  state.counters["ratio"] = command / kernel;
  state.counters["records"] = static_cast<double>(app::state().DILATINFO->nbPtLim);
  state.counters["objects"] = static_cast<double>(objects.obj.size());
  state.counters["bytesPerRecord"] = bytesPerRecord(objects.ptLim);
}
BENCHMARK(BM_TranscriptionCommand)->Arg(4096)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptionCommand)->Arg(16384)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// selectObj on the cluster of largest area: its dots and its nested objects' drawn, the box answered.
void BM_InspectLargestCluster(benchmark::State& state) {
  DilatedProgram program(map4096());
  DilatedProgram::call("figMain_mnuTrans_Callback");
  const auto& obj = app::state().ATTR->objects->obj;
  std::int32_t largest = 0;
  for (std::size_t j = 0; j < obj.size(); ++j)
    if (obj[j].type == 0 && (largest == 0 || obj[j].nbPoint > obj[static_cast<std::size_t>(largest) - 1].nbPoint))
      largest = static_cast<std::int32_t>(j + 1);
  const analysis::NestedObjects nested = analysis::nestedObjects(obj, largest);
  for (auto _ : state) {
    state.SetIterationTime(secondsOf([&] {
      analysis::selectObj(largest);
      QCoreApplication::processEvents();
    }));
  }
  const app::ObjectAttr& objects = *app::state().ATTR->objects;
  state.counters["nestedMs"] = 1e3 * secondsOf([&] { benchmark::DoNotOptimize(analysis::nestedObjects(obj, largest)); });
  state.counters["dotsMs"] =
      1e3 * secondsOf([&] { benchmark::DoNotOptimize(analysis::objectDots(objects, largest)); });
  state.counters["borderPoints"] = static_cast<double>(obj[static_cast<std::size_t>(largest) - 1].nbPtLim);
  state.counters["nestedObjects"] = static_cast<double>(nested.objects.size());
}
BENCHMARK(BM_InspectLargestCluster)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every border point drawn, then the image view redrawn over a window of the map of `range(0)` pixels
// a side (4096: the whole map): each iteration moves the window by a pixel, so the dots are placed
// anew; the counter sameViewMs is a second redraw of the same window.
void BM_BorderPointsRedraw(benchmark::State& state) {
  DilatedProgram program(map4096());
  DilatedProgram::call("figMain_mnuTrans_Callback");
  DilatedProgram::call("figMain_mnuPointLim_Callback");
  const double side = static_cast<double>(state.range(0));
  rt::Axes* axe = DilatedProgram::axe();
  double same = 0;
  int shift = 0;
  for (auto _ : state) {
    const double low = (side >= 4096 ? 0.5 : 1000.5) + (shift++ % 2);
    axe->setXLim(low, low + side);
    axe->setYLim(low, low + side);
    state.SetIterationTime(secondsOf([&] { axe->repaint(); }));
    same = secondsOf([&] { axe->repaint(); });
  }
  state.counters["sameViewMs"] = same * 1e3;
  state.counters["dots"] = static_cast<double>(app::state().DILATINFO->nbPtLim);
}
BENCHMARK(BM_BorderPointsRedraw)->Arg(4096)->Arg(512)->Arg(32)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
