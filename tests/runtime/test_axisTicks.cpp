// The ticks of linear and logarithmic axes: where they fall and the values they show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/axisTicks.h"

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

TEST(AxisTicks, DecadeTicksSitOnPowersOfTen) {
  const auto ticks = rt::axisTicks(0.5, 2000, true);
  ASSERT_EQ(ticks.size(), 4u);
  EXPECT_DOUBLE_EQ(ticks.front().value, 1);
  EXPECT_DOUBLE_EQ(ticks.back().value, 1000);
}

}  // namespace
