/*
 * Checks the range marks that affCarte draws for its bornes entry, which depend on the analysis
 * code in ANALYSE. The entry draws circles or squares around a radial centre, two bars above the
 * selection, a band image for code 11, or nothing for other codes. Each test sets the state the
 * entry reads and calls it, usually twice so that the second call must replace the first. It then
 * reads the marks back as lines tagged "borne" or as the shown image. The square cases also check
 * the selection the entry writes back to SELECT.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "runtime/console.h"
#include "test_affCarte_fixture.h"

namespace {

using rt::Value;

const QColor magenta(255, 0, 255);

class BornesTest : public MarksTest {
 protected:
  // The bounds are passed as given, so a test can send text or an empty matrix as well as numbers.
  static void bornes(Value lower, Value upper) {
    affCarte({Value("bornes"), std::move(lower), std::move(upper)});
  }

  // Selects the radial analysis, code 1, around pixel (x, y), with attributes that start from the
  // current selection. circ is 1 in the circle test and 0 in the square test.
  static void radial(double x, double y, double circ) {
    app::state().ANALYSE = 1;
    app::state().ATTR = app::Attr{app::state().SELECT};
    app::state().ATTR->radial = app::RadialAttr{0, circ, x, y};
  }
};

TEST_F(BornesTest, CirclesAroundTheRadialCentre) {
  struct Case {
    const char* name;
    double resolution, lower, upper;  // bounds in map units
    std::vector<double> radii;        // pixels: lower/2 - 1 when lower > 1, then upper/2 + 1
  };
  // Bounds 21 and 41 at resolution 1 give 21/2 − 1 = 9.5 and 41/2 + 1 = 21.5. At resolution 0.5,
  // the map units 10.5 and 20.5 are the same 21 and 41 pixels. A lower bound of 1.5 gives 0.75 − 1
  // = −0.25.
  const Case cases[] = {
      {"bounds 21 and 41 pixels", 1, 21, 41, {9.5, 21.5}},
      {"resolution 0.5 doubles the map units", 0.5, 10.5, 20.5, {9.5, 21.5}},
      {"a lower bound of exactly 1 pixel draws only the outer circle", 1, 1, 9, {5.5}},
      {"a lower bound between 1 and 2 gives a negative radius, kept", 1, 1.5, 9, {-0.25, 5.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().RESOLUTION = c.resolution;
    radial(100, 50, 1);
    bornes(c.lower, c.upper);
    bornes(c.lower, c.upper);  // the second call replaces the first set
    const std::vector<Drawn> drawn = lines("borne");
    ASSERT_EQ(drawn.size(), c.radii.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const double r = c.radii[i];
      ASSERT_EQ(drawn[i].x.size(), 64u);
      EXPECT_EQ(drawn[i].colour, magenta);
      // Angle 0 first, 6.3 radians last: just past a full turn.
      EXPECT_DOUBLE_EQ(drawn[i].x.front(), 100 + r);
      EXPECT_DOUBLE_EQ(drawn[i].y.front(), 50);
      EXPECT_DOUBLE_EQ(drawn[i].x.back(), 100 + r * std::cos(6.3));
      EXPECT_DOUBLE_EQ(drawn[i].y.back(), 50 + r * std::sin(6.3));
      // Every point lies at |r| from the centre, so a negative radius draws the same circle,
      // starting on the opposite side.
      for (std::size_t k = 0; k < 64; ++k)
        EXPECT_NEAR(std::hypot(drawn[i].x[k] - 100, drawn[i].y[k] - 50), std::abs(r), 1e-9);
    }
  }
}

// The half side of a square is (bound − 1) / 2. Lower 3 gives 1 and no inner square, and lower 5
// gives 2, or 98 to 102 around (100, 50). Upper 11 gives 5, or 95 to 105, while upper 12 gives
// 5.5, whose corners 94.5 and 105.5 become 95 and 106. Centred at (5, 95), upper 21 reaches −5 to
// 15 and 85 to 105, which is clamped to the 200 by 100 image.
TEST_F(BornesTest, SquaresMakeTheOuterOneTheSelection) {
  struct Case {
    const char* name;
    double cx, cy, lower, upper;
    std::optional<Segment> inner;  // x1 x2 y1 y2 of the inner square, when drawn
    Segment selection;             // x1 x2 y1 y2 of SELECT afterwards, the outer square
  };
  // clang-format off
  const Case cases[] = {
      {"lower 3 gives a half side of exactly 1: no inner square",
       100, 50, 3, 11, std::nullopt, {95, 105, 45, 55}},
      {"lower 5: inner square 2 pixels each side",
       100, 50, 5, 11, Segment{98, 102, 48, 52}, {95, 105, 45, 55}},
      {"an even upper bound: half-pixel corners rounded to whole pixels",
       100, 50, 5, 12, Segment{98, 102, 48, 52}, {95, 106, 45, 56}},
      {"beyond the image: clamped to it",
       5, 95, 1, 21, std::nullopt, {1, 15, 85, 100}},
      {"an upper bound below 1 pixel: corners put in order",
       100, 50, 1, 0.5, std::nullopt, {100, 100, 50, 50}},
      {"a typed Max of 1e10, past any int: the whole image",
       100, 50, 1, 1e10, std::nullopt, {1, 200, 1, 100}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Min and max are set to 7 and 9 so that a change to the series part of the selection would
    // show.
    app::state().SELECT = app::Selection{1, 200, 1, 100, 7, 9};
    radial(c.cx, c.cy, 0);
    bornes(c.lower, c.upper);
    bornes(c.lower, c.upper);
    const app::Selection& sel = *app::state().SELECT;
    EXPECT_EQ((Segment{sel.x1, sel.x2, sel.y1, sel.y2}), c.selection);
    EXPECT_EQ(sel.min, 7);  // the series part of the selection is not touched
    EXPECT_EQ(sel.max, 9);
    std::vector<Segment> expected;
    // The expected lines are the inner square first, when drawn, then the outer one, each given as
    // left, top, bottom and right sides.
    for (const Segment& s :
         c.inner ? std::vector<Segment>{*c.inner, c.selection} : std::vector<Segment>{c.selection}) {
      const auto [x1, x2, y1, y2] = s;
      for (const Segment& side : {Segment{x1, x1, y1, y2}, Segment{x1, x2, y1, y1}, Segment{x1, x2, y2, y2},
                                  Segment{x2, x2, y1, y2}})
        expected.push_back(side);
    }
    EXPECT_EQ(segments(lines("borne")), expected);
  }
}

// Half lengths are half the bound, rounded down: 5 and 20 give 2 and 10, and 1 and 3 give 0 and 1.
// With last row 80, the first bar lies on row 65 with end ticks from 63 to 68, and the second lies
// on row 73 with ticks from 71 to 76.
TEST_F(BornesTest, BarsAboveTheLastRowOfTheSelection) {
  struct Case {
    const char* name;
    int analyse;
    int shownColumns;  // of IMGAFF, whose half is the centre for code 6
    double lower, upper;
    double cx;
    double a, b;  // half lengths
  };
  // Selection on columns 11 to 20, last row 80.
  const Case cases[] = {
      {"correlation: bounds 5 and 20 give half lengths 2 and 10", 7, 200, 5, 20, 16, 2, 10},
      {"box counting", 9, 200, 5, 20, 16, 2, 10},
      {"code 2 takes the bar branch too", 2, 200, 5, 20, 16, 2, 10},
      {"dilation centres on the shown image", 6, 10, 5, 20, 5, 2, 10},
      {"dilation on an odd width: the centre is not rounded", 6, 11, 5, 20, 5.5, 2, 10},
      {"a bound below 2 gives a bar of one point", 7, 200, 1, 3, 16, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::AppState& s = app::state();
    s.ANALYSE = c.analyse;
    s.SELECT = app::Selection{11, 20, 30, 80, 1, 1};
    // Code 6 centres the bars on half the width of IMGAFF, so 10 gives 5 and 11 gives 5.5. The
    // other codes use column 16 for the selected columns 11 to 20.
    s.IMGAFF = rt::Image8::Zero(100, c.shownColumns);
    bornes(c.lower, c.upper);
    bornes(c.lower, c.upper);
    const double x = c.cx, y2 = 80;
    const std::vector<Segment> expected = {
        {x - c.a, x + c.a, y2 - 15, y2 - 15}, {x - c.a, x - c.a, y2 - 17, y2 - 12},
        {x + c.a, x + c.a, y2 - 17, y2 - 12}, {x - c.b, x + c.b, y2 - 7, y2 - 7},
        {x - c.b, x - c.b, y2 - 9, y2 - 4},   {x + c.b, x + c.b, y2 - 9, y2 - 4},
    };
    EXPECT_EQ(segments(lines("borne")), expected);
  }
}

TEST_F(BornesTest, NetworkBandColoursReachedPixelsByDistance) {
  // The largest int32 value in IMGRES stands for a pixel that was not reached.
  constexpr std::int32_t unreached = 2147483647;
  app::AppState& s = app::state();
  s.ANALYSE = 11;
  s.IMGRES = rt::MatrixI32(2, 4);
  s.IMGRES << 0, 199, 200, 350,  //
      500, 501, unreached, 1000;
  struct Case {
    const char* name;
    double lower, upper;
    rt::Image8 expected;
  };
  // In the expected bands, 1 marks a reached pixel inside the range, 3 one outside it, and 0 the
  // unreached pixel. With bounds 5 and 11, the distances 200, 350 and 500 are inside, and 199 and
  // 501 are outside.
  rt::Image8 inRange(2, 4), noneInside(2, 4);
  inRange << 3, 3, 1, 1,  // bounds 5 and 11 are distances 2 and 5: 200 to 500, both ends in
      1, 3, 0, 3;
  noneInside << 3, 3, 3, 3,  // lower above upper: no pixel inside
      3, 3, 0, 3;
  const Case cases[] = {{"bounds 5 and 11", 5, 11, inRange}, {"bounds reversed", 11, 5, noneInside}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The band mode must leave SELECT as it was and draw no lines.
    const app::Selection before = *s.SELECT;
    bornes(c.lower, c.upper);
    EXPECT_TRUE((s.IMGAFF == c.expected).all()) << s.IMGAFF.pixels().cast<int>();
    EXPECT_EQ(*s.SELECT, before);
    EXPECT_TRUE(lines("borne").empty());
    // One band image at a time: each change of bounds replaces the one before.
    bornes(c.lower, c.upper);
    const std::vector<const rt::Item*> shown = images();
    ASSERT_EQ(shown.size(), 2u);  // the source image and the band
    EXPECT_TRUE((shown.back()->cdata == c.expected).all());
  }
  EXPECT_EQ(s.IMGRES(1, 2), unreached);  // only read
}

TEST_F(BornesTest, NothingDrawnOutsideTheAnalysesWithARange) {
  struct Case {
    const char* name;
    int analyse;
    Value lower, upper;
  };
  const Case cases[] = {
      {"no analysis", 0, 5, 11},
      {"series convolution", 3, 5, 11},
      {"curve convolution", 4, 5, 11},
      {"multifractal", 8, 5, 11},
      {"clusters", 10, 5, 11},
      {"an empty bound field", 7, Value(rt::Matrix()), 11},
      {"a text bound", 7, Value("abc"), 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::AppState& s = app::state();
    s.ANALYSE = 7;
    bornes(3, 9);  // marks of an earlier call, to show nothing is erased
    s.ANALYSE = c.analyse;
    // The selection, the shown image and the child count are taken after the earlier bars, so the
    // checks below show that the call changes none of them.
    const app::Selection select = *s.SELECT;
    const rt::Image8 shown = s.IMGAFF;
    const std::size_t children = axe()->children().size();
    rt::ConsoleCapture console;
    bornes(c.lower, c.upper);
    // Neither the codes without a range nor a non-numeric bound under code 7 print anything.
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(axe()->children().size(), children);
    // The six bar lines of bornes(3, 9) survive, so these calls return before any erase.
    EXPECT_EQ(lines("borne").size(), 6u);
    EXPECT_EQ(*s.SELECT, select);
    EXPECT_TRUE((s.IMGAFF == shown).all());
  }
}

TEST_F(BornesTest, AMissingBoundFailsBeforeAnyErase) {
  app::state().ANALYSE = 7;
  bornes(3, 9);
  rt::ConsoleCapture console;
  affCarte({Value("bornes"), 5});
  EXPECT_EQ(console.text(), "Too few arguments in the call to 'affCarte/bornes': argument 2 is missing.\n");
  // The six bars drawn by bornes(3, 9) remain, unlike a cross, whose missing argument is noticed
  // only after its erase.
  EXPECT_EQ(lines("borne").size(), 6u);
}

}  // namespace
