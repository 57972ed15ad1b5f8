#include "runtime/format.h"

#include <locale.h>  // newlocale and uselocale (POSIX): printf in the C locale whatever the process's
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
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

}  // namespace

std::string format(const char* fmt, ...) {
  CLocaleScope cLocale;
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out;
  if (size > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
    out.assign(buffer.data(), static_cast<std::size_t>(size));
  }
  va_end(again);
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
