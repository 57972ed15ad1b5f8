// mapWindow.h — the main window of a benchmark showing a map opened through File > Open, one parameter
// dialog answered at once, and the state cleared again when it goes.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>

#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/dialogs.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/programProbe.h"

namespace bench_support {

inline double secondsSince(const QElapsedTimer& clock) {
  return static_cast<double>(clock.nsecsElapsed()) * 1e-9;
}

// Opened with whatever arguments its command gives, the dialog's answer comes back at once.
inline void answerAtOnce(const std::string& dialog, const rt::Record& answer) {
  rt::modules().add(dialog).setOpenBranch([answer](const rt::Args&, int) { return rt::Results{rt::Value(answer)}; },
                                          [](const rt::Args&) { return true; });
}

// The program started in `folder` with its main window shown; the folder the benchmark was in.
inline QString launchProgram(const QString& folder) {
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder);
  app::registerModules();
  app::resetState();
  app::launchMainWindow();
  rt::findWindow("figMain")->resize(1000, 800);
  return previous;
}

// The program's windows gone and its state cleared, back in the folder the benchmark started from.
inline void closeProgram(const QString& previousFolder) {
  rt::setDialogs(nullptr);
  for (QWidget* w : rt::programWindows())
    rt::deleteWindow(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app::resetState();
  QDir::setCurrent(previousFolder);
}

class MapWindow {
 public:
  MapWindow(const rt::Image8& map, const std::string& dialog, const rt::Record& answer) : dialog_(dialog) {
    previous_ = launchProgram(folder_.path());
    rt::writeBilevelTiff(folder_.filePath("map.tif").toStdString(), (map == 0).cast<std::uint8_t>(), "");
    rt::setDialogs(
        std::make_unique<DefaultAnswers>(rt::FileChoice{folder_.path().toStdString() + "/", "map.tif", 1}));
    callback("figMain_mnuOuvrir_Callback");
    answerAtOnce(dialog, answer);
  }
  ~MapWindow() {
    rt::modules().remove(dialog_);
    closeProgram(previous_);
  }
  MapWindow(const MapWindow&) = delete;
  MapWindow& operator=(const MapWindow&) = delete;

  static void callback(const char* name) {
    rt::callByName("figMain", {rt::Value(name), rt::Value(), rt::Value(), rt::Value(app::state().H)}, 0);
  }
  static void closeAnalysis() {
    rt::callByName("figMainG", {rt::Value("doneAnalyse")}, 1);
    QCoreApplication::processEvents();
  }

 private:
  QTemporaryDir folder_;
  QString previous_;
  std::string dialog_;
};

}  // namespace bench_support
