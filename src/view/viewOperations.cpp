// The figMainG operations of the views: layout, zoom and pan, pointer positions, point picking, the
// selection display, the plots and the switch between the image and the series view.
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "view/geometry.h"
#include "view/pick.h"
#include "view/view.h"

namespace view {

namespace {

using app::state;
using rt::Record;
using rt::Results;
using rt::Value;

// Looks up the object tagged figMain and requires it to be a QWidget; anything else raises a
// RuntimeError that names the kind expected.
QWidget* windowOf(const Record& handles) {
  auto* w = qobject_cast<QWidget*>(rt::taggedObject(handles, "figMain"));
  if (w == nullptr) throw rt::RuntimeError(rt::notKindText("figMain", "a window"));
  return w;
}

rt::Axes* taggedAxes(const Record& handles, const char* tag) {
  return axesFrom(handles.at(tag));
}

// An unset IMG_ZOOM reads as 1.
double zoom() {
  return state().IMG_ZOOM.value_or(1);
}

// --- layout, zoom and pan ------------------------------------------------------------------------------

void resizeCarte(const Record& handles) {
  app::AppState& s = state();
  if (s.IMGAFF.size() == 0) return;  // no image shown yet: nothing to lay out
  const QWidget* area = rt::figureArea(windowOf(handles));
  // Without a stored visible area, the whole image is in view: columns 1 to cols and rows 1 to
  // rows.
  const app::VisibleArea visible =
      s.SEL_AFF.value_or(app::VisibleArea{1, double(s.IMGAFF.cols()), 1, double(s.IMGAFF.rows())});
  // Automatic zoom keeps the computed zoom, while a manual zoom keeps IMG_ZOOM and stores the area
  // that fits at that zoom instead.
  const bool automatic = s.ZOOM_AUTO == 1;
  const ImageLayout l = layoutImage(s.IMGAFF.cols(), s.IMGAFF.rows(), area->width(), area->height(),
                                    automatic, zoom(), visible);
  if (automatic)
    s.IMG_ZOOM = l.zoom;
  else
    s.SEL_AFF = l.visible;
  // The limits, the position and the scale label all come from the one layout, so they agree.
  rt::Axes* axe = taggedAxes(handles, "axe");
  axe->setXLim(l.xLim[0], l.xLim[1]);
  axe->setYLim(l.yLim[0], l.yLim[1]);
  axe->setPosition(l.position[0], l.position[1], l.position[2], l.position[3]);
  rt::setLabel(rt::taggedObject(handles, "txtEch"), l.scaleText);
}

void resizeSerie(const Record& handles) {
  const QWidget* area = rt::figureArea(windowOf(handles));
  const Position p = layoutSeries(area->width(), area->height());
  taggedAxes(handles, "axeSerie")->setPosition(p[0], p[1], p[2], p[3]);
}

// At least one whole image pixel stays in view.
double largestZoom() {
  const QWidget* area = rt::figureArea(windowOf(state().H));
  // The margins 40 and 35 are taken from the drawing area: an 800 by 600 area allows at most 565,
  // and a tiny area still allows 1.
  return std::max(1.0, std::min(area->width() - 40.0, area->height() - 35.0));
}

void zoomIn() {
  app::AppState& s = state();
  // With ZOOM_AUTO off, resizeCarte keeps the new zoom and recomputes the visible area from it.
  s.ZOOM_AUTO = 0;
  s.IMG_ZOOM = zoomInStep(zoom(), largestZoom());
  resizeCarte(s.H);
}

void zoomOut() {
  app::AppState& s = state();
  s.ZOOM_AUTO = 0;
  s.IMG_ZOOM = zoomOutStep(zoom());
  resizeCarte(s.H);
}

void deplaceImage(double dx, std::optional<double> dy) {
  app::AppState& s = state();
  // Returns quietly when no image is shown or no visible area has been laid out yet.
  if (!s.SEL_AFF || s.IMGAFF.size() == 0) return;  // no image shown yet
  if (!dy) {
    // The columns move before the missing rows are read.
    s.SEL_AFF->x1 += dx;
    s.SEL_AFF->x2 += dx;
    throw rt::MissingArgument(2);
  }
  // The panned area replaces SEL_AFF before the axes' limits are set from it.
  s.SEL_AFF = pan(*s.SEL_AFF, dx, *dy, s.IMGAFF.cols(), s.IMGAFF.rows());
  rt::Axes* axe = taggedAxes(s.H, "axe");
  axe->setXLim(s.SEL_AFF->x1, s.SEL_AFF->x2);
  axe->setYLim(s.SEL_AFF->y1, s.SEL_AFF->y2);
}

// --- pointer positions ------------------------------------------------------------------------------------

std::array<double, 2> imagePixelUnderPointer(const Record& handles) {
  const QPointF p = rt::currentPoint(windowOf(handles));
  // Without a stored visible area, the view is taken to start at pixel 1,1.
  const app::VisibleArea v = state().SEL_AFF.value_or(app::VisibleArea{1, 1, 1, 1});
  const auto [x, y] = pixelUnder(p.x(), p.y(), positionOf(taggedAxes(handles, "axe")), v.x1, v.y1, zoom());
  // Axes kept wider or higher than a thin map at its scale would read pixels past its edge.
  const auto within = [](double at, Eigen::Index count) {
    // Only the upper end is clamped: x = 5.2 on a map of 3 columns becomes 3, and an empty map
    // clamps to 1.
    return std::min(at, std::max(1.0, double(count)));
  };
  return {within(x, state().IMGAFF.cols()), within(y, state().IMGAFF.rows())};
}

Results getPosImg(const Record& handles) {
  const auto xy = imagePixelUnderPointer(handles);
  return {Value(xy[0]), Value(xy[1])};
}

std::array<double, 2> seriesPointUnderPointer(const Record& handles) {
  const QPointF p = rt::currentPoint(windowOf(handles));
  const rt::Axes* axes = taggedAxes(handles, "axeSerie");
  const auto [x1, x2] = axes->xLim();
  const auto [y1, y2] = axes->yLim();
  // The limits are copied into plain arrays for dataUnder, together with the x axis' log flag.
  const double xl[2] = {x1, x2};
  const double yl[2] = {y1, y2};
  return dataUnder(p.x(), p.y(), positionOf(axes), xl, yl, axes->xLog());
}

Results getPosCourbe(const Record& handles) {
  const auto xy = seriesPointUnderPointer(handles);
  return {Value(xy[0]), Value(xy[1])};
}

std::vector<double> column(const rt::Matrix& m) {
  // Copies every element in storage order; for a one-column matrix, that order is the column.
  return std::vector<double>(m.data(), m.data() + m.size());
}

double getIndPoint(const Value& pos) {
  const std::vector<double> xy = pos.toDoubles();
  // Coordinates past the first two are ignored.
  if (xy.size() < 2) throw rt::RuntimeError("The position needs two coordinates, x and y.");
  return nearestPoint(column(state().COURBEC), column(state().COURBEL), xy[0], xy[1]);
}

// --- point picking
// ---------------------------------------------------------------------------------------------

Value bloque(double type) {
  // Truncates toward zero, so 3.7 picks as code 3.
  const int code = static_cast<int>(type);
  // Only the series pick (3) shows a guide line, in the series axes.
  rt::Axes* guide = code == 3 ? taggedAxes(state().H, "axeSerie") : nullptr;
  // No menus of its own, any store ends the wait, no preset and no held controls; the result is
  // whatever the click stored in the main window's UserData.
  return pickPoint({windowOf(state().H), code, guide, nullptr, PickAnswer::AnyStore, Value(), {}});
}

// --- selection display
// ------------------------------------------------------------------------------------------

void changeRectangle(const Value& /*axe*/) {
  // SEL_POS and its four corners must be set. The rectangle is normalised, so a drag up or to the
  // left gives the same box.
  const app::SelPos& p = *state().SEL_POS;
  const double x1 = *p.x1, x2 = *p.x2, y1 = *p.y1, y2 = *p.y2;
  const double x = std::min(x1, x2), w = std::abs(x2 - x1);
  const double y = std::min(y1, y2), h = std::abs(y2 - y1);
  // A drag of zero width or height leaves the previous rectangle where it was.
  if (w <= 0 || h <= 0) return;
  // A handle whose item is gone is skipped; otherwise the item moves in place and its axes are
  // notified.
  if (rt::Item* rect = rt::findItem(p.rect)) {
    rect->position = QRectF(x, y, w, h);
    rt::axesOf(p.rect)->changed();
  }
}

// Object pixels (1) outside the rectangle grey (2), grey pixels inside it objects again, in one pass.
rt::Image8 greyOutside(const rt::Image8& shown, const PixelRect& r) {
  const Eigen::Index cols = shown.cols(), inside = r.col1 - r.col0 + 1;
  // With 10 columns and columns 2 to 4 selected, in a selected row columns 0 to 1 and 5 to 9 turn
  // 1 into 2, and columns 2 to 4 turn 2 back into 1.
  return app::mapRows(shown, [&](Eigen::Index row, const std::uint8_t* in, std::uint8_t* out) {
    if (row < r.row0 || row > r.row1) {
      app::replaceValue(in, out, cols, 1, 2);
      return;
    }
    app::replaceValue(in, out, r.col0, 1, 2);
    app::replaceValue(in + r.col0, out + r.col0, inside, 2, 1);
    // The count is zero when the rectangle reaches the last column.
    app::replaceValue(in + r.col1 + 1, out + r.col1 + 1, cols - r.col1 - 1, 1, 2);
  });
}

// Whether greyOutside would change a pixel: an object pixel outside the rectangle, or a grey one in it.
bool changesGrey(const rt::Image8& shown, const PixelRect& r) {
  const Eigen::Index cols = shown.cols(), inside = r.col1 - r.col0 + 1;
  // Rows are scanned in parallel, and the shared flag lets each worker stop early once any row
  // needs a change.
  std::atomic<bool> found{false};
  kernels::parallelRows(0, shown.rows(), [&](int, std::int64_t begin, std::int64_t end) {
    for (std::int64_t row = begin; row < end && !found.load(std::memory_order_relaxed); ++row) {
      const std::uint8_t* in = shown.data() + row * cols;
      const bool change = row < r.row0 || row > r.row1
                              ? std::memchr(in, 1, cols) != nullptr
                              : std::memchr(in, 1, r.col0) != nullptr ||
                                    std::memchr(in + r.col0, 2, inside) != nullptr ||
                                    std::memchr(in + r.col1 + 1, 1, cols - r.col1 - 1) != nullptr;
      if (change) found = true;
    }
  });
  return found;
}

void affSelection(const Value& axeHandle) {
  app::AppState& s = state();
  rt::Axes* axe = axesFrom(axeHandle);
  const app::Selection& sel = *s.SELECT;
  // SEL_POS is created on first use. The previous rectangle is deleted on both branches, so with
  // ANALYSE nonzero no outline is left.
  if (!s.SEL_POS) s.SEL_POS = app::SelPos{};
  rt::deleteObject(s.SEL_POS->rect);
  // With ANALYSE 0, the selection is drawn as a blue outline; otherwise, it is shown by greying
  // the object pixels outside it.
  if (s.ANALYSE == 0) {
    s.SEL_POS->rect =
        axe->addRectangle(QRectF(sel.x1, sel.y1, sel.x2 - sel.x1, sel.y2 - sel.y1), QColor(0, 0, 255));
    return;
  }
  // Throws when the selection holds no pixel, before IMGAFF is touched.
  const PixelRect r = selectedPixels(sel, s.IMGAFF.rows(), s.IMGAFF.cols());
  // Nothing to turn grey or back (the whole map selected, say): the shown image stays shared, no copy.
  if (changesGrey(s.IMGAFF.pixels(), r)) s.IMGAFF = greyOutside(s.IMGAFF.pixels(), r);
  // IMG follows the shown image, so it also holds the greyed version.
  s.IMG = s.IMGAFF;
  app::showImage(axe, s.IMG);
}

// --- plots
// -----------------------------------------------------------------------------------------------------------

void tracexy(const Value& fx, const Value& fy, const Value& axe, const Value& color, const Value& type) {
  // The two value lists become the line's x and y; colorFrom rejects anything but three numbers.
  axesFrom(axe)->addLine(fx.toDoubles(), fy.toDoubles(), colorFrom(color), type);
}

void trace(const Value& f, const Value& axe, const Value& color, const Value& type, double decal) {
  std::vector<double> y = f.toDoubles();
  const std::size_t n = y.size();
  // The x values come from LineData::indices with the offset decal and the count of y values.
  axesFrom(axe)->addLine(rt::LineData::indices(decal, n), std::move(y), colorFrom(color), type);
}

void efface(const Value& axe) {
  axesFrom(axe)->clear();
}

const QColor blue(0, 0, 255);
const QColor magenta(255, 0, 255);
const QColor red(255, 0, 0);

// Rows a..b (1-based, inclusive) of a column; the runtime's index error outside the column.
std::vector<double> rows(const rt::Matrix& m, double a, double b, int col = 0) {
  // Bounds are truncated toward zero, so 2.9 to 5 reads rows 2 to 5 (stored at 1 to 4); a bound
  // before row 1 or past the last row raises the runtime's range error.
  const int first = static_cast<int>(a), last = static_cast<int>(b);
  if (first < 1 || last > m.rows() || col >= m.cols())
    throw rt::RuntimeError(
        rt::rangeNotAmongText("point", a, b, static_cast<std::size_t>(m.rows()), "the curve"));
  std::vector<double> out;
  for (int i = first; i <= last; ++i)
    out.push_back(m(i - 1, col));
  return out;
}

std::vector<double> indices(double a, double b) {
  std::vector<double> out;
  // The range is inclusive and truncated: indices(1, 3.5) gives 1, 2, 3, and it is empty when b is
  // below a.
  for (int i = static_cast<int>(a); i <= static_cast<int>(b); ++i)
    out.push_back(i);
  return out;
}

void traceSerie() {
  const app::AppState& s = state();
  rt::Axes* axes = taggedAxes(s.H, "axeSerie");
  // The selection's min and max must be set. Each bound belongs to both pieces that meet at it, so
  // the three lines join.
  const double a = s.SELECT->min.value(), b = s.SELECT->max.value();
  const double n = static_cast<double>(s.SERIE.rows());
  axes->addLine(indices(1, a), rows(s.SERIE, 1, a), blue, Value("Serie"));
  axes->addLine(indices(b, n), rows(s.SERIE, b, n), blue, Value("Serie"));
  // The magenta selection is added last, on top of the blue rest.
  axes->addLine(indices(a, b), rows(s.SERIE, a, b), magenta, Value("Serie"));
}

void traceCourbe() {
  const app::AppState& s = state();
  rt::Axes* axe = taggedAxes(s.H, "axe");
  const double a = s.SELECT->min.value(), b = s.SELECT->max.value();
  const double n = static_cast<double>(s.COURBEC.rows());
  const auto piece = [&](double from, double to, const QColor& c) {
    axe->addLine(rows(s.COURBEC, from, to), rows(s.COURBEL, from, to), c, Value(1.0));
  };
  // If a < b, it is an ordinary range. If a > b on a cyclic curve, the selection wraps past the
  // end: a to n and 1 to b are drawn in magenta, b to a in blue. Equal bounds, or a reversed range
  // without CYCLE, draw the whole curve in blue.
  if (a < b) {
    piece(1, a, blue);
    piece(b, n, blue);
    piece(a, b, magenta);
  } else if (a > b && s.CYCLE.value_or(0) != 0) {
    piece(1, b, magenta);
    piece(a, n, magenta);
    piece(b, a, blue);
  } else {
    piece(1, n, blue);
  }
}

double shownStep() {
  // ATTR must be set and hold the field aff.
  return state().ATTR.value().fields.at("aff").toDouble();
}

// The convolution steps to draw: every column, one, or none.
std::vector<int> stepsToDraw(int columns) {
  const double aff = shownStep();
  std::vector<int> out;
  // aff 0 draws every step. A positive aff draws step aff counted from 1, so aff 2 is column 1. A
  // negative aff draws none.
  if (aff == 0)
    for (int i = 0; i < columns; ++i)
      out.push_back(i);
  else if (aff > 0)
    out.push_back(static_cast<int>(aff) - 1);
  return out;
}

// A step of a convolution as a line reads it: its column in place, the values kept alive by the line.
rt::LineData stepColumn(const rt::SharedMatrix& steps, int col) {
  // col is 0-based, while the message counts steps from 1.
  if (col >= steps.cols())
    throw rt::RuntimeError(
        rt::notAmongText("step", col + 1, static_cast<std::size_t>(steps.cols()), "the convolution"));
  // col times rows is the column's start in column-major storage, so no values are copied.
  return rt::LineData::shared(steps.share(), steps.data() + col * steps.rows(),
                              static_cast<std::size_t>(steps.rows()));
}

void traceSerieConv() {
  const app::AppState& s = state();
  rt::Axes* axes = taggedAxes(s.H, "axeSerie");
  // Steps are placed from the selection's first index, hence an offset of min minus 1.
  const double decal = s.SELECT->min.value() - 1;
  for (int col : stepsToDraw(static_cast<int>(s.CONV.cols())))
    axes->addLine(rt::LineData::indices(decal, static_cast<std::size_t>(s.CONV.rows())),
                  stepColumn(s.CONV, col), red, Value(2.0));
}

void traceCourbeConv() {
  const app::AppState& s = state();
  rt::Axes* axe = taggedAxes(s.H, "axe");
  for (int col : stepsToDraw(static_cast<int>(s.CONVC.cols())))
    axe->addLine(stepColumn(s.CONVC, col), stepColumn(s.CONVL, col), red, Value(2.0));
}

// --- switching views
// -----------------------------------------------------------------------------------------------------

void showView(bool image) {
  const Record& h = state().H;
  efface(h.at("axe"));
  efface(h.at("axeSerie"));
  rt::setVisible(rt::taggedObject(h, "axe"), image);
  rt::setVisible(rt::taggedObject(h, "axeSerie"), !image);
  rt::setVisible(rt::taggedObject(h, "txtPos"), true);
  rt::setVisible(rt::taggedObject(h, "txtEch"), image);
  // AFFICH records the view shown: 1 for the image and 2 for the series, as affichDilat also sets
  // it.
  state().AFFICH = image ? 1 : 2;
}

void img2serie() {
  showView(false);
}
void serie2img() {
  showView(true);
}

void affichDilat(const Record& handles) {
  app::AppState& s = state();
  // The dilated image replaces the shown one, and resizeCarte then lays it out at the current zoom
  // setting.
  s.IMGAFF = s.IMGDILAT;
  rt::Axes* axe = taggedAxes(handles, "axe");
  axe->clear();
  axe->addImage(s.IMGAFF);
  s.AFFICH = 1;
  resizeCarte(handles);
  if (s.ANALYSE == 6) rt::setVisible(rt::taggedObject(handles, "mnuDilat"), true);
}

}  // namespace

Position positionOf(const rt::Axes* axes) {
  const QRectF p = axes->position();
  return {p.x(), p.y(), p.width(), p.height()};
}

QColor colorFrom(const Value& rgb) {
  const std::vector<double> c = rgb.toDoubles();
  if (c.size() != 3) throw rt::RuntimeError("Color value must be a 3 element numeric vector.");
  // Each component is clamped into 0..1, so 1.5 shows as 1.
  return QColor::fromRgbF(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0));
}

