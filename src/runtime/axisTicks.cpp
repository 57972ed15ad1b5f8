#include "runtime/axisTicks.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "runtime/axes.h"

namespace rt {

namespace {

constexpr int tickLength = 4;
constexpr int gap = 2;  // between a tick and its value

// The value of a tick on a linear axis, as a multiple of its step shows it: no digit beyond the step's.
std::string linearLabel(double value, double step) {
  value = std::round(value / step) * step;
  if (std::abs(value) < step * 1e-9) value = 0;  // never "-0"
  const double magnitude = std::max(std::abs(value), step);
  if (magnitude >= 1e6 || step < 1e-4) return QString::number(value, 'g', 6).toStdString();
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  const double scale = std::pow(10.0, decimals);
  return QString::number(std::round(value * scale) / scale, 'g', 12).toStdString();
}

std::vector<Tick> linearTicks(double low, double high) {
  std::vector<Tick> ticks;
  const double step = niceStep(high - low);
  if (!(step > 0) || !std::isfinite(step)) return ticks;
  const double first = std::ceil(low / step - 1e-9);
  const double last = std::floor(high / step + 1e-9);
  for (double k = first; k <= last && ticks.size() < 100; ++k)
    ticks.push_back({k * step, linearLabel(k * step, step), ""});
  return ticks;
}

std::vector<Tick> logTicks(double low, double high) {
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
        ticks.push_back({v, QString::number(v, 'g', 6).toStdString(), ""});
    }
  return ticks.size() >= 2 ? ticks : linearTicks(low, high);
}

}  // namespace

double niceStep(double span, int intervals) {
  const double raw = span / intervals;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10 * power;
}

std::vector<Tick> axisTicks(double low, double high, bool logarithmic) {
  if (low > high) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return {};
  if (logarithmic) return low > 0 ? logTicks(low, high) : std::vector<Tick>{};
  return linearTicks(low, high);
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

void AxisRuler::paintEvent(QPaintEvent* /*event*/) {
  if (axes_.isNull()) return;
  QPainter painter(this);
  painter.setPen(Qt::black);
  const QRect box = axes_->geometry().translated(-geometry().topLeft());
  const QFontMetrics metrics(font());
  QFont raised = font();
  raised.setPointSizeF(font().pointSizeF() * 0.75);
  const QFontMetrics raisedMetrics(raised);
  // Width of a value and how to draw it, "10" with its power raised after it for a decade.
  const auto width = [&](const Tick& t) {
    return metrics.horizontalAdvance(QString::fromStdString(t.mantissa)) +
           raisedMetrics.horizontalAdvance(QString::fromStdString(t.exponent));
  };
  const auto draw = [&](const Tick& t, int left, int baseline) {
    const QString mantissa = QString::fromStdString(t.mantissa);
    painter.setFont(font());
    painter.drawText(left, baseline, mantissa);
    if (t.exponent.empty()) return;
    painter.setFont(raised);
    painter.drawText(left + metrics.horizontalAdvance(mantissa), baseline - metrics.ascent() / 2,
                     QString::fromStdString(t.exponent));
  };
  const auto inside = [](double p, int length) { return p >= -0.5 && p <= length + 0.5; };

  const auto [x1, x2] = axes_->xLim();
  const auto [y1, y2] = axes_->yLim();
  for (const Tick& t : axisTicks(x1, x2, axes_->xLog())) {
    const double p = axes_->toPixel(t.value, y1).x();
    if (!inside(p, box.width())) continue;
    const int x = box.left() + static_cast<int>(std::lround(std::min(p, box.width() - 1.0)));
    painter.drawLine(x, box.bottom() + 1, x, box.bottom() + tickLength);
    draw(t, x - width(t) / 2, box.bottom() + tickLength + gap + metrics.ascent());
  }
  for (const Tick& t : axisTicks(y1, y2, axes_->yLog())) {
    const double p = axes_->toPixel(x1, t.value).y();
    if (!inside(p, box.height())) continue;
    const int y = box.top() + static_cast<int>(std::lround(std::min(p, box.height() - 1.0)));
    painter.drawLine(box.left() - tickLength, y, box.left() - 1, y);
    draw(t, box.left() - tickLength - gap - width(t), y + (metrics.ascent() - metrics.descent()) / 2);
  }
}

}  // namespace rt
