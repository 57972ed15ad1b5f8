// axisTicks.h — the tick marks and values along the x and y axes of a plot.
//
// A linear axis gets ticks at a "nice" step (1, 2 or 5 times a power of ten); a logarithmic one at
// the decades it spans (every k-th decade when they are many), or at 1, 2 and 5 times a power of ten
// when it spans less than two decades. The values are drawn beside the axes' box, outside it.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

namespace rt {

class Axes;

struct Tick {
  double value = 0;
  std::string mantissa;  // the text shown: "0.5", "200", or "10" for a decade
  std::string exponent;  // the decade's power, drawn raised after "10"; "" for other ticks
  friend bool operator==(const Tick&, const Tick&) = default;
};

// The step of about `intervals` intervals over [low, high], low < high: 1, 2 or 5 times a power of ten,
// the nearest double to it. Any two finite ends have one, also where high - low overflows; a range of a
// few subnormal doubles has the least double's step.
double niceStep(double low, double high, int intervals = 6);

// The ticks of [low, high] (either order) on a linear or a logarithmic axis; none for an empty or
// non-finite range, or for a logarithmic range that is not positive.
std::vector<Tick> axisTicks(double low, double high, bool logarithmic);

// The same ticks with their values shown divided by 10^power, a power written once at the axis end
// (decades keep their form); the ticks themselves when no value has another text that way.
std::vector<Tick> scaledTicks(double low, double high, bool logarithmic, int power);

// The power of ten of the largest value among ticks that are not decades; 0 when there is none.
int commonPower(const std::vector<Tick>& ticks);

// For a linear axis narrow against its values (its span under a thousandth of them): a round value at
// or below its low end, a multiple of the power of ten that covers the span, from which the ticks can
// be shown as short differences; 0 for any other axis.
double axisOffset(double low, double high);

// The ticks of a linear axis with their values shown as (value - offset) / 10^power, the offset and the
// power written once at the axis end.
std::vector<Tick> offsetTicks(double low, double high, double offset, int power);

// The text at the end of an axis whose values are shown over 10^power and less `offset`:
// "×10⁻⁵ + 1.4649", "+ 1e+09", "×10⁻⁷ - 2.0000001" ("" for neither).
std::string axisEndText(int power, double offset, double low, double high);

// The values of an axes drawn around it: a widget of the axes' parent, under the axes, that follows
// the axes' place, visibility, limits and scales, hides while the axes hold nothing, and lets the
// pointer through. The axes' box covers
// its middle; it draws only in the room around the box.
class AxisRuler : public QWidget {
 public:
  explicit AxisRuler(Axes* axes);

  // The room the values take on each side of the axes' box, in pixels.
  static constexpr int leftRoom = 44;
  static constexpr int bottomRoom = 24;
  static constexpr int sideRoom = 14;

  // The axes whose values it draws; null once they are gone.
  const Axes* axes() const { return axes_; }

  // Whether an axes shows its values: every axes whose dynamic property "ticks" is not false.
  static bool isShownFor(const Axes* axes);

  // A value as drawn, in the ruler's pixels; the common power of an axis is a value "×10" with its
  // exponent. Values that do not fit the room are not drawn: a value cut at the edge would read as
  // another number. Every value shown lies whole inside the ruler, none over another nor over the box.
  // `box` holds the value's ink: the line of the text for a tick's value, the digits alone for the text
  // at an axis end, which has no descenders and may sit in a few pixels above the box.
  struct ShownValue {
    Tick tick;
    QRect box;
    int baseline = 0;  // the row the text stands on
  };
  std::vector<ShownValue> shownValues() const;
  // The part of the ruler inside its window.
  QRect visibleRoom() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Shown {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool xLog = false, yLog = false;
    QRect box;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  Shown current() const;
  // Takes the axes' place (with the room around it) and visibility; repaints when what it shows changed.
  void follow();
  // The values of one axis as they fit its room beside `others` (those of the other axis); `marks`
  // receives the places of its ticks along it.
  std::vector<ShownValue> axisValues(bool x, std::vector<int>& marks,
                                     const std::vector<ShownValue>& others) const;
  int valueWidth(const Tick& t) const;

  QPointer<Axes> axes_;
  Shown shown_;
};

}  // namespace rt
