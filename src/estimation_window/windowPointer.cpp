/*
 * Turns the pointer over an estimation window's axes into data units and serves the motion and
 * button-down events with it. axesView reads the axes tagged "axe": their position, limits, and x
 * log flag. pointerInAxes converts the pointer whether or not it lies over the axes, while
 * pointerReadOut uses curvePointUnder, which gives nothing outside them. Both events read app
 * state BLOQUE: only at 2 is the abscissa snapped, HLINE moved, or a pick answered.
 */
#include "estimation_window/windowPointer.h"

#include <optional>

#include "estimation_window/windowRules.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "view/view.h"

namespace estimation_window {

namespace {

struct AxesView {
  view::Position position;
  double xLim[2];
  double yLim[2];
  bool logScale;
};

AxesView axesView(const rt::Record& h) {
  const auto* axes = qobject_cast<const rt::Axes*>(rt::taggedObject(h, "axe"));
  if (axes == nullptr) throw rt::RuntimeError(rt::notKindText("axe", "an axes"));
  const auto [x1, x2] = axes->xLim();
  const auto [y1, y2] = axes->yLim();
  // The log flag comes from the x axis alone.
  return {view::positionOf(axes), {x1, x2}, {y1, y2}, axes->xLog()};
}

}  // namespace

std::array<double, 2> pointerInAxes(QWidget* window, const rt::Record& handles) {
  const QPointF p = rt::currentPoint(window);
  const AxesView v = axesView(handles);
  return view::dataUnderExact(p.x(), p.y(), v.position, v.xLim, v.yLim, v.logScale);
}

void pointerReadOut(const rt::CallbackArgs& a, const Snap& snap) {
  const rt::Record& h = a.handles.record();
  QPointF p;
  AxesView v;
  try {
    p = rt::currentPoint(rt::objectAs<QWidget>(a.source.handle()));
    v = axesView(h);
  } catch (const std::exception&) {
    return;  // a window or axes being taken down: no read-out
  }
  const std::optional<std::array<double, 2>> xy =
      curvePointUnder(p.x(), p.y(), v.position, v.xLim, v.yLim, v.logScale);
  if (!xy) return;
  double x = (*xy)[0];
  app::AppState& s = app::state();
  if (s.BLOQUE == 2) {
    x = snap(x);
    // When HLINE names no item, only the read-out changes.
    if (rt::Item* line = rt::findItem(s.HLINE)) {
      line->xData = {x, x};
      rt::axesOf(s.HLINE)->changed();
    }
  }
  // While picking, the text shows the snapped x beside the unsnapped y under the pointer.
  rt::setLabel(rt::taggedObject(h, "txtPos"), positionText(x, (*xy)[1]));
}

void pickAnswer(const rt::CallbackArgs& a, const char* windowTag, const Snap& snap) {
  if (app::state().BLOQUE != 2) return;
  const double x = pointerInAxes(app::control(a.handles.record(), windowTag), a.handles.record())[0];
  // The pick's answer goes into the UserData of the object that raised the event.
  rt::setUserData(rt::objectAs<QWidget>(a.source.handle()), rt::Value(snap(x)));
}

}  // namespace estimation_window
