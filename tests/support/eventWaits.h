// eventWaits.h — waits that end on the event a test waits for, never after a guessed delay: a delay
// that suffices on an idle machine is too short on a busy one. Each has a guard of a minute against a
// hang, which only a fault reaches.
#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "kernels/parallel.h"
#include "runtime/windows.h"

namespace testing_support {

inline constexpr std::chrono::seconds hangGuard{60};

// A stand-in kernel's work: nothing but progress reports until Stop reaches it.
inline void reportUntilStopped(const kernels::Control& control, double fraction = 0.5) {
  const auto until = std::chrono::steady_clock::now() + hangGuard;
  while (!control.stopRequested() && std::chrono::steady_clock::now() < until) {
    control.report(fraction);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Acts once on the window of `module` as soon as it shows, inside whatever wait comes next; polls the
// windows while it lives.
class WhenWindowShows {
 public:
  WhenWindowShows(std::string module, std::function<void(QWidget*)> action) {
    QObject::connect(
        &poll_, &QTimer::timeout, [this, module = std::move(module), action = std::move(action)] {
          if (QWidget* window = rt::findWindow(module); window != nullptr && window->isVisible()) {
            poll_.stop();
            action(window);
          }
        });
    poll_.start(5);
  }

 private:
  QTimer poll_;
};

}  // namespace testing_support
