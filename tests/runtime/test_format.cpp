#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "runtime/format.h"

namespace {

TEST(Format, TextToNumberAcceptsExactlyOneFiniteNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1 2", std::nullopt},
      {"NaN", std::nullopt},
      {"Inf", std::nullopt},
      {"-Inf", std::nullopt},
      {"1e999", std::nullopt},
      {"2.5x", std::nullopt},
      {"1,5", std::nullopt},
      {" 21 ", 21.0},
      {"2.5e1", 25.0},
      {"-0.5", -0.5},
      {"+3", 3.0},
      {".5", 0.5},
      {"\t7\n", 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rt::textToNumber(c.text), c.value);
  }
}

TEST(Format, NumberToTextIsShortAndReadsBack) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {{12, "12"},
                        {-0.0, "0"},
                        {2.5, "2.5"},
                        {0.1, "0.1"},
                        {-3, "-3"},
                        {1e-7, "1e-07"},
                        {123456789012345, "123456789012345"},
                        {std::numeric_limits<double>::infinity(), "Inf"},
                        {-std::numeric_limits<double>::infinity(), "-Inf"},
                        {std::nan(""), "NaN"}};
  for (const Case& c : cases)
    EXPECT_EQ(rt::numberToText(c.x), c.text);
  for (double x : {1.0 / 3.0, 2.0 / 3.0, 1e300, 5e-324, 0.30000000000000004, 123.456}) {
    SCOPED_TRACE(x);
    const auto back = rt::textToNumber(rt::numberToText(x));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, x);
  }
}

TEST(Format, PrintfFormatsAndCommasIgnoreTheLocale) {
  // A locale with a decimal comma must change nothing (when the machine has one).
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(rt::format("%0.4g", 1.0 / 3.0), "0.3333");
  EXPECT_EQ(rt::format("%0.4g", 12345.678), "1.235e+04");
  EXPECT_EQ(rt::format("%d", 42), "42");
  EXPECT_EQ(rt::format("%03d", 7), "007");
  EXPECT_EQ(rt::format("%f", 2.5), "2.500000");
  EXPECT_EQ(rt::format("x : %d  y : %d", 3, 4), "x : 3  y : 4");
  EXPECT_EQ(rt::numberToTextComma(2.5), "2,5");
  EXPECT_EQ(rt::decimalComma("1.5\t2.25"), "1,5\t2,25");
  EXPECT_EQ(rt::textToNumber("2.5"), 2.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
