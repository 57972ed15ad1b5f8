// mainWindowWithMap.h — the main window showing a map, wholly selected, for the dialog benchmarks.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/dialogs.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/programProbe.h"

namespace bench_support {

// A 1024-pixel square map shown at full scale, as after opening it; every window closed afterwards.
class MainWindowWithMap {
 public:
  MainWindowWithMap() : previous_(QDir::currentPath()) {
    // The launch reads the preferences of the current folder.
    QDir::setCurrent(folder_.path());
    app::registerModules();
    app::resetState();
    rt::setDialogs(std::make_unique<DefaultAnswers>(rt::FileChoice{}));
    app::launchMainWindow();
    rt::findWindow("figMain")->resize(1000, 800);
    app::AppState& s = app::state();
    s.IMG = fixtures::filledSquare(1024, 1024, 100, 100, 500);
    s.DATATYPE = 2;
    s.RESOLUTION = 1;
    s.SELECT = app::Selection{1, 1024, 1, 1024, std::nullopt, std::nullopt};
    s.IMG_ZOOM = 1;
    s.ZOOM_AUTO = 1;
    rt::callByName("figMain",
                   {rt::Value("figMain_mnuAffImgSrc_Callback"), rt::Value(), rt::Value(), rt::Value(s.H)}, 0);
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

}  // namespace bench_support
