// The estimation window's rules without a window: nearest point, upper pick, panel, pointer read-out.
#include <gtest/gtest.h>

#include <cmath>

#include "columns.h"
#include "estimation_window/windowRules.h"

namespace {

using estimation_window::Column;
using estimation_window::test::col;

// The value nearest x is chosen, and a tie goes to the larger value. Any x past the second-to-last
// point, here past 4, snaps to the last point.
TEST(Proche, SnapsToTheNearestPointAndBeyondTheSecondToLastToTheLast) {
  const Column v = col({1, 2, 4, 8});
  struct Case {
    double x, expected;
  };
  // 3 is halfway: the larger; 4.5 is nearer 4 but lies beyond the second-to-last point.
  const Case cases[] = {{2.9, 2}, {3, 4}, {4.5, 8}, {5.9, 8}, {20, 8}, {0.2, 1}, {1, 1}, {2, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(estimation_window::proche(v, c.x), c.expected) << c.x;
  // RESOLUTION 0.5: the values are 0.5, 1, 2, 4.
  EXPECT_EQ(estimation_window::proche(v * 0.5, 1.4), 1);
  // A column with a single value returns that value for any x.
  EXPECT_EQ(estimation_window::proche(col({3}), 100), 3);
}

// The written value is the point after the one picked. The last point stays where it is, and a
// pick below the first point gives the first point. A pick just under a point, 3.99995 under 4,
// counts as that point and moves on to 8.
TEST(UpperPick, MovesOnePointFurtherButNotPastTheLast) {
  const Column v = col({1, 2, 4, 8});
  struct Case {
    double picked, written;
  };
  const Case cases[] = {{1, 2}, {2, 4}, {4, 8}, {8, 8}, {0.5, 1}, {3.99995, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(estimation_window::upperPickValue(v, 1, c.picked), c.written) << c.picked;
}

// The expected visibility has five flags, and {} is all of them false. Type 2 shows nothing in
// either state. Types 1 and 3 show only the first control until they are advanced, and then each
// shows its own set.
TEST(Panel, ControlsShownForEachTypeAndState) {
  using estimation_window::PanelVisibility;
  struct Case {
    int type;
    bool advanced;
    PanelVisibility expected;
  };
  const Case cases[] = {
      {2, false, {}},
      {2, true, {}},
      {1, false, {true, false, false, false, false}},
      {3, false, {true, false, false, false, false}},
      {1, true, {true, true, true, true, false}},
      {3, true, {true, true, false, false, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(estimation_window::panelVisibility(c.type, c.advanced), c.expected) << c.type << c.advanced;
}

// These cases follow x = (px − 40) / 500 · 10 and y = (py − 214) / 200 · 5. For example, (290,
// 413) gives (5, 4.975). px 40 and 541 and py 213 and 414 fall outside.
TEST(PointerReadOut, LinearAxesAndTheEdgesOfTheInsideTest) {
  const view::Position axes{40, 215, 500, 200};
  const double xLim[2] = {0, 10}, yLim[2] = {0, 5};
  struct Case {
    double px, py;
    bool inside;
    double x, y;
  };
  const Case cases[] = {
      {540, 314, true, 10, 2.5}, {40, 314, false, 0, 0},  {290, 214, true, 5, 0}, {290, 413, true, 5, 4.975},
      {290, 414, false, 0, 0},   {541, 314, false, 0, 0}, {41, 213, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << ", " << c.py);
    const auto xy = estimation_window::curvePointUnder(c.px, c.py, axes, xLim, yLim, false);
    ASSERT_EQ(xy.has_value(), c.inside);
    if (!c.inside) continue;
    EXPECT_NEAR((*xy)[0], c.x, 1e-12);
    EXPECT_NEAR((*xy)[1], c.y, 1e-12);
  }
  // Beside the axes the unrounded mapping runs on: a click left of them lies below XLim(1).
  EXPECT_LT(view::dataUnderExact(20, 314, axes, xLim, yLim, false)[0], 0);
}

// Pixel 240 is halfway across the 400-pixel width, so x is the midpoint of log10 1 and log10 100,
// which is 10. Halfway up gives the midpoint of log10 0.1 and log10 10, which is 1.
TEST(PointerReadOut, LogAxesMapTheLogarithmsOfTheLimits) {
  const view::Position axes{40, 215, 400, 200};
  const double xLim[2] = {1, 100}, yLim[2] = {0.1, 10};
  const auto xy = estimation_window::curvePointUnder(240, 314, axes, xLim, yLim, true);
  ASSERT_TRUE(xy);
  EXPECT_NEAR((*xy)[0], 10, 1e-12);
  EXPECT_NEAR((*xy)[1], 1, 1e-12);
}

// Each value is rounded to four significant digits. 1.23456e4 takes an exponent, 0.000123456 does
// not, and 10 and 2.5 keep no trailing zeros.
TEST(PointerReadOut, FourSignificantDigitsTwoBlanksBeforeY) {
  EXPECT_EQ(estimation_window::positionText(1.23456e4, 1.23456e-4), "x : 1.235e+04  y : 0.0001235");
  EXPECT_EQ(estimation_window::positionText(10, 2.5), "x : 10  y : 2.5");
}

}  // namespace
