// The box-counting dialog: what it proposes, how its radio groups hold together, what OK refuses and
// what record it returns.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/figBoxCounting.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/scriptedDialogs.h"
#include "support/widgetActions.h"

namespace {

using rt::Record;
using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::later;
using testing_support::type;

using Action = std::function<void(QWidget*)>;

// Every test starts with the selection at columns 1–100 and rows 1–40, so edMax proposes 100
// unless a test selects again.
class FigBoxCountingTest : public testing::Test {
 protected:
  void SetUp() override {
    app::resetState();
    select(1, 1, 100, 40);
    dialogs::registerFigBoxCounting();
  }

  // A fresh Selection replaces the whole stored one, so no field of the previous selection
  // survives.
  static void select(double x1, double y1, double x2, double y2) {
    app::Selection s;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    app::state().SELECT = s;
  }

  // Opens the dialog, does `act` once it waits, and returns its record. `act` must end the wait.
  Record run(const Action& act) {
    // runDialog does not return until the dialog closes, so the action is queued to run after the
    // dialog starts waiting. That is why it must end the wait itself.
    later([act] { act(rt::findWindow("figBoxCounting")); });
    Record result = app::runDialog("figBoxCounting");
    EXPECT_EQ(rt::findWindow("figBoxCounting"), nullptr);  // closed whatever the answer
    return result;
  }

  testing_support::ScriptedDialogsScope dialogs_;
};

std::string text(QWidget* w, const char* tag) {
  return static_cast<QLineEdit*>(child(w, tag))->text().toStdString();
}
bool selected(QWidget* w, const char* tag) {
  return rt::isChecked(child(w, tag));
}
bool enabled(QWidget* w, const char* tag) {
  return rt::isEnabled(child(w, tag));
}

// The value and enable state of each control named, as "tag 1 on".
std::vector<std::string> states(QWidget* w, const std::vector<const char*>& tags) {
  // Edit fields report their text. Radio buttons report "1" or "0" according to whether they are
  // checked.
  std::vector<std::string> out;
  for (const char* tag : tags) {
    const bool isEdit = qobject_cast<QLineEdit*>(child(w, tag)) != nullptr;
    out.push_back(std::string(tag) + " " +
                  (isEdit             ? text(w, tag)
                   : selected(w, tag) ? "1"
                                      : "0") +
                  " " + (enabled(w, tag) ? "on" : "off"));
  }
  return out;
}

// These are listed group by group: the series kind and its fields, the box placement, and then the
// iteration controls.
const std::vector<const char*> allControls = {"rbHomo",    "edHomo", "rbLin",  "edLin",    "rbGrid",
                                              "rbFreeBox", "rbAuto", "rbFixe", "rbManuel", "edFixe"};

// The proposal is the larger of x2 − x1 + 1 and y2 − y1 + 1. For example, columns 11–40 and rows
// 1–250 give max(30, 250) = "250", and a single pixel gives "1".
TEST_F(FigBoxCountingTest, ProposesTheLargerSideOfTheSelection) {
  struct Case {
    double x1, y1, x2, y2;
    std::string proposed;
  };
  const Case cases[] = {{1, 1, 100, 40, "100"}, {11, 1, 40, 250, "250"}, {5, 5, 5, 5, "1"}};
  for (const Case& c : cases) {
    select(c.x1, c.y1, c.x2, c.y2);
    std::string shown;
    run([&](QWidget* w) {
      shown = text(w, "edMax");
      click(w, "cmdAnnul");
    });
    EXPECT_EQ(shown, c.proposed);
  }
}

// At opening, the exponential series is chosen with factor 2, and the linear step of 1 is
// disabled. The grid is chosen, with all iteration controls disabled and Fixe preselected. Picking
// free boxes enables the iteration buttons and switches to Auto. edFixe is enabled only while Fixe
// is chosen.
TEST_F(FigBoxCountingTest, RadioGroupsAndTheFieldsTheyEnable) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"opening: exponential series on a grid",
       {},
       {"rbHomo 1 on", "edHomo 2 on", "rbLin 0 on", "edLin 1 off", "rbGrid 1 on", "rbFreeBox 0 on",
        "rbAuto 0 off", "rbFixe 1 off", "rbManuel 0 off", "edFixe 0 off"}},
      {"linear series",
       {"rbLin"},
       {"rbHomo 0 on", "edHomo 2 off", "rbLin 1 on", "edLin 1 on", "rbGrid 1 on", "rbFreeBox 0 on",
        "rbAuto 0 off", "rbFixe 1 off", "rbManuel 0 off", "edFixe 0 off"}},
      {"free boxes start from automatic iterations",
       {"rbFreeBox"},
       {"rbHomo 1 on", "edHomo 2 on", "rbLin 0 on", "edLin 1 off", "rbGrid 0 on", "rbFreeBox 1 on",
        "rbAuto 1 on", "rbFixe 0 on", "rbManuel 0 on", "edFixe 0 off"}},
      {"fixed iterations enable the count",
       {"rbFreeBox", "rbFixe"},
       {"rbHomo 1 on", "edHomo 2 on", "rbLin 0 on", "edLin 1 off", "rbGrid 0 on", "rbFreeBox 1 on",
        "rbAuto 0 on", "rbFixe 1 on", "rbManuel 0 on", "edFixe 0 on"}},
      {"manual iterations",
       {"rbFreeBox", "rbFixe", "rbManuel"},
       {"rbHomo 1 on", "edHomo 2 on", "rbLin 0 on", "edLin 1 off", "rbGrid 0 on", "rbFreeBox 1 on",
        "rbAuto 0 on", "rbFixe 0 on", "rbManuel 1 on", "edFixe 0 off"}},
      {"a selected button clicked again stays selected",
       {"rbHomo", "rbGrid"},
       {"rbHomo 1 on", "edHomo 2 on", "rbLin 0 on", "edLin 1 off", "rbGrid 1 on", "rbFreeBox 0 on",
        "rbAuto 0 off", "rbFixe 1 off", "rbManuel 0 off", "edFixe 0 off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    run([&](QWidget* w) {
      for (const char* tag : c.clicks)
        click(w, tag);
      seen = states(w, allControls);
      click(w, "cmdAnnul");
    });
    EXPECT_EQ(seen, c.expected);
  }
}

