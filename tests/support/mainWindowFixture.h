// mainWindowFixture.h — a launched main window for the tests of its menus and callbacks.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/console.h"
#include "runtime/objects.h"
#include "runtime/windows.h"

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // The launch reads, and the close writes, the preferences file of the current folder.
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    app::registerModules();
    app::resetState();
    rt::ConsoleCapture quiet;
    app::launchMainWindow();
    window_ = rt::findWindow("figMain");
  }

  void TearDown() override {
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(previousFolder_);
  }

  QObject* item(const char* tag) const { return rt::taggedObject(app::state().H, tag); }
  bool visible(const char* tag) const { return rt::isVisible(item(tag)); }

  QTemporaryDir folder_;
  QString previousFolder_;
  QWidget* window_ = nullptr;
};
