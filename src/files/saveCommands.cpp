// The image save and border save commands: what the main window shows, one object, or the borders
// drawn over the image, as a bilevel TIFF or a curve text file.
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "files/curveFiles.h"
#include "files/files.h"
#include "files/objectImage.h"
#include "kernels/borders.h"
#include "kernels/curve.h"
#include "main/AppState.h"
#include "main/fileDialogs.h"
#include "main/rasterLines.h"
#include "runtime/axes.h"
#include "runtime/busyPointer.h"
#include "runtime/dialogs.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "view/view.h"

namespace files {

namespace {

using app::state;
using rt::Record;
using rt::Value;

const rt::FileFilter tiffFilter{"*.tif", "Image TIFF (*.tif)"};

// A field of the open analysis kept by name: fetendx and fetendy, the extended signals of a curve
// convolution.
const Value& attrField(const std::string& name) {
  const auto& attr = state().ATTR;
  if (!attr || !attr->fields.has(name))
    throw rt::RuntimeError(rt::notOpenText("Gaussian convolution of a curve", "Gaussian convolution"));
  return attr->fields.at(name);
}

// The object the inspection chose, 0 for none.
std::int32_t selectedObject() {
  const auto& attr = state().ATTR;
  return attr && attr->dilation ? attr->dilation->selectObj : 0;
}

// The transcription of IMGDILAT.
const app::ObjectAttr& transcription() {
  const auto& attr = state().ATTR;
  if (!attr || !attr->objects) throw rt::RuntimeError(rt::notOpenText("transcription", "Transcription"));
  return *attr->objects;
}

Value handleList(const std::vector<rt::Handle>& handles) {
  rt::List out;
  for (const rt::Handle h : handles)
    out.emplace_back(h);
  return Value(std::move(out));
}

void writeWithResolution(const std::string& fileName, const rt::Image8& image) {
  app::saveShowingFailure(fileName, [&] {
    rt::writeBilevelTiff(fileName, image, rt::resolutionDescription(state().RESOLUTION.value_or(1)));
  });
}

void writeCurve(const std::string& fileName, const rt::Matrix& curve) {
  app::saveShowingFailure(fileName, [&] { saveCourbe(fileName, curve); });
}

// The image of the selected object of a dilation, from the source or the dilated image.
rt::Image8 selectedObjectImage() {
  const std::int32_t selectObj = selectedObject();
  std::string answer = "Dilated";
  const auto& dilation = state().ATTR->dilation;
  if (dilation && dilation->nbDilat.value_or(0) > 0)
    answer = rt::dialogs().question("Do you want to save the source or dilated image ?", "Save image...",
                                    {"Source", "Dilated"}, "Source");
  const app::ObjectAttr& objects = transcription();
  if (selectObj < 1 || static_cast<std::size_t>(selectObj) > objects.obj.size())
    throw rt::RuntimeError(rt::notAmongText("object", selectObj, objects.obj.size(), "the transcription"));
  return objectImage(objects.ptLim, objects.obj[static_cast<std::size_t>(selectObj) - 1], selectObj,
                     answer == "Source");
}

// The image the image view saves, before object and background are swapped.
rt::Image8 shownImageToSave(const Record& h) {
  const app::AppState& s = state();
  const Value lines = handleList(app::lineChildren(h.at("axe")));
  if (s.DATATYPE == 1) {
    if (s.ANALYSE == 4)
      return app::ecritLigne(Value(rt::Image8(rt::Image8::Zero(s.IMGAFF.rows(), s.IMGAFF.cols()))), lines, 1);
    return app::ecritLigne(Value(s.IMGAFF), lines, 2);
  }
  if (s.ANALYSE == 6 && selectedObject() != 0) return selectedObjectImage();
  // Without an analysis the selected part is saved; an eroded image, shown in place of the document,
  // is saved whole since the selection is given in the document's pixels.
  if (s.ANALYSE == 0 && s.SELECT && s.IMGAFF.rows() == s.IMG.rows() && s.IMGAFF.cols() == s.IMG.cols()) {
    const view::PixelRect r =
        view::selectedPixels(*s.SELECT, static_cast<int>(s.IMGAFF.rows()), static_cast<int>(s.IMGAFF.cols()));
    return s.IMGAFF.block(r.row0, r.col0, r.row1 - r.row0 + 1, r.col1 - r.col0 + 1);
  }
  return s.IMGAFF;
}

void saveSeriesView(const std::string& fileName, const Record& h) {
  const app::AppState& s = state();
  switch (s.ANALYSE) {
    case 0:
      rt::dialogs().warning("No convoluted curve to save.", "Warning");
      return;
    case 3:
      writeCurve(fileName, s.CONV);
      return;
    case 4: {
      const bool x = rt::isChecked(rt::taggedObject(h, "mnuAffichX"));
      writeCurve(fileName, attrField(x ? "fetendx" : "fetendy").toMatrix());
      return;
    }
    default:
      return;
  }
}

// The border of the selected object as a curve whose smallest x and y are 1.
void saveBorderCurve(const std::string& fileName) {
  kernels::BorderCurve border;
  try {
    border = kernels::borderCurve(transcription().ptLim, selectedObject());
  } catch (const std::invalid_argument& e) {
    throw rt::RuntimeError(e.what());
  }
  const auto n = static_cast<Eigen::Index>(border.x.size());
  rt::Matrix curve(n, 2);
  for (Eigen::Index i = 0; i < n; ++i) {
    curve(i, 0) = border.x[static_cast<std::size_t>(i)];
    curve(i, 1) = border.y[static_cast<std::size_t>(i)];
  }
  if (n > 0) {
    curve.col(0).array() -= curve.col(0).minCoeff() - 1;
    curve.col(1).array() -= curve.col(1).minCoeff() - 1;
  }
  if (border.unused > 0)
    rt::dialogs().warning(rt::format("%d points are not used.", static_cast<int>(border.unused)), "Warning");
  writeCurve(fileName, curve);
}

// The red lines drawn over the image (every border point), else the green ones (the chosen object's
// border), black on white.
void saveBorderImage(const std::string& fileName, const Record& h) {
  const app::AppState& s = state();
  std::vector<rt::Handle> lines = app::lineChildren(h.at("axe"), QColor::fromRgbF(1, 0, 0));
  if (lines.empty()) lines = app::lineChildren(h.at("axe"), QColor::fromRgbF(0, 1, 0));
  const rt::Image8 img = app::ecritLigne(
      Value(rt::Image8(rt::Image8::Ones(s.IMGAFF.rows(), s.IMGAFF.cols()))), handleList(lines), 0);
  writeWithResolution(fileName, img);
}

}  // namespace

void mnuSave(const rt::CallbackArgs& a) {
  const Record& h = a.handles.record();
  const app::AppState& s = state();
  const auto choice = app::askSaveFile(
      {s.AFFICH == 2 ? rt::FileFilter{"*.txt", "Tab file (*.txt)"} : tiffFilter}, "Save as...", "", "");
  if (!choice) return;
  std::string fileName = choice->folder + choice->name;
  const rt::BusyPointer busy(qobject_cast<QWidget*>(rt::taggedObject(h, "figMain")));
  if (s.AFFICH == 1) {
    fileName = app::withExtension(fileName, ".tif");
    rt::Image8 img = shownImageToSave(h);
    kernels::swapObjectBackground(img);  // the command's own copy: the shown image keeps its codes
    writeWithResolution(fileName, img);
  } else if (s.AFFICH == 2) {
    saveSeriesView(app::withExtension(fileName, ".txt"), h);
  }
}

void mnuSaveBord(const rt::CallbackArgs& a) {
  const Record& h = a.handles.record();
  const std::int32_t selectObj = selectedObject();
  std::vector<rt::FileFilter> filters{tiffFilter};
  if (selectObj != 0) filters.insert(filters.begin(), rt::FileFilter{"*.txt", "Tab File (*.txt)"});
  const auto choice = app::askSaveFile(filters, "Save as...", "", "");
  if (!choice) return;
  const std::string fileName = choice->folder + choice->name;
  if (selectObj == 0 || lowerEnding(fileName) == ".tif")
    saveBorderImage(app::withExtension(fileName, ".tif"), h);
  else
    saveBorderCurve(app::withExtension(fileName, ".txt"));
}

}  // namespace files
