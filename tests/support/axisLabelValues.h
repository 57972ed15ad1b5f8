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

// The power of a common factor's text, "×10" followed by superscript digits ("×10⁻⁶"); nullopt for
// any other text.
inline std::optional<int> factorPower(const std::string& text) {
  const std::string times = "\u00d710";
  if (text.rfind(times, 0) != 0) return std::nullopt;
  static const char* const digits[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                       "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string plain;
  for (std::size_t at = times.size(); at < text.size();) {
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
  return static_cast<int>(power);
}

// The value a label reads: a decade "10" raised to its power, else its text times 10^power.
inline double labelReading(const rt::Tick& label, int power) {
  if (!label.exponent.empty())
    return label.mantissa == "10" ? std::pow(10.0, numberIn(label.exponent)) : numberIn("");
  return numberIn(label.mantissa) * std::pow(10.0, power);
}

// A value with every digit it has.
inline std::string exactly(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Checks the labels of one axis, drawn over the common power `power` (0 for none). `tickValues` are
// the values of all the axis's ticks in order, shown or not: the step around a tick is its distance to
// the nearest other one.
inline void expectLabelsReadTheirTicks(const std::vector<rt::Tick>& labels, int power,
                                       const std::vector<double>& tickValues, const std::string& what) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const rt::Tick& t = labels[i];
    const std::string text = t.exponent.empty() ? t.mantissa : t.mantissa + "^" + t.exponent;
    double step = std::numeric_limits<double>::infinity();
    for (const double v : tickValues)
      if (v != t.value) step = std::min(step, std::abs(v - t.value));
    const double reading = labelReading(t, power);
    EXPECT_LT(std::abs(reading - t.value), step / 2)
        << what << ": \"" << text << "\" (power " << power << ") is shown for the tick at "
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
      int power = 0;
      for (const rt::AxisRuler::ShownValue& v : ruler->shownValues()) {
        if ((v.box.top() > boxBottom) != x) continue;
        if (const std::optional<int> p = factorPower(v.tick.mantissa))
          power = *p;
        else
          labels.push_back(v.tick);
      }
      expectLabelsReadTheirTicks(labels, power, tickValues, what + (x ? ", x axis" : ", y axis"));
    }
  }
}

}  // namespace testing_support
