/*
 * Draws the occupied boxes of one BoxOccupancy over an axes, working only on the grid rows and
 * columns that meet the visible widget. paint derives a linear data-to-screen map and the box side
 * in screen pixels. It then either strokes each occupied box in view, or fills an image wherever
 * an occupied box falls under a screen pixel. Both paths turn screen ranges into grid spans
 * through boxesMeeting and read occupancy straight from the bit rows.
 */
#include "display/boxOverlay.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <vector>

namespace display {

namespace {

// Whether a row of bits holds a set bit in [first, last].
bool anyBit(const std::uint64_t* words, Count first, Count last) {
  // Word indices of the two ends: first 3 and last 66 span words 0 and 1, and the masks below keep
  // bits 3–63 of word 0 and bits 0–2 of word 1.
  const Count w0 = first >> 6, w1 = last >> 6;
  for (Count w = w0; w <= w1; ++w) {
    std::uint64_t word = words[w];
    if (w == w0) word &= ~std::uint64_t{0} << (first & 63);
    // The mask is skipped when last ends its word, since shifting a 64-bit one by 64 is undefined.
    if (w == w1 && (last & 63) != 63) word &= (std::uint64_t{1} << ((last & 63) + 1)) - 1;
    if (word != 0) return true;
  }
  return false;
}

}  // namespace

// The axes' map from data to widget pixels (linear: the image view has no log scale) and the size shown.
struct BoxOverlay::View {
  double ax, bx, ay, by;
  int width, height;
  double toScreenX(double x) const { return ax + bx * x; }
  double toScreenY(double y) const { return ay + by * y; }
  double toDataX(double sx) const { return (sx - ax) / bx; }
  double toDataY(double sy) const { return (sy - ay) / by; }
};

BoxOverlay::BoxOverlay(BoxOccupancy boxes, double left, double top, QColor colour)
    : boxes_(std::move(boxes)), left_(left), top_(top), colour_(colour) {}

QRectF BoxOverlay::boxRect(Count boxRow, Count boxCol) const {
  // Pixel centres sit at whole data coordinates, so a box whose first column is 5, with left_ 1,
  // starts at data x 5.5 and spans side units.
  const double s = static_cast<double>(boxes_.side());
  return {left_ + static_cast<double>(boxes_.boxCol0(boxCol)) - 0.5,
          top_ + static_cast<double>(boxes_.boxRow0(boxRow)) - 0.5, s, s};
}

namespace {

// The grid rows (or columns) whose boxes meet the data interval [a, b] of one axis; `origin` is the data
// coordinate of the selection's first pixel. Empty (first > last) outside the selection.
template <typename Covering>
BoxOccupancy::Span boxesMeeting(double a, double b, double origin, Count extent, Covering covering) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  // Pixel i of the selection covers data [origin + i − 0.5, origin + i + 0.5); origin 1 and the
  // interval [2.2, 4.7] give pixels 1 to 4.
  const double first = std::floor(lo - origin + 0.5), last = std::ceil(hi - origin + 0.5) - 1;
  // {1, 0} is the empty span; an interval wholly before or after the selection lands here.
  if (extent == 0 || last < 0 || first > static_cast<double>(extent - 1) || first > last) return {1, 0};
  const Count p0 = std::max<Count>(0, static_cast<Count>(first));
  const Count p1 = std::min<Count>(extent - 1, static_cast<Count>(last));
  return {covering(p0).first, covering(p1).last};
}

}  // namespace

void BoxOverlay::paint(QPainter& painter, const rt::Axes& axes) const {
  if (boxes_.boxRows() == 0 || axes.width() <= 0 || axes.height() <= 0) return;
  // Probing data (0,0) and (1,1) gives the offset and scale of each axis's linear map, which View
  // inverts for the data side.
  const QPointF p0 = axes.toPixel(0, 0), p1 = axes.toPixel(1, 1);
  const View view{p0.x(), p1.x() - p0.x(), p0.y(), p1.y() - p0.y(), axes.width(), axes.height()};
  // A zero or non-finite scale would make toDataX and toDataY divide by zero, so nothing is drawn.
  if (!std::isfinite(view.bx) || !std::isfinite(view.by) || view.bx == 0 || view.by == 0) return;
  const double sidePixels = std::abs(view.bx) * static_cast<double>(boxes_.side());
  painter.save();
  // At 2 screen pixels a data unit, side 4 gives 8 and outlines, while side 2 gives 4 and
  // coverage.
  if (sidePixels >= outlineSide)
    paintOutlines(painter, view);
  else
    paintCoverage(painter, view);
  painter.restore();
}

