// The two choosers of the Display menu through their real windows: the step chooser's preselection,
// its OK checks and readout, the box size chooser's list, and how both end (OK, Cancel, Esc, Enter,
// the close box).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "display/figAffConv.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/mainWindowFixture.h"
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

const std::string fillStep = "You must fill the field Step.";
const std::string stepRange = "Step is between 1 and total number of steps.";

struct DialogRun {
  Record result;
  std::vector<std::string> warnings;  // "title: message"
};

// Opens a dialog as its command does; `act` runs once it waits and must end the wait.
DialogRun run(const std::string& module, const rt::Args& inputs, const Action& act) {
  testing_support::ScriptedDialogsScope boxes;
  DialogRun r;
  later([module, act] { act(rt::findWindow(module)); });
  r.result = app::runDialog(module, inputs);
  EXPECT_EQ(rt::findWindow(module), nullptr) << module;
  for (const testing_support::Shown& box : boxes->shown())
    r.warnings.push_back(box.title + ": " + box.message);
  return r;
}

const Record cancelled{{"annul", Value(1.0)}};
Record chosen(double val) {
  return Record{{"annul", Value(0.0)}, {"val", Value(val)}};
}

// A radio button answers a click on its mark or its text only, not on the rest of its row.
void clickRadio(QWidget* w, const char* tag) {
  QWidget* radio = child(w, tag);
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

bool on(QWidget* w, const char* tag) {
  return static_cast<QAbstractButton*>(child(w, tag))->isChecked();
}

// The three buttons and the field, as "rbTout rbAucun rbEtape edEtape(enabled)" marks: 1 on, 0 off.
std::string stepState(QWidget* w) {
  std::string s;
  for (const char* tag : {"rbTout", "rbAucun", "rbEtape"})
    s += on(w, tag) ? '1' : '0';
  return s + (child(w, "edEtape")->isEnabled() ? " on" : " off");
}

std::string stepText(QWidget* w) {
  return static_cast<QLineEdit*>(child(w, "edEtape"))->text().toStdString();
}

using ChooserTest = MainWindowTest;

TEST_F(ChooserTest, StepChooserPreselectsTheCodeAndReturnsItOnOk) {
  struct Case {
    double code;
    std::string state, text;
    double val;
  };
  const Case cases[] = {{-1, "010 off", "", -1}, {0, "100 off", "", 0}, {3, "001 on", "3", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string state, text;
    const DialogRun r = run("figAffConv", {Value(c.code), Value(5.0)}, [&](QWidget* w) {
      state = stepState(w);
      text = stepText(w);
      click(w, "cmdOk");
    });
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(r.result, chosen(c.val));
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(app::state().MAXETAPE, 5.0);
  }
}

TEST_F(ChooserTest, StepChooserOkRefusesAllButAWholeStepOfTheCount) {
  struct Case {
    const char* typed;
    const std::string* refusal;  // nullptr: accepted
    double val;
  };
  const Case cases[] = {{"", &fillStep, 0},     {"x", &fillStep, 0},    {"1 2", &fillStep, 0},
                        {"NaN", &fillStep, 0},  {"0", &stepRange, 0},   {"-2", &stepRange, 0},
                        {"6", &stepRange, 0},   {"2.5", &stepRange, 0}, {"1", nullptr, 1},
                        {"5", nullptr, 5},      {" 4 ", nullptr, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    bool stillOpen = false;
    const DialogRun r = run("figAffConv", {Value(2.0), Value(5.0)}, [&](QWidget* w) {
      type(w, "edEtape", c.typed);
      click(w, "cmdOk");
      stillOpen = rt::isWaitedOn(w);
      if (stillOpen) click(w, "cmdAnnul");
    });
    if (c.refusal != nullptr) {
      EXPECT_TRUE(stillOpen);
      EXPECT_EQ(r.warnings, std::vector<std::string>{"Warning: " + *c.refusal});
      EXPECT_EQ(r.result, cancelled);
    } else {
      EXPECT_FALSE(stillOpen);
      EXPECT_TRUE(r.warnings.empty());
      EXPECT_EQ(r.result, chosen(c.val));
    }
  }
  // Whole steps only up to the whole part of a fractional count.
  EXPECT_EQ(display::stepRefusal("5", 5.5), std::nullopt);
  EXPECT_EQ(display::stepRefusal("6", 5.5), stepRange);
}

TEST_F(ChooserTest, StepChooserButtonsAndTheFieldTheyOpen) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;
    std::string state;
    double val;  // after OK, the field holding "x"
  };
  const Case cases[] = {
      {"all steps ignore the field", {"rbTout"}, "100 off", 0},
      {"no step ignores the field", {"rbEtape", "rbAucun"}, "010 off", -1},
      {"a selected button clicked again stays selected", {"rbTout", "rbTout"}, "100 off", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string state;
    const DialogRun r = run("figAffConv", {Value(3.0), Value(5.0)}, [&](QWidget* w) {
      type(w, "edEtape", "x");
      for (const char* tag : c.clicks)
        clickRadio(w, tag);
      state = stepState(w);
      click(w, "cmdOk");
    });
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(r.result, chosen(c.val));
  }
  // Back to one step: the field opens again with its text as it was.
  std::string state, text;
  run("figAffConv", {Value(3.0), Value(5.0)}, [&](QWidget* w) {
    clickRadio(w, "rbTout");
    clickRadio(w, "rbEtape");
    state = stepState(w);
    text = stepText(w);
    click(w, "cmdAnnul");
  });
  EXPECT_EQ(state, "001 on");
  EXPECT_EQ(text, "3");
}

// Esc cancels, Enter is OK with its checks, the close box cancels: for both choosers.
TEST_F(ChooserTest, KeysAndTheCloseBoxEndBothChoosers) {
  const rt::Args steps{Value(4.0), Value(5.0)};
  const rt::Args sizes{Value::column({1, 2, 4, 8}), Value("Box..."), Value(3.0)};
  struct Case {
    const char* what;
    const char* module;
    const rt::Args* inputs;
    Action act;
    Record result;
  };
  const Action esc = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); };
  const Action enter = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); };
  const Action closeBox = [](QWidget* w) { w->close(); };
  const Case cases[] = {
      {"Esc", "figAffConv", &steps, esc, cancelled},
      {"Enter", "figAffConv", &steps, enter, chosen(4)},
      {"close box", "figAffConv", &steps, closeBox, cancelled},
      {"Esc", "figQuadDlg", &sizes, esc, cancelled},
      {"Enter", "figQuadDlg", &sizes, enter, chosen(3)},
      {"close box", "figQuadDlg", &sizes, closeBox, cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.what);
    app::state().ANNUL = 0;  // an earlier dialog's answer does not confirm a closed one
    EXPECT_EQ(run(c.module, *c.inputs, c.act).result, c.result);
  }
  // Enter runs OK's checks: a refused step keeps the dialog open.
  const DialogRun r = run("figAffConv", steps, [](QWidget* w) {
    type(w, "edEtape", "9");
    QTest::keyClick(w, Qt::Key_Return);
    if (rt::isWaitedOn(w)) click(w, "cmdAnnul");
  });
  EXPECT_EQ(r.warnings, std::vector<std::string>{"Warning: " + stepRange});
  EXPECT_EQ(r.result, cancelled);
}

