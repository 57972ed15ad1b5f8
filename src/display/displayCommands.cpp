// The Display commands that show the steps of a convolution and the results of the open analysis.
#include <QWidget>
#include <cmath>

#include "display/display.h"
#include "display/figAffConv.h"
#include "display/figQuadDlg.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "view/view.h"

namespace display {

namespace {

using app::state;
using rt::Record;
using rt::Value;
using view::callMainG;

// Compared with state().DATATYPE to tell the series document from the curve document; any other
// value makes the commands below draw nothing.
constexpr int seriesDocument = 4;
constexpr int curveDocument = 1;
// Compared with state().ANALYSE: that analysis shows its image in affichEtend instead of an
// extended signal.
constexpr int correlation = 7;

const Record& handlesOf(const rt::CallbackArgs& a) {
  return a.handles.record();
}

// Reads a field of the analysis record ATTR; a missing record or field raises the not-open error
// of the Gaussian convolution, so each command here stops before it draws.
const Value& attrField(const char* name) {
  const auto& attr = state().ATTR;
  if (!attr || !attr->fields.has(name))
    throw rt::RuntimeError(rt::notOpenText("Gaussian convolution", "Gaussian convolution"));
  return attr->fields.at(name);
}

QObject* item(const Record& h, const char* tag) {
  return rt::taggedObject(h, tag);
}

bool curveShown(const Record& h) {
  return rt::isChecked(item(h, "mnuAffichCourbe"));
}

// ---- convolution steps

void courbeConv(const rt::CallbackArgs& a) {
  const Record& h = handlesOf(a);
  // The dialog starts from the current step code and the number of steps; a cancel returns before
  // anything is stored or redrawn.
  const Record choice = app::runDialog("figAffConv", {attrField("aff"), attrField("nbEtape")});
  if (app::isCancelled(choice)) return;
  // The new code is kept in ATTR even when the document type draws nothing.
  state().ATTR->fields.set("aff", choice.at("val"));
  // Programs make steps of series and curves only: any other document has none to show.
  if (state().DATATYPE == seriesDocument) {
    // Clears the series axes, redraws the series under the steps only while its menu item is
    // checked, then draws the steps last so they lie on top.
    callMainG("efface", {h.at("axeSerie")});
    if (curveShown(h)) callMainG("traceSerie");
    callMainG("traceSerieConv");
  } else if (state().DATATYPE == curveDocument) {
    // The curve document goes through serie2img, its curve when checked, the steps, then
    // resizeCarte with the handles.
    callMainG("serie2img");
    if (curveShown(h)) callMainG("traceCourbe");
    callMainG("traceCourbeConv");
    callMainG("resizeCarte", {Value(h)});
  }
}

// ---- the series or curve under the steps

// The item that called, as it was before the click; the item of the handles when called without one.
QObject* sourceItem(const rt::CallbackArgs& a, const char* tag) {
  QObject* source = a.source.isHandle() ? rt::objectOf(a.source.handle()) : nullptr;
  return source != nullptr ? source : item(handlesOf(a), tag);
}

void affCourbe(const rt::CallbackArgs& a) {
  const Record& h = handlesOf(a);
  QObject* source = sourceItem(a, "mnuAffichCourbe");
  // Read before the toggle: the series is drawn only when it was off, that is when this click
  // turns it on, and the check is flipped before the steps are drawn.
  const bool wasOn = rt::isChecked(source);
  const int type = state().DATATYPE;
  if (type == seriesDocument) {
    callMainG("efface", {h.at("axeSerie")});
    if (!wasOn) callMainG("traceSerie");
    rt::setChecked(source, !wasOn);
    callMainG("traceSerieConv");
  } else if (type == curveDocument) {
    callMainG("serie2img");
    if (!wasOn) callMainG("traceCourbe");
    rt::setChecked(source, !wasOn);
    // The X and Y signal marks are cleared, since this view replaces the signal views that
    // affichSignal marks.
    rt::setChecked(item(h, "mnuAffichX"), false);
    rt::setChecked(item(h, "mnuAffichY"), false);
    callMainG("traceCourbeConv");
    callMainG("resizeCarte", {Value(h)});
  }
}

// ---- extended data

// The number of points the kernel smoothed: the rows of its steps, which also holds for a selection that
// wraps round a closed curve (the selection's bounds do not).
int smoothedPoints() {
  const app::AppState& s = state();
  // Curve documents count the rows of CONVC, others those of CONV.
  return static_cast<int>(s.DATATYPE == curveDocument ? s.CONVC.rows() : s.CONV.rows());
}

Value column(const rt::Matrix& signal, int first, int last) {
  std::vector<double> out;
  // first and last are 1-based and inclusive: first = 1, last = 3 reads rows 0 to 2.
  for (int i = first; i <= last; ++i)
    out.push_back(signal(i - 1, 0));
  return Value::column(out);
}

void drawExtended(const Value& signal, const Record& h) {
  // Flattened into an n x 1 column in storage order, so a row or a matrix signal is split the same
  // way.
  const rt::Matrix m = signal.toMatrix();
  const int n = static_cast<int>(m.size());
  const rt::Matrix s = m.reshaped(n, 1);
  const Pieces p = extendedPieces(n, smoothedPoints());
  const Value blue = Value::row({0, 0, 1}), red = Value::row({1, 0, 0});
  // Three calls of trace, the smoothed part red and the extensions blue; the pieces share their
  // end points d and d + t, so the drawn lines meet.
  for (const Piece& piece : {p.before, p.part, p.after})
    callMainG("trace", {column(s, piece.first, piece.last), h.at("axeSerie"), piece.selected ? red : blue,
                        Value(2), Value(piece.offset)});
}

const std::vector<QRgb>& threeColours() {
  // Built once on the first call from the first three view colours; later calls return that copy.
  static const std::vector<QRgb> colours(view::viewColours().begin(), view::viewColours().begin() + 3);
  return colours;
}

void affichEtend(const rt::CallbackArgs& a) {
  const Record& h = handlesOf(a);
  app::AppState& s = state();
  // The colour map is set on every call, even when neither branch draws.
  rt::setColormap(app::control(h, "figMain"), threeColours());
  if (s.ANALYSE == correlation) {
    callMainG("efface", {h.at("axe")});
    // Missing correlation data raises the not-open error of the correlation before any image is
    // read.
    if (!s.ATTR || !s.ATTR->correlation)
      throw rt::RuntimeError(rt::notOpenText("correlation", "Correlation"));
    const rt::SharedImage img = s.ATTR->correlation->img;
    app::axesFrom(h.at("axe"))->addImage(img);
    // The image shown is recorded as IMGAFF with zoom 1 before resizeCarte sizes the map to it.
    s.IMGAFF = img;
    s.IMG_ZOOM = 1;
    callMainG("resizeCarte", {Value(h)});
  } else if (s.DATATYPE == seriesDocument) {
    callMainG("efface", {h.at("axeSerie")});
    drawExtended(attrField("fetend"), h);
    // The plain curve mark is cleared, the extended signal having replaced it.
    rt::setChecked(item(h, "mnuAffichCourbe"), false);
  }
}

void affichSignal(const rt::CallbackArgs& a, bool x) {
  const Record& h = handlesOf(a);
  // img2serie runs first, then the x or y extension is drawn; the marks end with only the chosen
  // signal item checked.
  callMainG("img2serie");
  drawExtended(attrField(x ? "fetendx" : "fetendy"), h);
  callMainG("resizeSerie", {Value(h)});
  rt::setChecked(item(h, "mnuAffichCourbe"), false);
  rt::setChecked(item(h, x ? "mnuAffichX" : "mnuAffichY"), true);
  rt::setChecked(item(h, x ? "mnuAffichY" : "mnuAffichX"), false);
}

}  // namespace

Pieces extendedPieces(int n, int t) {
  const int twiceD = n - t;
  if (t < 1 || twiceD < 2 || twiceD % 2 != 0)
    throw rt::RuntimeError("The extended signal of " + std::to_string(n) + " points does not hold the " +
                           std::to_string(t) + " points of the curve with an equal extension on each side.");
  const int d = twiceD / 2;
  return {{1, d, 0, false}, {d, d + t, double(d - 1), true}, {d + t, n, double(d + t - 1), false}};
}

// The two dialogs are registered before the callbacks, and the box-counting display last.
void registerDisplay(rt::Module& figMain, rt::Module& figMainG) {
  registerFigAffConv();
  registerFigQuadDlg();
  rt::addCallback(figMain, "figMain_mnuCourbeConv_Callback", 1, courbeConv);
  rt::addCallback(figMain, "figMain_mnuAffichDilat_Callback", 1, [](const rt::CallbackArgs& a) {
    callMainG("affichDilat", {a.handles});
  });
  rt::addCallback(figMain, "figMain_mnuAffCourbe_Callback", 1, affCourbe);
  rt::addCallback(figMain, "figMain_mnuAffichEtend_Callback", 1, affichEtend);
  rt::addCallback(figMain, "figMain_mnuAffichX_Callback", 1,
                  [](const rt::CallbackArgs& a) { affichSignal(a, true); });
  rt::addCallback(figMain, "figMain_mnuAffichY_Callback", 1,
                  [](const rt::CallbackArgs& a) { affichSignal(a, false); });
  registerBoxDisplay(figMain, figMainG);
}

}  // namespace display
