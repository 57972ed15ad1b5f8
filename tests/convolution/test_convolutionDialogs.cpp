// The convolution dialogs through their real windows: the extension dialog's preselection and readout,
// the series and curve dialogs' clamps, variance fields, OK checks with their titles, the part of the
// curve they keep in SELECT, and the records they return.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convolution/convolutionDialogs.h"
#include "dialogs/centreDialogs.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/windows.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/widgetActions.h"

namespace {

using centre_dialogs::enter;
using centre_dialogs::text;
using rt::Record;
using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::later;
using Action = std::function<void(QWidget*)>;
using Warning = std::pair<std::string, std::string>;  // title, message

// A radio button answers a click on its mark or its text only, not on the rest of its row.
void clickRadio(QWidget* w, const char* tag) {
  QWidget* radio = child(w, tag);
  // An x of 6 lands on the indicator at half the height whatever the row's width, so the click
  // toggles the button even when its label is short.
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// Reads the state through QAbstractButton, so it serves the radio buttons and the check box alike.
bool on(QWidget* w, const char* tag) {
  return static_cast<QAbstractButton*>(child(w, tag))->isChecked();
}

bool enabled(QWidget* w, const char* tag) {
  return child(w, tag)->isEnabled();
}

using centre_dialogs::cancelled;

// A dialog run as its command runs it: `act` once it waits (it must end the wait), the warnings shown.
struct DialogRun {
  // The record the dialog returned; for Cancel, Esc or the close box it equals cancelled().
  Record result;
  // Title and message of each box shown while the dialog ran, in the order they appeared.
  std::vector<Warning> warnings;
};

// Schedules act with later before blocking in app::runDialog, so act finds the open window by its
// module name; if act never ends the wait, runDialog does not return.
DialogRun run(const std::string& module, const rt::Args& inputs, const Action& act) {
  // Records the message boxes shown while it lives; they are read below, before it goes out of
  // scope.
  testing_support::ScriptedDialogsScope boxes;
  DialogRun r;
  // Copies module and act into the deferred call so it holds no reference into this frame when it
  // fires.
  later([module, act] { act(rt::findWindow(module)); });
  r.result = app::runDialog(module, inputs);
  // However the dialog ended, its window must be gone once runDialog returns.
  EXPECT_EQ(rt::findWindow(module), nullptr) << module;
  for (const testing_support::Shown& box : boxes->shown())
    r.warnings.emplace_back(box.title, box.message);
  return r;
}

// Fills, presses OK and cancels a dialog that OK refused.
DialogRun okThenCancel(const std::string& module, const rt::Args& inputs, const Action& fill) {
  return run(module, inputs, [fill](QWidget* w) {
    fill(w);
    click(w, "cmdOk");
    // A refused OK leaves the dialog waiting, and Cancel then ends it with a cancelled() result;
    // an accepted OK has already ended the wait, so no Cancel is sent.
    if (rt::isWaitedOn(w)) click(w, "cmdAnnul");
  });
}

// ---- pure parts

TEST(ConvolutionFields, BoundClampedIntoThePoints) {
  struct Case {
    std::optional<double> typed;
    bool lowerFirst;
    std::optional<double> shown;
  };
  // A value below 1 or above 300 comes back as the bound it crossed, whichever bound is passed
  // first. A value inside the range, including both ends and a fraction such as 12.5, gives no
  // replacement, and so does an empty entry.
  const Case cases[] = {
      {0, true, 1},     {999, true, 300}, {999, false, 300}, {0, false, 1},
      {12.5, true, {}}, {300, false, {}}, {1, true, {}},     {{}, true, {}},
  };
  for (const Case& c : cases) {
    // -1 labels the empty entry in the trace.
    SCOPED_TRACE(c.typed.value_or(-1));
    EXPECT_EQ(convolution::clampedBound(c.typed, 1, 300, c.lowerFirst), c.shown);
  }
}

TEST(ConvolutionFields, VarianceInPointsAndAsFraction) {
  EXPECT_EQ(convolution::fractionText(10, 200), "0.05");
  EXPECT_EQ(convolution::fractionText(25, 100), "0.25");
  EXPECT_EQ(convolution::fractionText(std::nullopt, 100), "");
  // Points from a fraction round up: 0.051*200 = 10.2 gives 11 and 0.123*100 = 12.3 gives 13,
  // while an exact 0.25*100 stays 25.
  EXPECT_EQ(convolution::pointsText(0.051, 200), "11");
  EXPECT_EQ(convolution::pointsText(0.123, 100), "13");
  EXPECT_EQ(convolution::pointsText(0.25, 100), "25");
  EXPECT_EQ(convolution::pointsText(std::nullopt, 100), "");
}

// ---- figEtend

class ConvolutionDialogs : public MainWindowTest {};

TEST_F(ConvolutionDialogs, ExtensionDialogPreselectsAndReadsInOrder) {
  struct Case {
    Value code;
    const char* button;
    double type;
  };
  // Codes 1 and 2 preselect cyclic and symmetric; 0, any other number and a non-number all fall to
  // constant, which reads out as type 3.
  const Case cases[] = {{Value(1), "rbCycle", 1}, {Value(2), "rbSym", 2},   {Value(0), "rbConst", 3},
                        {Value(3), "rbConst", 3}, {Value(7), "rbConst", 3}, {Value("abc"), "rbConst", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const DialogRun r = run("figEtend", {c.code}, [&](QWidget* w) {
      EXPECT_TRUE(on(w, c.button));
      // The bools add as 0 or 1, so the sum shows that exactly one button is on.
      EXPECT_EQ(on(w, "rbCycle") + on(w, "rbSym") + on(w, "rbConst"), 1);
      click(w, "cmdOk");
    });
    EXPECT_EQ(r.result, (Record{{"annul", Value(0)}, {"type", Value(c.type)}}));
  }
  // The buttons are kept to one by the callbacks; a click on the button that is on leaves it on.
  DialogRun r = run("figEtend", {Value(2)}, [](QWidget* w) {
    clickRadio(w, "rbCycle");
    EXPECT_TRUE(on(w, "rbCycle"));
    EXPECT_FALSE(on(w, "rbSym"));
    clickRadio(w, "rbCycle");
    EXPECT_TRUE(on(w, "rbCycle"));
    click(w, "cmdOk");
  });
  EXPECT_EQ(r.result.at("type"), Value(1));
  // Readout order: cyclic before symmetric; constant when neither is on, whatever its button shows.
  r = run("figEtend", {Value(1)}, [](QWidget* w) {
    // setChecked goes round the click callbacks, so rbCycle stays on beside rbSym and the readout
    // still gives cyclic.
    static_cast<QRadioButton*>(child(w, "rbSym"))->setChecked(true);
    click(w, "cmdOk");
  });
  EXPECT_EQ(r.result.at("type"), Value(1));
  r = run("figEtend", {Value(1)}, [](QWidget* w) {
    // Turned off directly, rbCycle leaves no button on, and the readout falls to constant.
    static_cast<QRadioButton*>(child(w, "rbCycle"))->setChecked(false);
    click(w, "cmdOk");
  });
  EXPECT_EQ(r.result.at("type"), Value(3));
  // Cancel, Esc and the close box all cancel; Enter confirms.
  EXPECT_EQ(run("figEtend", {Value(2)}, [](QWidget* w) { click(w, "cmdAnnul"); }).result, cancelled());
  EXPECT_EQ(run("figEtend", {Value(2)}, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }).result,
            cancelled());
  EXPECT_EQ(run("figEtend", {Value(2)}, [](QWidget* w) { w->close(); }).result, cancelled());
  EXPECT_EQ(
      run("figEtend", {Value(2)}, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }).result.at("type"),
      Value(2));
}

// ---- figConvSerie

const rt::Args seriesArgs{Value(20), Value(300), Value(1), Value(300)};

// Texts for the steps, variance, left and right fields, in the order fillFields types them.
struct Fields {
  const char *steps, *variance, *left, *right;
};

void fillFields(QWidget* w, const Fields& f) {
  testing_support::type(w, "edNbEtape", f.steps);
  testing_support::type(w, "edVar", f.variance);
  testing_support::type(w, "edMin", f.left);
  testing_support::type(w, "edMax", f.right);
}

TEST_F(ConvolutionDialogs, SeriesOkChecksInOrderWithTheirTitles) {
  const Warning steps{"Warning", "Number of steps must be filled."};
  const Warning variance{"Warning", "Variance must be filled."};
  const Warning bounds{"Warning", "Fields Left and Right must be filled."};
  const Warning empty{"Warning !", "Selection interval is empty."};
  const Warning whole{"Warning !", "Fields Left and Right must be whole numbers."};
  const Warning positive{"Warning !", "Number of steps must be greater than zero."};
  const Warning range{"Warning !", "Variance must be between ]0,1]."};
  struct Case {
    Fields fields;
    std::optional<Warning> refusal;
  };
  // The expected refusal is the first check that fails, in this order: steps filled (NaN counts as
  // empty), variance filled (Inf and "1 2" count as empty), both bounds filled, Left strictly
  // below Right, whole bounds, steps above zero, then variance in ]0,1]. So "0" steps with 12.5
  // reports whole numbers, not positive. The first three carry the title "Warning", the rest
  // "Warning !". Steps of 2.5 and a variance of exactly 1 pass.
  const Case cases[] = {
      {{"5", "0.01", "101", "300"}, {}},    {{"", "", "", ""}, steps},
      {{"NaN", "0.01", "1", "2"}, steps},   {{"5", "Inf", "1", "2"}, variance},
      {{"5", "1 2", "1", "2"}, variance},   {{"5", "0.01", "", "20"}, bounds},
      {{"5", "0.01", "40", "40"}, empty},   {{"5", "0.01", "300", "20"}, empty},
      {{"5", "0.01", "12.5", "40"}, whole}, {{"0", "0.01", "12.5", "40"}, whole},
      {{"0", "0.01", "1", "40"}, positive}, {{"0.5", "0", "1", "40"}, positive},
      {{"1", "0.01", "1", "40"}, {}},       {{"2.5", "0.01", "1", "40"}, {}},
      {{"5", "0", "1", "40"}, range},       {{"5", "-0.1", "1", "40"}, range},
      {{"5", "1.2", "1", "40"}, range},     {{"5", "1", "1", "40"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields.steps) + "|" + c.fields.variance + "|" + c.fields.left + "|" +
                 c.fields.right);
    const DialogRun r =
        okThenCancel("figConvSerie", seriesArgs, [&](QWidget* w) { fillFields(w, c.fields); });
    if (c.refusal) {
      // Each refusal shows exactly one box, and the Cancel that follows makes the result
      // cancelled().
      EXPECT_EQ(r.warnings, std::vector<Warning>{*c.refusal});
      EXPECT_EQ(r.result, cancelled());
    } else {
      EXPECT_TRUE(r.warnings.empty());
      EXPECT_FALSE(app::isCancelled(r.result));
    }
  }
}

TEST_F(ConvolutionDialogs, SeriesRecordAndItsOpening) {
  // A fresh selection, so that `before` below shows that the dialog left SELECT alone.
  app::state().SELECT = app::Selection{};
  const app::Selection before = *app::state().SELECT;
  // The first two arguments fill Left and Right; the last two become MINX and MAXX, which is why
  // 500 shows up there and nowhere in the fields.
  const DialogRun r = run("figConvSerie", {Value(20), Value(300), Value(1), Value(500)}, [](QWidget* w) {
    EXPECT_EQ(text(w, "edMin"), "20");
    EXPECT_EQ(text(w, "edMax"), "300");
    // Opening sets ETEND to 3, the constant code, and the record's etend carries it when Advanced
    // is not used.
    EXPECT_EQ(app::state().ETEND, 3);
    fillFields(w, {"2.5", "0.01", "101", "300"});
    click(w, "cmdOk");
  });
  EXPECT_EQ(app::state().MINX, 1);
  EXPECT_EQ(app::state().MAXX, 500);
  // Steps stay 2.5 in the record; the OK checks only ask them to be above zero.
  EXPECT_EQ(r.result, (Record{{"annul", Value(0)},
                              {"nbEtape", Value(2.5)},
                              {"var", Value(0.01)},
                              {"min", Value(101)},
                              {"max", Value(300)},
                              {"etend", Value(3)}}));
  // The series dialog leaves the selection to the command.
  EXPECT_EQ(*app::state().SELECT, before);
  EXPECT_EQ(run("figConvSerie", seriesArgs, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }).result,
            cancelled());
  EXPECT_EQ(run("figConvSerie", seriesArgs, [](QWidget* w) { w->close(); }).result, cancelled());
}

