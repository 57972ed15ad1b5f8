// The box and cover displays of a box counting, and the outline of one rectangle of pixels.
#include "display/boxDisplay.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/commandFrame.h"
#include "display/boxOverlay.h"
#include "display/display.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/imageAxes.h"
#include "runtime/axes.h"
#include "runtime/errorTexts.h"

namespace display {

namespace {

using app::state;
using rt::Value;

const QColor red(255, 0, 0);

app::BoxCountingAttr& boxAttr() {
  auto& attr = state().ATTR;
  if (!attr || !attr->boxCounting) throw rt::RuntimeError(rt::notOpenText("box counting", "Box counting"));
  return *attr->boxCounting;
}

// Every line object goes, whichever command drew it; images, rectangles and texts stay.
void deleteLines(rt::Axes* axes) {
  for (const rt::Handle h : axes->children()) {
    const rt::Item* item = axes->item(h);
    if (item != nullptr && item->kind == rt::ItemKind::Line) axes->remove(h);
  }
}

// The occupied boxes of the size shown (box record `record`, 1-based) and where the analysed selection
// lies in the image.
struct ShownBoxes {
  BoxOccupancy boxes;
  view::PixelRect selection;
};

ShownBoxes boxesOfRecord(int record) {
  const app::AppState& s = state();
  const app::BoxCountingAttr& attr = boxAttr();
  if (record < 1 || static_cast<std::size_t>(record) > attr.box.size())
    throw rt::RuntimeError("The box size chosen is not among the " + std::to_string(attr.box.size() + 1) +
                           " box sizes of the box counting.");
  if (!s.ATTR->select) throw rt::RuntimeError(rt::noAnalysisSelectionText());
  const app::Selection& select = *s.ATTR->select;
  const view::PixelRect where =
      view::selectedPixels(select, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  // The bit image lives only while the boxes are read from it.
  const rt::SharedImage cut = analysis::cutSelection(select);
  return {BoxOccupancy(kernels::BoxBitImage(cut.pixels()), attr.box[static_cast<std::size_t>(record - 1)]),
          where};
}

// The common part of both commands: the size chosen, the lines gone. Returns the chosen position in the
// sizes, 0 when cancelled.
int chooseSize(const char* title, rt::Axes* axe) {
  const app::BoxCountingAttr& before = boxAttr();
  const rt::Record r =
      app::runDialog("figQuadDlg", {Value::column(before.taille), Value(title), Value(before.aff)});
  if (app::isCancelled(r)) return 0;
  const double val = r.at("val").toDouble();
  boxAttr().aff = val;
  deleteLines(axe);
  return static_cast<int>(val);
}

void boxCommand(const rt::CallbackArgs& a) {
  rt::Axes* axe = app::axesFrom(a.handles.record().at("axe"));
  const int chosen = chooseSize("Box...", axe);
  if (chosen == 0) return;
  app::AppState& s = state();
  // The image object shows the document again in place: a new one a command would stack a copy of the
  // image under it each time.
  s.IMGAFF = s.IMG;
  app::showImage(axe, s.IMGAFF);
  if (chosen <= 1) return;
  ShownBoxes shown = boxesOfRecord(chosen - 1);
  axe->addDrawing(std::make_shared<BoxOverlay>(std::move(shown.boxes), shown.selection.col0 + 1,
                                               shown.selection.row0 + 1, red),
                  red);
}

void coverCommand(const rt::CallbackArgs& a) {
  rt::Axes* axe = app::axesFrom(a.handles.record().at("axe"));
  const int chosen = chooseSize("Cover...", axe);
  if (chosen == 0) return;
  app::AppState& s = state();
  if (chosen <= 1) {
    s.IMGAFF = s.IMG;
  } else {
    const ShownBoxes shown = boxesOfRecord(chosen - 1);
    // The pixels of an earlier cover, once the view lets go of them, are painted again in place: new
    // pixels of the map's size would be zeroed by the system page by page first.
    rt::SharedImage earlier = std::move(s.IMGAFF);
    s.IMGAFF = s.IMG;
    app::showImage(axe, s.IMGAFF);
    if (!earlier.sharesPixelsWith(s.IMG) && earlier.rows() == s.IMG.rows() && earlier.cols() == s.IMG.cols()) {
      paintCoverInto(s.IMG.pixels(), shown.boxes, shown.selection, earlier.edit());
      s.IMGAFF = std::move(earlier);
    } else {
      earlier.clear();
      s.IMGAFF = paintCover(s.IMG.pixels(), shown.boxes, shown.selection);
    }
  }
  app::showImage(axe, s.IMGAFF);
}

void rect(const Value& axe, double x1, double y1, double x2, double y2) {
  rt::Axes* axes = app::axesFrom(axe);
  for (const Edge& e : rectEdges(x1, y1, x2, y2))
    axes->addLine(std::vector<double>{e.x[0], e.x[1]}, std::vector<double>{e.y[0], e.y[1]}, red);
}

// Paints [from, to) of a row with 1, clipped to the row.
void paintRun(std::uint8_t* row, Count from, Count to, Count width) {
  from = std::max<Count>(0, from);
  to = std::min(to, width);
  if (from < to) std::memset(row + from, 1, static_cast<std::size_t>(to - from));
}

// The first bit at or after `from` that is set (or clear, when `set` is false); `count` when none is.
Count nextBit(const std::uint64_t* words, Count from, Count count, bool set) {
  if (from >= count) return count;
  Count w = from >> 6;
  std::uint64_t word = (set ? words[w] : ~words[w]) & (~std::uint64_t{0} << (from & 63));
  const Count lastWord = (count - 1) >> 6;
  while (word == 0) {
    if (++w > lastWord) return count;
    word = set ? words[w] : ~words[w];
  }
  return std::min(count, w * 64 + std::countr_zero(word));
}

}  // namespace

std::array<Edge, 4> rectEdges(double x1, double y1, double x2, double y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const double l = x1 - 0.5, r = x2 + 0.5, t = y1 - 0.5, b = y2 + 0.5;
  return {{{{l, l}, {t, b}}, {{r, r}, {t, b}}, {{l, r}, {t, t}}, {{l, r}, {b, b}}}};
}

rt::Image8 paintCover(const rt::Image8& image, const BoxOccupancy& boxes, const view::PixelRect& selection) {
  rt::Image8 out(image.rows(), image.cols());
  kernels::preferHugePages(out.data(), static_cast<std::size_t>(out.size()));
  paintCoverInto(image, boxes, selection, out);
  return out;
}

void paintCoverInto(const rt::Image8& image, const BoxOccupancy& boxes, const view::PixelRect& selection,
                    rt::Image8& cover) {
  const Count width = image.cols(), side = boxes.side();
  const auto words = static_cast<std::size_t>(boxes.wordsPerRow());
  const Count boxCols = boxes.boxCols();
  const auto paintRow = [&](Eigen::Index row, const std::uint8_t* in, std::uint8_t* out) {
    std::memcpy(out, in, static_cast<std::size_t>(width));
    const BoxOccupancy::Span rows = boxes.boxRowsCovering(row - selection.row0);
    if (rows.first > rows.last) return;
    // The boxes of this image row: those of the grid rows that cover it.
    thread_local std::vector<std::uint64_t> merged;
    merged.assign(words, 0);
    for (Count r = rows.first; r <= rows.last; ++r)
      for (std::size_t w = 0; w < words; ++w)
        merged[w] |= boxes.row(r)[w];
    // A run of neighbouring boxes covers one run of pixels: the first box's start to the last box's end.
    const std::uint64_t* bits = merged.data();
    for (Count c = nextBit(bits, 0, boxCols, true); c < boxCols;) {
      const Count end = nextBit(bits, c, boxCols, false);
      paintRun(out, selection.col0 + boxes.boxCol0(c), selection.col0 + boxes.boxCol0(end - 1) + side, width);
      c = nextBit(bits, end, boxCols, true);
    }
  };
  kernels::parallelRows(0, image.rows(), [&](int, std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r)
      paintRow(r, image.data() + r * width, cover.data() + r * width);
  });
}

void registerBoxDisplay(rt::Module& figMain, rt::Module& figMainG) {
  rt::addCallback(figMain, "figMain_mnuAffichBoite_Callback", 1, boxCommand);
  rt::addCallback(figMain, "mnuAffCouv_Callback", 1, coverCommand);
  rt::replaceLocal(figMainG, "rect", &rect);
}

}  // namespace display
