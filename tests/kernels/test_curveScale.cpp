// The scale of each smoothing step of a curve: mean chords on small polygons, and the scales of steps
// from their chords.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernels/curveScale.h"

namespace kernels {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(MeanChord, SquareAndStraightLine) {
  // The unit square (0,0) (1,0) (1,1) (0,1): every start sees the same chord when closed; on an open
  // walk only the starts whose partner is among the points count.
  const std::vector<double> sx{0, 1, 1, 0}, sy{0, 0, 1, 1};
  // Five points one unit apart on a line of slope 3/4.
  const std::vector<double> lx{0, 0.8, 1.6, 2.4, 3.2}, ly{0, 0.6, 1.2, 1.8, 2.4};
  struct Case {
    const char* name;
    const std::vector<double>&x, &y;
    double sigma;
    bool cyclic;
    double expected;
  };
  const Case cases[] = {
      {"closed square, one side", sx, sy, 1, true, 1},
      {"closed square, half a side", sx, sy, 0.5, true, 0.5},
      {"closed square, two sides: the diagonals", sx, sy, 2, true, std::sqrt(2.0)},
      {"closed square, one side and a half: (0,0) to (1,0.5)", sx, sy, 1.5, true, std::sqrt(1.25)},
      {"closed square, once round plus one side", sx, sy, 5, true, 1},
      {"open square, three sides: (0,0) to (0,1) only", sx, sy, 3, false, 1},
      {"open square, longer than the walk", sx, sy, 3.5, false, nan},
      {"line, whole width", lx, ly, 3, false, 3},
      {"line, fractional width", lx, ly, 2.25, false, 2.25},
      // 0 to 4 is 4 apart; every other start wraps to the point one before it, 1 apart.
      {"line, closed", lx, ly, 4, true, (4 + 1 + 1 + 1 + 1) / 5.0},
      {"one point", std::vector<double>{2}, std::vector<double>{5}, 1, true, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = meanChord(c.x, c.y, c.sigma, c.cyclic);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_NEAR(got, c.expected, 1e-12);
  }
}

TEST(StepScales, MeasuredChordsAndTheStepsBetweenThem) {
  struct Case {
    const char* name;
    std::vector<double> sigmas, chords, expected;
  };
  const Case cases[] = {
      // Each chord is above the one before: the scales are the chords.
      {"every chord measured", {1, 2, 3}, {1.5, 2.5, 4}, {1.5, 2.5, 4}},
      // Nothing measured: the widths themselves.
      {"no chord measured", {1, 2, 3}, {nan, nan, nan}, {1, 2, 3}},
      {"chords of zero", {1, 2, 4}, {0, 0, 0}, {1, 2, 4}},
      // Steps 1 and 2 are scaled down from step 3 (6 at width 4): 6 · 1/4 and 6 · 2/4.
      {"measured from the third step on", {1, 2, 4}, {nan, 0, 6}, {1.5, 3, 6}},
      // Step 3 is scaled up from step 2 (5 at width 2): 5 · 4/2.
      {"unmeasured last step", {1, 2, 4}, {3, 5, nan}, {3, 5, 10}},
      {"last chord not above the one before", {1, 2, 4}, {3, 5, 4}, {3, 5, 10}},
      {"infinite chord", {1, 2}, {2, inf}, {2, 4}},
      // Step 3 dips below step 2; step 4 is above step 2 and measured again. Step 3 lies on the power
      // law through steps 2 and 4 (2 at width 4, 4 at width 16: r = √σ): 2 · √(9/4) = 3.
      {"one step in the middle does not grow", {1, 4, 9, 16, 25}, {1, 2, 1.5, 4, 5}, {1, 2, 3, 4, 5}},
      // Steps 3 and 4 lie on the power law through steps 2 (2 at width 2) and 5 (8 at width 16):
      // r = 2 (σ / 2)^(2/3), so 2 · 2^(2/3) at width 4 and 2 · 4^(2/3) at width 8.
      {"two steps in the middle unmeasured",
       {1, 2, 4, 8, 16},
       {1, 2, 1.5, nan, 8},
       {1, 2, 2 * std::cbrt(4.0), 2 * std::cbrt(16.0), 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = stepScales(c.sigmas, c.chords);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], c.expected[k], 1e-12 * c.expected[k]) << "step " << k + 1;
  }
}

}  // namespace
}  // namespace kernels
