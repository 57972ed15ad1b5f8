// wholeAxisValues.h — the values drawn beside the axes of a window can be read whole: none reaches the
// edge of the room it is drawn in (where it would be cut), none lies over another.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "runtime/axisTicks.h"

namespace testing_support {

// The text of a value as it reads: "10^3" for a decade, "×10⁵" for a common power.
inline std::string valueText(const rt::Tick& t) {
  return t.exponent.empty() ? t.mantissa : t.mantissa + "^" + t.exponent;
}

// The rulers of a window (they declare no meta-object of their own, so findChildren cannot tell them).
inline std::vector<rt::AxisRuler*> rulersOf(QWidget* window) {
  std::vector<rt::AxisRuler*> out;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (auto* ruler = dynamic_cast<rt::AxisRuler*>(w)) out.push_back(ruler);
  return out;
}

// The values shown around the visible axes of a window, all rulers together.
inline std::vector<std::string> shownValueTexts(QWidget* window) {
  std::vector<std::string> out;
  for (const rt::AxisRuler* ruler : rulersOf(window))
    if (ruler->isVisible())
      for (const rt::AxisRuler::ShownValue& v : ruler->shownValues())
        out.push_back(valueText(v.tick));
  return out;
}

// Checks every visible ruler of a window as it is drawn now; `what` names the view in the failures.
inline void expectWholeAxisValues(QWidget* window, const std::string& what) {
  window->grab();  // paints the axes, which place their values
  int rulers = 0;
  for (rt::AxisRuler* ruler : rulersOf(window)) {
    if (!ruler->isVisible()) continue;
    ++rulers;
    const std::vector<rt::AxisRuler::ShownValue> values = ruler->shownValues();
    EXPECT_GE(values.size(), 4u) << what << ": too few values shown";
    const QRect room = ruler->visibleRoom();
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE(room.adjusted(1, 0, -1, 0).contains(values[i].box))
          << what << ": " << valueText(values[i].tick) << " reaches the edge of its room";
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_FALSE(values[i].box.intersects(values[j].box))
            << what << ": " << valueText(values[i].tick) << " over " << valueText(values[j].tick);
    }
    // As drawn on white: no ink in the outer columns of the room inside the window, where a value
    // would be cut.
    QImage shot(ruler->size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    ruler->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    int inkAtSides = 0;
    for (int y = room.top(); y <= room.bottom(); ++y)
      for (int x : {room.left(), room.right()})
        inkAtSides += qGray(shot.pixel(x, y)) < 128;
    EXPECT_EQ(inkAtSides, 0) << what << ": a value is cut at a side of its room";
  }
  EXPECT_GT(rulers, 0) << what << ": no axis values shown";
}

}  // namespace testing_support
