// The multifractal correlation dialog: the half window in whole pixels, the box it shows, and the
// order of its distance and q checks.
#include <gtest/gtest.h>

#include "dialogs/figCorMultiDlg.h"
#include "twinFixture.h"

namespace {

using namespace dialog_run;
using dialogs::BoxCorners;
using rt::Record;
using rt::Value;
using testing_support::click;
using testing_support::type;

// The fixture's SetUp selects columns 51-150 and rows 31-70 on the map, so every box this dialog
// draws grows outward from that selection by the half window.
class FigCorMultiDlgTest : public TwinDialogTest {
 protected:
  // The one input is the half window proposed in pixels; run hands the action the open dialog and
  // returns the record it answers with.
  static Record open(double n, const Action& act) { return run("figCorMultiDlg", {Value(n)}, act); }
};

// The record OK gives: the half window in whole pixels under max, not the distance typed, and the
// q range as the fields hold it.
Record confirmed(double max, double qMin, double qMax) {
  return Record{{"annul", Value(0)}, {"max", Value(max)}, {"qMin", Value(qMin)}, {"qMax", Value(qMax)}};
}

// The cases fit half window = whole part of (distance / RESOLUTION − 1) / 2. For example, "50" at
// resolution 2.5 is 20 pixels, giving (20 − 1) / 2 = 9.5, so 9. "1" gives 0. A proposal of n
// stands for 2n + 1 pixels times the resolution: 21 for n = 10.
TEST_F(FigCorMultiDlgTest, HalfWindowInWholePixelsForTheBoxAndTheRecord) {
  struct Case {
    double resolution;
    const char* typed;  // nullptr: the proposal is kept
    double margin;
    // The dialog's input; only the third-pixel case changes it, so that 7 pixels is proposed.
    double n = 10;
  };
  const Case cases[] = {
      {1, nullptr, 10},
      {1, "1", 0},
      {1, "20", 9},
      {1, "20.5", 9},
      {1, "21", 10},
      {2.5, "50", 9},
      // 7 pixels of a third shown as "2.333333333333333": read back, a hair under 7 pixels.
      {1.0 / 3, nullptr, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "proposed");
    // Set before the dialog opens, so the case's resolution is the one the typed distance is
    // divided by.
    app::state().RESOLUTION = c.resolution;
    std::optional<BoxCorners> box;
    const Record result = open(c.n, [&](QWidget* w) {
      // enter leaves the field after typing, which redraws the box; the proposal case types
      // nothing and keeps the box drawn at opening.
      if (c.typed) enter(w, "edMax", c.typed);
      // Read while the dialog still waits, since OK erases the box.
      box = boxOnMap();
      click(w, "cmdOk");
    });
    // The selection is columns 51-150, rows 31-70.
    EXPECT_EQ(box, (BoxCorners{51 - c.margin, 31 - c.margin, 150 + c.margin, 70 + c.margin}));
    EXPECT_EQ(result, confirmed(c.margin, -10, 10));  // the q range as the layout starts it
    // Once OK is taken, no box is left on the map.
    EXPECT_EQ(boxOnMap(), std::nullopt);
  }
}

// With a 100 by 60 selection the distance may reach 60 but not 61, and may not be below one pixel.
// Only once the distance passes are the q fields checked, QMax first, then both filled, then their
// order.
TEST_F(FigCorMultiDlgTest, DistanceIsCheckedBeforeQAndQMaxBeforeQMin) {
  const std::string filled = "Distance Max. must be filled.";
  const std::string onePixel = "Distance Max. must be greater than one pixel.";
  const std::string overflow = "Distance Max. cannot overflow the selection size.";
  const std::string qMax = "QMax must be filled.";
  const std::string qMin = "QMin must be filled.";
  const std::string order = "QMax must be greater than QMin.";
  struct Case {
    const char *distance, *qMinText, *qMaxText;
    std::string refusal;
  };
  const Case cases[] = {
      {"0", "", "", onePixel}, {"61", "", "", overflow},  {"x", "", "", filled},     {"60", "", "", qMax},
      {"60", "", "3", qMin},   {"60", "NaN", "3", qMin},  {"60", "1", "1 2", qMax},  {"60", "2", "2", order},
      {"60", "3", "2", order}, {"60", "-2.5", "0.5", ""}, {"20.5", "-10", "10", ""},
  };
  // At resolution 1 the typed distances are pixels, so 61 is one more than the selection's 60
  // rows.
  app::state().RESOLUTION = 1;
  select(11, 21, 110, 80);  // 100 by 60 pixels
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.distance) + " / " + c.qMinText + " / " + c.qMaxText);
    // ANNUL is put back to 0 before each case, the same 0 that expectAnswer is given with the
    // case's refusal.
    app::state().ANNUL = 0;
    const auto answer = pressOk("figCorMultiDlg", {Value(10)}, [&](QWidget* w) {
      // type does not leave the field, so nothing here redraws the box before OK.
      type(w, "edMax", c.distance);
      type(w, "edQMin", c.qMinText);
      type(w, "edQMax", c.qMaxText);
    });
    expectAnswer(answer, c.refusal, 0);
    // Refused or accepted, no box stays on the map once pressOk returns.
    EXPECT_EQ(boxOnMap(), std::nullopt);
  }
}

// Cancel and the close box each answer cancelled, and each erases a box that typing had already
// redrawn.
TEST_F(FigCorMultiDlgTest, TheBoxGoesWithCancelAndTheCloseBox) {
  app::state().RESOLUTION = 1;
  for (const Action& end :
       {Action([](QWidget* w) { click(w, "cmdAnnul"); }), Action([](QWidget* w) { w->close(); })}) {
    std::optional<BoxCorners> edited;
    const Record result = open(10, [&](QWidget* w) {
      enter(w, "edMax", "20");
      edited = boxOnMap();
      end(w);
    });
    // "20" at resolution 1 gives a half window of 9: 51 − 9 = 42, 31 − 9 = 22, 150 + 9 = 159, 70 +
    // 9 = 79.
    EXPECT_EQ(edited, (BoxCorners{42, 22, 159, 79}));
    EXPECT_EQ(result, cancelled());
    EXPECT_EQ(boxOnMap(), std::nullopt);
  }
}

}  // namespace
