// The evolution-strategy fit on synthetic curves, with fixed seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "curves.h"
#include "fitting/newEstim.h"
#include "optimizer/helpers.h"
#include "runtime/Value.h"

namespace fit {
namespace {

using curves::powerLaw;
using curves::sizes;

NewEstimSettings seed(double value) {
  return NewEstimSettings{value, {}};
}

TEST(NewEstim, RecoversExactCurves) {
  struct Case {
    int courbe;
    double s, d, a, c;
  };
  const Case cases[] = {
      {1, 1, 1.37, 2.5, 3}, {1, -1, -0.8, 1.5, -2}, {2, 1, 0.6123, 1.8, 0}, {2, -1, -1.5, 0.7, 0},
      {3, 1, 1.9, 1, -4},   {3, -1, -0.3, 1, 2.5},  {4, 1, 1.2, 1, 0},      {4, -1, -1.75, 1, 0},
  };
  const Column x = sizes(40);
  for (bool norm : {false, true}) {
    for (const Case& c : cases) {
      // With a constant, the normalised criterion is infinite wherever the model crosses zero at a
      // size: such barriers split it into basins, and a run may settle in another one. Only the
      // plain criterion is held to recover those curves.
      if (norm && c.courbe != 2 && c.courbe != 4 && !(c.courbe == 1 && c.s == 1)) continue;
      SCOPED_TRACE("courbe " + std::to_string(c.courbe) + " d " + std::to_string(c.d) + " norm " +
                   std::to_string(norm));
      const Column y = powerLaw(x, c.d, c.a, c.c);
      const FitResult r = newEstim(x, y, c.courbe, c.s, norm, seed(17));
      const int N = c.courbe == 1 ? 3 : c.courbe == 4 ? 1 : 2;
      ASSERT_EQ(r.d.rows(), 1);
      ASSERT_EQ(r.d.cols(), N);
      EXPECT_NEAR(r.d(0), c.d, 1e-5);
      if (c.courbe <= 2) {
        EXPECT_NEAR(r.d(1), c.a, 1e-4 * c.a);
      }
      if (c.courbe == 1) {
        EXPECT_NEAR(r.d(2), c.c, 1e-3 * std::max(1.0, std::fabs(c.c)));
      }
      if (c.courbe == 3) {
        EXPECT_NEAR(r.d(1), c.c, 1e-3 * std::max(1.0, std::fabs(c.c)));
      }
      EXPECT_GT(r.det(0), 1 - 1e-7);
      EXPECT_EQ(r.estim.size(), x.size());
      EXPECT_GT(r.evaluations, 0);
    }
  }
}

TEST(NewEstim, ParametersStayInTheirBounds) {
  opt::testing::CaptureConsole console;  // a search held on a bound warns of equal values
  const Column x = sizes(20);
  // An exponent beyond the box ends on its hard bound 2.2.
  EXPECT_EQ(newEstim(x, powerLaw(x, 2.5), 4, 1, false, seed(3)).d(0), 2.2);
  // Every sign other than 1 takes the negative box.
  for (double s : {0.0, 2.0, -1.0}) {
    SCOPED_TRACE(s);
    const FitResult r = newEstim(x, powerLaw(x, 0.8, 2), 2, s, false, seed(3));
    EXPECT_LE(r.d(0), 0.0);
    EXPECT_GE(r.d(0), -2.2);
    EXPECT_GE(r.d(1), 0.0);
  }
  // A decreasing curve fitted with the model a x^d: a is never negative.
  const FitResult r = newEstim(x, powerLaw(x, 1, -3, 100), 2, 1, false, seed(3));
  EXPECT_GE(r.d(1), 0.0);
}

TEST(NewEstim, RefusalsAndTheRunBudget) {
  const Column x = sizes(6), y = powerLaw(x, 1.2, 2, 1);
  try {
    newEstim(x, y, 5, 1, false);
    FAIL();
  } catch (const rt::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "newEstim: model code 5 is not 1, 2, 3 or 4");
  }
  try {
    newEstim(x.head(2), y.head(2), 1, 1, false);
    FAIL();
  } catch (const rt::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "newEstim: model 1 needs at least 3 points; the range holds 2");
  }
  // A budget that binds ends the run with a warning and still gives a result.
  opt::testing::CaptureConsole console;
  const FitResult capped = newEstim(x, y, 1, 1, false, NewEstimSettings{5.0, opt::RunBudget{3, 1e7}});
  EXPECT_EQ(capped.evaluations, 21);
  ASSERT_EQ(console.warnings.size(), 1u);
  EXPECT_NE(console.warnings[0].find("run budget"), std::string::npos);
}

}  // namespace
}  // namespace fit
