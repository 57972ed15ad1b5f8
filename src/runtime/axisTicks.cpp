#include "runtime/axisTicks.h"

#include <QEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "runtime/axes.h"

namespace rt {

namespace {

constexpr int tickLength = 4;
constexpr int gap = 2;  // between a tick and its value

// The value of a tick on a linear axis, as a multiple of its step shows it: every digit down to the
// step's leading one and none beyond, so ticks a step apart never read alike, however narrow the axis
// is against its values (2 ± 1e-7, 1e9 + 50).
std::string linearLabel(double value, double step) {
  // A step finer than the doubles there, on an axis a few ulps wide: the value's shortest exact text.
  if (std::abs(value) / step >= 0x1p52)
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
  // Rounded to the step, unless that passes the largest double (a tick near it on a step of 1e308).
  if (const double rounded = std::round(value / step) * step; std::isfinite(rounded)) value = rounded;
  if (std::abs(value) < step * 1e-9) value = 0;  // never "-0"
  const double magnitude = std::max(std::abs(value), step);
  // The power of ten of the step's leading digit; the 1e-9 keeps 1e-5 from reading as 9.99e-6.
  const int lastDigit = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  if (magnitude >= 1e6 || step < 1e-4) {
    const int firstDigit = static_cast<int>(std::floor(std::log10(magnitude) + 1e-9));
    // 17 significant digits tell any two doubles apart.
    const int digits = std::clamp(firstDigit - lastDigit + 1, 1, 17);
    return QString::number(value, 'g', digits).toStdString();
  }
  const int decimals = std::max(0, -lastDigit);
  const double scale = std::pow(10.0, decimals);
  return QString::number(std::round(value * scale) / scale, 'g', 12).toStdString();
}

// The decimal count × 10^power as the nearest double, for powers below those of the normal doubles, where
// 10^power is no double and a product with it would be rounded twice; 0 where the nearest is 0.
double decimalValue(std::int64_t count, int power) {
  const std::string text = std::to_string(count) + "e" + std::to_string(power);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A nice step as its leading digit (1, 2 or 5) times a power of ten: its multiples are then computed from
// whole numbers, not from the step's rounded double (3e16 × 1e-17 is the double after 0.3).
struct DecimalStep {
  int digit = 0;
  int power = 0;
  double value() const { return power < -308 ? multiple(1) : digit * std::pow(10.0, power); }
  // The k-th multiple, rounded about once: powers of ten are exact doubles up to 10^22.
  double multiple(std::int64_t k) const {
    if (power < -308) return decimalValue(k * digit, power);
    const double count = static_cast<double>(k * digit);
    return power >= 0 ? count * std::pow(10.0, power) : count / std::pow(10.0, -power);
  }
};

// A sixth of [low, high] or so, also where high - low overflows (-1e308 to 1e308); never below the least
// double, to which a span of a few subnormal doubles divides down to 0.
DecimalStep niceDecimalStep(double low, double high, int intervals) {
  const double span = high - low;
  const double raw = std::max(std::isfinite(span) ? span / intervals : high / intervals - low / intervals,
                              std::numeric_limits<double>::denorm_min());
  const int power = static_cast<int>(std::floor(std::log10(raw)));
  for (const int digit : {1, 2, 5})
    if (raw <= DecimalStep{digit, power}.value()) return {digit, power};
  return {1, power + 1};
}

// The values of the ticks are shown less `offset` and divided by `factor`, both written once at the axis
// end.
std::vector<Tick> linearTicks(double low, double high, double factor, double offset = 0) {
  std::vector<Tick> ticks;
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return ticks;
  const DecimalStep step = niceDecimalStep(low, high, 6);
  const double size = step.value(), slack = 1e-9 * size;
  if (!(size > 0) || !std::isfinite(size)) return ticks;
  // Whole tick numbers: past 2^53 a double counter stops changing. The quotients are rounded, by several
  // steps on an axis a few ulps wide, so the search reaches a few steps past them; the values decide.
  const double first = std::floor(low / size) - 16, last = std::ceil(high / size) + 16;
  if (!(std::abs(first) < 0x1p60 && std::abs(last) < 0x1p60)) return ticks;
  for (auto k = static_cast<std::int64_t>(first); k <= static_cast<std::int64_t>(last); ++k) {
    const double value = step.multiple(k);
    // Ticks nearer than the doubles there can tell apart fall on one value, shown once. Next to the
    // largest double the slack carries high + slack, and multiples past it, to infinity.
    if (!std::isfinite(value) || value < low - slack || value > high + slack ||
        (!ticks.empty() && value == ticks.back().value))
      continue;
    ticks.push_back({value, linearLabel((value - offset) / factor, size / factor), ""});
  }
  return ticks;
}

// The power of ten that covers a span: the offset is a multiple of it.
int coveringPower(double span) {
  return static_cast<int>(std::ceil(std::log10(span) - 1e-9));
}

std::vector<Tick> logTicks(double low, double high, double factor) {
  std::vector<Tick> ticks;
  const int firstDecade = static_cast<int>(std::ceil(std::log10(low) - 1e-9));
  const int lastDecade = static_cast<int>(std::floor(std::log10(high) + 1e-9));
  const int decades = lastDecade - firstDecade + 1;
  if (decades >= 2) {
    const int every = std::max(1, (decades + 7) / 8);
    for (int k = firstDecade; k <= lastDecade; k += every)
      ticks.push_back({std::pow(10.0, k), "10", std::to_string(k)});
    return ticks;
  }
  // Less than two decades: the values 1, 2 and 5 times a power of ten, else a linear division.
  for (int k = firstDecade - 1; k <= lastDecade; ++k)
    for (double m : {1.0, 2.0, 5.0}) {
      const double v = m * std::pow(10.0, k);
      if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9))
        ticks.push_back({v, QString::number(v / factor, 'g', 6).toStdString(), ""});
    }
  return ticks.size() >= 2 ? ticks : linearTicks(low, high, factor);
}

// Whether each value of a form, read back as a user reads it (text × 10^power + offset), lies within half a
// step of its own tick, the step being its distance to the nearest other: on an axis a few ulps wide,
// values divided by a power of ten can fall on one double, or on the double beside their own.
bool readsItsTicks(const std::vector<Tick>& ticks, int power, double offset) {
  for (const Tick& t : ticks) {
    if (!t.exponent.empty()) continue;  // a decade: "10" raised to its power
    bool isNumber = false;
    const double reading =
        QString::fromStdString(t.mantissa).toDouble(&isNumber) * std::pow(10.0, power) + offset;
    double step = std::numeric_limits<double>::infinity();
    for (const Tick& other : ticks)
      if (other.value != t.value) step = std::min(step, std::abs(other.value - t.value));
    // Twice the error against the step: half of the least double's step is 0.
    if (!isNumber || !(2 * std::abs(reading - t.value) < step)) return false;
  }
  return true;
}

}  // namespace