TEST_F(ConvolutionDialogs, SeriesBoundsClampAndVarianceFieldsFollowEachOther) {
  run("figConvSerie", {Value(20), Value(300), Value(1), Value(300)}, [](QWidget* w) {
    // Enter clamps a bound that is out of range (0 to 1, 999 to 300) but leaves 12.5 and a
    // non-number as typed; OK judges those later.
    enter(w, "edMin", "0");
    EXPECT_EQ(text(w, "edMin"), "1");
    enter(w, "edMax", "999");
    EXPECT_EQ(text(w, "edMax"), "300");
    enter(w, "edMin", "12.5");
    EXPECT_EQ(text(w, "edMin"), "12.5");
    enter(w, "edMin", "abc");
    EXPECT_EQ(text(w, "edMin"), "abc");
    click(w, "cmdAnnul");
  });
  // Here the last two arguments give a range of 100 points, so 25 points is 0.25 and 0.123 rounds
  // up to 13 points. Clearing either field clears the other.
  run("figConvSerie", {Value(1), Value(100), Value(1), Value(100)}, [](QWidget* w) {
    enter(w, "edVarPt", "25");
    EXPECT_EQ(text(w, "edVar"), "0.25");
    enter(w, "edVar", "0.123");
    EXPECT_EQ(text(w, "edVarPt"), "13");
    enter(w, "edVar", "");
    EXPECT_EQ(text(w, "edVarPt"), "");
    enter(w, "edVarPt", "10");
    enter(w, "edVarPt", "");
    EXPECT_EQ(text(w, "edVar"), "");
    click(w, "cmdAnnul");
  });
}

