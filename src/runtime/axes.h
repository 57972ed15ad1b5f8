// axes.h — the axes widget that layout files place by class name ("Axes").
#pragma once

#include <QWidget>

namespace rt {

// A plotting area; the graphics items and their properties are drawn on it.
class Axes : public QWidget {
  Q_OBJECT

 public:
  explicit Axes(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace rt
