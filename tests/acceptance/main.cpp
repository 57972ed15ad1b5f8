// The acceptance walk's main: one application on whatever display it is given (scripts/acceptance.sh
// gives it a real X server), where the whole program is walked through as a user walks it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  // Without a display the walk still runs, on the offscreen platform, and takes no screenshots of the
  // screen (only of its windows).
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
