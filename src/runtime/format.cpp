#include "runtime/format.h"

#include <locale.h>  // newlocale and uselocale (POSIX): printf in the C locale whatever the process's
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace rt {

namespace {

// The C locale for the current thread while it lives.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(cLocale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  static locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t previous_;
};

// The digits of a whole number below 1e15 in size, as "%.0f" writes them (-0 as "0"), without the
// locale switch and double pass of a printf: reports write tens of thousands of them.
std::string wholeNumberText(double x) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(x));
  return std::string(buffer, result.ptr);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The arguments of a format; held in a struct so that the helpers below may take from the same list
// (a va_list passed by value would be left indeterminate in the caller).
struct FormatArgs {
  va_list list;
};

// One conversion of a printf format, from its '%' to its letter, with a '*' width or precision replaced
// by the number it took from the arguments.
struct Conversion {
  std::string spec = "%";
  std::string length;  // "", "hh", "h", "l", "ll", "L", "j", "z", "t"
  char letter = 0;
  bool leftAligned = false;
  std::string sign;  // what a '+' or ' ' flag puts before a positive number
  int width = 0;
};

bool isIn(char c, const char* set) {
  return c != 0 && std::strchr(set, c) != nullptr;
}

// A width or precision: its digits, or for a '*' the next argument; p moves past it.
int numberAt(const char*& p, FormatArgs& args) {
  if (*p == '*') {
    ++p;
    return va_arg(args.list, int);
  }
  int n = 0;
  while (*p >= '0' && *p <= '9')
    n = 10 * n + (*p++ - '0');
  return n;
}

// Reads the conversion that starts after a '%' and moves p past its letter.
Conversion readConversion(const char*& p, FormatArgs& args) {
  Conversion c;
  for (; isIn(*p, "-+ #0'"); ++p) {
    c.leftAligned |= *p == '-';
    if (*p == '+' || (*p == ' ' && c.sign.empty())) c.sign = std::string(1, *p);
    c.spec += *p;
  }
  const int width = numberAt(p, args);
  if (width < 0) {  // a negative '*' width aligns left
    c.leftAligned = true;
    c.spec += '-';
  }
  c.width = std::abs(width);
  if (c.width > 0) c.spec += std::to_string(c.width);
  if (*p == '.') {
    const int precision = numberAt(++p, args);
    if (precision >= 0) c.spec.append(".").append(std::to_string(precision));  // negative: none
  }
  while (isIn(*p, "hlLjzt"))
    c.length += *p++;
  c.letter = *p;
  if (*p != 0) ++p;
  c.spec += c.length + c.letter;
  return c;
}

template <class T>
std::string printedOne(const std::string& spec, T value) {
  const int size = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (size <= 0) return "";
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), spec.c_str(), value);
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// A value that is no number, spelt as numberToText spells it ("nan", "-nan" and "inf" are the C
// library's, not the program's), within the conversion's width; a sign flag still signs +Inf.
std::string specialValue(const Conversion& c, long double x) {
  std::string text = std::isnan(x) ? "NaN" : x > 0 ? c.sign + "Inf" : "-Inf";
  const std::size_t width = static_cast<std::size_t>(c.width);
  if (text.size() < width) text.insert(c.leftAligned ? text.end() : text.begin(), width - text.size(), ' ');
  return text;
}

template <class T>
std::string printedNumber(const Conversion& c, T value) {
  return std::isfinite(value) ? printedOne(c.spec, value) : specialValue(c, value);
}

std::string printedFloating(const Conversion& c, FormatArgs& args) {
  if (c.length == "L") return printedNumber(c, va_arg(args.list, long double));
  return printedNumber(c, va_arg(args.list, double));
}

std::string printedInteger(const Conversion& c, FormatArgs& args) {
  const std::string& l = c.length;
  if (l == "l") return printedOne(c.spec, va_arg(args.list, long));
  if (l == "ll") return printedOne(c.spec, va_arg(args.list, long long));
  if (l == "j") return printedOne(c.spec, va_arg(args.list, std::intmax_t));
  if (l == "z") return printedOne(c.spec, va_arg(args.list, std::size_t));
  if (l == "t") return printedOne(c.spec, va_arg(args.list, std::ptrdiff_t));
  return printedOne(c.spec, va_arg(args.list, int));  // char and short arrive promoted to int
}

// One conversion's text, its argument taken from the list.
std::string printed(const Conversion& c, FormatArgs& args) {
  if (isIn(c.letter, "fFeEgGaA")) return printedFloating(c, args);
  if (isIn(c.letter, "diouxXc")) return printedInteger(c, args);
  if (c.letter == 's')
    return c.length == "l" ? printedOne(c.spec, va_arg(args.list, const wchar_t*))
                           : printedOne(c.spec, va_arg(args.list, const char*));
  if (c.letter == 'p') return printedOne(c.spec, va_arg(args.list, void*));
  return c.letter == '%' ? "%" : "";
}

}  // namespace

// Each conversion is printed on its own, so that a floating value that is no number is written in the
// program's own spelling whatever the conversion asked of it.
std::string format(const char* fmt, ...) {
  CLocaleScope cLocale;
  FormatArgs args;
  va_start(args.list, fmt);
  std::string out;
  for (const char* p = fmt; *p != 0;) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      out += p;
      break;
    }
    out.append(p, percent);
    p = percent + 1;
    out += printed(readConversion(p, args), args);
  }
  va_end(args.list);
  return out;
}

std::string numberToText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return wholeNumberText(x);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

std::string formatInt(double x) {
  if (!std::isfinite(x)) return numberToText(x);
  if (x == std::trunc(x)) return std::fabs(x) < 1e15 ? wholeNumberText(x) : format("%.0f", x);
  return format("%g", x);
}

std::string decimalComma(std::string text) {
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

std::uint64_t dividedRounding(std::uint64_t n, std::uint64_t unit, Rounding rounding) {
  return n / unit + (rounding == Rounding::up && n % unit != 0 ? 1 : 0);
}

// Two figures at least, so that rounding up or down errs by a tenth at most: "1.1 MB" for 1,048,576
// bytes, where a whole number of MB rounded up would say "2 MB". Worked in whole numbers: a double's
// quotient can fall on the figure below or above the true one. The unit is chosen after the rounding:
// 999.6 MB rounded up is "1.0 GB", not "1000 MB".
std::string bytesText(std::uint64_t bytes, Rounding rounding) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const auto tenthsText = [](std::uint64_t tenths, const char* unit) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + unit;
  };
  for (const auto& [unit, name] : {std::pair<std::uint64_t, const char*>{1000, " kB"}, {1000000, " MB"}}) {
    if (const std::uint64_t tenths = dividedRounding(bytes, unit / 10, rounding); tenths < 100)
      return tenthsText(tenths, name);
    if (const std::uint64_t whole = dividedRounding(bytes, unit, rounding); whole < 1000)
      return std::to_string(whole) + name;
  }
  return tenthsText(dividedRounding(bytes, 100000000, rounding), " GB");
}

std::string numberToTextComma(double x) {
  return decimalComma(numberToText(x));
}

std::optional<double> textToNumber(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin]))
    ++begin;
  while (end > begin && isBlank(text[end - 1]))
    --end;
  if (begin == end) return std::nullopt;
  std::string_view body = text.substr(begin, end - begin);
  if (body.front() == '+') body.remove_prefix(1);  // from_chars refuses a leading plus
  if (body.empty()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ec != std::errc() || result.ptr != body.data() + body.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace rt