// Going back to the grid selects Fixe again, disables all four controls, and sets the typed count
// of 5 back to 0.
TEST_F(FigBoxCountingTest, BackToTheGridResetsTheCountAndDisablesTheIterations) {
  std::vector<std::string> seen;
  run([&](QWidget* w) {
    click(w, "rbFreeBox");
    click(w, "rbFixe");
    type(w, "edFixe", "5");
    click(w, "rbGrid");
    seen = states(w, {"rbAuto", "rbFixe", "rbManuel", "edFixe"});
    click(w, "cmdAnnul");
  });
  EXPECT_EQ(seen,
            (std::vector<std::string>{"rbAuto 0 off", "rbFixe 1 off", "rbManuel 0 off", "edFixe 0 off"}));
}

// Each field is read only when its choice is active. The factor is read only for an exponential
// series, the step only for a linear one, and the fixed count only for free boxes with Fixe. The
// maximum comes next, then the number of sizes. The first failure is the only warning shown.
TEST_F(FigBoxCountingTest, OkChecksEachFieldInOrder) {
  const std::string exponential = "Exponential must be greater than one.";
  const std::string linear = "Linear must be a positive integer.";
  const std::string fixed = "Fixed must be a positive integer.";
  const std::string maximum = "Maximum must be a positive integer.";
  const std::string tooMany = "Too many box sizes.";
  struct Case {
    const char* what;
    Action setUp;
    std::string refusal;  // "" when accepted
  };
  // These builders return Actions so that cases can chain setups with both. For example, a wrong
  // factor followed by a wrong count shows that the factor is checked first.
  const auto typeIn = [](const char* tag, const char* value) {
    return [tag, value](QWidget* w) { type(w, tag, value); };
  };
  const auto both = [](Action a, Action b) {
    return [a, b](QWidget* w) {
      a(w);
      b(w);
    };
  };
  const auto linearStep = [](const char* value) {
    return [value](QWidget* w) {
      click(w, "rbLin");
      type(w, "edLin", value);
    };
  };
  const auto freeFixed = [](const char* value) {
    return [value](QWidget* w) {
      click(w, "rbFreeBox");
      click(w, "rbFixe");
      type(w, "edFixe", value);
    };
  };
  const Case cases[] = {
      {"factor 1", typeIn("edHomo", "1"), ""},
      {"factor 0.5", typeIn("edHomo", "0.5"), exponential},
      {"factor empty", typeIn("edHomo", ""), exponential},
      {"factor not a number", typeIn("edHomo", "two"), exponential},
      {"factor 1.5", typeIn("edHomo", "1.5"), ""},
      {"linear step 0", linearStep("0"), linear},
      {"linear step -3", linearStep("-3"), linear},
      {"linear step 2.5", linearStep("2.5"), linear},
      {"linear step 3, factor not read", both(typeIn("edHomo", "0.5"), linearStep("3")), ""},
      {"exponential series, step not read", typeIn("edLin", "abc"), ""},
      {"fixed count -1", freeFixed("-1"), fixed},
      {"fixed count 1.5", freeFixed("1.5"), fixed},
      {"fixed count 0", freeFixed("0"), ""},
      {"factor and count both wrong: the factor is named", both(typeIn("edHomo", "0.5"), freeFixed("-1")),
       exponential},
      {"maximum empty", typeIn("edMax", ""), maximum},
      {"maximum 0", typeIn("edMax", "0"), maximum},
      {"maximum 12.5", typeIn("edMax", "12.5"), maximum},
      {"a million sizes of a factor near 1", both(typeIn("edMax", "1000000"), typeIn("edHomo", "1.000001")),
       tooMany},
      {"69999 sizes of factor 1", both(typeIn("edMax", "70000"), typeIn("edHomo", "1")), tooMany},
      {"65536 linear sizes", both(typeIn("edMax", "65536"), linearStep("1")), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ScriptedDialogsScope boxes;
    // ANNUL is set to 7 so that a refusal can be seen to leave it unwritten.
    app::state().ANNUL = 7;
    bool openAfterOk = false;
    int annulAfterOk = -1;
    const Record result = run([&](QWidget* w) {
      c.setUp(w);
      click(w, "cmdOk");
      openAfterOk = rt::isWaitedOn(w);
      annulAfterOk = app::state().ANNUL.value_or(-1);
      // After a refusal the dialog is still waiting, so Cancel ends it and run can return.
      if (openAfterOk) click(w, "cmdAnnul");
    });
    std::vector<std::string> shown;
    for (const auto& box : boxes->shown()) {
      EXPECT_EQ(box.title, "Warning");
      shown.push_back(box.message);
    }
    if (c.refusal.empty()) {
      EXPECT_TRUE(shown.empty());
      EXPECT_FALSE(app::isCancelled(result));
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{c.refusal});
      EXPECT_TRUE(openAfterOk);  // the dialog goes on waiting, ANNUL untouched
      EXPECT_EQ(annulAfterOk, 7);
    }
  }
}

