// The dilation dialog: the one count it asks for, its keys, and its record.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "dialogRun.h"
#include "dialogs/figDilatDlg.h"

namespace {

using namespace dialog_run;
using rt::Record;
using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::type;

// Each test starts from reset application state and registers the dialog, so run and pressOk can
// find it by name.
class FigDilatDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    app::resetState();
    dialogs::registerFigDilatDlg();
  }
  testing_support::ScriptedDialogsScope dialogs_;
};

// The accepted record: nb is the count typed, and mod is 1 only when chkMod was ticked.
Record confirmed(double nb, double mod) {
  return Record{{"annul", Value(0)}, {"nb", Value(nb)}, {"mod", Value(mod)}};
}

// Return in the count field, the second way to confirm; each case runs with both OK and this.
const Action pressEnter = [](QWidget* w) { QTest::keyClick(child(w, "edNb"), Qt::Key_Return); };

// Text that reads as no number, such as "abc", "NaN", "1 2" or the comma in "2,5", counts as not
// filled. A number with a fraction is refused as not whole. Zero, negatives and spaces around the
// digits are accepted.
TEST_F(FigDilatDlgTest, OkAndEnterTakeOneWholeCountOfAnySign) {
  const std::string filled = "Number of dilation must be filled.";
  const std::string whole = "Number of dilation must be an integer.";
  struct Case {
    const char* typed;
    std::string refusal;
    double nb;  // when accepted
  };
  const Case cases[] = {
      {"", filled, 0},   {"abc", filled, 0}, {"NaN", filled, 0}, {"1 2", filled, 0}, {"2,5", filled, 0},
      {"2.5", whole, 0}, {"-0.5", whole, 0}, {"-3", "", -3},     {"0", "", 0},       {" 12 ", "", 12},
  };
  for (const Case& c : cases) {
    for (const Action& confirm : {Action([](QWidget* w) { click(w, "cmdOk"); }), pressEnter}) {
      SCOPED_TRACE(c.typed);
      // ANNUL starts at 1 before each run, the same 1 that expectAnswer is given with the case's
      // refusal.
      app::state().ANNUL = 1;
      const auto answer = pressOk(
          "figDilatDlg", {}, [&](QWidget* w) { type(w, "edNb", c.typed); }, confirm);
      // mod stays 0 because no case touches the tick box.
      expectAnswer(answer, c.refusal, 1, confirmed(c.nb, 0));
    }
  }
}

// Whatever happened before, the record holds the fields as they are when the wait ends. Esc,
// Cancel and the close box all answer cancelled, and ANNUL ends equal to the record's annul.
TEST_F(FigDilatDlgTest, RecordReadAsTheFieldsAreWhenTheWaitEnds) {
  struct Case {
    const char* name;
    Action act;
    Record result;
  };
  const Case cases[] = {
      {"as the layout starts it", [](QWidget* w) { click(w, "cmdOk"); }, confirmed(10, 0)},
      {"ticked",
       [](QWidget* w) {
         click(w, "chkMod");
         type(w, "edNb", "4");
         click(w, "cmdOk");
       },
       confirmed(4, 1)},
      {"a refused OK, then Esc",
       [](QWidget* w) {
         type(w, "edNb", "");
         // Two refused OKs leave the dialog waiting; Esc still ends it.
         click(w, "cmdOk");
         click(w, "cmdOk");
         QTest::keyClick(child(w, "edNb"), Qt::Key_Escape);
       },
       cancelled()},
      {"another key does nothing, then Cancel",
       [](QWidget* w) {
         QTest::keyClick(child(w, "edNb"), Qt::Key_A);
         // A key other than Return or Esc does not end the wait.
         EXPECT_TRUE(rt::isWaitedOn(w));
         click(w, "cmdAnnul");
       },
       cancelled()},
      {"close box", [](QWidget* w) { w->close(); }, cancelled()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().ANNUL = 0;
    EXPECT_EQ(run("figDilatDlg", {}, c.act), c.result);
    EXPECT_EQ(app::state().ANNUL, c.result.at("annul").toDouble());
  }
}

// Asking for no outputs still blocks the call until the dialog is answered. The scheduled action
// clicks OK with the layout's count, which is accepted, so the window closes and ANNUL ends at 0.
TEST_F(FigDilatDlgTest, ACallerAskingNoResultStillWaitsForTheAnswer) {
  bool waited = false;
  testing_support::later([&] {
    QWidget* w = rt::findWindow("figDilatDlg");
    waited = w != nullptr && rt::isWaitedOn(w);
    click(w, "cmdOk");
  });
  EXPECT_TRUE(rt::callByName("figDilatDlg", {}, 0).empty());
  EXPECT_TRUE(waited);
  EXPECT_EQ(rt::findWindow("figDilatDlg"), nullptr);
  EXPECT_EQ(app::state().ANNUL, 0);
}

}  // namespace
