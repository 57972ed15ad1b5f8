// The program starts with its main window and no document; Help > About shows its window and OK closes it.
#include <QAction>

#include "screenshots.h"
#include "support/mainWindowFixture.h"
#include "support/widgetActions.h"

namespace {

using StartTest = MainWindowTest;

TEST_F(StartTest, TheMainWindowOpensWithoutADocument) {
  ASSERT_NE(window_, nullptr);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(app::state().DATATYPE, 0);
  acceptance::screenshot("00-start");
}

TEST_F(StartTest, HelpAboutOpensItsWindowAndOkClosesIt) {
  auto* about = qobject_cast<QAction*>(item("mnuAbout"));
  ASSERT_NE(about, nullptr);
  about->trigger();
  QWidget* window = rt::findWindow("figAbout");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  acceptance::screenshot("01-about");
  testing_support::click(window, "cmdOk");
  EXPECT_EQ(rt::findWindow("figAbout"), nullptr);
  EXPECT_EQ(app::state().BLOQUE, 0);
}

}  // namespace
