#include "analysis/selectObj.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <fstream>

#include "analysis/commandFrame.h"
#include "main/fileDialogs.h"
#include "runtime/axes.h"
#include "runtime/busyPointer.h"
#include "runtime/dialogs.h"
#include "runtime/fileReplace.h"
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

const ObjectRecord& recordOf(const std::vector<ObjectRecord>& objects, std::int32_t num) {
  if (num < 1 || static_cast<std::size_t>(num) > objects.size()) throw rt::RuntimeError(rt::indexErrorText());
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
  return s.AFFICH == 1 && s.IMGAFF.rows() == s.IMGDILAT.rows() && s.IMGAFF.cols() == s.IMGDILAT.cols() &&
         (s.IMGAFF.pixels() == s.IMGDILAT).all();
}

void noObject() {
  rt::dialogs().warning(noObjectText, "Warning");
}

// affObjPtLim(num, c): the border points of one object as dots of the colour c (red, green, blue from 0
// to 1) over the image view.
void affObjPtLim(double num, const Value& c) {
  const auto n = static_cast<std::int32_t>(num);
  if (n != num) throw rt::RuntimeError(rt::indexErrorText());
  addDots(view::imageAxes(), objectDots(transcribedObjects(), n, {}).own, view::colorFrom(c));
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
  // Children by parent, each parent's in increasing number: a counting sort of the objects on objPere.
  const std::size_t n = objects.size();
  std::vector<std::size_t> first(n + 2, 0);
  for (const ObjectRecord& o : objects)
    if (o.objPere >= 1 && static_cast<std::size_t>(o.objPere) <= n) ++first[static_cast<std::size_t>(o.objPere) + 1];
  for (std::size_t p = 1; p <= n + 1; ++p)
    first[p] += first[p - 1];
  std::vector<std::int32_t> children(first[n + 1]);
  std::vector<std::size_t> next(first.begin(), first.end() - 1);
  for (std::size_t j = 1; j <= n; ++j) {
    const std::int32_t p = objects[j - 1].objPere;
    if (p >= 1 && static_cast<std::size_t>(p) <= n) children[next[static_cast<std::size_t>(p)]++] = std::int32_t(j);
  }

  NestedObjects out;
  std::vector<std::int32_t> queue{num};
  for (std::size_t done = 0; done < queue.size(); ++done) {
    const auto p = static_cast<std::size_t>(queue[done]);
    for (std::size_t k = first[p]; k < first[p + 1]; ++k) {
      const std::int32_t j = children[k];
      queue.push_back(j);
      out.objects.push_back(j);
      if (objects[static_cast<std::size_t>(j) - 1].type == 0)
        ++out.clusters;
      else
        ++out.gaps;
    }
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

ObjectDots objectDots(const app::ObjectAttr& transcription, std::int32_t num,
                      const std::vector<std::int32_t>& nested) {
  const ObjectRecord& object = recordOf(transcription.obj, num);
  // 0 not drawn, 1 the object, 2 a nested object.
  std::vector<std::uint8_t> colourOf(transcription.obj.size() + 1, 0);
  colourOf[static_cast<std::size_t>(num)] = 1;
  std::size_t innerPoints = 0;
  for (const std::int32_t j : nested) {
    colourOf[static_cast<std::size_t>(j)] = 2;
    innerPoints += static_cast<std::size_t>(recordOf(transcription.obj, j).nbPtLim);
  }
  ObjectDots dots;
  dots.own.x.reserve(static_cast<std::size_t>(std::max<kernels::Count>(0, object.nbPtLim)));
  dots.own.y.reserve(dots.own.x.capacity());
  dots.inner.x.reserve(innerPoints);
  dots.inner.y.reserve(innerPoints);
  const auto& rows = transcription.ptLim;
  for (std::size_t y = static_cast<std::size_t>(std::max(object.ptLimHD.y, 1)); y <= rows.size(); ++y) {
    bool found = false;
    for (const BorderPoint& p : rows[y - 1]) {
      const std::size_t k = static_cast<std::size_t>(p.numObj);
      const std::uint8_t colour = k < colourOf.size() ? colourOf[k] : 0;
      if (colour == 0) continue;
      Dots& d = colour == 1 ? dots.own : dots.inner;
      d.x.push_back(p.x);
      d.y.push_back(p.y);
      found = found || colour == 1;
    }
    if (!found) break;
  }
  return dots;
}

void addDots(rt::Axes* axes, Dots dots, QColor colour) {
  const rt::Handle h = axes->addLine(std::move(dots.x), std::move(dots.y), colour);
  rt::Item* line = axes->item(h);
  line->marker = std::string(".");  // assigned as a string: GCC 12 warns wrongly on a literal here
  line->lineStyle = "none";
  axes->changed();
}

const app::ObjectAttr& transcribedObjects() {
  const auto& attr = state().ATTR;
  if (!attr || !attr->objects) throw rt::RuntimeError("Reference to non-existent field 'ptLim'.");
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
  if (n != num) throw rt::RuntimeError(rt::indexErrorText());
  const ObjectRecord object = recordOf(transcription.obj, n);
  setSelectedObject(n);

  app::AppState& s = state();
  rt::Axes* axe = view::imageAxes();
  axe->clear();
  // The view shows IMGDILAT as a rule: its image then shares the shown pixels rather than copying them.
  axe->addImage(dilatedImageShown() ? s.IMGAFF : rt::SharedImage(s.IMGDILAT));
  const NestedObjects nested = nestedObjects(transcription.obj, n);
  ObjectDots dots = objectDots(transcription, n, nested.objects);
  addDots(axe, std::move(dots.own), QColor::fromRgbF(0, 1, 0));
  // One line for every nested object: on a large cluster they are thousands.
  if (!nested.objects.empty()) addDots(axe, std::move(dots.inner), QColor::fromRgbF(0, 0, 1));

  const std::string text = objectInfoText(object, nested.clusters, nested.gaps);
  const std::string answer = rt::dialogs().question(text, "Informations", {"Ok", "Save..."}, "Ok");
  if (QWidget* window = mainWindow()) window->repaint();
  if (answer != "Save...") return;
  const auto choice = app::askSaveFile({{"*.txt", "Text file (*.txt)"}}, "Save as...", "", "");
  if (!choice) return;
  rt::replaceFile(app::withExtension(choice->folder + choice->name, ".txt"), [&](const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw rt::RuntimeError("Cannot write the file " + path + ".");
  });
}

void selectObjectCommand(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  transcribedObjects();
  if (!dilatedImageShown()) view::callMainG("affichDilat", {Value(h)});
  const std::vector<double> pos = view::callMainG("bloque", {Value(5.0)}, 1).at(0).toDoubles();
  if (pos.size() < 2) throw rt::RuntimeError(rt::indexErrorText());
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