double niceStep(double low, double high, int intervals) {
  return niceDecimalStep(low, high, intervals).value();
}

std::vector<Tick> axisTicks(double low, double high, bool logarithmic) {
  return scaledTicks(low, high, logarithmic, 0);
}

std::vector<Tick> scaledTicks(double low, double high, bool logarithmic, int power) {
  if (low > high) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return {};
  const double factor = std::pow(10.0, power);
  if (!(factor > 0) || !std::isfinite(factor)) return {};
  if (logarithmic) return low > 0 ? logTicks(low, high, factor) : std::vector<Tick>{};
  return linearTicks(low, high, factor);
}

int commonPower(const std::vector<Tick>& ticks) {
  double largest = 0;
  for (const Tick& t : ticks)
    if (t.exponent.empty()) largest = std::max(largest, std::abs(t.value));
  if (!(largest > 0) || !std::isfinite(largest)) return 0;
  // 10^-324 is 0 as a double: subnormal values are shown over 10^-323 (1e-323 as "1", 5e-324 as "0.5").
  return std::max(static_cast<int>(std::floor(std::log10(largest) + 1e-9)), -323);
}

double axisOffset(double low, double high) {
  if (low > high) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return 0;
  const double span = high - low;
  if (!(span < 1e-3 * std::max(std::abs(low), std::abs(high)))) return 0;
  const DecimalStep decade{1, coveringPower(span)};
  // The largest multiple at or below the low end. The quotient is rounded: near 2^53 it may be one off.
  auto k = static_cast<std::int64_t>(std::floor(low / decade.value()));
  if (decade.multiple(k + 1) <= low)
    ++k;
  else if (decade.multiple(k) > low)
    --k;
  return decade.multiple(k);
}