Results callMainG(const std::string& operation, rt::Args args, int resultsAsked) {
  // figMainG receives the operation's name as its first argument, ahead of the caller's.
  args.insert(args.begin(), Value(operation));
  return rt::callByName("figMainG", args, resultsAsked);
}

PixelRect selectedPixels(const app::Selection& s, int rows, int cols) {
  // Clamped while a double: a typed bound of 1e10 fits no int.
  const auto bound = [](double v, int n) {
    const double pixel = roundHalfAway(v);
    // Rounds half away from zero, then clamps: with 10 columns, 0.4 gives 1, 4.5 gives 5 and 12
    // gives 10.
    return pixel >= n ? n : pixel > 1 ? static_cast<int>(pixel) : 1;
  };
  if (rows <= 0 || cols <= 0) throw rt::RuntimeError("No image to select from.");
  int c0 = bound(std::min(s.x1, s.x2), cols), c1 = bound(std::max(s.x1, s.x2), cols);
  int r0 = bound(std::min(s.y1, s.y2), rows), r1 = bound(std::max(s.y1, s.y2), rows);
  // A selection lying wholly beyond the half-pixel edges holds no pixel, even though clamping
  // would yield one; x from -3 to 0.4 is outside.
  const bool outside = std::max(s.x1, s.x2) < 0.5 || std::min(s.x1, s.x2) > cols + 0.5 ||
                       std::max(s.y1, s.y2) < 0.5 || std::min(s.y1, s.y2) > rows + 0.5;
  if (outside) throw rt::RuntimeError("The selection holds no pixel of the image.");
  // Converted from 1-based to 0-based for greyOutside and changesGrey.
  return {r0 - 1, r1 - 1, c0 - 1, c1 - 1};
}

