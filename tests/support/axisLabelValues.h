// axisLabelValues.h — the values drawn beside an axis say the values of their ticks: each text, read back
// as a number (times the power written once at the axis end, where there is one), lies within half a
// step of its tick, and two ticks never read alike. The texts are read as a user reads them, not
// rebuilt by the code that wrote them.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/axes.h"
#include "runtime/axisTicks.h"

namespace testing_support {

// The number a text reads ("-0.25", "1.5e+06"), whatever the locale; NaN when it is not one number whole.
inline double numberIn(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, v);
  return error == std::errc() && stop == end ? v : std::numeric_limits<double>::quiet_NaN();
}

// What the text at an axis end says of the values beside it: "×10" with a power in superscript digits,
// then or alone an offset, "+ 1.4649" or "- 2.0000001". Values read label × 10^power + offset.
struct AxisEnd {
  int power = 0;
  double offset = 0;
};

// The axis end a text states; nullopt for any other text.
inline std::optional<AxisEnd> axisEndIn(const std::string& text) {
  AxisEnd end;
  std::size_t at = 0;
  const std::string times = "\u00d710";
  if (text.rfind(times, 0) == 0) {
    static const char* const digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                         "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string plain;
    for (at = times.size(); at < text.size() && text[at] != ' ';) {
      bool known = false;
      if (text.compare(at, 3, "\u207b") == 0) {
        plain += '-';
        at += 3;
        known = true;
      }
      for (int d = 0; d < 10 && !known; ++d) {
        const std::string sup = digits[d];
        if (text.compare(at, sup.size(), sup) == 0) {
          plain += static_cast<char>('0' + d);
          at += sup.size();
          known = true;
        }
      }
      if (!known) return std::nullopt;
    }
    const double power = numberIn(plain);
    if (std::isnan(power)) return std::nullopt;
    end.power = static_cast<int>(power);
    if (at < text.size()) ++at;  // the space before an offset
  }
  if (at < text.size()) {
    const std::string rest = text.substr(at);
    if (rest.size() < 3 || (rest.rfind("+ ", 0) != 0 && rest.rfind("- ", 0) != 0)) return std::nullopt;
    const double magnitude = numberIn(rest.substr(2));
    if (std::isnan(magnitude)) return std::nullopt;
    end.offset = rest[0] == '-' ? -magnitude : magnitude;
  } else if (at == 0) {
    return std::nullopt;
  }
  return end;
}

// The value a label reads: a decade "10" raised to its power, else its text as the axis end says.
inline double labelReading(const rt::Tick& label, const AxisEnd& end) {
  if (!label.exponent.empty())
    return label.mantissa == "10" ? std::pow(10.0, numberIn(label.exponent)) : numberIn("");
  return numberIn(label.mantissa) * std::pow(10.0, end.power) + end.offset;
}

// A value with every digit it has.
inline std::string exactly(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Checks the labels of one axis, drawn with the axis end `end` (none: {0, 0}). `tickValues` are the
// values of all the axis's ticks in order, shown or not: the step around a tick is its distance to the
// nearest other one.
inline void expectLabelsReadTheirTicks(const std::vector<rt::Tick>& labels, const AxisEnd& end,
                                       const std::vector<double>& tickValues, const std::string& what) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const rt::Tick& t = labels[i];
    const std::string text = t.exponent.empty() ? t.mantissa : t.mantissa + "^" + t.exponent;
    double step = std::numeric_limits<double>::infinity();
    for (const double v : tickValues)
      if (v != t.value) step = std::min(step, std::abs(v - t.value));
    const double reading = labelReading(t, end);
    // Twice the error against the step: half of the least double's step is 0.
    EXPECT_LT(2 * std::abs(reading - t.value), step)
        << what << ": \"" << text << "\" (power " << end.power << ", offset " << exactly(end.offset)
        << ") is shown for the tick at " << exactly(t.value) << ", step " << step;
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(labels[j].value, t.value)
          << what << ": two values are shown for the tick at " << exactly(t.value);
      EXPECT_NE(labelReading(labels[j], end), reading)
          << what << ": \"" << labels[j].mantissa << labels[j].exponent << "\" and \"" << text
          << "\" read the same, for the ticks at " << exactly(labels[j].value) << " and " << exactly(t.value);
    }
  }
}

// The most ticks an axis may have: a linear step is at least a sixth of the span, so at most seven of its
// multiples lie in the range; a logarithmic axis shows at most eight decades, or 1, 2 and 5 times the
// powers of ten in less than two decades.
inline std::size_t mostTicks(bool logarithmic) {
  return logarithmic ? 8 : 7;
}

// An axis at least this long, in pixels, has room for two of its values.
constexpr int roomForTwoValues = 100;

// Checks the values of every visible ruler of a window, each of its axes apart; `what` names the view.
// Besides reading their ticks: the ticks are distinct values, no more than the step rule gives, and an
// axis long enough shows at least two of them.
inline void expectAxisLabelsReadTheirTicks(QWidget* window, const std::string& what) {
  window->grab();  // paints the axes, which place their values
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const auto* ruler = dynamic_cast<const rt::AxisRuler*>(w);
    if (ruler == nullptr || !ruler->isVisible() || ruler->axes() == nullptr) continue;
    const rt::Axes* axes = ruler->axes();
    // The axes' box in the ruler's pixels: x values lie below it, y values and y's power beside it.
    const int boxBottom = ruler->height() - rt::AxisRuler::bottomRoom - 1;
    for (const bool x : {true, false}) {
      const auto [low, high] = x ? axes->xLim() : axes->yLim();
      const bool log = x ? axes->xLog() : axes->yLog();
      const std::string axis = what + (x ? ", x axis" : ", y axis");
      std::vector<double> tickValues;
      for (const rt::Tick& t : rt::axisTicks(low, high, log))
        tickValues.push_back(t.value);
      EXPECT_LE(tickValues.size(), mostTicks(log)) << axis << ": too many ticks";
      for (std::size_t i = 1; i < tickValues.size(); ++i)
        EXPECT_LT(tickValues[i - 1], tickValues[i]) << axis << ": ticks not distinct and in order at " << i;
      std::vector<rt::Tick> labels;
      AxisEnd end;
      for (const rt::AxisRuler::ShownValue& v : ruler->shownValues()) {
        if ((v.box.top() > boxBottom) != x) continue;
        if (const std::optional<AxisEnd> e = axisEndIn(v.tick.mantissa))
          end = *e;
        else
          labels.push_back(v.tick);
      }
      expectLabelsReadTheirTicks(labels, end, tickValues, axis);
      if ((x ? axes->width() : axes->height()) >= roomForTwoValues) {
        EXPECT_GE(labels.size(), 2u) << axis << ": fewer than two values shown";
      }
    }
  }
}

}  // namespace testing_support
