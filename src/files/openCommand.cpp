// The open command: a text file becomes a series or a curve, a TIFF or BMP image a black-and-white
// image (or a curve when its objects form one and the user agrees).
#include <QColor>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "files/curveFiles.h"
#include "files/files.h"
#include "kernels/curve.h"
#include "kernels/memoryBudget.h"
#include "main/AppState.h"
#include "main/fileDialogs.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/format.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "runtime/systemMemory.h"
#include "view/view.h"

namespace files {

namespace {

using app::state;
using rt::Record;
using rt::Value;

QObject* control(const Record& h, const char* tag) {
  return rt::taggedObject(h, tag);
}

void showError(const std::string& text) {
  rt::dialogs().error(text, "Error", rt::BoxWait::UntilClosed);
}

std::uint64_t& curveBudgetForTests() {
  static std::uint64_t bytes = 0;
  return bytes;
}

// The memory a curve made of an image may take: the budget of an analysis, which the curve's analyses
// hold beside it.
std::uint64_t curveBudget() {
  const std::uint64_t forTests = curveBudgetForTests();
  return forTests > 0 ? forTests : kernels::memoryBudgetBytes();
}

app::Selection& selection() {
  app::AppState& s = state();
  if (!s.SELECT) s.SELECT = app::Selection{};
  return *s.SELECT;
}

void setPointRange(Eigen::Index points) {
  selection().min = 1;
  selection().max = static_cast<double>(points);
}

// Rounds halves away from zero, as the curve points are rounded to pixels.
rt::Matrix roundedColumn(const rt::Matrix& m, Eigen::Index col) {
  return m.col(col).unaryExpr([](double v) { return std::round(v); });
}

// A point of a text curve that cannot be drawn, numbered from 1 as the points of the curve, said in the
// form of the reader's refusals.
rt::RuntimeError pointRefused(Eigen::Index k, double col, double row, const std::string& reason) {
  return rt::RuntimeError(std::string(textFileError) + " Point " + std::to_string(k + 1) +
                          " lies at column " + rt::numberToText(col) + ", row " + rt::numberToText(row) +
                          ": " + reason);
}

// The raster image of a text curve: its points alone, 1 on 0. A point that has no pixel, or a curve
// whose image would be huge, is refused rather than drawn somewhere else.
rt::Image8 curveRaster(const rt::Matrix& cols, const rt::Matrix& rows) {
  double height = 0, width = 0;
  for (Eigen::Index k = 0; k < rows.size(); ++k) {
    if (!(cols(k) >= 1 && rows(k) >= 1 && std::isfinite(cols(k)) && std::isfinite(rows(k))))
      throw pointRefused(k, cols(k), rows(k), "outside the picture, whose columns and rows start at 1.");
    height = std::max(height, rows(k));
    width = std::max(width, cols(k));
    // The first point that takes the picture past the limit is the one named.
    if (height * width > static_cast<double>(maxCurvePixels))
      throw pointRefused(k, cols(k), rows(k),
                         "the picture would be " + rt::numberToText(width) + " pixels wide and " +
                             rt::numberToText(height) + " high, over the limit of " +
                             std::to_string(maxCurvePixels) + " pixels.");
  }
  rt::Image8 img = rt::Image8::Zero(static_cast<Eigen::Index>(height), static_cast<Eigen::Index>(width));
  for (Eigen::Index k = 0; k < rows.size(); ++k)
    img(static_cast<Eigen::Index>(rows(k)) - 1, static_cast<Eigen::Index>(cols(k)) - 1) = 1;
  return img;
}

void openText(const std::string& fullName, const Record& h) {
  app::AppState& s = state();
  try {
    TextTable table = readTextTable(fullName);
    rt::Matrix& m = table.values;
    // A series or a curve needs two rows; the reader stops at the first line without a number.
    if (m.rows() == 0)
      throw rt::RuntimeError(std::string(textFileError) + " No line of the file begins with a number.");
    if (m.rows() == 1) {
      std::string text =
          std::string(textFileError) + " One line of numbers was read, where two at least are needed";
      if (table.endLine > 0)
        text += ": the numbers end at line " + std::to_string(table.endLine) +
                ", the first line without a number";
      throw rt::RuntimeError(text + ".");
    }
    if (m.cols() == 2 && m.col(1).maxCoeff() == 0) m = rt::Matrix(m.col(0));
    if (m.cols() == 1) {
      s.SERIE = m;
      rt::setVisible(control(h, "axeSerie"), true);
      rt::setVisible(control(h, "axe"), false);
      rt::setVisible(control(h, "txtEch"), false);
      view::callMainG("resizeSerie", {Value(h)});
      setPointRange(m.rows());
      view::callMainG("traceSerie");
      s.DATATYPE = 4;
      s.AFFICH = 2;
      return;
    }
    const rt::Matrix cols = roundedColumn(m, 0), rows = roundedColumn(m, 1);
    rt::Image8 raster = curveRaster(cols, rows);
    const Eigen::Index last = m.rows() - 1;
    s.COURBEC = cols;
    s.COURBEL = rows;
    s.CYCLE = std::abs(m(0, 0) - m(last, 0)) <= 1 && std::abs(m(0, 1) - m(last, 1)) <= 1 ? 1 : 0;
    setPointRange(m.rows());
    s.DATATYPE = 1;
    s.IMG = std::move(raster);
  } catch (const std::exception& e) {
    showError(e.what());
    s.DATATYPE = 0;
    s.AFFICH = 0;
  }
}

// The colour map of an image whose colours the file does not name: 2^bits greys, white to black.
std::vector<QRgb> greyRamp(int bits) {
  const int n = 1 << std::clamp(bits, 1, 16);
  std::vector<QRgb> ramp(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int level = static_cast<int>(std::lround(255.0 * (n - 1 - i) / (n - 1)));
    ramp[static_cast<std::size_t>(i)] = qRgb(level, level, level);
  }
  return ramp;
}

void readResolution(const rt::ImageInfo& info) {
  if (!info.ImageDescription) return;
  const auto numbers = rt::resolutionNumbers(*info.ImageDescription);
  if (!numbers) return;
  // The rest of the program takes the resolution for one pixel size: anything else is not one.
  if (numbers->size() == 1 && std::isfinite(numbers->front()) && numbers->front() > 0)
    state().RESOLUTION = numbers->front();
  else
    rt::printLine("The image description holds no single positive resolution: the resolution stays 1.");
}

// Makes IMG the black-and-white image of the file; false when the file holds none (the message is out).
bool classify(rt::ImageData& data, const Record& h) {
  app::AppState& s = state();
  const rt::ImageInfo& info = data.info;
  rt::Image8& img = s.IMG.edit();
  // The object codes are made in the file's own plane: a new image beside it would double the memory
  // of a large map for a while.
  std::vector<rt::Image8>& planes = data.planes;
  if (info.ColorType == "grayscale") {
    img = std::move(planes[0]);  // read as its black mask: black (0) is the object, every other level not
    s.DATATYPE = 2;
    return true;
  }
  if (info.ColorType == "indexed") {
    const auto black = std::find_if(info.Colormap.begin(), info.Colormap.end(),
                                    [](const auto& c) { return c[0] + c[1] + c[2] == 0; });
    const auto index = static_cast<std::uint8_t>(black - info.Colormap.begin());
    if (black == info.Colormap.end() || !(planes[0] == index).any()) {
      rt::printLine("Image do not contain black color.");
      return false;
    }
    planes[0] = (planes[0] == index).cast<std::uint8_t>();
    img = std::move(planes[0]);
    s.DATATYPE = 2;
    return true;
  }
  if (info.ColorType == "unknown") {
    rt::setColormap(qobject_cast<QWidget*>(control(h, "figMain")), greyRamp(info.BitDepth));
    img = std::move(planes[0]);
    if (info.BitDepth == 1) {
      s.DATATYPE = 2;
    } else {
      rt::printLine("Image must be in blanck and white !!");
    }
    rt::printLine("Warning ! Color type is unknown !");
    return true;
  }
  if (info.ColorType == "truecolor") {
    planes[0] = (planes[0] == 0 && planes[1] == 0 && planes[2] == 0).cast<std::uint8_t>();
    img = std::move(planes[0]);
    s.DATATYPE = 2;
    return true;
  }
  rt::printLine("Unknown file format !!");
  return false;
}

// Reads an image document; false when no document could be made of the file.
bool openImage(const std::string& fullName, const Record& h) {
  app::AppState& s = state();
  rt::ImageData data;
  try {
    data = rt::readImageFile(fullName, rt::GreyPlane::blackMask);
  } catch (const std::exception& e) {
    showError(e.what());
    return false;
  }
  readResolution(data.info);
  if (!classify(data, h)) return false;
  data.planes.clear();  // the file's own planes are no longer needed

  if (s.DATATYPE != 2) return true;
  // The chain is settled first without holding it, and written into the curve's columns only once the
  // user takes it: a chain filling a large map takes 16 times the map's memory as a curve.
  const kernels::ChainShape chain = kernels::chainShape(s.IMG);
  if (!chain.isChain) return true;
  const std::uint64_t budget = curveBudget();
  if (chain.curveBytes() > budget) {
    rt::printLine("The image is one chain of " + rt::numberToText(static_cast<double>(chain.pixels)) +
                  " pixels, but as a curve it would take " +
                  rt::bytesText(chain.curveBytes(), rt::Rounding::up) + " of memory, more than the " +
                  rt::bytesText(budget, rt::Rounding::down) +
                  " an analysis may take on this computer: it is opened as an image.");
    return true;
  }
  rt::printLine("Image is a curve.");
  const std::string answer = rt::dialogs().question("Do you want to represent image as a curve ?",
                                                    "Image is a curve ?", {"Yes", "No"}, "Yes");
  if (answer == "Yes") {
    kernels::writeChain(s.IMG, chain, s.COURBEL, s.COURBEC);
    s.CYCLE = chain.closed ? 1 : 0;
    setPointRange(static_cast<Eigen::Index>(chain.pixels));
    s.DATATYPE = 1;
  }
  return true;
}

void showImageDocument(const Record& h) {
  app::AppState& s = state();
  rt::setColormap(qobject_cast<QWidget*>(control(h, "figMain")), view::viewColours());
  rt::Axes* axe = view::axesFrom(h.at("axe"));
  axe->addImage(s.IMG);
  const auto width = static_cast<double>(s.IMG.cols()), height = static_cast<double>(s.IMG.rows());
  app::Selection& select = selection();
  select.x1 = 1;
  select.y1 = 1;
  select.x2 = width;
  select.y2 = height;
  s.SEL_AFF = app::VisibleArea{select.x1, select.x2, select.y1, select.y2};
  // A document one pixel wide or high still gets limits the axes can show.
  axe->setXLim(width > 1 ? 1 : 0.5, width > 1 ? width : 1.5);
  axe->setYLim(height > 1 ? 1 : 0.5, height > 1 ? height : 1.5);
  rt::setVisible(control(h, "axeSerie"), false);
  rt::setVisible(control(h, "axe"), true);
  rt::setVisible(control(h, "txtEch"), true);
  s.IMGAFF = s.IMG;
  s.AFFICH = 1;
  s.ZOOM_AUTO = 1;
  view::callMainG("resizeCarte", {Value(h)});
}

void forgetDocument(const Record& h) {
  app::AppState& s = state();
  s.IMG.clear();
  s.IMGAFF.clear();
  s.SERIE.resize(0, 0);
  s.COURBEL.resize(0, 0);
  s.COURBEC.resize(0, 0);
  s.RESOLUTION = 1;
  s.IMG_ZOOM = 1;
  if (!s.SEL_POS) s.SEL_POS = app::SelPos{};
  s.SEL_POS->rect = rt::Handle{-1};
  s.DATATYPE = 0;
  s.AFFICH = 0;
  s.keptForNextRun = {};  // set up for the previous document's runs
  view::callMainG("efface", {h.at("axe")});
  view::callMainG("efface", {h.at("axeSerie")});
  // The scale, the pointer read-out and the comment (an erosion's step count, which opens no analysis
  // for the closing to clear) were the previous document's; a document shown sets them anew.
  rt::setLabel(control(h, "txtEch"), "");
  rt::setLabel(control(h, "txtPos"), "");
  rt::setLabel(control(h, "txtComment"), "");
  rt::setVisible(control(h, "txtPos"), true);
}

}  // namespace

void setImageCurveBudgetForTests(std::uint64_t bytes) {
  curveBudgetForTests() = bytes;
}

void mnuOuvrir(const rt::CallbackArgs& a) {
  const Record& h = a.handles.record();
  const rt::Results go = view::callMainG("doneAnalyse", {}, 1);
  if (go.empty() || go[0].toDouble() == 0) return;
  const auto choice =
      app::askOpenFile({{"*.tif", "Image TIFF"}, {"*.bmp", "Image BMP"}, {"*.txt", "Tab File"}}, "Open...");
  if (!choice) return;
  app::AppState& s = state();
  s.DATAFILE = choice->name;
  const std::string fullName = choice->folder + choice->name;
  s.openedFile = fullName;
  forgetDocument(h);

  const std::string ending = lowerEnding(fullName);
  if (ending == ".txt") {
    openText(fullName, h);
  } else if (ending == ".tif" || ending == ".bmp") {
    if (!openImage(fullName, h) || s.DATATYPE == 0) {
      // Nothing of the previous document is left: the window says so rather than showing its menus.
      s.IMG.clear();
      s.DATATYPE = 0;
      s.AFFICH = 0;
    }
  } else {
    // A file of another kind (a PNG, a JPEG) would otherwise leave an empty window without a word.
    showError("Cannot open \"" + fullName +
              "\": it is not a TIFF or BMP image (.tif, .bmp) nor a text file (.txt).");
  }
  if (s.DATATYPE == 1 || s.DATATYPE == 2) showImageDocument(h);
  if (auto* window = qobject_cast<QWidget*>(control(h, "figMain")))
    window->setWindowTitle(QString::fromStdString(s.DATAFILE + " - Morvalis"));
  view::callMainG("afficheMenu", {Value(s.AFFICH), Value(s.DATATYPE), Value(h)});
  // The previous document, and what reading the new one took for a while, are gone.
  rt::returnFreedMemory();
}

}  // namespace files
