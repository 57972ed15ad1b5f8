// format.h — numbers to text and back, independent of the user's locale.
//
// The program writes "." as decimal point on screen and in preferences and descriptions, and a
// decimal comma in its text files; none of it may follow the locale of the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// printf-style formatting in the C locale ("%0.4g", "%d", "%03d", "%f", "%s", ...). The arguments must
// match the conversions, as for printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The default number-to-text conversion: a whole number (below 1e15 in size) as its digits alone
// (12 gives "12", -0 gives "0"), any other finite number as the shortest text that reads back as the
// same double ("2.5", "0.1", "1e-07"); "Inf", "-Inf" and "NaN" for the special values.
std::string numberToText(double x);

// A number for a "%d" conversion of the program's texts, without varargs: a whole number as its digits
// (-0 gives "0"), any other finite number as "%g" gives it ("0.25"), the special values as numberToText
// spells them.
std::string formatInt(double x);

// Which way an amount told in round figures may err. A text that weighs a need against a limit tells
// the need rounded up and the limit rounded down, so that "needs X, more than the Y" stays true however
// close the two are.
enum class Rounding { up, down };

// n / unit as a whole number, rounded as asked.
std::uint64_t dividedRounding(std::uint64_t n, std::uint64_t unit, Rounding rounding);

// A number of bytes as the program's texts give it, rounded as asked: "6.0 GB", "750 MB", "30 kB",
// "1.1 MB" (a decimal below ten of a unit), and "512 bytes" below a kilobyte.
std::string bytesText(std::uint64_t bytes, Rounding rounding);

// numberToText with every "." replaced by "," (numbers in the program's text files).
std::string numberToTextComma(double x);

// Every "." of a text replaced by ",".
std::string decimalComma(std::string text);

// Strict text-to-number: the text must hold exactly one finite decimal number, with blanks allowed
// around it ("2.5e1" and " 21 " read; "", "abc", "1 2", "NaN" and "Inf" do not).
std::optional<double> textToNumber(std::string_view text);

}  // namespace rt