TEST_F(ConvolutionDialogs, EnterInABoundFieldThenOkClampsBeforeTheChecks) {
  const DialogRun r = run("figConvSerie", seriesArgs, [](QWidget* w) {
    // The bounds are only typed, with no Enter, yet OK still clamps them to 1 and 300 before its
    // checks, so no refusal appears.
    fillFields(w, {"5", "0.01", "0", "999"});
    click(w, "cmdOk");
  });
  EXPECT_EQ(r.result.at("min"), Value(1));
  EXPECT_EQ(r.result.at("max"), Value(300));
}

TEST_F(ConvolutionDialogs, SeriesAdvancedKeepsTheLastChosenExtension) {
  const DialogRun r = run("figConvSerie", seriesArgs, [](QWidget* w) {
    // Clicking Advanced blocks in the nested figEtend dialog, so its handling must be scheduled
    // first.
    later([] {
      QWidget* e = rt::findWindow("figEtend");
      // The constant button is on because opening set ETEND to 3.
      EXPECT_TRUE(on(e, "rbConst"));
      clickRadio(e, "rbSym");
      click(e, "cmdOk");
    });
    click(w, "cmdAvance");
    EXPECT_EQ(app::state().ETEND, 2);
    later([] {
      QWidget* e = rt::findWindow("figEtend");
      // Reopening preselects the code the last OK stored in ETEND.
      EXPECT_TRUE(on(e, "rbSym"));
      clickRadio(e, "rbCycle");
      click(e, "cmdAnnul");
    });
    click(w, "cmdAvance");
    // Cancel in figEtend leaves ETEND at 2 even though cyclic was clicked.
    EXPECT_EQ(app::state().ETEND, 2);
    click(w, "cmdOk");
  });
  EXPECT_EQ(r.result.at("etend"), Value(2));
}

