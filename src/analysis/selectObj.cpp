#include "analysis/selectObj.h"

#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "analysis/commandFrame.h"
#include "kernels/parallel.h"
#include "main/fileDialogs.h"
#include "runtime/axes.h"
#include "runtime/busyPointer.h"
#include "runtime/dialogs.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/objects.h"
#include "view/affCarte.h"
#include "view/view.h"

namespace analysis {

namespace {

using app::state;
using kernels::BorderPoint;
using kernels::ObjectRecord;
using rt::Value;

constexpr const char* noObjectText = "No object selected.";

std::string notWholeObjectText(double num) {
  return "The object number " + rt::numberToText(num) + " is not a whole number.";
}

const ObjectRecord& recordOf(const std::vector<ObjectRecord>& objects, std::int32_t num) {
  if (num < 1 || static_cast<std::size_t>(num) > objects.size())
    throw rt::RuntimeError(rt::notAmongText("object", num, objects.size(), "the transcription"));
  return objects[static_cast<std::size_t>(num) - 1];
}

// The object settled from the two records around a click that lies between them.
std::int32_t settleBetween(const BorderPoint& left, const BorderPoint& right,
                           const std::vector<ObjectRecord>& objects) {
  const ObjectRecord& o1 = recordOf(objects, left.numObj);
  if (left.numObj == right.numObj) {
    // Inside a run of object pixels that begins at the left record and ends at the right one.
    const bool inside = (left.dil & kernels::dilW) != 0 && (right.dil & kernels::dilE) != 0;
    if (o1.type == 0) return inside ? left.numObj : o1.objPere;
    return inside ? o1.objPere : left.numObj;
  }
  const ObjectRecord& o2 = recordOf(objects, right.numObj);
  if (o1.objPere == o2.objPere) return o1.objPere;
  if (o1.objPere == right.numObj) return right.numObj;
  if (o2.objPere == left.numObj) return left.numObj;
  return 0;
}

// Whether the image axes show IMGDILAT: the object pick reads the click in its pixels.
bool dilatedImageShown() {
  const app::AppState& s = state();
  const rt::Image8& shown = s.IMGAFF.pixels();
  return s.AFFICH == 1 && shown.rows() == s.IMGDILAT.rows() && shown.cols() == s.IMGDILAT.cols() &&
         (shown.data() == s.IMGDILAT.data() ||
          std::memcmp(shown.data(), s.IMGDILAT.data(), static_cast<std::size_t>(shown.size())) == 0);
}

void noObject() {
  rt::dialogs().warning(noObjectText, "Warning");
}

// affObjPtLim(num, c): the border points of one object as dots of the colour c (red, green, blue from 0
// to 1) over the image view.
void affObjPtLim(double num, const Value& c) {
  const auto n = static_cast<std::int32_t>(num);
  if (n != num) throw rt::RuntimeError(notWholeObjectText(num));
  addDots(view::imageAxes(), objectDots(transcribedObjects(), n), view::colorFrom(c));
}

}  // namespace

ObjectPick settleObject(const std::vector<BorderPoint>& row, double x, const std::vector<ObjectRecord>& objects) {
  // The records right of the click come first.
  const auto left = std::find_if(row.begin(), row.end(), [x](const BorderPoint& p) { return p.x <= x; });
  if (left == row.end()) return {};
  if (left->x == x) return {left->numObj, false};
  if (left == row.begin()) return {};
  return {settleBetween(*left, *std::prev(left), objects), true};
}

NestedObjects nestedObjects(const std::vector<ObjectRecord>& objects, std::int32_t num) {
  recordOf(objects, num);
  // Each object's verdict, found by walking up its enclosing objects to one already known; the walks
  // are one step each when parents come before their children, as the transcription numbers them.
  enum : std::uint8_t { unknown, nested, outside, inspected, walking };
  const std::size_t n = objects.size();
  std::vector<std::uint8_t> verdict(n + 1, unknown);
  verdict[static_cast<std::size_t>(num)] = inspected;
  std::vector<std::size_t> path;
  for (std::size_t j = 1; j <= n; ++j) {
    if (verdict[j] != unknown) continue;
    path.clear();
    std::size_t k = j;
    while (k >= 1 && k <= n && verdict[k] == unknown) {
      path.push_back(k);
      verdict[k] = walking;  // a cycle of parents ends on its own path: outside
      k = static_cast<std::size_t>(std::max(objects[k - 1].objPere, 0));
    }
    const std::uint8_t found =
        k >= 1 && k <= n && (verdict[k] == nested || verdict[k] == inspected) ? nested : outside;
    for (const std::size_t p : path)
      verdict[p] = found;
  }
  NestedObjects out;
  for (std::size_t j = 1; j <= n; ++j) {
    if (verdict[j] != nested) continue;
    out.objects.push_back(static_cast<std::int32_t>(j));
    if (objects[j - 1].type == 0)
      ++out.clusters;
    else
      ++out.gaps;
  }
  return out;
}

std::string objectInfoText(const ObjectRecord& object, kernels::Count clusters, kernels::Count gaps) {
  std::string text = "Type : ";
  text += object.type == 0 ? "cluster" : "gasp";
  text += "\nTotal area : " + std::to_string(object.nbPoint);
  text += " points\nObject area : " + std::to_string(object.nbPointP);
  text += " points\nBorder length : " + std::to_string(object.nbPtLim);
  text += " points\nClusters : " + std::to_string(clusters);
  text += "\nGasps : " + std::to_string(gaps);
  return text;
}

RowRange objectRows(const kernels::BorderPoints& rows, const ObjectRecord& object, std::int32_t num) {
  const std::size_t first = static_cast<std::size_t>(std::max(object.ptLimHD.y, 1)) - 1;
  std::size_t last = first;
  while (last < rows.size() &&
         std::any_of(rows[last].begin(), rows[last].end(), [num](const BorderPoint& p) { return p.numObj == num; }))
    ++last;
  return {first, std::min(last + 1, rows.size())};
}

Dots objectDots(const app::ObjectAttr& transcription, std::int32_t num) {
  const RowRange range = objectRows(transcription.ptLim, recordOf(transcription.obj, num), num);
  Dots dots;
  if (range.first >= range.last) return dots;
  const kernels::BorderPoints& rows = transcription.ptLim;
  // Two passes over stripes of the rows: how many points each stripe holds, then each stripe writes its
  // own in place, so the dots keep the rows' order.
  const int stripes = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(kernels::threadCount()), range.last - range.first));
  const auto stripeRows = [&](int k) {
    return range.first +
           (range.last - range.first) * static_cast<std::size_t>(k) / static_cast<std::size_t>(stripes);
  };
  std::vector<std::size_t> at(static_cast<std::size_t>(stripes) + 1, 0);
  kernels::parallelStripes(0, stripes, stripes, [&](int, std::int64_t k0, std::int64_t k1) {
    for (auto k = static_cast<int>(k0); k < static_cast<int>(k1); ++k)
      for (std::size_t y = stripeRows(k); y < stripeRows(k + 1); ++y)
        at[static_cast<std::size_t>(k) + 1] += static_cast<std::size_t>(std::count_if(
            rows[y].begin(), rows[y].end(), [num](const BorderPoint& p) { return p.numObj == num; }));
  });
  for (std::size_t k = 1; k < at.size(); ++k)
    at[k] += at[k - 1];
  dots.x.resize(at.back());
  dots.y.resize(at.back());
  kernels::parallelStripes(0, stripes, stripes, [&](int, std::int64_t k0, std::int64_t k1) {
    for (auto k = static_cast<int>(k0); k < static_cast<int>(k1); ++k) {
      std::size_t i = at[static_cast<std::size_t>(k)];
      for (std::size_t y = stripeRows(k); y < stripeRows(k + 1); ++y)
        for (const BorderPoint& p : rows[y])
          if (p.numObj == num) {
            dots.x[i] = p.x;
            dots.y[i] = p.y;
            ++i;
          }
    }
  });
  return dots;
}

