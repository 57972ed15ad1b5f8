// busyPointer.h — the "watch" pointer over a window while a command works, "arrow" again on every exit.
#pragma once

#include <QPointer>
#include <QWidget>

#include "runtime/axes.h"  // setPointer

namespace rt {

// Also restores the pointer when the command ends with an error; a window closed meanwhile is left alone.
class BusyPointer {
 public:
  explicit BusyPointer(QWidget* window) : window_(window) {
    if (window_) setPointer(window_, "watch");
  }
  ~BusyPointer() {
    if (window_) setPointer(window_, "arrow");
  }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  QPointer<QWidget> window_;
};

}  // namespace rt