std::vector<Tick> offsetTicks(double low, double high, double offset, int power) {
  if (low > high) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return {};
  const double factor = std::pow(10.0, power);
  if (!(factor > 0) || !std::isfinite(factor)) return {};
  return linearTicks(low, high, factor, offset);
}

std::string axisEndText(int power, double offset, double low, double high) {
  static const char* const superscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                             "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string text;
  if (power != 0) {
    text = "\u00d710";
    for (const char c : std::to_string(power))
      text += c == '-' ? "\u207b" : superscripts[c - '0'];
  }
  if (offset != 0) {
    if (!text.empty()) text += " ";
    // The offset with the digits of the decade it is a multiple of.
    text += (offset < 0 ? "- " : "+ ") +
            linearLabel(std::abs(offset), std::pow(10.0, coveringPower(std::abs(high - low))));
  }
  return text;
}

// --- the ruler ------------------------------------------------------------------------------------------

AxisRuler::AxisRuler(Axes* axes) : QWidget(axes->parentWidget()), axes_(axes) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
  setFont(small);
  axes->installEventFilter(this);
  connect(axes, &QObject::destroyed, this, &QObject::deleteLater);
  stackUnder(axes);
  follow();
}

bool AxisRuler::isShownFor(const Axes* axes) {
  const QVariant ticks = axes->property("ticks");
  return !ticks.isValid() || ticks.toBool();
}

bool AxisRuler::eventFilter(QObject* watched, QEvent* event) {
  if (watched == axes_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Paint:  // limits, scales and data change what the axes paint
        follow();
        break;
      default:
        break;
    }
  }
  return false;
}

AxisRuler::Shown AxisRuler::current() const {
  Shown s;
  std::tie(s.x1, s.x2) = axes_->xLim();
  std::tie(s.y1, s.y2) = axes_->yLim();
  s.xLog = axes_->xLog();
  s.yLog = axes_->yLog();
  s.box = axes_->geometry();
  return s;
}

void AxisRuler::follow() {
  if (axes_.isNull()) return;
  const QRect box = axes_->geometry();
  const QRect room = box.adjusted(-leftRoom, -sideRoom, sideRoom, bottomRoom);
  if (geometry() != room) setGeometry(room);
  // Empty axes, as after a document is closed, show no values of what they held before.
  const bool shown = !axes_->isHidden() && isShownFor(axes_) && !box.isEmpty() && !axes_->children().empty();
  if (isHidden() == shown) {
    setVisible(shown);
    if (shown) stackUnder(axes_);
  }
  const Shown now = current();
  if (now == shown_) return;
  shown_ = now;
  // The box itself is the axes' own: repainting only around it never asks the axes to paint again.
  update(QRegion(rect()) - QRegion(box.translated(-room.topLeft())));
}

int AxisRuler::valueWidth(const Tick& t) const {
  QFont raised = font();
  raised.setPointSizeF(font().pointSizeF() * 0.75);
  return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(t.mantissa)) +
         QFontMetrics(raised).horizontalAdvance(QString::fromStdString(t.exponent));
}