namespace {

// Points of one pixel, drawn as the view's pixels they fall on: each visible point lights its pixel in a
// layer of the view's size, on the kernels' threads, and the layer is kept for a redraw of the same view.
// Millions of points (every border point of a large map) are thus drawn in one pass, whatever the zoom.
// `Points` gives parts() and forPart(i, f), which calls f(x, y) for the points of part i.
template <typename Points>
class PixelLayer : public rt::Drawing {
 public:
  PixelLayer(Points points, QColor colour) : points_(std::move(points)), colour_(qPremultiply(colour.rgba())) {}

  void paint(QPainter& painter, const rt::Axes& axes) const override {
    const int width = axes.width(), height = axes.height();
    if (width <= 0 || height <= 0) return;
    // The image view's axes are linear: one scale and one offset per axis.
    const QPointF p0 = axes.toPixel(0, 0), p1 = axes.toPixel(1, 1);
    const std::array<double, 6> view{p0.x(), p1.x() - p0.x(), p0.y(), p1.y() - p0.y(), double(width),
                                     double(height)};
    if (layer_.isNull() || view != view_) {
      layer_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
      layer_.fill(Qt::transparent);
      auto* pixels = reinterpret_cast<std::uint32_t*>(layer_.bits());
      const std::size_t stride = static_cast<std::size_t>(layer_.bytesPerLine()) / 4;
      const bool logScale = axes.xLog() || axes.yLog();
      const std::uint32_t colour = colour_;
      const auto light = [&](double x, double y) {
        const QPointF p = logScale ? axes.toPixel(x, y) : QPointF(view[0] + view[1] * x, view[2] + view[3] * y);
        // Outside the view (or not a number): not drawn. Two points on one pixel write the same colour.
        if (!(p.x() >= 0 && p.x() < view[4] && p.y() >= 0 && p.y() < view[5])) return;
        std::atomic_ref<std::uint32_t>(
            pixels[static_cast<std::size_t>(p.y()) * stride + static_cast<std::size_t>(p.x())])
            .store(colour, std::memory_order_relaxed);
      };
      kernels::parallelRows(0, static_cast<std::int64_t>(points_.parts()),
                            [&](int, std::int64_t begin, std::int64_t end) {
                              for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i)
                                points_.forPart(i, light);
                            });
      view_ = view;
    }
    painter.drawImage(QPoint(0, 0), layer_);
  }

