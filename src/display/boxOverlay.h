// boxOverlay.h — the outlines of the occupied boxes of one size over the main image, as one line object.
//
// Four line objects a box would make 268 million objects at side 2 on a dense 16384² map, and their
// deletion quadratic. The overlay keeps the boxes as bits and draws only the boxes in view: their outlines
// while a box spans a few screen pixels, else the screen pixels that occupied boxes fall in (outlines that
// close together are a solid colour anyway).
#pragma once

#include <QColor>
#include <QRectF>
#include <cstddef>
#include <memory>

#include "display/boxOccupancy.h"
#include "runtime/axes.h"

namespace display {

class BoxOverlay : public rt::Drawing {
 public:
  // `left` and `top`: the column and row (1-based) of the selection's top-left pixel.
  BoxOverlay(BoxOccupancy boxes, double left, double top, QColor colour);

  // The outline of a box in data coordinates: the outer borders of its border pixels.
  QRectF boxRect(Count boxRow, Count boxCol) const;
  const BoxOccupancy& boxes() const { return boxes_; }
  std::size_t bytes() const { return boxes_.bytes(); }
  // Below this many screen pixels a side, the boxes are shown as the pixels they fall in.
  static constexpr double outlineSide = 6;

  void paint(QPainter& painter, const rt::Axes& axes) const override;

 private:
  struct View;
  void paintOutlines(QPainter& painter, const View& view) const;
  void paintCoverage(QPainter& painter, const View& view) const;

  BoxOccupancy boxes_;
  double left_, top_;
  QColor colour_;
};

// The overlay behind a graphics object, or nullptr when the object is no box overlay.
const BoxOverlay* boxOverlayOf(const rt::Item* item);

}  // namespace display
