// The ticks of linear and logarithmic axes: where they fall and the values they show.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/axisTicks.h"
#include "support/axisLabelValues.h"

namespace {

std::vector<std::string> labels(const std::vector<rt::Tick>& ticks) {
  std::vector<std::string> out;
  for (const rt::Tick& t : ticks)
    out.push_back(t.exponent.empty() ? t.mantissa : t.mantissa + "^" + t.exponent);
  return out;
}

TEST(AxisTicks, ValuesOfLinearAndLogarithmicAxes) {
  struct Case {
    const char* name;
    double low, high;
    bool log;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"unit range, step 0.2", 0, 1, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {"reversed limits", 1, 0, false, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {"no -0 and no 0.30000000000000004",
       -0.3,
       0.3,
       false,
       {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}},
      {"series of 1000 points", 1, 1000, false, {"200", "400", "600", "800", "1000"}},
      {"large values in exponent form", 0, 5e6, false, {"0", "1e+06", "2e+06", "3e+06", "4e+06", "5e+06"}},
      {"decades", 1, 1000, true, {"10^0", "10^1", "10^2", "10^3"}},
      {"decades below one", 0.01, 1, true, {"10^-2", "10^-1", "10^0"}},
      {"many decades, every other",
       1e-3,
       1e10,
       true,
       {"10^-3", "10^-1", "10^1", "10^3", "10^5", "10^7", "10^9"}},
      {"less than two decades", 2, 60, true, {"2", "5", "10", "20", "50"}},
      {"inside one decade: a linear division", 3, 4, true, {"3", "3.2", "3.4", "3.6", "3.8", "4"}},
      {"empty range", 2, 2, false, {}},
      {"not finite", 0, INFINITY, false, {}},
      {"logarithmic range not positive", -1, 10, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labels(rt::axisTicks(c.low, c.high, c.log)), c.expected);
  }
}

// Narrow ranges far from 0, as a flat curve with rounding noise shows them: every tick reads its own
// value, as plain values and over the axis's common power of ten. The expected texts are the ticks'
// values written out by hand, to the step's leading digit.
TEST(AxisTicks, NarrowRangesReadTheirOwnValues) {
  struct Case {
    const char* name;
    double low, high;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"1e-6 + 1e-11, step 2e-12",
       1e-6,
       1e-6 + 1e-11,
       {"1e-06", "1.000002e-06", "1.000004e-06", "1.000006e-06", "1.000008e-06", "1.00001e-06"}},
      {"1 +- 1.2e-7, step 5e-8",
       0.99999988,
       1.00000012,
       {"0.9999999", "0.99999995", "1", "1.00000005", "1.0000001"}},
      {"1.46497 to 1.46498, step 2e-6",
       1.46497,
       1.46498,
       {"1.46497", "1.464972", "1.464974", "1.464976", "1.464978", "1.46498"}},
      {"2 +- 1e-7", 1.9999999, 2.0000001, {"1.9999999", "1.99999995", "2", "2.00000005", "2.0000001"}},
      {"-2 +- 1e-7",
       -2.0000001,
       -1.9999999,
       {"-2.0000001", "-2.00000005", "-2", "-1.99999995", "-1.9999999"}},
      {"1e5 + 1e-5, step 2e-6",
       1e5,
       1e5 + 1e-5,
       {"100000", "100000.000002", "100000.000004", "100000.000006", "100000.000008", "100000.00001"}},
      {"1e6 + 30, step 5",
       1e6,
       1e6 + 30,
       {"1000000", "1000005", "1000010", "1000015", "1000020", "1000025", "1000030"}},
      {"1e9 + 50, step 10",
       1e9,
       1e9 + 50,
       {"1e+09", "1.00000001e+09", "1.00000002e+09", "1.00000003e+09", "1.00000004e+09", "1.00000005e+09"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<rt::Tick> plain = rt::axisTicks(c.low, c.high, false);
    EXPECT_EQ(labels(plain), c.expected);
    std::vector<double> values;
    for (const rt::Tick& t : plain)
      values.push_back(t.value);
    testing_support::expectLabelsReadTheirTicks(plain, {0, 0}, values, "plain");
    const int power = rt::commonPower(plain);
    testing_support::expectLabelsReadTheirTicks(rt::scaledTicks(c.low, c.high, false, power), {power, 0},
                                                values, "over 10^" + std::to_string(power));
    const double offset = rt::axisOffset(c.low, c.high);
    EXPECT_NE(offset, 0);
    for (const int p : {0, power - 6, power - 4})
      testing_support::expectLabelsReadTheirTicks(rt::offsetTicks(c.low, c.high, offset, p), {p, offset},
                                                  values, "less the offset, over 10^" + std::to_string(p));
  }
}

// Narrow axes shown as differences from a round value written at the axis end, which the values' own
// texts would not fit beside the axis. Written out by hand: the offset, the multiple of the power of ten
// covering the span at or below the low end; the differences over their own power when under 1e-3.
TEST(AxisTicks, NarrowRangesAsDifferencesFromARoundValue) {
  struct Case {
    const char* name;
    double low, high;
    int power;
    std::string end;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"1.46497 to 1.46498",
       1.46497,
       1.46498,
       -5,
       "\u00d710\u207b\u2075 + 1.46497",
       {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {"-2 +- 1e-7",
       -2.0000001,
       -1.9999999,
       -6,
       "\u00d710\u207b\u2076 - 2.000001",
       {"0.9", "0.95", "1", "1.05", "1.1"}},
      {"1e6 + 30", 1e6, 1e6 + 30, 0, "+ 1e+06", {"0", "5", "10", "15", "20", "25", "30"}},
      {"1e9 + 50", 1e9, 1e9 + 50, 0, "+ 1e+09", {"0", "10", "20", "30", "40", "50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double offset = rt::axisOffset(c.low, c.high);
    EXPECT_EQ(rt::axisEndText(c.power, offset, c.low, c.high), c.end);
    EXPECT_EQ(labels(rt::offsetTicks(c.low, c.high, offset, c.power)), c.expected);
  }
  // A low end whose quotient by the decade rounds up to a whole number: 1.0244664881999999e-4 / 1e-19
  // is 1024466488199999.9, a double 1024466488200000, whose multiple 1.0244664882e-4 lies above the low
  // end; the offset is the multiple below it (worked out in exact fractions).
  const double low = 0.00010244664881999999;
  const double high = std::nextafter(std::nextafter(low, 1.0), 1.0);
  EXPECT_EQ(rt::axisOffset(low, high), 0.0001024466488199999)
      << testing_support::exactly(rt::axisOffset(low, high)) << " for the low end "
      << testing_support::exactly(low);
  // Axes wide against their values keep their own texts.
  EXPECT_EQ(rt::axisOffset(0, 1), 0);
  EXPECT_EQ(rt::axisOffset(1000, 1500), 0);
  EXPECT_EQ(rt::axisOffset(-1e6, 1e6), 0);
}

// Axes a few ulps wide, as zooming or typed limits give them: a tick on each double the range holds (the
// multiples of the step between them are no doubles), never the same value twice; shown plain, and as
// differences from the multiple of the power of ten covering the span at or below the low end. Written
// out by hand: 0.1 + 0.2 is the double after 0.3; the doubles near 2 are 4.44e-16 apart, and the multiple
// of 1e-15 below -2 - 4.44e-16 is -2.000000000000001, 4.44e-16 and 8.88e-16 below the two ticks.
TEST(AxisTicks, RangesAFewUlpsWideHaveATickOnEachDouble) {
  struct Case {
    const char* name;
    double low, high;
    std::vector<double> values;
    std::vector<std::string> plain;
    int power;  // of the differences
    std::string end;
    std::vector<std::string> differences;
  };
  const Case cases[] = {
      {"1 to the double after it",
       1,
       std::nextafter(1.0, 2.0),
       {1, 1 + 0x1p-52},
       {"1", "1.0000000000000002"},
       -16,
       "\u00d710\u207b\u00b9\u2076 + 1",
       {"0", "2"}},
      {"0.3 to 0.1 + 0.2",
       0.3,
       0.1 + 0.2,
       {0.3, 0.3 + 0x1p-54},
       {"0.3", "0.30000000000000004"},
       -17,
       "\u00d710\u207b\u00b9\u2077 + 0.3",
       {"0", "6"}},
      {"the double below -2 to -2",
       -2 - 0x1p-51,
       -2,
       {-2 - 0x1p-51, -2},
       {"-2.0000000000000004", "-2"},
       -16,
       "\u00d710\u207b\u00b9\u2076 - 2.000000000000001",
       {"4", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<rt::Tick> ticks = rt::axisTicks(c.low, c.high, false);
    std::vector<double> values;
    for (const rt::Tick& t : ticks)
      values.push_back(t.value);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(labels(ticks), c.plain);
    const double offset = rt::axisOffset(c.low, c.high);
    EXPECT_EQ(rt::axisEndText(c.power, offset, c.low, c.high), c.end);
    EXPECT_EQ(labels(rt::offsetTicks(c.low, c.high, offset, c.power)), c.differences);
  }
}

TEST(AxisTicks, DecadeTicksSitOnPowersOfTen) {
  const auto ticks = rt::axisTicks(0.5, 2000, true);
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_DOUBLE_EQ(ticks.front().value, 1);
  EXPECT_DOUBLE_EQ(ticks.back().value, 1000);
}

}  // namespace