 private:
  Points points_;
  std::uint32_t colour_;
  mutable QImage layer_;
  mutable std::array<double, 6> view_{};
};

// The points of a line, one part each.
struct LinePoints {
  std::shared_ptr<const Coordinates> x, y;
  std::size_t parts() const { return std::min(x->size(), y->size()); }
  template <typename F>
  void forPart(std::size_t i, F&& f) const {
    f((*x)[i], (*y)[i]);
  }
};

// The border points of the marked objects on a range of rows, one row a part, read where the
// transcription keeps them.
struct MarkedPoints {
  std::shared_ptr<const kernels::BorderPoints> rows;
  std::shared_ptr<const std::vector<std::uint8_t>> marked;  // by object number
  RowRange range;
  std::size_t parts() const { return range.last - range.first; }
  template <typename F>
  void forPart(std::size_t i, F&& f) const {
    for (const BorderPoint& p : (*rows)[range.first + i]) {
      const auto k = static_cast<std::size_t>(p.numObj);
      if (k < marked->size() && (*marked)[k] != 0) f(p.x, p.y);
    }
  }
};

}  // namespace

void addDots(rt::Axes* axes, Dots dots, QColor colour) {
  auto x = std::make_shared<const Coordinates>(std::move(dots.x));
  auto y = std::make_shared<const Coordinates>(std::move(dots.y));
  // The points stay the line's own (the border save reads them); the layer draws them.
  const rt::Handle h = axes->addLine(rt::LineData::shared(x, x->data(), x->size()),
                                     rt::LineData::shared(y, y->data(), y->size()), colour);
  rt::Item* line = axes->item(h);
  line->marker = std::string(".");  // assigned as a string: GCC 12 warns wrongly on a literal here
  line->lineStyle = "none";
  line->drawing = std::make_shared<PixelLayer<LinePoints>>(LinePoints{std::move(x), std::move(y)}, colour);
  axes->changed();
}

