// The multifractal window as the user meets it: opened from its layout on the moments of a box analysis
// (14 scales, q from -10 to 10) and drawn; the spectra computed again and the view redrawn after a typed
// bound or a typed q.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>

#include "main/AppState.h"
#include "main/programEntry.h"
#include "multifractal/figEstimMulti.h"
#include "multifractal/multiCore.h"
#include "runtime/dialogs.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/programProbe.h"

namespace {

// Box sizes 2 .. 8192 of a 8192² map: per size up to 4096 distinct masses, as a heterogeneous map
// gives them, so that the information sums of D1 have real work.
app::MultiAttr boxAnalysis() {
  app::MultiAttr attr;
  attr.type = 1;
  attr.qMin = -10;
  attr.qMax = 10;
  attr.pas.resize(14);
  attr.pas(0) = 1;
  auto quad = std::make_shared<app::BoxMasses>();
  app::Mass nbPt = 0;
  for (int k = 1; k < 14; ++k) {
    const app::Mass side = app::Mass(1) << k, cells = side * side;
    attr.pas(k) = static_cast<double>(side);
    app::MassHistogram boxes;
    const app::Mass distinct = std::min<app::Mass>(cells, 4096);
    for (app::Mass m = 1; m <= distinct; ++m) boxes.push_back({m * (cells / distinct), 1 + (4096 - m) % 7});
    quad->push_back(std::move(boxes));
  }
  for (const app::MassCount& c : quad->back()) nbPt += c.mass * c.count;
  attr.nbPt = nbPt;
  attr.quad = quad;
  return attr;
}

QWidget* multiWindow() {
  return rt::findWindow("figEstimMulti");
}

void closeWindow() {
  if (QWidget* w = multiWindow()) rt::deleteWindow(w);
}

// The analysis state the box command leaves (other benchmarks of this program clear it); the moments
// are computed once.
const rt::Matrix& prepare() {
  static const app::MultiAttr attr = boxAnalysis();
  static const rt::Matrix Mq = multifractal::moments(*attr.quad, *attr.nbPt, attr.qMin, attr.qMax);
  app::registerModules();
  app::resetState();
  rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(rt::FileChoice{}));
  app::AppState& s = app::state();
  s.ANALYSE = 8;
  s.ATTR = app::Attr{};
  s.ATTR->multi = attr;
  return Mq;
}

void callback(const char* name, const char* source) {
  const rt::Record& h = app::state().HESTIM;
  rt::callByName("figEstimMulti", {rt::Value(name), h.at(source), rt::Value(), rt::Value(h)}, 0);
}

void typeInto(const char* field, const char* text) {
  rt::setLabel(rt::taggedObject(app::state().HESTIM, field), text);
  callback((std::string(field) + "_Callback").c_str(), field);
}

// Opening a fresh window from its layout: the spectra, the moment view and the first paint.
void BM_FirstOpening(benchmark::State& state) {
  const rt::Matrix& Mq = prepare();
  for (auto _ : state) {
    multifractal::openFigEstimMulti(Mq);
    multiWindow()->repaint();
    state.PauseTiming();
    closeWindow();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstOpening)->Unit(benchmark::kMillisecond);

// A typed bound, then the spectra and the redraw of the view shown, painted. Arg: the view (1 the
// moments, 3 D(q), 5 the local slopes).
void BM_TypedBoundAndRedraw(benchmark::State& state) {
  const rt::Matrix& Mq = prepare();
  closeWindow();
  multifractal::openFigEstimMulti(Mq);
  const char* views[] = {"", "mnuMq", "mnuTq", "mnuDq", "mnuFa", "mnuScalant"};
  const char* item = views[state.range(0)];
  callback((std::string(item) + "_Callback").c_str(), item);
  bool second = false;
  for (auto _ : state) {
    typeInto("edMin", second ? "2" : "4");
    multiWindow()->repaint();
    second = !second;
  }
  closeWindow();
}
BENCHMARK(BM_TypedBoundAndRedraw)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

// A typed q, then the spectra and the moment view, painted.
void BM_TypedQAndRedraw(benchmark::State& state) {
  const rt::Matrix& Mq = prepare();
  closeWindow();
  multifractal::openFigEstimMulti(Mq);
  bool second = false;
  for (auto _ : state) {
    typeInto("edQMin", second ? "-10" : "-5");
    multiWindow()->repaint();
    second = !second;
  }
  closeWindow();
}
BENCHMARK(BM_TypedQAndRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