// ---- figConvCourbe

class CurveDialog : public ConvolutionDialogs {
 protected:
  void SetUp() override {
    ConvolutionDialogs::SetUp();
    app::AppState& s = app::state();
    // The chained assignment gives both curves 200 rows of one column.
    s.COURBEC = s.COURBEL = rt::Matrix(200, 1);
    for (int i = 0; i < 200; ++i)
      s.COURBEC(i, 0) = i + 1;
    s.SELECT = app::Selection{};
  }
  // Begin and end, then 1 and 200 as the limits the bounds are clamped to.
  static rt::Args args(double begin, double end) { return {Value(begin), Value(end), Value(1), Value(200)}; }
  static std::pair<std::optional<double>, std::optional<double>> selected() {
    return {app::state().SELECT->min, app::state().SELECT->max};
  }
};

TEST_F(CurveDialog, OpeningModeFollowsTheInterval) {
  // An interval spanning the whole curve opens in whole-curve mode, with the bound fields and
  // their buttons disabled, SELECT set to 1..200, and ETEND reset to 0.
  run("figConvCourbe", args(1, 200), [](QWidget* w) {
    EXPECT_TRUE(on(w, "rbTout"));
    EXPECT_FALSE(on(w, "rbPoint"));
    for (const char* tag : {"edMin", "edMax", "cmdMin", "cmdMax"})
      EXPECT_FALSE(enabled(w, tag)) << tag;
    EXPECT_EQ(selected(), std::pair(std::optional(1.0), std::optional(200.0)));
    EXPECT_EQ(app::state().ETEND, 0);
    click(w, "cmdAnnul");
  });
  run("figConvCourbe", args(30, 90), [](QWidget* w) {
    EXPECT_TRUE(on(w, "rbPoint"));
    EXPECT_TRUE(enabled(w, "cmdMin"));
    EXPECT_EQ(selected(), std::pair(std::optional(30.0), std::optional(90.0)));
    // Whole-curve mode writes the full range into SELECT but keeps the typed bounds, which rbPoint
    // then puts back into SELECT.
    clickRadio(w, "rbTout");
    EXPECT_EQ(selected(), std::pair(std::optional(1.0), std::optional(200.0)));
    EXPECT_EQ(text(w, "edMin"), "30");
    clickRadio(w, "rbPoint");
    EXPECT_EQ(selected(), std::pair(std::optional(30.0), std::optional(90.0)));
    // SELECT takes only whole indices of the curve; a text holding no number leaves it without a value.
    enter(w, "edMin", "12.5");
    // 12.5 is not whole, so SELECT keeps its previous 30.
    EXPECT_EQ(selected().first, 30);
    enter(w, "edMin", "0");
    EXPECT_EQ(text(w, "edMin"), "1");
    EXPECT_EQ(selected().first, 1);
    enter(w, "edMax", "999");
    EXPECT_EQ(text(w, "edMax"), "200");
    EXPECT_EQ(selected().second, 200);
    enter(w, "edMax", "x");
    EXPECT_EQ(selected().second, std::nullopt);
    click(w, "cmdAnnul");
  });
  // Cancel keeps what the dialog wrote.
  EXPECT_EQ(selected().first, 1);
}