void addNestedDots(rt::Axes* axes, const app::ObjectAttr& transcription, std::int32_t num,
                   const std::vector<std::int32_t>& nested, QColor colour) {
  auto marked = std::make_shared<std::vector<std::uint8_t>>(transcription.obj.size() + 1, 0);
  for (const std::int32_t j : nested)
    marked->at(static_cast<std::size_t>(j)) = 1;
  const RowRange range = objectRows(transcription.ptLim, recordOf(transcription.obj, num), num);
  axes->addDrawing(std::make_shared<PixelLayer<MarkedPoints>>(
                       MarkedPoints{transcription.ptLim.shared(), std::move(marked), range}, colour),
                   colour);
  axes->changed();
}

const app::ObjectAttr& transcribedObjects() {
  const auto& attr = state().ATTR;
  if (!attr || !attr->objects) throw rt::RuntimeError(rt::notOpenText("transcription", "Transcription"));
  return *attr->objects;
}

void setSelectedObject(std::int32_t num) {
  auto& attr = state().ATTR;
  if (!attr) attr = app::Attr{};
  if (!attr->dilation) attr->dilation = app::DilationAttr{};
  attr->dilation->selectObj = num;
}

void selectObj(double num) {
  const auto n = static_cast<std::int32_t>(num);
  const app::ObjectAttr& transcription = transcribedObjects();
  if (n != num) throw rt::RuntimeError(notWholeObjectText(num));
  const ObjectRecord object = recordOf(transcription.obj, n);
  setSelectedObject(n);

  app::AppState& s = state();
  rt::Axes* axe = view::imageAxes();
  axe->clear();
  // The view shows IMGDILAT as a rule: its image then shares the shown pixels rather than copying them.
  axe->addImage(dilatedImageShown() ? s.IMGAFF : rt::SharedImage(s.IMGDILAT));
  const NestedObjects nested = nestedObjects(transcription.obj, n);
  addDots(axe, objectDots(transcription, n), QColor::fromRgbF(0, 1, 0));
  // One drawing for every nested object (on a large cluster they are thousands), read from the lists.
  if (!nested.objects.empty()) addNestedDots(axe, transcription, n, nested.objects, QColor::fromRgbF(0, 0, 1));

  const std::string text = objectInfoText(object, nested.clusters, nested.gaps);
  const std::string answer = rt::dialogs().question(text, "Informations", {"Ok", "Save..."}, "Ok");
  if (QWidget* window = mainWindow()) window->repaint();
  if (answer != "Save...") return;
  const auto choice = app::askSaveFile({{"*.txt", "Text file (*.txt)"}}, "Save as...", "", "");
  if (!choice) return;
  const std::string fileName = app::withExtension(choice->folder + choice->name, ".txt");
  app::saveShowingFailure(fileName, [&] { rt::replaceTextFile(fileName, text); });
}

void selectObjectCommand(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  transcribedObjects();
  if (!dilatedImageShown()) view::callMainG("affichDilat", {Value(h)});
  const std::vector<double> pos = view::callMainG("bloque", {Value(5.0)}, 1).at(0).toDoubles();
  if (pos.size() < 2) throw rt::RuntimeError("No point was picked.");
  const app::ObjectAttr& transcription = transcribedObjects();
  const double x = pos[0], y = pos[1];
  // Above or below the image the click has no row of border points.
  if (y < 1 || y > static_cast<double>(transcription.ptLim.size()) || y != std::floor(y)) {
    noObject();
    return;
  }
  const ObjectPick pick = settleObject(transcription.ptLim[static_cast<std::size_t>(y) - 1], x, transcription.obj);
  if (!pick.between) {
    if (pick.object != 0)
      selectObj(pick.object);
    else
      noObject();
    return;
  }
  const rt::BusyPointer busy(mainWindow());
  QObject* saveBord = rt::taggedObject(h, "mnuSaveBord");
  rt::setVisible(saveBord, true);
  if (pick.object != 0) {
    selectObj(pick.object);
  } else {
    noObject();
    rt::setVisible(saveBord, false);
  }
}

void registerSelectObj() {
  rt::Module& module = rt::modules().add("selectObj");
  module.setEntry(
      [](const rt::Args& args, int) {
        selectObj(rt::detail::argAt<double>(args, 0));
        return rt::Results{};
      },
      1, 0);
  rt::addLocal(module, "affObjPtLim", 80, &affObjPtLim);
}

}  // namespace analysis
