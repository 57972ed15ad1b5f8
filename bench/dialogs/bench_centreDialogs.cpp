// The lacunarity, radial and network dialogs as their commands meet them: each opened from its layout
// over the main window showing a map, its centre typed (the cross drawn), its window size typed where it
// has one (the frame drawn), the centre of the objects asked where it can be, confirmed and closed.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "main/dialogBase.h"
#include "mainWindowWithMap.h"
#include "runtime/windows.h"

namespace {

using rt::Value;

struct CentreRun {
  const char* module;
  rt::Args inputs;
  std::vector<std::pair<const char*, const char*>> typed;  // each field left as the user leaves it
  bool objectsCentre;                                      // the centre of the objects asked first
};

const std::vector<CentreRun>& centreRuns() {
  static const std::vector<CentreRun> runs{
      {"figLacune", {Value(1024), Value(1024)}, {{"edX", "300"}, {"edY", "400"}, {"txtTaille", "65"}}, true},
      {"figRadiale", {Value(1024), Value(1024)}, {{"edX", "300"}, {"edY", "400"}}, true},
      {"figReseau", {}, {{"edX", "300.5"}, {"edY", "400"}}, false},
  };
  return runs;
}

void answerWhenWaiting(const CentreRun& run) {
  QTimer::singleShot(0, [&run] {
    QWidget* window = rt::findWindow(run.module);
    if (run.objectsCentre) window->findChild<QAbstractButton*>("cmdBarycentre")->click();
    for (const auto& [tag, text] : run.typed) {
      auto* edit = window->findChild<QLineEdit*>(tag);
      edit->setText(QString::fromLatin1(text));
      Q_EMIT edit->editingFinished();
    }
    window->findChild<QAbstractButton*>("cmdOk")->click();
  });
}

// Arg: the dialog's place in centreRuns().
void BM_CentreDialog(benchmark::State& state) {
  const CentreRun& run = centreRuns().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(run.module);
  bench_support::MainWindowWithMap main;
  for (auto _ : state) {
    answerWhenWaiting(run);
    const rt::Record result = app::runDialog(run.module, run.inputs);
    if (app::isCancelled(result)) {
      state.SkipWithError("the dialog refused its input");
      break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_CentreDialog)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
