// The arithmetic of the correlation dialogs, without windows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dialogs/correlationParameters.h"

namespace {

using dialogs::BoxCorners;

// suggestedDistance gives the text of (2n + 1) pixels times the resolution. For example, n = 10 at
// resolution 2.5 gives 21 × 2.5 = "52.5", and n = 0 gives a single pixel, which is the resolution
// itself.
TEST(CorrelationParameters, SuggestedDistanceIsTheTextOfTwoNPlusOnePixels) {
  struct Case {
    double n, resolution;
    const char* text;
  };
  // The last one is shortened: read back, it gives 6.999999999999999 pixels.
  const Case cases[] = {
      {10, 1, "21"}, {0, 1, "1"}, {10, 2.5, "52.5"}, {0, 0.1, "0.1"}, {3, 1.0 / 3, "2.333333333333333"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dialogs::suggestedDistance(c.n, c.resolution), c.text);
  }
}

TEST(CorrelationParameters, DistanceInPixelsIsOneFiniteNumberOverThePixelSize) {
  struct Case {
    const char* text;
    double resolution;
    std::optional<double> d;
  };
  const Case cases[] = {
      {"21", 1, 21},  {"50", 2.5, 20}, {" 52.5 ", 2.5, 21}, {"-3", 1, -3},
      {"0", 1, 0},    {"", 1, {}},     {"abc", 1, {}},      {"NaN", 1, {}},
      {"Inf", 1, {}}, {"1 2", 1, {}},  {"2,5", 1, {}},      {"1e308", 1e-10, {}},  // overflows to infinity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dialogs::distanceInPixels(c.text, c.resolution), c.d);
  }
}

TEST(CorrelationParameters, HalfWindowsOfBothDialogs) {
  struct Case {
    double d, correlation, multifractal;
  };
  // (d - 1) / 2 and its floor.
  const Case cases[] = {{1, 0, 0}, {20, 9.5, 9}, {20.5, 9.75, 9}, {21, 10, 10}, {2.9, 0.95, 0}, {3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(dialogs::correlationMargin(c.d), c.correlation);
    EXPECT_EQ(dialogs::multifractalMargin(c.d), c.multifractal);
  }
}

// The margin is subtracted from x1 and y1 and added to x2 and y2, with no clamp at zero. Margin 10
// takes the corner (1, 1) to (-9, -9), and a margin of 0 gives the selection back unchanged.
TEST(CorrelationParameters, AnalysisBoxEnlargesTheSelectionUnclipped) {
  const BoxCorners selection{1, 1, 100, 60};
  EXPECT_EQ(dialogs::analysisBox(selection, 10), (BoxCorners{-9, -9, 110, 70}));
  EXPECT_EQ(dialogs::analysisBox(selection, 9.5), (BoxCorners{-8.5, -8.5, 109.5, 69.5}));
  EXPECT_EQ(dialogs::analysisBox(selection, 0), selection);
}

// The buttons are read in the order symmetric, blank, internal, compensated, and map to 1 to 4.
// The first one that is on decides the result. With no button on, the result is 0, meaning
// unchanged.
TEST(CorrelationParameters, EdgeTreatmentTheFirstButtonOnWins) {
  struct Case {
    const char* name;
    dialogs::EdgeButtons on;
    int bord;
  };
  const Case cases[] = {
      {"none (unchanged)", {}, 0},
      {"symmetric", {true, false, false, false}, 1},
      {"blank", {false, true, false, false}, 2},
      {"internal", {false, false, true, false}, 3},
      {"compensated", {false, false, false, true}, 4},
      {"symmetric over all", {true, true, true, true}, 1},
      {"blank over compensated", {false, true, false, true}, 2},
      {"internal over compensated", {false, false, true, true}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialogs::edgeTreatment(c.on), c.bord);
  }
}

}  // namespace
