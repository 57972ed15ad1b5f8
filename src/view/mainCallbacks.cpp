// The callbacks of the main window that belong to its views: the source image, zoom and pan keys,
// resizing, the pointer and the mouse buttons, select all.
#include <QWidget>
#include <cmath>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "runtime/workerWait.h"
#include "view/geometry.h"
#include "view/view.h"

namespace view {

namespace {

using app::state;
using rt::CallbackArgs;
using rt::Record;
using rt::Value;

const Record& handlesOf(const CallbackArgs& a) {
  return a.handles.record();
}

// Null when the object tagged figMain is not a QWidget.
QWidget* mainWindow(const Record& handles) {
  return qobject_cast<QWidget*>(rt::taggedObject(handles, "figMain"));
}

// Sets the colormap and the menus for the data type, redraws the source image in the cleared axes,
// and sets IMGAFF and AFFICH before resizeCarte lays the view out.
void showSourceImage(const CallbackArgs& a) {
  const Record& h = handlesOf(a);
  app::AppState& s = state();
  rt::setColormap(mainWindow(h), viewColours());
  // The selection menu is shown for every data type but 1; for type 1 the two display checks are
  // cleared instead.
  if (s.DATATYPE != 1) {
    rt::setVisible(rt::taggedObject(h, "mnuSelection"), true);
  } else {
    rt::setChecked(rt::taggedObject(h, "mnuAffichX"), false);
    rt::setChecked(rt::taggedObject(h, "mnuAffichY"), false);
  }
  if (s.ANALYSE == 6) rt::setVisible(rt::taggedObject(h, "mnuDilat"), false);
  // serie2img clears the image axes: range bars and grey views of a closed analysis go with them.
  callMainG("serie2img");
  // Added after serie2img, which would otherwise clear this image too.
  axesFrom(h.at("axe"))->addImage(s.IMG);
  s.IMGAFF = s.IMG;
  s.AFFICH = 1;
  callMainG("resizeCarte", {Value(h)});
}

void zoomInCommand(const CallbackArgs&) {
  callMainG("zoomIn");
}
void zoomOutCommand(const CallbackArgs&) {
  callMainG("zoomOut");
}

void keyPress(const CallbackArgs& a) {
  auto* window = rt::objectAs<QWidget>(a.source.handle());
  const std::string character = rt::currentCharacter(window);
  if (character.empty()) return;
  // Only the first character is read, as an unsigned byte, so that codes above 127 stay positive.
  const int c = static_cast<unsigned char>(character[0]);
  // The pan step is 20 screen pixels expressed in image pixels: at zoom 2 one key moves the view
  // by 10. Without IMG_ZOOM the zoom is taken as 1.
  const double d = 20 / state().IMG_ZOOM.value_or(1);
  double dx = 0, dy = 0;
  switch (c) {
    // Codes 28 and 29 change x by d, codes 30 and 31 change y by d, and codes 43 and 45 zoom.
    case 28:
      dx = -d;
      break;
    case 29:
      dx = d;
      break;
    case 30:
      dy = -d;
      break;
    case 31:
      dy = d;
      break;
    case 43:
      callMainG("zoomIn");
      break;
    case 45:
      callMainG("zoomOut");
      break;
    default:
      break;
  }
  // Every code below 40 calls deplaceImage, with zero offsets for the codes that do not pan. The
  // zoom codes and all higher characters do not call it.
  if (c < 40) callMainG("deplaceImage", {Value(dx), Value(dy)});
}

// Only the image view (AFFICH 1) and the series view (2) are laid out again; any other value
// leaves the window as it is.
void resize(const CallbackArgs& a) {
  if (state().AFFICH == 1)
    callMainG("resizeCarte", {a.handles});
  else if (state().AFFICH == 2)
    callMainG("resizeSerie", {a.handles});
}

// Tests the pointer's current point against the present position of the axes tagged axesTag.
bool pointerOver(const CallbackArgs& a, const char* axesTag) {
  const QPointF p = rt::currentPoint(rt::objectAs<QWidget>(a.source.handle()));
  return overAxes(p.x(), p.y(), positionOf(axesFrom(handlesOf(a).at(axesTag))));
}

std::array<double, 2> pair(const rt::Results& r) {
  return {r.at(0).toDouble(), r.at(1).toDouble()};
}

// A whole number under the pointer: its digits below 1e15, as the program writes whole numbers, and the
// short exponent form beyond, so that the read-out stays one short line. Values past the int range are
// ordinary series data.
std::string pointerNumber(double v) {
  // 1234.6 is written as 1235 in digits; 2e15 takes the %g form, 2e+15.
  const double whole = roundHalfAway(v);
  return std::isfinite(whole) && std::fabs(whole) >= 1e15 ? rt::format("%g", whole) : rt::numberToText(whole);
}

void writePosition(const Record& h, double x, double y) {
  rt::setLabel(rt::taggedObject(h, "txtPos"), "x : " + pointerNumber(x) + "  y : " + pointerNumber(y));
}

void pointerMotion(const CallbackArgs& a) {
  app::AppState& s = state();
  const Record& h = handlesOf(a);
  if (s.AFFICH == 1) {
    // Until a press or the coordinates dialog has created SEL_POS, the image view shows no
    // position.
    if (!s.SEL_POS || !pointerOver(a, "axe")) return;
    const auto xy = pair(callMainG("getPosImg", {a.handles}, 2));
    writePosition(h, xy[0], xy[1]);
    app::SelPos& p = *s.SEL_POS;
    // While button 1 is held, the second corner follows the pointer and the rubber band is
    // redrawn. While button 2 is held, the view moves by the distance from the press point.
    if (p.buttonDown == 1) {
      p.x2 = *p.x1 + (xy[0] - *p.x1);
      p.y2 = *p.y1 + (xy[1] - *p.y1);
      callMainG("changeRectangle", {h.at("axe")});
    } else if (p.buttonDown == 2) {
      callMainG("deplaceImage", {Value(*p.x1 - xy[0]), Value(*p.y1 - xy[1])});
    }
  } else if (s.AFFICH == 2) {
    if (!pointerOver(a, "axeSerie")) return;
    const auto xy = pair(callMainG("getPosCourbe", {a.handles}, 2));
    writePosition(h, xy[0], xy[1]);
    // In mode 3 the marker line HLINE follows the pointer only over the rows of SERIE: an x of 0
    // or beyond the last row leaves it where it is.
    if (s.BLOQUE == 3 && xy[0] > 0 && xy[0] <= s.SERIE.rows()) {
      if (rt::Item* line = rt::findItem(s.HLINE)) {
        line->xData = {xy[0], xy[0]};
        rt::axesOf(s.HLINE)->changed();
      }
    }
  }
}

// Relies on SEL_POS existing; buttonDown creates it before calling here.
void startSelection(const CallbackArgs& a) {
  app::AppState& s = state();
  app::SelPos& p = *s.SEL_POS;
  p.buttonDown = 1;
  const auto xy = pair(callMainG("getPosImg", {a.handles}, 2));
  p.x1 = xy[0];
  p.y1 = xy[1];
  p.x2 = p.x1;
  p.y2 = p.y1;
  // The previous rectangle is deleted so that only one selection outline is shown; the new one
  // starts 1 by 1 at the press point.
  rt::deleteObject(p.rect);
  rt::Axes* axe = axesFrom(handlesOf(a).at("axe"));
  // Blue only once the release accepts it as the selection.
  p.rect = axe->addRectangle(QRectF(*p.x1, *p.y1, 1, 1));
  rt::findItem(p.rect)->xorDrawing = true;
}

void buttonDown(const CallbackArgs& a) {
  app::AppState& s = state();
  QWidget* window = rt::objectAs<QWidget>(a.source.handle());
  // In modes 1, 5, 3 and 4 the press only leaves, in the window's UserData, the image position,
  // the curve x within SERIE, or the index from getIndPoint. It then returns.
  switch (s.BLOQUE) {
    case 1:
    case 5: {
      const auto xy = pair(callMainG("getPosImg", {a.handles}, 2));
      rt::setUserData(window, Value::row({xy[0], xy[1]}));
      return;
    }
    case 3: {
      const auto xy = pair(callMainG("getPosCourbe", {a.handles}, 2));
      if (xy[0] > 0 && xy[0] <= s.SERIE.rows()) rt::setUserData(window, Value(xy[0]));
      return;
    }
    case 4: {
      const auto xy = pair(callMainG("getPosImg", {a.handles}, 2));
      rt::setUserData(window, callMainG("getIndPoint", {Value::row({xy[0], xy[1]})}, 1).at(0));
      return;
    }
    default:
      break;
  }
  // Presses in the series view and for data type 1 go no further.
  if (s.AFFICH != 1 || s.DATATYPE == 1) return;
  // Created on the first press, so that motion and release have a place to keep the drag.
  if (!s.SEL_POS) s.SEL_POS = app::SelPos{};
  const std::string type = rt::selectionType(window);
  // alt starts a pan drag from the press point, open zooms in and extend zooms out. Any other type
  // starts a selection only when no analysis is open, no run is waiting and the pointer is over
  // the image axes.
  if (type == "alt") {
    s.SEL_POS->buttonDown = 2;
    const auto xy = pair(callMainG("getPosImg", {a.handles}, 2));
    s.SEL_POS->x1 = xy[0];
    s.SEL_POS->y1 = xy[1];
  } else if (type == "open") {
    callMainG("zoomIn");
  } else if (type == "extend") {
    callMainG("zoomOut");
  } else if (s.ANALYSE == 0 && !rt::workerWaitRunning() && pointerOver(a, "axe")) {
    // The selection of a run in progress stays as the run took it.
    startSelection(a);
  }
}

// A selection is kept only when it spans more than one pixel each way. A press at (10, 10)
// released at (12, 11.5) gives 2 by 1.5 and is kept; released at (11, 20) it is deleted.
void buttonUp(const CallbackArgs&) {
  app::AppState& s = state();
  if (!s.SEL_POS) return;
  app::SelPos& p = *s.SEL_POS;
  if (s.AFFICH == 1 && p.buttonDown == 1) {
    p.buttonDown = 0;
    const double x1 = std::min(*p.x1, *p.x2), x2 = std::max(*p.x1, *p.x2);
    const double y1 = std::min(*p.y1, *p.y2), y2 = std::max(*p.y1, *p.y2);
    if (x2 - x1 > 1 && y2 - y1 > 1) {
      // Starts from the stored selection so that its other fields are kept. The corners are
      // ordered and then rounded, while the drawn rectangle keeps them unrounded.
      app::Selection sel = s.SELECT.value_or(app::Selection{});
      sel.x2 = roundHalfAway(x2);
      sel.y2 = roundHalfAway(y2);
      sel.x1 = roundHalfAway(x1);
      sel.y1 = roundHalfAway(y1);
      s.SELECT = sel;
      if (rt::Item* rect = rt::findItem(p.rect)) {
        rect->position = QRectF(x1, y1, x2 - x1, y2 - y1);
        rect->color = QColor(0, 0, 255);
        rect->xorDrawing = false;
        rt::axesOf(p.rect)->changed();
      }
    } else {
      rt::deleteObject(p.rect);
    }
  } else if (p.buttonDown == 2) {
    p.buttonDown = 0;
  }
}

// Shared by coordinates and selectAll.
const char* const refusal = "You must close current analyse to modify selection.";

void coordinates(const CallbackArgs& a) {
  app::AppState& s = state();
  // Refused while an analysis is open. When the dialog is accepted, the four corners replace those
  // of SELECT and a blue rectangle replaces the earlier outline.
  if (s.ANALYSE != 0) {
    rt::dialogs().warning(refusal, "Warning");
    return;
  }
  const app::Selection current = s.SELECT.value_or(app::Selection{});
  const Record selection{{"x1", current.x1}, {"y1", current.y1}, {"x2", current.x2}, {"y2", current.y2}};
  // The size of the displayed image, which figSelect stores in IMGMAX for its bounds check.
  const Record size{{"Height", double(s.IMGAFF.rows())}, {"Width", double(s.IMGAFF.cols())}};
  const Record result = app::runDialog("figSelect", {Value(selection), Value(size)});
  if (app::isCancelled(result)) return;
  app::Selection sel = current;
  sel.x1 = result.at("x1").toDouble();
  sel.x2 = result.at("x2").toDouble();
  sel.y1 = result.at("y1").toDouble();
  sel.y2 = result.at("y2").toDouble();
  s.SELECT = sel;
  if (!s.SEL_POS) s.SEL_POS = app::SelPos{};
  rt::deleteObject(s.SEL_POS->rect);
  s.SEL_POS->rect =
      axesFrom(handlesOf(a).at("axe"))
          ->addRectangle(QRectF(sel.x1, sel.y1, sel.x2 - sel.x1, sel.y2 - sel.y1), QColor(0, 0, 255));
}

}  // namespace

// The views' colormap: index 0 is white, 1 black, 2 and 3 light greys at 0.7 and 0.8.
const std::vector<QRgb>& viewColours() {
  static const std::vector<QRgb> colours = {qRgb(255, 255, 255), qRgb(0, 0, 0),
                                            QColor::fromRgbF(0.7, 0.7, 0.7).rgb(),
                                            QColor::fromRgbF(0.8, 0.8, 0.8).rgb()};
  return colours;
}

void selectAll(const CallbackArgs& a) {
  app::AppState& s = state();
  const Record& h = handlesOf(a);
  // The refusal applies only when the source is the mnuSelectTout menu item; other callers select
  // everything even while an analysis is open.
  if (s.ANALYSE != 0 && a.source.isHandle() && h.has("mnuSelectTout") &&
      a.source.handle() == h.at("mnuSelectTout").handle()) {
    rt::dialogs().warning(refusal, "Warning");
    return;
  }
  if (s.AFFICH != 1) {
    rt::printLine("Error no selection for series !");
    return;
  }
  // Covers IMGAFF from 1 to its columns and rows, keeps the other fields, and only removes the
  // outline without drawing a new one.
  app::Selection sel = s.SELECT.value_or(app::Selection{});
  sel.x1 = 1;
  sel.y1 = 1;
  sel.x2 = static_cast<double>(s.IMGAFF.cols());
  sel.y2 = static_cast<double>(s.IMGAFF.rows());
  s.SELECT = sel;
  if (s.SEL_POS) rt::deleteObject(s.SEL_POS->rect);
}

void registerViewCallbacks(rt::Module& m) {
  rt::addCallback(m, "figMain_mnuAffImgSrc_Callback", 1, showSourceImage);
  // Zoom, pan, the pointer read-out and the window's size only change how the document is seen: they
  // stay usable while a run works on it. A press that would start a selection refuses by itself.
  constexpr rt::DuringRun usable = rt::DuringRun::usable;
  // Only these callbacks are marked usable, so they stay available while runOnWorker waits;
  // showSourceImage, selectAll and coordinates are registered without that mark.
  rt::addCallback(m, "mnuZoomIn_Callback", 1, zoomInCommand, usable);
  rt::addCallback(m, "mnuZoomOut_Callback", 1, zoomOutCommand, usable);
  rt::addCallback(m, "figMain_KeyPressFcn", 1, keyPress, usable);
  rt::addCallback(m, "figMain_ResizeFcn", 1, resize, usable);
  rt::addCallback(m, "figMain_WindowButtonMotionFcn", 1, pointerMotion, usable);
  rt::addCallback(m, "figMain_WindowButtonDownFcn", 1, buttonDown, usable);
  rt::addCallback(m, "figMain_WindowButtonUpFcn", 1, buttonUp, usable);
  rt::addCallback(m, "figMain_mnuSelectTout_Callback", 1, selectAll);
  rt::addCallback(m, "figMain_mnuCoord_Callback", 1, coordinates);
}

}  // namespace view