TEST_F(ChooserTest, SizeChooserListsTheSizesAndReturnsThePositionChosen) {
  struct Case {
    const char* what;
    rt::Args inputs;
    int pick;  // 0: OK as opened
    std::vector<std::string> entries;
    int selected;
    double val;
  };
  const Value sizes = Value::column({1, 2, 4, 8});
  const Case cases[] = {
      {"third of four chosen", {sizes, Value("Box..."), Value(0.0)}, 3, {"1", "2", "4", "8"}, 1, 3},
      {"current choice preselected", {sizes, Value("Cover..."), Value(2.0)}, 0, {"1", "2", "4", "8"}, 2, 2},
      {"without a current choice", {sizes, Value("Box...")}, 0, {"1", "2", "4", "8"}, 1, 1},
      {"one entry", {Value::column({1}), Value("Box..."), Value(0.0)}, 0, {"1"}, 1, 1},
      {"a row gives its first size", {Value::row({3, 9, 27}), Value("Box..."), Value(0.0)}, 0, {"3"}, 1, 1},
      {"sizes past a thousand", {Value::column({1, 2187}), Value("Box..."), Value(2.0)}, 0, {"1", "2187"}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> entries;
    std::string title;
    int selected = 0;
    const DialogRun r = run("figQuadDlg", c.inputs, [&](QWidget* w) {
      QObject* list = child(w, "lst");
      entries = rt::listItems(list);
      selected = rt::listValue(list);
      title = w->windowTitle().toStdString();
      if (c.pick > 0) {
        auto* widget = static_cast<QListWidget*>(list);
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                          widget->visualItemRect(widget->item(c.pick - 1)).center());
      }
      click(w, "cmdOk");
    });
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(title, c.inputs[1].text());
    EXPECT_EQ(r.result, chosen(c.val));
  }
}

TEST_F(ChooserTest, SizeChooserCancelReturnsNoValueWhateverIsSelected) {
  const DialogRun r = run("figQuadDlg", {Value::column({1, 2, 4}), Value("Cover..."), Value(2.0)},
                          [](QWidget* w) {
                            rt::setListValue(child(w, "lst"), 3);
                            click(w, "cmdAnnul");
                          });
  EXPECT_EQ(r.result, cancelled);
  // More than three arguments are a call by name, which opens nothing.
  EXPECT_TRUE(app::runDialog("figQuadDlg", {Value(1.0), Value(2.0), Value(3.0), Value(4.0)}).fields().empty());
  EXPECT_TRUE(app::runDialog("figAffConv", {Value(1.0), Value(2.0), Value(3.0)}).fields().empty());
}

}  // namespace
