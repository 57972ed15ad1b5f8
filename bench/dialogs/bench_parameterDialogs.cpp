// The parameter dialogs as a command meets them: each opened from its layout over the main window
// showing a map, filled, confirmed and closed, its marks drawn and erased on the way.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/dialogs.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/programProbe.h"

namespace {

using rt::Value;

// A dialog, the inputs its command opens it with, and what the user types before OK.
struct DialogRun {
  const char* module;
  rt::Args inputs;
  std::vector<std::pair<const char*, const char*>> typed;
};

const std::vector<DialogRun>& dialogRuns() {
  static const std::vector<DialogRun> runs{
      {"figCorDlg", {Value(20)}, {{"edMax", "31"}}},
      {"figCorMultiDlg", {Value(20)}, {{"edMax", "31"}, {"edQMin", "-5"}, {"edQMax", "5"}}},
      {"figDilatDlg", {}, {{"edNb", "12"}}},
      {"figAgregDlg", {}, {{"edNb", "12"}}},
  };
  return runs;
}

// The main window showing a 1024-pixel square map, wholly selected, as after opening it.
class MainWindowWithMap {
 public:
  MainWindowWithMap() : previous_(QDir::currentPath()) {
    // The launch reads the preferences of the current folder.
    QDir::setCurrent(folder_.path());
    app::registerModules();
    app::resetState();
    rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(rt::FileChoice{}));
    app::launchMainWindow();
    rt::findWindow("figMain")->resize(1000, 800);
    app::AppState& s = app::state();
    s.IMG = fixtures::filledSquare(1024, 1024, 100, 100, 500);
    s.DATATYPE = 2;
    s.RESOLUTION = 1;
    s.SELECT = app::Selection{1, 1024, 1, 1024, std::nullopt, std::nullopt};
    s.IMG_ZOOM = 1;
    s.ZOOM_AUTO = 1;
    rt::callByName("figMain", {Value("figMain_mnuAffImgSrc_Callback"), Value(), Value(), Value(s.H)}, 0);
    QCoreApplication::processEvents();
  }
  ~MainWindowWithMap() {
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rt::setDialogs(nullptr);
    app::resetState();
    QDir::setCurrent(previous_);
  }
  MainWindowWithMap(const MainWindowWithMap&) = delete;
  MainWindowWithMap& operator=(const MainWindowWithMap&) = delete;

 private:
  QTemporaryDir folder_;
  QString previous_;
};

// Types into the waiting dialog and presses OK, as soon as its wait runs.
void answerWhenWaiting(const DialogRun& run) {
  QTimer::singleShot(0, [&run] {
    QWidget* window = rt::findWindow(run.module);
    for (const auto& [tag, text] : run.typed)
      window->findChild<QLineEdit*>(tag)->setText(QString::fromLatin1(text));
    window->findChild<QAbstractButton*>("cmdOk")->click();
  });
}

// Arg: the dialog's place in dialogRuns().
void BM_ParameterDialog(benchmark::State& state) {
  const DialogRun& run = dialogRuns().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(run.module);
  MainWindowWithMap main;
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
BENCHMARK(BM_ParameterDialog)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