TEST_F(CurveDialog, OkChecksOnOpenAndClosedCurves) {
  const Warning empty{"Warning", "Selection interval is empty."};
  const Warning bounds{"Warning", "Fields Begin and End must be filled."};
  const Warning whole{"Warning", "Fields Begin and End must be whole numbers."};
  struct Case {
    int cycle;
    bool interval;
    Fields fields;
    std::optional<Warning> refusal;
  };
  const Case cases[] = {
      {0, true, {"5", "0.01", "40", "40"}, empty},
      {1, true, {"5", "0.01", "40", "40"}, {}},
      {0, true, {"5", "0.01", "150", "20"}, empty},
      {1, true, {"5", "0.01", "150", "20"}, {}},
      {0, true, {"5", "0.01", "", "20"}, bounds},
      {0, true, {"5", "0.01", "12.5", "40"}, whole},
      {0, false, {"5", "0.01", "", ""}, {}},
      {0, false, {"5", "0.01", "12.5", "3"}, {}},
      {0, true, {"0.5", "0.01", "1", "40"}, Warning{"Warning", "Number of steps must be greater than zero."}},
      {0, false, {"5", "1.2", "", ""}, Warning{"Warning", "Variance must be between ]0,1]."}},
      {0, false, {"", "", "", ""}, Warning{"Warning", "Number of steps must be filled."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cycle) + "|" + c.fields.left + "|" + c.fields.right);
    // CYCLE is set before opening, since it decides whether a wrapped or one-point interval is
    // allowed.
    app::state().CYCLE = c.cycle;
    const DialogRun r = okThenCancel("figConvCourbe", args(30, 90), [&](QWidget* w) {
      // In whole-curve mode the bound texts are not checked, so empty or fractional bounds pass.
      if (!c.interval) clickRadio(w, "rbTout");
      fillFields(w, c.fields);
    });
    if (c.refusal) {
      EXPECT_EQ(r.warnings, std::vector<Warning>{*c.refusal});
    } else {
      EXPECT_TRUE(r.warnings.empty());
      EXPECT_FALSE(app::isCancelled(r.result));
    }
  }
}

