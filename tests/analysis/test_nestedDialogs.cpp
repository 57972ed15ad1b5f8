// A dialog that waits while the user chooses another analysis from the main window: the other command
// runs in full inside the wait, and the first dialog then still waits with its input, its OK running its
// own command, which closes the analysis opened meanwhile through the usual question, and its Cancel
// cancelling. Both orders of answers.
#include <gtest/gtest.h>

#include <QTest>
#include <optional>
#include <string>

#include "analysis/test_dilationFixture.h"
#include "main/dialogBase.h"

namespace {

namespace ts = testing_support;

class NestedDialogsTest : public DilationCommandTest {
 protected:
  static void trigger(const char* item) {
    auto* action = qobject_cast<QAction*>(rt::taggedObject(app::state().H, item));
    ASSERT_NE(action, nullptr);
    action->trigger();
  }
};

constexpr int dilationCode = 6, correlationCode = 7;

TEST_F(NestedDialogsTest, TheOuterDialogOutlivesTheCommandChosenWhileItWaits) {
  struct Case {
    const char* name;
    bool outerFirst;  // the dilation dialog answered while the correlation dialog still waits
    bool innerOk, outerOk;
    std::optional<std::string> closing;  // the answer to "Closing", when it must be asked
    int analyse;                         // the analysis open at the end
  };
  const Case cases[] = {
      {"correlation, then dilation; the correlation closed", false, true, true, "Yes", dilationCode},
      {"correlation, then dilation; the correlation kept", false, true, true, "No", correlationCode},
      {"correlation, then the dilation cancelled", false, true, false, std::nullopt, correlationCode},
      {"correlation cancelled, then dilation", false, false, true, std::nullopt, dilationCode},
      {"dilation, then correlation; the correlation closed", true, true, true, "Yes", dilationCode},
      {"dilation cancelled, then correlation", true, true, false, std::nullopt, correlationCode},
      {"dilation, then the correlation cancelled", true, false, true, std::nullopt, dilationCode},
  };
  openMap(fixtures::full(40, 40));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeAnalysis();
    const std::size_t boxesBefore = dialogs->shown().size();
    if (c.closing) dialogs->answerQuestion(*c.closing);
    bool outerWaitsAsTyped = false, outerInFront = false;
    choose("mnuDilatation", "figDilatDlg", [&](QWidget* outer) {
      ts::type(outer, "edNb", "3");
      ts::later([&, outer] {
        QWidget* inner = rt::findWindow("figCorDlg");
        ASSERT_NE(inner, nullptr);
        if (c.outerFirst) ts::click(outer, c.outerOk ? "cmdOk" : "cmdAnnul");
        ts::click(inner, c.innerOk ? "cmdOk" : "cmdAnnul");
      });
      trigger("mnuCorrelation");
      // The correlation command has ended.
      EXPECT_EQ(app::state().ANALYSE, c.innerOk ? correlationCode : 0);
      if (c.outerFirst) return;
      outerWaitsAsTyped = rt::findWindow("figDilatDlg") == outer && outer->isVisible() &&
                          rt::isWaitedOn(outer) && app::editText(rt::storedHandles(outer), "edNb") == "3";
      outerInFront = QTest::qWaitForWindowActive(outer);
      ts::click(outer, c.outerOk ? "cmdOk" : "cmdAnnul");
    });
    if (!c.outerFirst) {
      EXPECT_TRUE(outerWaitsAsTyped);
      EXPECT_TRUE(outerInFront);
    }
    EXPECT_EQ(rt::findWindow("figDilatDlg"), nullptr);
    EXPECT_EQ(rt::findWindow("figCorDlg"), nullptr);
    EXPECT_EQ(app::state().ANALYSE, c.analyse);
    // The question of every analysis command that finds another one open, and nothing else.
    ASSERT_EQ(dialogs->shown().size(), boxesBefore + (c.closing ? 1 : 0)) << console;
    if (c.closing) {
      EXPECT_EQ(dialogs->shown().back().kind, "question");
      EXPECT_EQ(dialogs->shown().back().title, "Closing");
      EXPECT_EQ(dialogs->shown().back().message, "Do you want to close current analyse ?");
    }
    ASSERT_TRUE(app::state().ATTR.has_value());
    if (c.analyse == dilationCode) {
      ASSERT_TRUE(app::state().ATTR->dilation.has_value());
      EXPECT_EQ(app::state().ATTR->dilation->nbDilat, 3);
      EXPECT_FALSE(app::state().ATTR->correlation.has_value());
    } else {
      EXPECT_TRUE(app::state().ATTR->correlation.has_value());
      EXPECT_FALSE(app::state().ATTR->dilation.has_value());
    }
    EXPECT_TRUE(estimationOpen());
  }
}

}  // namespace
