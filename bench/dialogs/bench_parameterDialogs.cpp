// The parameter dialogs as a command meets them: each opened from its layout over the main window
// showing a map, filled, confirmed and closed, its marks drawn and erased on the way. The centre
// dialogs get their centre typed (the cross drawn), their window size where they have one (the frame
// drawn) and, where they can, the centre of the objects asked first.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

#include "main/dialogBase.h"
#include "mainWindowWithMap.h"
#include "runtime/windows.h"

namespace {

using rt::Value;

// A dialog, the inputs its command opens it with, and what the user types before OK.
struct DialogRun {
  const char* module;
  rt::Args inputs;
  std::vector<std::pair<const char*, const char*>> typed;  // each field left as the user leaves it
  bool objectsCentre = false;                              // the centre of the objects asked first
};

const std::vector<DialogRun>& dialogRuns() {
  static const std::vector<DialogRun> runs{
      {"figCorDlg", {Value(20)}, {{"edMax", "31"}}},
      {"figCorMultiDlg", {Value(20)}, {{"edMax", "31"}, {"edQMin", "-5"}, {"edQMax", "5"}}},
      {"figDilatDlg", {}, {{"edNb", "12"}}},
      {"figAgregDlg", {}, {{"edNb", "12"}}},
      {"figLacune", {Value(1024), Value(1024)}, {{"edX", "300"}, {"edY", "400"}, {"txtTaille", "65"}}, true},
      {"figRadiale", {Value(1024), Value(1024)}, {{"edX", "300"}, {"edY", "400"}}, true},
      {"figReseau", {}, {{"edX", "300.5"}, {"edY", "400"}}},
  };
  return runs;
}

// Types into the waiting dialog and presses OK, as soon as its wait runs.
void answerWhenWaiting(const DialogRun& run) {
  QTimer::singleShot(0, [&run] {
    QWidget* window = rt::findWindow(run.module);
    if (run.objectsCentre) window->findChild<QAbstractButton*>("cmdBarycentre")->click();
    for (const auto& [tag, text] : run.typed) {
      auto* edit = window->findChild<QLineEdit*>(tag);
      edit->setText(QString::fromLatin1(text));
      Q_EMIT edit->editingFinished();  // as leaving the field does: the box follows the distance
    }
    window->findChild<QAbstractButton*>("cmdOk")->click();
  });
}

// Arg: the dialog's place in dialogRuns().
void BM_ParameterDialog(benchmark::State& state) {
  const DialogRun& run = dialogRuns().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(run.module);
  bench_support::MainWindowWithMap main;
  for (auto _ : state) {
    answerWhenWaiting(run);
    const rt::Record result = app::runDialog(run.module, run.inputs);
    if (app::isCancelled(result)) {
      state.SkipWithError("the dialog refused its input");
      break;
    }
    // The closed window is deleted later; its deletion is part of closing it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_ParameterDialog)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