TEST_F(CurveDialog, RecordWithTheTentativeViewAndTheExtension) {
  app::state().CYCLE = 1;
  const DialogRun r = run("figConvCourbe", args(1, 200), [](QWidget* w) {
    later([] {
      QWidget* e = rt::findWindow("figEtend");
      EXPECT_TRUE(on(e, "rbCycle"));  // a closed curve proposes the cyclic extension
      clickRadio(e, "rbSym");
      click(e, "cmdOk");
    });
    click(w, "cmdAvance");
    // An empty Begin goes into the record as an empty Value; End keeps its opening 200.
    testing_support::type(w, "edMin", "");
    testing_support::type(w, "edNbEtape", "3");
    testing_support::type(w, "edVar", "0.5");
    // A checked box gives tent 1; unchecked it gives 0.
    static_cast<QCheckBox*>(child(w, "chkTent"))->setChecked(true);
    click(w, "cmdOk");
  });
  EXPECT_EQ(r.result, (Record{{"annul", Value(0)},
                              {"nbEtape", Value(3)},
                              {"var", Value(0.5)},
                              {"min", Value()},
                              {"max", Value(200)},
                              {"etend", Value(2)},
                              {"tent", Value(1)}}));
  // Without Advanced the extension stays not chosen.
  const DialogRun plain = run("figConvCourbe", args(1, 200), [](QWidget* w) { click(w, "cmdOk"); });
  // 0 is the value ETEND got when the dialog opened.
  EXPECT_EQ(plain.result.at("etend"), Value(0));
  EXPECT_EQ(plain.result.at("tent"), Value(0));
}

}  // namespace