std::vector<AxisRuler::ShownValue> AxisRuler::axisValues(bool x, std::vector<int>& marks,
                                                         const std::vector<ShownValue>& others) const {
  const QRect box = axes_->geometry().translated(-geometry().topLeft());
  const QFontMetrics metrics(font());
  QFont raised = font();
  raised.setPointSizeF(font().pointSizeF() * 0.75);
  // A raised power reaches above the line of its "10".
  const int raise = std::max(0, QFontMetrics(raised).ascent() - metrics.ascent() / 2);
  const auto [x1, x2] = axes_->xLim();
  const auto [y1, y2] = axes_->yLim();
  const double low = x ? x1 : y1, high = x ? x2 : y2;
  const bool log = x ? axes_->xLog() : axes_->yLog();

  // The ticks inside the box, and where they fall along the axis.
  const std::vector<Tick> plain = axisTicks(low, high, log);
  std::vector<std::size_t> inside;
  std::vector<int> at;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const QPointF p = x ? axes_->toPixel(plain[i].value, y1) : axes_->toPixel(x1, plain[i].value);
    const double along = x ? p.x() : p.y();
    const int length = x ? box.width() : box.height();
    if (!(along >= -0.5 && along <= length + 0.5)) continue;
    inside.push_back(i);
    at.push_back((x ? box.left() : box.top()) + static_cast<int>(std::lround(std::min(along, length - 1.0))));
  }
  marks.insert(marks.end(), at.begin(), at.end());
  // The room inside the window (the ruler may reach past its edge), a pixel clear of its sides: a
  // value touching them could not be told from one cut there.
  const QRect room = visibleRoom().adjusted(1, 0, -1, 0);
  // Below the box, centred on its tick (moved in from the ends of the room); left of the box, beside it.
  const auto valueAt = [&](const Tick& t, int place) {
    const int w = valueWidth(t);
    const int h = metrics.height() + (t.exponent.empty() ? 0 : raise);
    const QRect r =
        x ? QRect(std::clamp(place - w / 2, room.left(), std::max(room.left(), room.right() + 1 - w)),
                  box.bottom() + tickLength + gap + 1 + metrics.height() - h, w, h)
          : QRect(box.left() - tickLength - gap - w,
                  std::clamp(place - h / 2, room.top(), std::max(room.top(), room.bottom() + 1 - h)), w, h);
    return ShownValue{t, r, r.bottom() + 1 - metrics.descent()};
  };
  // The common power and offset sit at the end of their axis: at the right end of x, above the box for y,
  // where a window may leave no more than the digits' height (the series axis has 10 pixels).
  const auto factorValue = [&](int power, double offset) {
    const Tick t{0, axisEndText(power, offset, low, high), ""};
    const int w = valueWidth(t), h = metrics.height();
    if (x) {
      const QRect r(room.right() + 1 - w, box.bottom() + tickLength + gap + 1, w, h);
      return ShownValue{t, r, r.bottom() + 1 - metrics.descent()};
    }
    const QRect ink = metrics.tightBoundingRect(QString::fromStdString(t.mantissa));
    const int baseline = box.top() - gap - ink.bottom();
    return ShownValue{t, QRect(box.left(), baseline + ink.top(), w, ink.height()), baseline};
  };
  const auto clear = [](const QRect& r, const std::vector<ShownValue>& values) {
    return std::none_of(values.begin(), values.end(),
                        [&](const ShownValue& v) { return r.adjusted(-2, -1, 2, 1).intersects(v.box); });
  };
  const auto fitsAmong = [&](const QRect& r, const std::vector<ShownValue>& placed) {
    return room.contains(r) && !r.intersects(box) && clear(r, placed) && clear(r, others);
  };
  // A value where it fits: centred on its tick, or, where a value of the other axis takes that place (at
  // the corner the axes share), beside it with its edge at the tick.
  const auto place = [&](const ShownValue& centred,
                         const std::vector<ShownValue>& placed) -> std::optional<ShownValue> {
    if (fitsAmong(centred.box, placed)) return centred;
    if (!clear(centred.box, placed) || clear(centred.box, others)) return std::nullopt;
    for (const int side : {-1, 1}) {
      ShownValue v = centred;
      const int shift = side * (x ? v.box.width() : v.box.height()) / 2;
      v.box.translate(x ? shift : 0, x ? 0 : shift);
      v.baseline += x ? 0 : shift;
      if (fitsAmong(v.box, placed)) return v;
    }
    return std::nullopt;
  };
  // The values of a form, every `every`-th tick; false when one of them does not fit whole.
  struct Form {
    std::vector<Tick> ticks;
    int power = 0;
    double offset = 0;
  };
  const auto lay = [&](const Form& form, std::size_t every, std::vector<ShownValue>& values) {
    const std::vector<Tick>& ticks = form.ticks;
    if (ticks.size() != plain.size()) return false;
    if (form.power != 0 || form.offset != 0) {
      const ShownValue factor = factorValue(form.power, form.offset);
      if (!fitsAmong(factor.box, {})) return false;
      values.push_back(factor);
    }
    bool fits = true;
    for (std::size_t k = 0; k < inside.size(); k += every) {
      if (const std::optional<ShownValue> v = place(valueAt(ticks[inside[k]], at[k]), values))
        values.push_back(*v);
      else
        fits = false;
    }
    return fits;
  };

  // The plain values, then the values over their common power of ten (first when the values are large
  // or small), then, on an axis narrow against its values, their differences from a round value; each
  // with every tick, then every second, third... tick, while two are left.
  const int power = commonPower(plain);
  std::vector<Form> forms{{plain, 0, 0}};
  if (power != 0) forms.push_back({scaledTicks(low, high, log, power), power, 0});
  if (std::abs(power) >= 4 && forms.size() == 2) std::swap(forms[0], forms[1]);
  // A logarithmic axis that narrow has its linear ticks.
  if (const double offset = axisOffset(low, high); offset != 0) {
    // The differences over their own power when they are small (1.46497 + 7.2e-5): "7.2" reads best.
    double largest = 0;
    for (const Tick& t : plain)
      largest = std::max(largest, std::abs(t.value - offset));
    int differencePower = largest > 0 ? static_cast<int>(std::floor(std::log10(largest) + 1e-9)) : 0;
    if (std::abs(differencePower) < 3) differencePower = 0;
    forms.push_back({offsetTicks(low, high, offset, differencePower), differencePower, offset});
  }
  std::erase_if(forms, [](const Form& f) { return !readsItsTicks(f.ticks, f.power, f.offset); });
  for (std::size_t every = 1; every == 1 || every < inside.size(); ++every)
    for (const Form& form : forms) {
      std::vector<ShownValue> values;
      if (lay(form, every, values)) return values;
    }
  // No form fits whole: the one of which most values do.
  std::vector<ShownValue> most;
  for (const Form& form : forms) {
    std::vector<ShownValue> values;
    lay(form, 1, values);
    if (values.size() > most.size()) most = std::move(values);
  }
  return most;
}

