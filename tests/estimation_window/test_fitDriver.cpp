// The fit driver without a window: codes, bound search, curve transforms, texts, and whole fits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "columns.h"
#include "estimation_window/fitDriver.h"
#include "estimation_window/windowRules.h"
#include "runtime/console.h"
#include "runtime/format.h"

namespace estimation_window {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

using test::col;

TEST(FormatInt, WholeNumbersAsDigitsOthersAsG) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {12, "12"},       {-3, "-3"},      {-0.0, "0"},  {0.25, "0.25"}, {1e15, "1000000000000000"},
      {120.5, "120.5"}, {1e-7, "1e-07"}, {inf, "Inf"}, {-inf, "-Inf"}, {nan, "NaN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::formatInt(c.x), c.text);
  }
}

TEST(FitDriver, ControlsToModelFittingCodeAndParameters) {
  struct Case {
    const char* name;
    int type;
    ModelControls controls;
    int model, code, params;
  };
  const Case cases[] = {
      {"non linear, a x^d + c", 1, {.rdADC = true}, 1, 1, 3},
      {"non linear, a x^d", 1, {.rdAD = true}, 2, 2, 2},
      {"non linear, x^d + c", 1, {.rdDC = true}, 3, 3, 2},
      {"non linear, none set", 1, {}, 4, 4, 1},
      {"non linear, first set wins", 1, {.rdADC = true, .rdDC = true}, 1, 1, 3},
      {"log-log whatever the radios", 2, {.rdADC = true, .rdADAD = true}, 3, 13, 2},
      {"differential, a", 3, {.rdADAD = true}, 2, 22, 2},
      {"differential, plain", 3, {.rdADC = true}, 4, 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int model = modelCode(c.type, c.controls);
    EXPECT_EQ(model, c.model);
    EXPECT_EQ(fittingCode(c.type, model), c.code);
    EXPECT_EQ(nbParam(c.type, model), c.params);
  }
}

TEST(FitDriver, BornesComparesToFourDecimals) {
  const Column x = col({1, 2, 4, 8});
  const std::optional<double> none;
  struct Case {
    const char* name;
    std::optional<double> lower, upper;
    IndexRange expected;
  };
  const Case cases[] = {
      {"inside", 2, 8, {2, 4}},
      {"lower between points", 3, 8, {2, 4}},
      {"upper between points", 2, 5, {2, 3}},
      {"both at the last", 8, 8, {4, 4}},
      {"lower above the last", 9, 20, {4, 4}},
      {"lower below the first", 0.5, 8, {0, 4}},
      {"both below the first", 0.5, 0.5, {0, 0}},
      {"4.00004 counts as 4", 1, 4.00004, {1, 3}},
      {"4.00005 is above 4", 1, 4.00005, {1, 3}},
      {"3.99995 rounds to 4", 1, 3.99995, {1, 3}},
      {"3.99994 stays below 4", 1, 3.99994, {1, 2}},
      {"lower 0 scans from the start", 0, 5, {0, 3}},
      {"empty lower", none, 5, {0, 3}},
      {"empty upper", 2, none, {2, 2}},
      {"NaN bound", nan, 5, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bornes(x, c.lower, c.upper), c.expected);
  }
  // 4.00005 x 10000 is 40000.5 in doubles and rounds half away from zero to 40001, above 40000.
  EXPECT_EQ(bornes(col({1, 4.00005}), 1, 4).i2, 1);
  EXPECT_EQ(bornes(col({1, 4.00004}), 1, 4).i2, 2);
  EXPECT_EQ(bornes(Column(), 1, 2), (IndexRange{0, 0}));
  // RESOLUTION 0.5: values 0.5, 1, 2, 4; a lower bound of 1 is the second point.
  EXPECT_EQ(bornes(x * 0.5, 1, 4).i1, 2);
  // Four decimals tell these values apart: the fit searches them in map units, where 3.99995 rounds to
  // the value 4 (8 pixels); 7.9999 pixels would stop at 4 pixels.
  EXPECT_EQ(fittingRange(x, 0.5, 0.5, 3.99995), (IndexRange{1, 4}));
}

TEST(FitDriver, DifferencesAndLocalSlopes) {
  const Curve diff = calcDiff(col({1, 2, 4}), col({10, 13, 19}));
  EXPECT_EQ(diff.x, col({1, 2}));
  EXPECT_EQ(diff.y, col({3, 6}));
  const Curve slopes = calcScalant(col({1, 2, 4}), col({3, 12, 48}));
  EXPECT_EQ(slopes.x, col({1, 2}));
  EXPECT_NEAR(slopes.y(0), 2, 1e-15);
  EXPECT_NEAR(slopes.y(1), 2, 1e-15);
  // A decreasing law gives positive slopes; a zero value an infinite one.
  EXPECT_NEAR(calcScalant(col({1, 2}), col({8, 1})).y(0), 3, 1e-15);
  EXPECT_EQ(calcScalant(col({1, 2}), col({8, 0})).y(0), inf);
  for (const Curve& one : {calcDiff(col({5}), col({7})), calcScalant(col({5}), col({7}))}) {
    EXPECT_EQ(one.x.size(), 0);
    EXPECT_EQ(one.y.size(), 0);
  }
}

TEST(FitDriver, DimensionBySignAndAnalysis) {
  for (int analyse : {1, 3, 4, 6, 7, 9, 10, 11}) {
    SCOPED_TRACE(analyse);
    EXPECT_EQ(calcD(-1.5, analyse, -1), 1.5);
    EXPECT_EQ(calcD(1.5, analyse, 1), 1.5);
  }
  for (int analyse : {0, 2, 5, 8, 12})
    EXPECT_FALSE(calcD(1.5, analyse, 1).has_value());
}

app::Estim fitted(int courbeObj, std::initializer_list<double> d, double dim, double r2, double adj) {
  app::Estim e;
  e.type = 1;
  e.courbeObj = courbeObj;
  e.d = col(d);
  e.dim = dim;
  e.det = {r2, adj};
  return e;
}

TEST(FitDriver, ResultTexts) {
  struct Case {
    const char* name;
    app::Estim estim;
    int analyse;
    const char* text;
  };
  const Case cases[] = {
      {"model 2", fitted(2, {1.5, 2.3456789}, 1.5, 0.99, 0.98), 9,
       "\n\tdim : 1.5\n\n\ta : 2.3457\n\n\nCorrelation coef. : 0.990000\nAdj. corr. coef. : 0.980000"},
      {"model 1", fitted(1, {1.2, 3.25, -0.125}, 1.2, 1, 1), 7,
       "\n\tdim : 1.2\n\n\ta : 3.25\n\tc : -0.125\n\nCorrelation coef. : 1.000000\nAdj. corr. coef. : "
       "1.000000"},
      {"model 4, clusters label d", fitted(4, {-1.23456}, 1.23456, 0.5, 0.25), 10,
       "\n\td : 1.235\n\n\n\n\nCorrelation coef. : 0.500000\nAdj. corr. coef. : 0.250000"},
      {"log-log intercept", fitted(3, {-1.7, std::log10(5.0)}, 1.7, 1, 1), 9,
       "\n\tdim : 1.7\n\n\tc : 0.69897\n\n\nCorrelation coef. : 1.000000\nAdj. corr. coef. : 1.000000"},
      // A zero reached from below is shown without its sign.
      {"zeros from below", fitted(1, {-0.0, -0.0, -0.0}, -0.0, -0.0, -0.0), 10,
       "\n\td : 0\n\n\ta : 0\n\tc : 0\n\nCorrelation coef. : 0.000000\nAdj. corr. coef. : 0.000000"},
      // A log-log line through log10 0 = -Inf: no value of it is a number, whatever sign the NaN has.
      {"no number", fitted(3, {-nan, nan}, -nan, nan, -inf), 9,
       "\n\tdim : NaN\n\n\tc : NaN\n\n\nCorrelation coef. : NaN\nAdj. corr. coef. : -Inf"},
      {"infinite parameters", fitted(1, {inf, -inf, inf}, inf, 1, 1), 7,
       "\n\tdim : Inf\n\n\ta : -Inf\n\tc : Inf\n\nCorrelation coef. : 1.000000\nAdj. corr. coef. : "
       "1.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strRes(c.estim, c.analyse), c.text);
  }
  EXPECT_EQ(
      esWarningText(fitted(4, {1.2}, 1.2, 1, 1), 1, 1.2346),
      strRes(fitted(4, {1.2}, 1.2, 1, 1), 1) + "\n\nWARNING Result differs for ES !!\n    d : 1.234600\n");
  EXPECT_EQ(esWarningText(fitted(4, {1.2}, 1.2, 1, 1), 1, -nan),
            strRes(fitted(4, {1.2}, 1.2, 1, 1), 1) + "\n\nWARNING Result differs for ES !!\n    d : NaN\n");
}

app::Attr attrOf(std::optional<app::Selection> select, rt::Record fields) {
  app::Attr attr;
  attr.select = std::move(select);
  attr.fields = std::move(fields);
  return attr;
}

app::Attr networkAttr(const app::Selection& select, double x, double y) {
  app::Attr attr;
  attr.select = select;
  attr.network = app::NetworkAttr{x, y};
  return attr;
}

app::Attr dilationAttr(const app::Selection& select, int steps) {
  app::Attr attr;
  attr.select = select;
  attr.dilation.emplace();
  attr.dilation->nbDilat = steps;
  return attr;
}

app::Attr radialAttr(double circ, double x, double y) {
  app::Attr attr;
  attr.radial = app::RadialAttr{0, circ, x, y};
  return attr;
}

TEST(FitDriver, ParameterTexts) {
  const app::Selection sel{1, 512, 1, 400, std::nullopt, std::nullopt};
  const std::string rect =
      "Selection rect.\n\tTop-left corner : (1, 1)\n\tBottom-right corner : (512, 400)\n\n";
  struct Case {
    const char* name;
    int analyse;
    app::Attr attr;
    std::string text;
  };
  const Case cases[] = {
      {"radial circles", 1, radialAttr(1, 120, 85), "Counting centre : (120, 85)\nType circular\n\n"},
      {"radial squares", 1, radialAttr(0, 120, 85), "Counting centre : (120, 85)\nType quadratic\n\n"},
      {"box counting", 9, attrOf(sel, {}), rect},
      {"correlation", 7, attrOf(sel, {}), rect},
      {"clusters", 10, dilationAttr(sel, 10), rect + "Number of dilation : 10\n\n"},
      {"dilation", 6, dilationAttr(sel, 10), rect + "Number of dilation : 10\n\n"},
      {"network", 11, networkAttr(sel, 30, 40), rect + "Counting centre : (30, 40)\n\n"},
      {"convolution", 4, attrOf({}, {{"min", 10}, {"max", 200}, {"nbEtape", 5}, {"var", 0.25}, {"etend", 2}}),
       "Bornes : 10-200\nNumber of steps : 5\nVariance 0.25\nSignal extension : symmetrical\n\n"},
      {"series convolution, variance 1, fixed", 3,
       attrOf({}, {{"min", 1}, {"max", 50}, {"nbEtape", 2}, {"var", 1}, {"etend", 3}}),
       "Bornes : 1-50\nNumber of steps : 2\nVariance 1\nSignal extension : fixed\n\n"},
      {"cyclic", 4, attrOf({}, {{"min", 1}, {"max", 5}, {"nbEtape", 1}, {"var", 0.5}, {"etend", 1}}),
       "Bornes : 1-5\nNumber of steps : 1\nVariance 0.5\nSignal extension : cyclic\n\n"},
      {"unknown code", 8, attrOf(sel, {}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strAttr(c.analyse, c.attr), c.text);
  }
}

// A curve whose bound fields show its first and last sizes, as the window opens it.
FitInputs opened(Column fx, Column fy, int analyse, double signe, int type, double resolution = 1) {
  FitInputs in;
  in.type = type;
  in.FX = fx;
  in.FY = fy;
  in.FXNORM = fx;
  in.FYNORM = fy;
  in.analyse = analyse;
  in.signe = signe;
  in.resolution = resolution;
  in.lower = rt::textToNumber(rt::numberToText(fx(0) * resolution));
  in.upper = rt::textToNumber(rt::numberToText(fx(fx.size() - 1) * resolution));
  return in;
}

FitDone done(const FitOutcome& outcome) {
  if (const auto* refused = std::get_if<FitRefused>(&outcome)) ADD_FAILURE() << refused->message;
  return std::get<FitDone>(outcome);
}

// A 3^6 Sierpinski carpet counted at the sizes 3^j holds 8^(6-j) boxes: the log-log slope is exactly
// -ln 8 / ln 3. The window fits the counts divided by the first one and multiplies back.
TEST(FitDriver, CarpetCountsGiveItsDimension) {
  Column fx(7), fy(7);
  for (int j = 0; j <= 6; ++j) {
    fx(j) = std::pow(3.0, j);
    fy(j) = std::pow(8.0, 6 - j);
  }
  FitInputs in = opened(fx, fy, 9, -1, 2, 2.5);
  in.FYNORM = fy / fy(0);
  in.coefnorm = fy(0);
  const FitDone d = done(runFit(in));
  EXPECT_EQ(d.imin, 1);
  EXPECT_EQ(d.imax, 7);
  EXPECT_EQ(d.estim.type, 2);
  EXPECT_EQ(d.estim.courbeObj, 3);
  EXPECT_NEAR(d.estim.dim, std::log(8.0) / std::log(3.0), 1e-9);
  EXPECT_EQ(d.estim.d.size(), 2);
  EXPECT_NEAR(d.estim.f(0), fy(0), 1e-6 * fy(0));  // back in the units of FY
  EXPECT_NE(strRes(d.estim, 9).find("dim : 1.893"), std::string::npos);
  EXPECT_FALSE(d.differingEsDim.has_value());
}

// y = x^1.6 on 1, 3, ..., 41: the differences are exactly (x+2)^1.6 - x^1.6, the differential model 4.
TEST(FitDriver, DifferentialFitOfAPowerLaw) {
  Column fx(21);
  for (int i = 0; i < 21; ++i)
    fx(i) = 1 + 2 * i;
  const FitDone d = done(runFit(opened(fx, fx.array().pow(1.6), 1, 1, 3)));
  EXPECT_EQ(d.estim.courbeObj, 4);
  EXPECT_NEAR(d.estim.dim, 1.6, 1e-6);
  EXPECT_EQ(d.imin, 1);
  EXPECT_EQ(d.imax, 20);
  EXPECT_EQ(d.estim.f.size(), 20);
}

TEST(FitDriver, ThirdOfAPixelKeepsTheLastPoint) {
  Column fx(64);
  for (int i = 0; i < 64; ++i)
    fx(i) = i + 1;
  const FitDone d = done(runFit(opened(fx, fx.array().pow(-1.5) * 7, 9, -1, 2, 1.0 / 3.0)));
  EXPECT_EQ(d.imin, 1);
  EXPECT_EQ(d.imax, 64);
  EXPECT_NEAR(d.estim.dim, 1.5, 1e-12);
}

// A box counting of a 4096-pixel map at sizes 1, 2, 4, ..., 4096 pixels (13 points), its resolution
// from 1e-300 to the largest the map takes (File > Properties keeps the map within 1e100 units:
// 1e100 / 4096 for this one). Bounds typed as the fields show the points (p x r) or between points
// (b x r) select, at every resolution, what the same bounds select at resolution 1, read by hand off the
// sizes: a bound between two points selects the smaller. A pick at a value moves the upper bound on to
// the next point, as the scaling view asks.
TEST(FitDriver, EveryResolutionSelectsThePointsOfResolutionOne) {
  Column fx(13);
  for (int k = 0; k < 13; ++k)
    fx(k) = std::ldexp(1.0, k);
  const Column fy = 5000 * fx.array().pow(-1.7).matrix();
  struct Bounds {
    const char* name;
    double lower, upper;  // at resolution 1
    IndexRange expected;
  };
  const Bounds bounds[] = {
      {"the first and last points", 1, 4096, {1, 13}},
      {"points 2 and 512", 2, 512, {2, 10}},
      {"the last two points", 2048, 4096, {12, 13}},
      {"3 and 1000, between points", 3, 1000, {2, 10}},
      {"1.4 and 2.9, between the first three points", 1.4, 2.9, {1, 2}},
      {"17 and 5000, between points and above the last", 17, 5000, {5, 13}},
  };
  struct Pick {
    double picked, written;  // at resolution 1
  };
  const Pick picks[] = {{64, 128}, {100, 128}, {1, 2}, {1.4, 2}, {4096, 4096}};
  const double resolutions[] = {1e-300, 1e-9, 1e-5, 2e-5, 1e-4, 0.5, 1, 1e5, 1e100 / 4096};
  for (const double r : resolutions) {
    SCOPED_TRACE("resolution " + rt::numberToText(r));
    for (const Bounds& b : bounds) {
      SCOPED_TRACE(b.name);
      FitInputs in = opened(fx, fy, 9, -1, 2, r);
      // What the fields hold: the text of the value, read back.
      in.lower = rt::textToNumber(rt::numberToText(b.lower * r));
      in.upper = rt::textToNumber(rt::numberToText(b.upper * r));
      const FitOutcome outcome = runFit(in);
      if (const auto* refused = std::get_if<FitRefused>(&outcome)) {
        ADD_FAILURE() << "refused: " << refused->message;
        continue;
      }
      const FitDone& d = std::get<FitDone>(outcome);
      EXPECT_EQ(std::pair(d.imin, d.imax), std::pair(b.expected.i1, b.expected.i2));
    }
    for (const Pick& p : picks)
      EXPECT_EQ(upperPickValue(fx, r, p.picked * r), p.written * r) << "picked " << p.picked;
  }
}

TEST(FitDriver, RefusedRangesChangeNothing) {
  const Column fx = col({1, 2, 4, 8}), fy = col({1, 3, 9, 27});
  const std::string range =
      "The fitting range must hold at least as many points as the model has parameters.";
  struct Case {
    const char* name;
    int type;
    ModelControls controls;
    std::optional<double> lower, upper;
    std::string message;  // "" when the fit goes ahead
  };
  const Case cases[] = {
      {"lower not a number", 2, {}, std::nullopt, 8, "Bounds must be numbers."},
      {"upper not a number", 2, {}, 1, std::nullopt, "Bounds must be numbers."},
      {"min above max", 2, {}, 8, 1, "Min is greater than Max !"},
      {"lower below the first point", 2, {}, 0.5, 8, "Min = 0.5 lies below the curve's first point, 1."},
      {"negative lower", 1, {}, -5, 8, "Min = -5 lies below the curve's first point, 1."},
      {"lower below the first point by 1e-4",
       1,
       {},
       0.9999,
       8,
       "Min = 0.9999 lies below the curve's first point, 1."},
      {"lower within four decimals of the first point", 1, {}, 0.99995, 8, ""},
      {"one point for a line", 2, {}, 4, 4, range},
      {"two points for three parameters", 1, {.rdADC = true}, 4, 8, range},
      {"differential on one point", 3, {}, 8, 8, range},
      {"one point for model 4", 1, {}, 4, 4, ""},
      {"equal bounds on two points of a line", 2, {}, 4, 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FitInputs in = opened(fx, fy, 7, 1, c.type);
    in.controls = c.controls;
    in.lower = c.lower;
    in.upper = c.upper;
    const FitOutcome outcome = runFit(in);
    if (c.message.empty())
      EXPECT_TRUE(std::holds_alternative<FitDone>(outcome));
    else
      EXPECT_EQ(std::get<FitRefused>(outcome).message, c.message);
  }
  // Min and the first point in map units, as the fields show them, also where the range is searched in
  // pixels.
  struct Scaled {
    double resolution, lower;
    const char* message;
  };
  for (const Scaled& c : {Scaled{2.5, 1, "Min = 1 lies below the curve's first point, 2.5."},
                          Scaled{1e-5, 4e-6, "Min = 4e-06 lies below the curve's first point, 1e-05."}}) {
    FitInputs in = opened(fx, fy, 7, 1, 2, c.resolution);
    in.lower = c.lower;
    EXPECT_EQ(std::get<FitRefused>(runFit(in)).message, c.message);
  }
  // A curve of one point (an empty size series) cannot be fitted by a line.
  EXPECT_EQ(std::get<FitRefused>(runFit(opened(col({1}), col({5}), 9, -1, 2))).message, range);
}

// Curves every value of which is a double, whose fit passes the largest double in the curve's units:
// a x^d + c with a = 3 x 2^1023, and a log-log line that gives 1.03 times the largest double at x = 1
// once multiplied back by its factor. Refused like a range, with nothing changed and no infinity shown;
// the same curves halved are fitted.
TEST(FitDriver, FitThatPassesTheLargestDoubleIsRefused) {
  const double top = std::ldexp(1.0, 1023), largest = std::numeric_limits<double>::max();
  const Column fx = Column::LinSpaced(30, 1, 30);
  const Column withA3 = (3 * fx.array().pow(-0.7) - 1.5).matrix() * top;
  const Column falling = col({0.9, 0.5, 0.25, 0.125});  // faster than a power law
  // The curve of a counting normalised by its factor, as a box counting opens the window.
  const auto normalised = [](const Column& fy, double factor) {
    FitInputs in = opened(col({1, 2, 3, 4}), fy * factor, 9, -1, 2);
    in.FYNORM = fy;
    in.coefnorm = factor;
    return in;
  };
  const auto refusal = [](const FitOutcome& outcome) {
    const auto* refused = std::get_if<FitRefused>(&outcome);
    return refused != nullptr ? refused->message : std::string("fitted");
  };
  FitInputs ac = opened(fx, withA3, 7, -1, 1), acHalved = opened(fx, withA3 / 2, 7, -1, 1);
  ac.controls.rdADC = acHalved.controls.rdADC = true;
  EXPECT_EQ(refusal(runFit(ac)), tooLargeToFitText);
  EXPECT_EQ(refusal(runFit(normalised(falling, largest))), tooLargeToFitText);
  for (const FitInputs& in : {acHalved, normalised(falling, largest / 2)}) {
    const FitDone d = done(runFit(in));
    EXPECT_TRUE(d.estim.f.allFinite());
    EXPECT_TRUE(d.estim.d.allFinite());
  }
}

TEST(FitDriver, NormalisedCriterionKeepsTheEvolutionStrategyFit) {
  Column fx(10);
  for (int i = 0; i < 10; ++i)
    fx(i) = i + 1;
  FitInputs in = opened(fx, 3 * fx.array().pow(0.8), 7, 1, 1);
  in.controls = {.rdAD = true, .chkNorm = true};
  in.coefnorm = 2;
  fit::NewEstimSettings seeded;
  seeded.randomseed = 7;
  const FitDone d = done(runFit(in, seeded));
  EXPECT_EQ(d.estim.norm, 1);
  EXPECT_EQ(d.estim.courbeObj, 2);
  EXPECT_EQ(d.estim.d.size(), 2);
  EXPECT_NEAR(d.estim.dim, 0.8, 1e-3);
  EXPECT_NEAR(d.estim.f(9), 2 * 3 * std::pow(10.0, 0.8), 1e-2);  // times COEFNORM
  EXPECT_FALSE(d.differingEsDim.has_value());                    // the kept fit is the strategy's own
  // Without the evolution strategy the box is never asked for, whatever the normalisation box says.
  in.type = 2;
  EXPECT_EQ(done(runFit(in)).estim.norm, 0);
}

// An evolution strategy stopped after one generation lands away from the exponent: the kept fit is the
// root search's, and the other dimension is handed over for the comparison box.
TEST(FitDriver, EvolutionStrategyThatDiffersIsReportedNotKept) {
  const Column fx = Column::LinSpaced(10, 1, 10);
  FitInputs in = opened(fx, 3 * fx.array().pow(0.8), 7, 1, 1);
  in.controls = {.rdAD = true, .chkES = true};
  fit::NewEstimSettings oneGeneration;
  oneGeneration.randomseed = 7;
  oneGeneration.budget.maxGenerations = 1;
  rt::ConsoleCapture budgetWarning;
  const FitDone d = done(runFit(in, oneGeneration));
  EXPECT_EQ(d.estim.norm, 0);
  EXPECT_NEAR(d.estim.dim, 0.8, 1e-3);  // the root search's own tolerance
  ASSERT_TRUE(d.differingEsDim.has_value());
  EXPECT_NE(std::round(1000 * *d.differingEsDim), 800);
  // The same fit on the log-log line asks nothing, whatever the box says.
  in.type = 2;
  EXPECT_FALSE(done(runFit(in, oneGeneration)).differingEsDim.has_value());
}

// Values that every exponent fits equally well: all 0 under any model, all equal under a model with a
// constant c (a = 0, c = the value), or a range whose sizes are all 1, where x^d is 1 whatever d. Each
// curve is the one its command hands the window: a Gaussian convolution of a constant series or of a
// curve of identical points measures no variation at any step (sizes the standard deviations), a
// dilation of one pixel covers (2s + 1)^2 pixels at step s, divided by that area; a correlation at
// distance 1 counts each centre alone, the one point (1, 1) whatever the map, a one-pixel-wide line
// counts 2k + 1 pixels in the window of side 2k + 1. Expected notes and dimensions by hand: a x^d and the
// log-log line fit a constant with d = 0 exactly, the dimension of a point; x^d = 3 at x = 3 and the
// difference 3^d - 1^d = 2 at x = 1 both give d = 1. A range of one point is refused by every model of
// two or more parameters.
TEST(FitDriver, FlatValuesSayTheExponentIsUndetermined) {
  const std::string zeros = "The values in the fitting range are all 0: the exponent is undetermined.";
  const std::string equal =
      "Equal values in the fitting range: with a constant c the exponent is undetermined.";
  const std::string xOne =
      "The fitting range holds only x = 1, where every exponent fits: the exponent is undetermined.";
  const std::string tooFew =
      "The fitting range must hold at least as many points as the model has parameters.";
  const Column sigmas = col({0.5, 1, 2, 4, 8}), sides = col({3, 5, 7, 9, 11});
  const Column none = Column::Zero(5), ones = Column::Ones(5);
  const Column distanceOne = col({1}), line = col({1, 3, 5});
  const ModelControls adc{.rdADC = true}, ad{.rdAD = true}, dc{.rdDC = true}, d{};
  const ModelControls diffA{.rdADAD = true}, diff{};
  struct Bounds {
    double lower, upper;
  };
  struct Case {
    const char* name;
    Column fx, fy;
    int analyse;
    int type;
    ModelControls controls;
    std::string note;
    double dim;                      // NaN: the dimension is not checked
    std::string refusal = "";        // the warning of a refused fit instead of a result
    std::optional<Bounds> bounds{};  // the whole curve when empty
    double tolerance = 1e-6;         // the root searches of the one-parameter models stop within 1e-4
  };
  const Case cases[] = {
      {"constant series, a x^d + c", sigmas, none, 3, 1, adc, zeros, nan},
      {"constant series, a x^d", sigmas, none, 3, 1, ad, zeros, nan},
      {"constant series, Linear Log.", sigmas, none, 3, 2, {}, zeros, nan},
      {"equal points, a x^d + c", sigmas * 3, none, 4, 1, adc, zeros, nan},
      {"equal points, a x^d", sigmas * 3, none, 4, 1, ad, zeros, nan},
      {"equal points, Linear Log.", sigmas * 3, none, 4, 2, {}, zeros, nan},
      {"one-pixel dilation, a x^d + c", sides, ones, 6, 1, adc, equal, nan},
      {"one-pixel dilation, a x^d", sides, ones, 6, 1, ad, "", 0},
      {"one-pixel dilation, Linear Log.", sides, ones, 6, 2, {}, "", 0},
      {"equal values, x^d + c", sides, 2.5 * ones, 6, 1, dc, equal, nan},
      {"values 1, x^d", sides, ones, 6, 1, d, "", 0},
      // A flat curve's differences are all 0, whichever differential model.
      {"flat radial curve, differential", sides, 4 * ones, 1, 3, {}, zeros, nan},
      {"one value apart, a x^d + c", sides, col({1, 1, 1, 1, 1.001}), 6, 1, adc, "", nan},
      {"power law, a x^d + c", sides, 2 * sides.array().pow(-0.5).matrix(), 6, 1, adc, "", 0.5},
      {"correlation at distance 1, a x^d + c", distanceOne, distanceOne, 7, 1, adc, "", nan, tooFew},
      {"correlation at distance 1, a x^d", distanceOne, distanceOne, 7, 1, ad, "", nan, tooFew},
      {"correlation at distance 1, x^d + c", distanceOne, distanceOne, 7, 1, dc, "", nan, tooFew},
      {"correlation at distance 1, x^d", distanceOne, distanceOne, 7, 1, d, xOne, nan},
      {"correlation at distance 1, Linear Log.", distanceOne, distanceOne, 7, 2, {}, "", nan, tooFew},
      // One point leaves no difference.
      {"correlation at distance 1, differential a", distanceOne, distanceOne, 7, 3, diffA, "", nan, tooFew},
      {"correlation at distance 1, differential", distanceOne, distanceOne, 7, 3, diff, "", nan, tooFew},
      {"one-pixel-wide line, x = 1 alone, a x^d + c", line, line, 7, 1, adc, "", nan, tooFew, Bounds{1, 1}},
      {"one-pixel-wide line, x = 1 alone, a x^d", line, line, 7, 1, ad, "", nan, tooFew, Bounds{1, 1}},
      {"one-pixel-wide line, x = 1 alone, x^d + c", line, line, 7, 1, dc, "", nan, tooFew, Bounds{1, 1}},
      {"one-pixel-wide line, x = 1 alone, x^d", line, line, 7, 1, d, xOne, nan, "", Bounds{1, 1}},
      {"one-pixel-wide line, x = 1 alone, Linear Log.", line, line, 7, 2, {}, "", nan, tooFew, Bounds{1, 1}},
      {"one-pixel-wide line, x = 3 alone, x^d", line, line, 7, 1, d, "", 1, "", Bounds{3, 3}, 1e-3},
      // The difference of the points at 1 and 3 lies at x = 1, yet (x + 2)^d - x^d tells d there.
      {"one-pixel-wide line, 1 to 3, differential", line, line, 7, 3, diff, "", 1, "", Bounds{1, 3}, 1e-3},
      {"one-pixel-wide line, 1 to 3, differential a", line, line, 7, 3, diffA, "", nan, tooFew, Bounds{1, 3}},
      {"one-pixel-wide line, x^d", line, line, 7, 1, d, "", 1, "", {}, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double signe = c.analyse == 1 || c.analyse == 7 ? 1 : -1;
    FitInputs in = opened(c.fx, c.fy, c.analyse, signe, c.type);
    in.controls = c.controls;
    if (c.bounds) {
      in.lower = c.bounds->lower;
      in.upper = c.bounds->upper;
    }
    const FitOutcome outcome = runFit(in);
    if (!c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<FitRefused>(outcome));
      EXPECT_EQ(std::get<FitRefused>(outcome).message, c.refusal);
      continue;
    }
    const FitDone result = done(outcome);
    EXPECT_EQ(result.note, c.note);
    if (!std::isnan(c.dim)) {
      EXPECT_NEAR(result.estim.dim, c.dim, c.tolerance);
    }
    const std::string shown = resultFieldText(result.estim, c.analyse, result.note);
    EXPECT_EQ(shown, c.note.empty() ? strRes(result.estim, c.analyse)
                                    : strRes(result.estim, c.analyse) + "\n\n" + c.note);
  }
}

// The range is read, not the curve: a flat stretch alone is undetermined, the whole curve is not.
TEST(FitDriver, OnlyTheFittingRangeDecidesFlatness) {
  const Column fx = col({3, 5, 7, 9, 11}), fy = col({9, 4, 1, 1, 1});
  FitInputs in = opened(fx, fy, 6, -1, 1);
  in.controls = {.rdADC = true};
  EXPECT_EQ(done(runFit(in)).note, "");
  in.lower = 7;
  EXPECT_NE(done(runFit(in)).note, "");
}

// The opener's cause takes the place of the refusal and of any other note.
TEST(FitDriver, TheCurvesCauseIsWhatRefusalsAndNotesSay) {
  const std::string cause = "The curve is one point because of its centre.";
  FitInputs in = opened(col({1}), col({1}), 1, 1, 1);
  in.shortCurveCause = cause;
  for (const ModelControls& controls : {ModelControls{.rdADC = true}, ModelControls{.rdAD = true}}) {
    in.controls = controls;
    EXPECT_EQ(std::get<FitRefused>(runFit(in)).message, cause);
  }
  in.type = 2;
  EXPECT_EQ(std::get<FitRefused>(runFit(in)).message, cause);
  // y = x^d has one parameter: the point is fitted, and the note names the cause.
  in.type = 1;
  in.controls = {};
  EXPECT_EQ(done(runFit(in)).note, cause);
  // Without a cause the refusal is the range's.
  in.shortCurveCause.clear();
  in.controls = {.rdADC = true};
  EXPECT_EQ(std::get<FitRefused>(runFit(in)).message,
            "The fitting range must hold at least as many points as the model has parameters.");
}

}  // namespace
}  // namespace estimation_window
