// The correlation dialog: the distance it proposes, the analysis box it shows around the selection,
// what OK refuses, and the record of the window shape and edge treatment.
#include <gtest/gtest.h>

#include "dialogs/figCorDlg.h"
#include "runtime/console.h"
#include "twinFixture.h"

namespace {

using namespace dialog_run;
using dialogs::BoxCorners;
using rt::Record;
using rt::Value;
using testing_support::click;
using testing_support::type;

// open passes n as the dialog's only input. Everything else, such as the selection and the map
// box, comes from the shared fixture.
class FigCorDlgTest : public TwinDialogTest {
 protected:
  static Record open(double n, const Action& act) { return run("figCorDlg", {Value(n)}, act); }
};

// circ is 1 for the circular window and 0 for the square one. bord is the edge treatment, from 0
// for unchanged to 4 for compensated.
Record confirmed(double max, double circ, double bord) {
  return Record{{"annul", Value(0)}, {"max", Value(max)}, {"circ", Value(circ)}, {"bord", Value(bord)}};
}

const Action ok = [](QWidget* w) { click(w, "cmdOk"); };

// Example: at resolution 1, n = 10 proposes "21", which is 21 pixels with a margin of 10. Columns
// 51–150 become 41–160, and rows 31–70 become 21–80. At 2.5, typing "50" gives 20 pixels and a
// margin of 9.5, yet the record keeps 50 in map units.
TEST_F(FigCorDlgTest, ProposesTheDistanceAndBoxesTheSelectionWithTheHalfWindow) {
  struct Case {
    const char* name;
    double resolution, n;
    const char* typed;  // nullptr: the proposal is kept
    std::string shown;
    BoxCorners box;  // the selection is columns 51-150, rows 31-70
    Record result;
  };
  const Case cases[] = {
      {"21 pixels: margin 10", 1, 10, nullptr, "21", {41, 21, 160, 80}, confirmed(21, 0, 0)},
      {"50 map units of 2.5: 20 pixels, margin 9.5",
       2.5,
       10,
       "50",
       "52.5",
       {41.5, 21.5, 159.5, 79.5},
       confirmed(50, 0, 0)},
      {"n 0: one pixel, the box is the selection", 1, 0, nullptr, "1", {51, 31, 150, 70}, confirmed(1, 0, 0)},
      {"n 0 in map units of 0.5", 0.5, 0, nullptr, "0.5", {51, 31, 150, 70}, confirmed(0.5, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().RESOLUTION = c.resolution;
    std::string shown;
    std::optional<BoxCorners> box;
    const Record result = open(c.n, [&](QWidget* w) {
      shown = text(w, "edMax");
      if (c.typed) enter(w, "edMax", c.typed);
      box = boxOnMap();
      ok(w);
    });
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(boxOnMap(), std::nullopt);  // OK erases it
  }
}

// The selection is 100 by 60 pixels, so 60 is the largest distance accepted and 61 overflows. The
// checks run in order: the text must parse, then reach one pixel, then fit the smaller side. " 7 "
// passes once trimmed.
TEST_F(FigCorDlgTest, OkRefusesDistancesThatAreNoNumberBelowOnePixelOrOverTheSmallerSide) {
  const std::string filled = "Distance Max. must be filled.";
  const std::string onePixel = "Distance Max. must be greater than one pixel.";
  const std::string overflow = "Distance Max. cannot overflow the selection size.";
  struct Case {
    const char* typed;
    std::string refusal;
  };
  const Case cases[] = {
      {"60", ""},      {"61", overflow}, {"20.5", ""},    {"1", ""},       {"0.99", onePixel},
      {"0", onePixel}, {"-3", onePixel}, {"", filled},    {"abc", filled}, {"NaN", filled},
      {"Inf", filled}, {"1 2", filled},  {"2,5", filled}, {" 7 ", ""},
  };
  app::state().RESOLUTION = 1;
  select(11, 21, 110, 80);  // 100 by 60 pixels
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // ANNUL is set to 5 so that each refusal can be seen to leave it as it was.
    app::state().ANNUL = 5;
    const auto answer = pressOk("figCorDlg", {Value(10)}, [&](QWidget* w) { type(w, "edMax", c.typed); });
    expectAnswer(answer, c.refusal, 5);
    EXPECT_EQ(boxOnMap(), std::nullopt);  // gone however the dialog ends
  }
}

// The selection shrinks after the typing but before OK. The refusal shows that OK reads the
// selection at that moment, not the one present when the dialog opened.
TEST_F(FigCorDlgTest, OkHoldsTheDistanceAgainstTheSelectionAsItIsThen) {
  app::state().RESOLUTION = 1;
  select(11, 21, 110, 80);
  const auto answer = pressOk("figCorDlg", {Value(10)}, [&](QWidget* w) {
    type(w, "edMax", "60");
    select(11, 21, 110, 79);  // 59 rows now
  });
  expectAnswer(answer, "Distance Max. cannot overflow the selection size.", std::nullopt);
}

// The first two radios form the shape group and the rest form the edge group. After any sequence
// of clicks, each group must have exactly one button on.
TEST_F(FigCorDlgTest, RadioGroupsKeepOneChoiceEachAndGiveShapeAndEdges) {
  struct Case {
    const char* name;
    std::vector<const char*> clicks;
    Record result;
  };
  const Case cases[] = {
      {"as opened: square, unchanged", {}, confirmed(21, 0, 0)},
      {"circular", {"rbCirc"}, confirmed(21, 1, 0)},
      {"circular then square", {"rbCirc", "rbQuad"}, confirmed(21, 0, 0)},
      {"symmetric", {"rbSym"}, confirmed(21, 0, 1)},
      {"blank", {"rbBlanc"}, confirmed(21, 0, 2)},
      {"internal", {"rbInterne"}, confirmed(21, 0, 3)},
      {"compensated, circular", {"rbCompens", "rbCirc"}, confirmed(21, 1, 4)},
      {"symmetric then unchanged", {"rbSym", "rbInchange"}, confirmed(21, 0, 0)},
      {"symmetric clicked twice stays on", {"rbSym", "rbSym"}, confirmed(21, 0, 1)},
  };
  const std::vector<const char*> radios = {"rbCirc",  "rbQuad",    "rbInchange", "rbSym",
                                           "rbBlanc", "rbInterne", "rbCompens"};
  app::state().RESOLUTION = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int shapesOn = 0, edgesOn = 0;
    const Record result = open(10, [&](QWidget* w) {
      for (const char* tag : c.clicks)
        click(w, tag);
      for (std::size_t i = 0; i < radios.size(); ++i)
        (i < 2 ? shapesOn : edgesOn) += rt::isChecked(testing_support::child(w, radios[i])) ? 1 : 0;
      ok(w);
    });
    EXPECT_EQ(shapesOn, 1);
    EXPECT_EQ(edgesOn, 1);
    EXPECT_EQ(result, c.result);
  }
}

// Each committed edit redraws the box. For example, 11 gives a margin of 5, so columns 51–150
// become 46–155 and rows 31–70 become 26–75. A non-number keeps the last box. 100 gives 49.5 and
// is drawn unclipped, even though OK would refuse it. Every ending cancels and erases the box.
TEST_F(FigCorDlgTest, TheBoxFollowsEachEditAndGoesWithTheDialog) {
  app::state().RESOLUTION = 1;
  struct Case {
    const char* name;
    Action end;
  };
  const Case cases[] = {
      {"Cancel", [](QWidget* w) { click(w, "cmdAnnul"); }},
      {"close box", [](QWidget* w) { w->close(); }},
      // Closing ends the edit in progress, which redraws the box before the close erases it.
      {"close box while typing",
       [](QWidget* w) {
         QWidget* edMax = testing_support::child(w, "edMax");
         w->activateWindow();
         edMax->setFocus();
         QTest::keyClicks(edMax, "1");
         w->close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<BoxCorners>> seen;
    const Record result = open(10, [&](QWidget* w) {
      enter(w, "edMax", "11");  // margin 5
      seen.push_back(boxOnMap());
      enter(w, "edMax", "abc");  // no distance: the box stays
      seen.push_back(boxOnMap());
      enter(w, "edMax", "100");  // not checked while typing: margin 49.5
      seen.push_back(boxOnMap());
      c.end(w);
    });
    EXPECT_EQ(seen, (std::vector<std::optional<BoxCorners>>{BoxCorners{46, 26, 155, 75},
                                                            BoxCorners{46, 26, 155, 75},
                                                            BoxCorners{1.5, -18.5, 199.5, 119.5}}));
    EXPECT_EQ(result, cancelled());
    EXPECT_EQ(boxOnMap(), std::nullopt);
  }
}

// Enter in the field answers through OK's checks; Esc cancels.
TEST_F(FigCorDlgTest, EnterConfirmsThroughTheChecksAndEscCancels) {
  app::state().RESOLUTION = 1;
  testing_support::ScriptedDialogsScope boxes;
  bool waiting = false;
  const Record result = open(10, [&](QWidget* w) {
    type(w, "edMax", "0");
    // The "0" typed here is below one pixel, so Enter must show OK's warning and leave the dialog
    // waiting.
    QTest::keyClick(testing_support::child(w, "edMax"), Qt::Key_Return);
    waiting = rt::isWaitedOn(w);
    QTest::keyClick(testing_support::child(w, "edMax"), Qt::Key_Escape);
    if (rt::isWaitedOn(w)) click(w, "cmdOk");  // Esc ignored: the refusal again, then the test fails
    if (rt::isWaitedOn(w)) click(w, "cmdAnnul");
  });
  EXPECT_TRUE(waiting);
  ASSERT_EQ(boxes->shown().size(), 1u);
  EXPECT_EQ(boxes->shown()[0].kind, "warning");
  EXPECT_EQ(result, cancelled());
  // 20 pixels fits the fixture's selection, so Enter should confirm. The Cancel click runs only if
  // the dialog is still waiting, so that run can still return.
  const Record confirmed = open(10, [&](QWidget* w) {
    type(w, "edMax", "20");
    QTest::keyClick(testing_support::child(w, "edMax"), Qt::Key_Return);
    if (rt::isWaitedOn(w)) click(w, "cmdAnnul");
  });
  EXPECT_FALSE(app::isCancelled(confirmed));
}

// getMax divides the text by the resolution: "50" at 2.5 gives 20. Text that is not a number gives
// an empty Value. A second input is refused, with a console message naming the one declared input.
TEST_F(FigCorDlgTest, GetMaxGivesTheDistanceInPixelsAndTakesOnlyTheHandles) {
  app::state().RESOLUTION = 2.5;
  std::vector<rt::Results> answers;
  std::string console;
  open(10, [&](QWidget* w) {
    const Record h = rt::storedHandles(w);
    type(w, "edMax", "50");
    answers.push_back(rt::callByName("figCorDlg", {Value("getMax"), Value(h)}, 1));
    type(w, "edMax", "x");
    answers.push_back(rt::callByName("figCorDlg", {Value("getMax"), Value(h)}, 1));
    rt::ConsoleCapture capture;
    rt::callByName("figCorDlg", {Value("getMax"), Value(h), Value(1)}, 1);
    console = capture.text();
    click(w, "cmdAnnul");
  });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], rt::Results{Value(20)});
  EXPECT_EQ(answers[1], rt::Results{Value()});
  EXPECT_NE(console.find("declared number of inputs (1)"), std::string::npos) << console;
}

TEST_F(FigCorDlgTest, OpensOnlyWithANumber) {
  // Neither an empty Value nor a record counts as a number, so in both cases no window opens and
  // the record is empty.
  for (const rt::Args& inputs : {rt::Args{Value()}, rt::Args{Value(rt::Record{})}}) {
    EXPECT_TRUE(app::runDialog("figCorDlg", inputs).fields().empty());
    EXPECT_EQ(rt::findWindow("figCorDlg"), nullptr);
  }
}

}  // namespace
