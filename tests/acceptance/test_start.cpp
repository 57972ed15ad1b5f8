// The program starts with its main window and no document; Help > About shows its window and OK closes it;
// Selection > Select all takes the whole map.
#include <QAction>
#include <vector>

#include "analysis/mapCommandTest.h"
#include "screenshots.h"
#include "support/fixtures.h"
#include "support/mainWindowFixture.h"
#include "support/widgetActions.h"

namespace {

using StartTest = MainWindowTest;
using SelectAllTest = MapCommandTest;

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

TEST_F(SelectAllTest, SelectAllTakesTheWholeMap) {
  openMap(fixtures::filledSquare(100, 200, 20, 30, 40));
  ASSERT_EQ(app::state().DATATYPE, 2);
  auto* selectAll = qobject_cast<QAction*>(item("mnuSelectTout"));
  ASSERT_NE(selectAll, nullptr);
  selectAll->trigger();
  ASSERT_TRUE(app::state().SELECT.has_value());
  const app::Selection& selected = *app::state().SELECT;
  EXPECT_EQ(std::vector<double>({selected.x1, selected.x2, selected.y1, selected.y2}),
            std::vector<double>({1, 200, 1, 100}));
  EXPECT_EQ(app::state().BLOQUE, 0);
  // The file dialog of the opening, and no box.
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->shown()[0].kind, "open");
}

}  // namespace