// A confirmed record, its fields in the dialog's order; nbIter < 0 for none.
Record confirmed(double max, double homo, double nb, double iter, double nbIter = -1) {
  // The field order matches the dialog's record, since Record equality is used against it. nbIter
  // is added only when it is 0 or more.
  Record r{{"annul", Value(0.0)},
           {"max", Value(max)},
           {"homo", Value(homo)},
           {"nb", Value(nb)},
           {"iter", Value(iter)}};
  if (nbIter >= 0) r.set("nbIter", Value(nbIter));
  return r;
}

// The grid gives homo 1, nb = the factor 2, iter 2 and nbIter 0. A linear series gives homo 0 and
// nb = the step. Free boxes give iter 1 for Auto, 2 with nbIter as the count for Fixe, and 3 for
// Manuel. Cancel and the close box both give annul 1 alone.
TEST_F(FigBoxCountingTest, RecordsOfEachChoice) {
  struct Case {
    const char* what;
    Action act;
    Record expected;
  };
  const auto ok = [](QWidget* w) { click(w, "cmdOk"); };
  const Case cases[] = {
      {"OK at once: grid", ok, confirmed(100, 1, 2, 2, 0)},
      {"linear, free boxes, manual",
       [&](QWidget* w) {
         click(w, "rbLin");
         type(w, "edLin", "4");
         click(w, "rbFreeBox");
         click(w, "rbManuel");
         ok(w);
       },
       confirmed(100, 0, 4, 3)},
      {"free boxes, automatic",
       [&](QWidget* w) {
         type(w, "edMax", "64");
         click(w, "rbFreeBox");
         ok(w);
       },
       confirmed(64, 1, 2, 1)},
      {"free boxes, fixed 3",
       [&](QWidget* w) {
         click(w, "rbFreeBox");
         click(w, "rbFixe");
         type(w, "edFixe", "3");
         ok(w);
       },
       confirmed(100, 1, 2, 2, 3)},
      {"Cancel", [](QWidget* w) { click(w, "cmdAnnul"); }, Record{{"annul", Value(1.0)}}},
      {"close box", [](QWidget* w) { w->close(); }, Record{{"annul", Value(1.0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Record result = run(c.act);
    EXPECT_EQ(result, c.expected);
  }
}

// boxCountingChoice turns homo into a bool. It leaves nbIter empty for automatic iterations and
// sets it to 0 on the grid. A cancelled record gives no choice at all.
TEST_F(FigBoxCountingTest, TypedChoiceOfARecord) {
  const auto choice = dialogs::boxCountingChoice(run([](QWidget* w) {
    click(w, "rbFreeBox");
    click(w, "cmdOk");
  }));
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->max, 100);
  EXPECT_TRUE(choice->homo);
  EXPECT_EQ(choice->nb, 2);
  EXPECT_EQ(choice->iter, 1);
  EXPECT_FALSE(choice->nbIter.has_value());
  const auto grid = dialogs::boxCountingChoice(run([](QWidget* w) { click(w, "cmdOk"); }));
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->nbIter, 0.0);
  EXPECT_FALSE(dialogs::boxCountingChoice(Record{{"annul", Value(1.0)}}).has_value());
}

TEST_F(FigBoxCountingTest, IterationEnablingTakesExactlyItsDeclaredArguments) {
  std::string console;
  run([&](QWidget* w) {
    const Record h = rt::storedHandles(w);
    rt::ConsoleCapture capture;
    // The last argument is the number of outputs asked for. The first call passes one input too
    // many, and the second asks for one output where none is declared. Both are refused with a
    // console message and change nothing.
    rt::callByName("figBoxCounting", {Value("setIterationEnabled"), Value(h), Value("on"), Value(0.0)}, 0);
    rt::callByName("figBoxCounting", {Value("setIterationEnabled"), Value(h), Value("on")}, 1);
    console = capture.text();
    // Unchanged by the refused calls; a proper call enables the iteration buttons, not the count.
    EXPECT_FALSE(enabled(w, "rbAuto"));
    rt::callByName("figBoxCounting", {Value("setIterationEnabled"), Value(h), Value("on")}, 0);
    // After the proper call, every listed iteration control is enabled, and Fixe is still the one
    // selected.
    EXPECT_EQ(states(w, {"rbAuto", "rbFixe", "rbManuel", "edFixe"}),
              (std::vector<std::string>{"rbAuto 0 on", "rbFixe 1 on", "rbManuel 0 on", "edFixe 0 on"}));
    click(w, "cmdAnnul");
  });
  EXPECT_NE(
      console.find("\"figBoxCounting/setIterationEnabled\" was called with more than the declared number "
                   "of inputs (2)"),
      std::string::npos)
      << console;
  EXPECT_NE(console.find("declared number of outputs (0)"), std::string::npos) << console;
}

TEST_F(FigBoxCountingTest, OpensOnlyWithoutArguments) {
  // Any input makes the dialog refuse to open: the record is empty and no window is left behind.
  EXPECT_TRUE(app::runDialog("figBoxCounting", {Value(1.0)}).fields().empty());
  EXPECT_EQ(rt::findWindow("figBoxCounting"), nullptr);
}

}  // namespace