void registerViewOperations(rt::Module& m) {
  // Registers each operation under the name figMainG calls it by.
  rt::replaceLocal(m, "resizeCarte", &resizeCarte);
  rt::replaceLocal(m, "resizeSerie", &resizeSerie);
  rt::replaceLocal(m, "bloque", &bloque);
  rt::replaceLocal(m, "changeRectangle", &changeRectangle);
  rt::replaceLocal(m, "affSelection", &affSelection);
  rt::replaceLocal(m, "getPosImg", &getPosImg);
  rt::replaceLocal(m, "getPosCourbe", &getPosCourbe);
  rt::replaceLocal(m, "getIndPoint", &getIndPoint);
  rt::replaceLocal(m, "trace", &trace);
  rt::replaceLocal(m, "tracexy", &tracexy);
  rt::replaceLocal(m, "efface", &efface);
  rt::replaceLocal(m, "traceSerie", &traceSerie);
  rt::replaceLocal(m, "traceCourbe", &traceCourbe);
  rt::replaceLocal(m, "traceSerieConv", &traceSerieConv);
  rt::replaceLocal(m, "traceCourbeConv", &traceCourbeConv);
  rt::replaceLocal(m, "affichDilat", &affichDilat);
  rt::replaceLocal(m, "img2serie", &img2serie);
  rt::replaceLocal(m, "serie2img", &serie2img);
  rt::replaceLocal(m, "deplaceImage", &deplaceImage);
  rt::replaceLocal(m, "zoomIn", &zoomIn);
  rt::replaceLocal(m, "zoomOut", &zoomOut);
}

}  // namespace view
