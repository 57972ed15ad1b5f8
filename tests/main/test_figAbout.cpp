// The about window: one window however often About is chosen, no wait, closed by its OK button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "main/AppState.h"
#include "main/figAbout.h"
#include "main/programEntry.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"

namespace {

using rt::Value;

TEST(FigAbout, OneWindowWithoutWaitClosedByOk) {
  app::registerModules();
  app::resetState();
  app::mnuAbout();  // returns at once
  QWidget* window = rt::findWindow("figAbout");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(rt::isWaitedOn(window));
  EXPECT_EQ(window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
  app::mnuAbout();
  // Asked for a result, the entry gives the window's handle.
  const rt::Results results = rt::callByName("figAbout", {}, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], Value(rt::handleOf(window)));
  EXPECT_EQ(rt::programWindows(), std::vector<QWidget*>{window});
  QTest::mouseClick(window->findChild<QWidget*>("cmdOk"), Qt::LeftButton);
  EXPECT_TRUE(rt::programWindows().empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