void BoxOverlay::paintOutlines(QPainter& painter, const View& view) const {
  const auto rowsCovering = [this](Count p) { return boxes_.boxRowsCovering(p); };
  const auto colsCovering = [this](Count p) { return boxes_.boxColsCovering(p); };
  const BoxOccupancy::Span rows = boxesMeeting(view.toDataY(0), view.toDataY(view.height), top_,
                                               boxes_.selectionRows(), rowsCovering);
  const BoxOccupancy::Span cols =
      boxesMeeting(view.toDataX(0), view.toDataX(view.width), left_, boxes_.selectionCols(), colsCovering);
  if (rows.first > rows.last || cols.first > cols.last) return;
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(colour_, 0));
  painter.setBrush(Qt::NoBrush);
  std::vector<QRectF> rects;
  for (Count r = rows.first; r <= rows.last; ++r) {
    const std::uint64_t* bits = boxes_.row(r);
    for (Count c = cols.first; c <= cols.last; ++c) {
      // Shifting puts box c at bit 0, so countr_zero below jumps straight to the next occupied box
      // in the word, possibly past the last visible column.
      const std::uint64_t word = bits[c >> 6] >> (c & 63);
      if (word == 0) {
        c |= 63;  // the rest of this word is empty
        continue;
      }
      c += std::countr_zero(word);
      if (c > cols.last) break;
      const QRectF box = boxRect(r, c);
      rects.emplace_back(QPointF(view.toScreenX(box.left()), view.toScreenY(box.top())),
                         QPointF(view.toScreenX(box.right()), view.toScreenY(box.bottom())));
      // With a negative scale the mapped corners swap, giving a negative width or height that
      // normalized turns around.
      rects.back() = rects.back().normalized();
    }
  }
  painter.drawRects(rects.data(), static_cast<int>(rects.size()));
}

void BoxOverlay::paintCoverage(QPainter& painter, const View& view) const {
  const auto rowsCovering = [this](Count p) { return boxes_.boxRowsCovering(p); };
  const auto colsCovering = [this](Count p) { return boxes_.boxColsCovering(p); };
  // The boxes each screen column meets, found once.
  std::vector<BoxOccupancy::Span> columnBoxes(static_cast<std::size_t>(view.width));
  // firstCol and lastCol bound every visible column, so each screen row merges only the words
  // between them.
  Count firstCol = boxes_.boxCols(), lastCol = -1;
  for (int x = 0; x < view.width; ++x) {
    const BoxOccupancy::Span span = boxesMeeting(view.toDataX(x), view.toDataX(x + 1), left_,
                                                 boxes_.selectionCols(), colsCovering);
    columnBoxes[static_cast<std::size_t>(x)] = span;
    if (span.first <= span.last) {
      firstCol = std::min(firstCol, span.first);
      lastCol = std::max(lastCol, span.last);
    }
  }
  if (firstCol > lastCol) return;
  const Count firstWord = firstCol >> 6, lastWord = lastCol >> 6;
  QImage shown(view.width, view.height, QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  const QRgb colour = colour_.rgba();
  std::vector<std::uint64_t> merged(static_cast<std::size_t>(boxes_.wordsPerRow()), 0);
  BoxOccupancy::Span mergedRows{1, 0};
  bool any = false;
  for (int y = 0; y < view.height; ++y) {
    const BoxOccupancy::Span rows = boxesMeeting(view.toDataY(y), view.toDataY(y + 1), top_,
                                                 boxes_.selectionRows(), rowsCovering);
    if (rows.first > rows.last) continue;
    // Screen rows of the same grid rows share one OR of those rows.
    if (rows.first != mergedRows.first || rows.last != mergedRows.last) {
      // Words outside firstWord..lastWord stay zero and are never read, since every column span
      // lies within them.
      std::fill(merged.begin() + firstWord, merged.begin() + lastWord + 1, 0);
      for (Count r = rows.first; r <= rows.last; ++r) {
        const std::uint64_t* bits = boxes_.row(r);
        for (Count w = firstWord; w <= lastWord; ++w)
          merged[static_cast<std::size_t>(w)] |= bits[w];
      }
      mergedRows = rows;
    }
    auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
    for (int x = 0; x < view.width; ++x) {
      const BoxOccupancy::Span& cols = columnBoxes[static_cast<std::size_t>(x)];
      // A screen pixel is painted when any box of its column span is occupied in any grid row of
      // its row span.
      if (cols.first <= cols.last && anyBit(merged.data(), cols.first, cols.last)) {
        line[x] = colour;
        any = true;
      }
    }
  }
  if (any) painter.drawImage(QPointF(0, 0), shown);
}

const BoxOverlay* boxOverlayOf(const rt::Item* item) {
  // dynamic_cast yields nullptr for drawings of other kinds.
  return item != nullptr ? dynamic_cast<const BoxOverlay*>(item->drawing.get()) : nullptr;
}

}  // namespace display
