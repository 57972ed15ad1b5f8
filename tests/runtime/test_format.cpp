/*
 * Checks the program's conversions between numbers and text: reading a whole text as one finite
 * double, writing the shortest text that reads back, printf-style formatting that ignores
 * LC_NUMERIC, and one spelling of NaN and infinity on every text path, including kernel, optimiser
 * and error messages. Each test walks a table of cases under SCOPED_TRACE, so a failure names its
 * input. The locale test switches LC_NUMERIC and restores the saved name at its end, so the tests
 * after it run in the locale they started with. Memory amounts are checked rounded both up and
 * down, at each edge between units.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "kernels/common.h"
#include "kernels/correlationMultiPlan.h"
#include "optimizer/numText.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"

namespace {

// Whitespace around the number is accepted. Anything else gives nullopt: an empty text, anything
// left after the number (a second number, "x", a decimal comma), NaN, infinities, and overflow
// such as 1e999.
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
  // -0.0 loses its sign. 1e-7 takes exponent form while 123456789012345 stays plain. Values that
  // are not finite use the program's own words rather than printf's.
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
  // Each value, even the subnormal 5e-324, must parse back to the identical double, so EXPECT_EQ
  // compares exactly rather than within a tolerance.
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
  // setlocale with nullptr returns a pointer to storage that the next setlocale call may
  // overwrite, so the name is copied into a string before the switch.
  const std::string saved = previous != nullptr ? previous : "C";
  // If this locale is not installed the call fails and LC_NUMERIC stays as it was; the
  // expectations still hold but test less.
  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(rt::format("%0.4g", 1.0 / 3.0), "0.3333");
  EXPECT_EQ(rt::format("%0.4g", 12345.678), "1.235e+04");
  EXPECT_EQ(rt::format("%d", 42), "42");
  EXPECT_EQ(rt::format("%03d", 7), "007");
  EXPECT_EQ(rt::format("%f", 2.5), "2.500000");
  EXPECT_EQ(rt::format("x : %d  y : %d", 3, 4), "x : 3  y : 4");
  // The comma comes from these functions themselves, not from the active locale. decimalComma
  // replaces each point in the text, here on both sides of a tab.
  EXPECT_EQ(rt::numberToTextComma(2.5), "2,5");
  EXPECT_EQ(rt::decimalComma("1.5\t2.25"), "1,5\t2,25");
  // Parsing must still take a point while a comma locale is active.
  EXPECT_EQ(rt::textToNumber("2.5"), 2.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Every way the program turns a number into text writes the values that are no number as numberToText
// does: the C library's "nan", "-nan" and "inf" reach no user. The C library's own spellings of each
// conversion were read off printf: "%f" of -NaN is "-nan", "%8.3f" of Inf is "     inf".
TEST(Format, EveryNumberTextSpellsNaNAndInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  // negativeNaN has its sign bit set, which printf writes as "-nan"; every path must still write
  // "NaN" with no sign.
  const double nan = std::nan(""), negativeNaN = -std::nan("");
  using Path = std::function<std::string(double)>;
  struct Case {
    const char* name;
    Path text;
    double x;
    std::string expected;
  };
  const Path f = [](double x) { return rt::format("%f", x); };
  // Widths and flags still apply to the word. "%8.3f" pads to 8 characters, "-" aligns left, a
  // negative width taken from "*" also aligns left, and the 0 flag pads "-Inf" with spaces, not
  // zeros.
  const Case cases[] = {
      {"%f of NaN", f, nan, "NaN"},
      {"%f of -NaN", f, negativeNaN, "NaN"},
      {"%f of Inf", f, inf, "Inf"},
      {"%f of -Inf", f, -inf, "-Inf"},
      {"%0.4g", [](double x) { return rt::format("%0.4g", x); }, negativeNaN, "NaN"},
      {"%0.5g", [](double x) { return rt::format("\tc : %0.5g\n", x); }, -inf, "\tc : -Inf\n"},
      {"%e", [](double x) { return rt::format("%e", x); }, inf, "Inf"},
      {"%E", [](double x) { return rt::format("%E", x); }, nan, "NaN"},
      {"%G", [](double x) { return rt::format("%G", x); }, -inf, "-Inf"},
      {"%a", [](double x) { return rt::format("%a", x); }, nan, "NaN"},
      {"%Lf", [](double x) { return rt::format("%Lf", static_cast<long double>(x)); }, -inf, "-Inf"},
      {"width kept", [](double x) { return rt::format("[%8.3f]", x); }, inf, "[     Inf]"},
      {"left in its width", [](double x) { return rt::format("[%-6f]", x); }, nan, "[NaN   ]"},
      {"width from an argument", [](double x) { return rt::format("[%*.*f]", -5, 2, x); }, nan, "[NaN  ]"},
      {"no zeros before a word", [](double x) { return rt::format("[%06.2f]", x); }, -inf, "[  -Inf]"},
      {"sign asked", [](double x) { return rt::format("%+f", x); }, inf, "+Inf"},
      {"among other conversions",
       [](double x) { return rt::format("%s : %0.4g, %d%% of %ld, %c", "dim", x, 7, 12L, 'z'); }, nan,
       "dim : NaN, 7% of 12, z"},
      {"numberToText", rt::numberToText, negativeNaN, "NaN"},
      {"numberToTextComma", rt::numberToTextComma, -inf, "-Inf"},
      {"formatInt", rt::formatInt, inf, "Inf"},
      {"kernel refusals", kernels::numberText, negativeNaN, "NaN"},
      {"kernel refusals, infinite", kernels::numberText, -inf, "-Inf"},
      {"optimiser messages", opt::numToText, inf, "Inf"},
      {"error texts", [](double x) { return rt::notAmongText("scale", x, 3, "the analysis"); }, nan,
       "Scale NaN is not among the 3 scales of the analysis."},
      {"error texts, ranges", [](double x) { return rt::rangeNotAmongText("point", 1, x, 4, "the curve"); },
       inf, "Points 1 to Inf are not all among the 4 points of the curve."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text(c.x), c.expected);
  }
}

// Each conversion is printed on its own: what a whole format gave before, it still gives, its
// arguments taken in their order and at their size.
TEST(Format, FiniteValuesReadAsPrintfWritesThem) {
  struct Case {
    std::string text, expected;
  };
  // Length modifiers (ll, z, hh) must consume arguments at their own size, or every later argument
  // would be read wrongly. A precision of -1 from "*" counts as no precision, so 0.5 prints with
  // the default six digits.
  const Case cases[] = {
      {rt::format("\n\t%s : %0.4g\n\n%s\nCorrelation coef. : %f", "dim", 1.23456, "\ta : 2.3457\n\n", 0.99),
       "\n\tdim : 1.235\n\n\ta : 2.3457\n\n\nCorrelation coef. : 0.990000"},
      {rt::format("%03d|%5s|%-4d|%x|%lld|%zu|%hhd", 7, "ab", 3, 255, 1LL << 40, std::size_t{9}, 65),
       "007|   ab|3   |ff|1099511627776|9|65"},
      {rt::format("%.*f|%*d|%.*f", 2, 3.14159, 4, 7, -1, 0.5), "3.14|   7|0.500000"},
      {rt::format("100%% and %e", 1234.5), "100% and 1.234500e+03"},
      {rt::format("no conversion"), "no conversion"},
      {rt::format("%s", ""), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, c.expected);
}

// A need is told rounded up and a limit rounded down, so that a need one byte over its limit never reads
// as the same amount. Expected texts by hand; the byte counts sit on each side of the units' edges.
TEST(Format, AmountsOfMemoryRoundTowardsWhatTheTextClaims) {
  struct Case {
    std::uint64_t bytes;
    const char* up;
    const char* down;
  };
  // Units go up in steps of 1000: 1'048'576 bytes is 1.048576 MB, shown as 1.1 MB up and 1.0 MB
  // down. At 999'001 bytes, 999.001 kB rounded up reaches 1000 kB and is shown as 1.0 MB, while
  // rounded down it stays 999 kB. GB is the largest unit, so UINT64_MAX reads as billions of GB.
  const Case cases[] = {
      {0, "0 bytes", "0 bytes"},           {1, "1 byte", "1 byte"},
      {999, "999 bytes", "999 bytes"},     {1000, "1.0 kB", "1.0 kB"},
      {1001, "1.1 kB", "1.0 kB"},          {1951, "2.0 kB", "1.9 kB"},
      {9'999, "10 kB", "9.9 kB"},          {30'000, "30 kB", "30 kB"},
      {999'001, "1.0 MB", "999 kB"},       {1'000'000, "1.0 MB", "1.0 MB"},
      {1'048'576, "1.1 MB", "1.0 MB"},     {750'000'001, "751 MB", "750 MB"},
      {999'600'000, "1.0 GB", "999 MB"},   {1'000'000'000, "1.0 GB", "1.0 GB"},
      {5'999'999'999, "6.0 GB", "5.9 GB"}, {6'000'000'000, "6.0 GB", "6.0 GB"},
      {6'000'000'001, "6.1 GB", "6.0 GB"}, {6'049'999'999, "6.1 GB", "6.0 GB"},
      {0xffffffffu, "4.3 GB", "4.2 GB"},   {UINT64_MAX, "18446744073.8 GB", "18446744073.7 GB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(rt::bytesText(c.bytes, rt::Rounding::up), c.up);
    EXPECT_EQ(rt::bytesText(c.bytes, rt::Rounding::down), c.down);
  }
  // The windows' moments tell three figures at most, rounded the same ways.
  const Case moments[] = {
      {400'000, "0.4 MB", "0.4 MB"},   {400'001, "0.41 MB", "0.4 MB"},     {9'996'000, "10 MB", "9.99 MB"},
      {999'600'000, "1 GB", "999 MB"}, {6'000'000'001, "6.01 GB", "6 GB"},
  };
  // momentsBytesText keeps at most three significant figures and drops trailing zeros. 400'001
  // bytes rounded up is 0.41 MB, and 6'000'000'001 rounded down is "6 GB", not "6.0 GB".
  for (const Case& c : moments) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(kernels::momentsBytesText(c.bytes, rt::Rounding::up), c.up);
    EXPECT_EQ(kernels::momentsBytesText(c.bytes, rt::Rounding::down), c.down);
  }
}

}  // namespace