QRect AxisRuler::visibleRoom() const {
  return parentWidget() == nullptr ? rect() : rect().intersected(parentWidget()->rect().translated(-pos()));
}

std::vector<AxisRuler::ShownValue> AxisRuler::shownValues() const {
  if (axes_.isNull()) return {};
  std::vector<int> marks;
  std::vector<ShownValue> values = axisValues(true, marks, {});
  std::vector<ShownValue> yValues = axisValues(false, marks, values);
  values.insert(values.end(), yValues.begin(), yValues.end());
  return values;
}

void AxisRuler::paintEvent(QPaintEvent* /*event*/) {
  if (axes_.isNull()) return;
  QPainter painter(this);
  painter.setPen(Qt::black);
  const QRect box = axes_->geometry().translated(-geometry().topLeft());
  const QFontMetrics metrics(font());
  QFont raised = font();
  raised.setPointSizeF(font().pointSizeF() * 0.75);
  std::vector<ShownValue> xValues;
  for (const bool x : {true, false}) {
    std::vector<int> marks;
    const std::vector<ShownValue> values = axisValues(x, marks, xValues);
    if (x) xValues = values;
    for (const int at : marks) {
      if (x)
        painter.drawLine(at, box.bottom() + 1, at, box.bottom() + tickLength);
      else
        painter.drawLine(box.left() - tickLength, at, box.left() - 1, at);
    }
    // "10" with its power raised after it for a decade and for the common power.
    for (const ShownValue& v : values) {
      const QString mantissa = QString::fromStdString(v.tick.mantissa);
      painter.setFont(font());
      painter.drawText(v.box.left(), v.baseline, mantissa);
      if (v.tick.exponent.empty()) continue;
      painter.setFont(raised);
      painter.drawText(v.box.left() + metrics.horizontalAdvance(mantissa), v.baseline - metrics.ascent() / 2,
                       QString::fromStdString(v.tick.exponent));
    }
  }
}

}  // namespace rt
