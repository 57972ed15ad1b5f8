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
    EXPECT_LT(std::abs(reading - t.value), step / 2)
        << what << ": \"" << text << "\" (power " << end.power << ", offset " << exactly(end.offset)
        << ") is shown for the tick at "
        << exactly(t.value) << ", step " << step;
    for (std::size_t j = 0; j < i; ++j) {
      const bool sameText = labels[j].mantissa == t.mantissa && labels[j].exponent == t.exponent;
      EXPECT_FALSE(sameText && labels[j].value != t.value)
          << what << ": \"" << text << "\" is shown for the ticks at "
          << exactly(labels[j].value) << " and " << exactly(t.value);
    }
  }
}

// Checks the values of every visible ruler of a window, each of its axes apart; `what` names the view.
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
      std::vector<double> tickValues;
      for (const rt::Tick& t : rt::axisTicks(low, high, x ? axes->xLog() : axes->yLog()))
        tickValues.push_back(t.value);
      std::vector<rt::Tick> labels;
      AxisEnd end;
      for (const rt::AxisRuler::ShownValue& v : ruler->shownValues()) {
        if ((v.box.top() > boxBottom) != x) continue;
        if (const std::optional<AxisEnd> e = axisEndIn(v.tick.mantissa))
          end = *e;
        else
          labels.push_back(v.tick);
      }
      expectLabelsReadTheirTicks(labels, end, tickValues, what + (x ? ", x axis" : ", y axis"));
    }
  }
}

}  // namespace testing_support
