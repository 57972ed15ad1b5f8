/*
 * Runs the estimation window that fits a scaling curve and shows it in several views. openWith
 * copies the curves into program-wide state, sets the fitting range to the whole curve and fits
 * once; afterwards each control goes through estim, which builds FitInputs from the controls and
 * state, runs runFit, stores IMIN, IMAX and ESTIM and has refresh redraw the marked view. The
 * views are menu callbacks that clear the axes and draw, and menuAff keeps one of their marks on.
 * A bound pick runs through bloque while BLOQUE is 2, during which callbacks wrapped in idle do
 * nothing. Every helper reaches the window through the HESTIM handles.
 */
#include "estimation_window/figEstim.h"

#include <QWidget>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "estimation_window/byNameArgs.h"
#include "estimation_window/report.h"
#include "estimation_window/windowPointer.h"
#include "estimation_window/windowRules.h"
#include "fitting/estimation.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/fileDialogs.h"
#include "runtime/axes.h"
#include "runtime/busyPointer.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "runtime/printEps.h"
#include "runtime/windows.h"
#include "view/pick.h"
#include "view/view.h"

namespace estimation_window {

namespace {

using app::state;
using rt::Value;

const QColor blue = QColor::fromRgbF(0, 0, 1);
const QColor lightBlue = QColor::fromRgbF(0.75, 0.75, 1);
// traceEstim deletes every red line of the axes before drawing, so red is left to the fitted curve
// and to the zero lines of views that draw no fit.
const QColor red = QColor::fromRgbF(1, 0, 0);

// ---- program state as columns ----------------------------------------------------------------------

Column columnOf(const rt::Matrix& m) {
  // All elements in storage order, so a row and a column of the same numbers give the same Column.
  return Eigen::Map<const Column>(m.data(), m.size());
}

rt::Matrix matrixOf(const Column& c) {
  return Eigen::Map<const rt::Matrix>(c.data(), c.size(), 1);
}

// With no resolution set a point value is its index unchanged; IMIN and IMAX default to 0, which
// slice turns into an empty piece.
double resolution() {
  return state().RESOLUTION.value_or(1);
}

int imin() {
  return static_cast<int>(state().IMIN.value_or(0));
}

int imax() {
  return static_cast<int>(state().IMAX.value_or(0));
}

// Elements first..last (1-based) of a column, clipped to those that exist: a piece outside the
// column is empty.
Column slice(const Column& v, int first, int last) {
  // Example: with 5 elements, 4..9 gives elements 4 and 5, and 0..0 gives an empty column after
  // clipping to 1..0.
  first = std::max(first, 1);
  last = std::min<int>(last, static_cast<int>(v.size()));
  if (first > last) return Column();
  return v.segment(first - 1, last - first + 1);
}

// ---- controls ---------------------------------------------------------------------------------------

QObject* tagged(const rt::Record& handles, const char* tag) {
  return rt::taggedObject(handles, tag);
}

QObject* window(const char* tag) {
  return tagged(state().HESTIM, tag);
}

rt::Axes& axesOf(const rt::Record& handles) {
  // The axe item must be an Axes; any other object raises an error naming it.
  auto* axes = qobject_cast<rt::Axes*>(tagged(handles, "axe"));
  if (axes == nullptr) throw rt::RuntimeError(rt::notKindText("axe", "an axes"));
  return *axes;
}

void show(const rt::Record& handles, std::initializer_list<const char*> tags, bool visible) {
  for (const char* tag : tags)
    rt::setVisible(tagged(handles, tag), visible);
}

bool selected(const rt::Record& handles, const char* tag) {
  return app::isSelected(handles, tag);
}

std::optional<double> boundField(const rt::Record& handles, const char* tag) {
  return rt::textToNumber(rt::label(tagged(handles, tag)));
}

Value boundValue(const rt::Record& handles, const char* tag) {
  const std::optional<double> v = boundField(handles, tag);
  return v ? Value(*v) : Value();
}

// Calls a window callback of this module as the program calls its own: (item, 0, HESTIM, 0).
void callView(const char* callback, const char* item) {
  const rt::Record& h = state().HESTIM;
  // No result is asked of the callback.
  rt::callByName(callback, {h.at(item), Value(0.0), Value(h), Value(0.0)}, 0);
}

// ---- plotting ---------------------------------------------------------------------------------------

void trace(const Column& x, const Column& y, rt::Axes& axes, const QColor& colour) {
  // Extra points of the longer column are dropped.
  const Eigen::Index n = std::min(x.size(), y.size());
  if (n == 0) return;  // an empty piece of a curve draws nothing
  axes.addLine(std::vector<double>(x.data(), x.data() + n), std::vector<double>(y.data(), y.data() + n),
               colour);
}

void traceCourbe(const Column& x, const Column& y, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  // Clearing first makes this the start of each view's drawing; traces after it add to the same
  // axes.
  axes.clear();
  trace(x, y, axes, blue);
}

void traceCourbes(const Column& x, const rt::Matrix& y, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  axes.clear();
  // Each column of y is drawn against the same x, all in blue.
  for (Eigen::Index c = 0; c < y.cols(); ++c)
    trace(x, y.col(c).matrix(), axes, blue);
}

void traceEstim(const Column& x, const Column& f, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  // Only red lines go, so the blue and light blue measured pieces stay under the new fit. x comes
  // in point indices and is scaled here; f is drawn as given.
  for (rt::Handle child : axes.children()) {
    const rt::Item* item = axes.item(child);
    if (item != nullptr && item->kind == rt::ItemKind::Line && item->color == red) axes.remove(child);
  }
  trace(x * resolution(), f, axes, red);
}

void traceEmpir(const Column& x, const Column& y, const rt::Record& handles) {
  // Example: 10 points with IMIN 3 and IMAX 7 draw points 3..7 in blue and 1..3 and 7..10 in light
  // blue; the bound points are shared so the three pieces meet.
  const Column xs = x * resolution();
  const int n = static_cast<int>(x.size());
  // traceCourbe clears the axes, so the fitting range goes first and the light blue ends are added
  // after it.
  traceCourbe(slice(xs, imin(), imax()), slice(y, imin(), imax()), handles);
  rt::Axes& axes = axesOf(handles);
  trace(slice(xs, 1, imin()), slice(y, 1, imin()), axes, lightBlue);
  trace(slice(xs, imax(), n), slice(y, imax(), n), axes, lightBlue);
}

// ---- marks and controls of the views -------------------------------------------------------------------

void menuAff(rt::Handle item) {
  // Unchecks the five view items of the window in HESTIM, then checks the item that called, which
  // leaves one mark when it is one of them.
  for (const char* tag : {"mnuTent", "mnuEstim", "mnuScalant", "mnuCourbeObj", "mnuCourbeRes"})
    rt::setChecked(window(tag), false);
  rt::setChecked(rt::objectOf(item), true);
}

void affSelect(const std::string& v) {
  // The bound fields, their pick buttons, labels and frame are shown or hidden together.
  const bool on = rt::onOff(v);
  for (const char* tag : {"cmdMin", "cmdMax", "edMin", "edMax", "txtMin", "txtMax", "frmSelect"})
    rt::setVisible(window(tag), on);
}

void affMenu(const std::string& v) {
  // bloque hands this function to pickPoint.
  const bool on = rt::onOff(v);
  rt::setVisible(window("mnuEstimation"), on);
  rt::setVisible(window("mnuAffichage"), on);
}

void setScales(const rt::Record& handles, bool logarithmic) {
  // Both axes take the same scale, linear or logarithmic.
  axesOf(handles).setScales(logarithmic, logarithmic);
}

// ---- views -----------------------------------------------------------------------------------------------

void mnuDirect(const rt::CallbackArgs& a) {
  setScales(a.handles.record(), false);
}

void mnuLog(const rt::CallbackArgs& a) {
  setScales(a.handles.record(), true);
}

// The colour-map index of each element of the tentative image: row v of the map for a double v, row
// v + 1 for an 8-bit v; the map has two rows.
rt::Image8 tentativeIndices(const app::TentativeImage& image) {
  return std::visit(
      [](const auto& m) -> rt::Image8 {
        rt::Image8 out(m.rows(), m.cols());
        for (Eigen::Index i = 0; i < m.size(); ++i) {
          double index = static_cast<double>(m.data()[i]);
          if constexpr (std::is_same_v<std::decay_t<decltype(m)>, rt::Matrix>) index = std::round(index) - 1;
          // Example: a double 2 rounds to 2 and becomes index 1, black; a double 1 or 0 gives 0,
          // white; an 8-bit 1 gives 1. Values past the two rows clamp to 1, and NaN or infinity to
          // 0.
          out.data()[i] = std::isfinite(index) && index >= 1 ? 1 : 0;
        }
        return out;
      },
      image);
}

void mnuTent(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  // Linear scales are restored by name first, before the image replaces everything on the axes;
  // the colour map has white for index 0 and black for index 1.
  rt::callByName("mnuDirect_Callback", {h.at("mnuDirect"), Value(0.0), Value(h)}, 0);
  rt::setColormap(app::control(h, "figEstim"), {qRgb(255, 255, 255), qRgb(0, 0, 0)});
  rt::Axes& axes = axesOf(h);
  axes.clear();
  axes.addImage(tentativeIndices(state().PTINFLEX));
  // The scale items and bound controls are hidden: the image view has neither scales nor a fitting
  // range.
  show(h, {"mnuLog", "mnuDirect"}, false);
  affSelect("off");
  menuAff(a.source.handle());
}

void mnuEstim(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::AppState& s = state();
  axesOf(h).clear();
  show(h, {"txtInfo"}, false);
  show(h, {"mnuLog", "mnuDirect"}, true);
  // Point indices stay unscaled here: traceEmpir and traceEstim multiply by the resolution
  // themselves.
  const Column fx = columnOf(s.FX), fy = columnOf(s.FY);
  const auto scales = [&](const char* callback) {
    rt::callByName(callback, {a.source, Value(0.0), a.handles, Value(0.0)}, 0);
  };
  // The ESTIM type picks the drawing: types 1 and 2 draw the fit over the curve itself, with log
  // scales for 2; type 3 over its differences from calcDiff; any other type, as the 0 that dropFit
  // sets, draws the measured curve alone.
  switch (s.ESTIM.type) {
    case 1:
    case 2:
      traceEmpir(fx, fy, h);
      // The x of the fit is cut to IMIN..IMAX to match f, which covers only the fitting range.
      traceEstim(slice(fx, imin(), imax()), s.ESTIM.f, h);
      scales(s.ESTIM.type == 2 ? "mnuLog_Callback" : "mnuDirect_Callback");
      break;
    case 3: {
      const Curve diff = calcDiff(fx, fy);
      traceEmpir(diff.x, diff.y, h);
      traceEstim(slice(diff.x, imin(), imax()), s.ESTIM.f, h);
      scales("mnuDirect_Callback");
      break;
    }
    default:
      traceEmpir(fx, fy, h);
  }
  affSelect("on");
  menuAff(a.source.handle());
}

// The spread of all the local slopes, divided by their number; NaN when there is none.
double slopeSpread(const Column& s) {
  if (s.size() == 0) return std::nan("");
  // Example: slopes 1 and 3 have mean 2 and squared deviations summing to 2; divided by 2 that
  // gives 1, and a spread of 1.
  return std::sqrt((s.array() - s.mean()).square().sum() / static_cast<double>(s.size()));
}

void mnuScalant(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::AppState& s = state();
  const Curve slopes = calcScalant(columnOf(s.FX), columnOf(s.FY));
  const Column sx = slopes.x * resolution();
  const int n1 = static_cast<int>(sx.size());  // n - 1 slopes
  // m moves the blue range one slope further for type 3. Example: IMIN 3 and IMAX 7 give blue
  // slopes 3..6, or 3..7 for type 3; the light blue ends reach slope 1 and slope n − 1.
  const int m = s.ESTIM.type == 3 ? imax() + 1 : imax();
  traceCourbe(slice(sx, imin(), m - 1), slice(slopes.y, imin(), m - 1), h);
  rt::Axes& axes = axesOf(h);
  trace(slice(sx, 1, imin()), slice(slopes.y, 1, imin()), axes, lightBlue);
  trace(slice(sx, m - 1, n1), slice(slopes.y, m - 1, n1), axes, lightBlue);
  // Slopes are always shown on linear scales with the scale items hidden, while the bound controls
  // stay for picking.
  rt::callByName("mnuDirect_Callback", {a.source, Value(0.0), a.handles, Value(0.0)}, 0);
  show(h, {"mnuLog", "mnuDirect"}, false);
  affSelect("on");
  menuAff(a.source.handle());
  // The spread covers every slope, not only the blue range.
  rt::setLabel(tagged(h, "txtInfo"), "Std Dev : " + rt::numberToText(slopeSpread(slopes.y)));
  show(h, {"txtInfo"}, true);
}

// The marked view is drawn again after a fit; the tentative view and no mark draw nothing.
void refresh() {
  if (rt::isChecked(window("mnuEstim")))
    callView("mnuEstim_Callback", "mnuEstim");
  else if (rt::isChecked(window("mnuScalant")))
    callView("mnuScalant_Callback", "mnuScalant");
  else if (rt::isChecked(window("mnuCourbeObj")))
    state().ESTIM.type == 2 ? callView("mnuEstim_Callback", "mnuEstim")
                            : callView("mnuCourbeObj_Callback", "mnuCourbeObj");
  else if (rt::isChecked(window("mnuCourbeRes")))
    callView("mnuCourbeRes_Callback", "mnuCourbeRes");
}

// ---- the fit ---------------------------------------------------------------------------------------------

// What the opener of the window said of its curve, for every fit of that curve; each opening sets it.
std::string& shortCurveCause() {
  static std::string cause;
  return cause;
}

// The note the result field shows under the kept fit, for the report; each fit sets it.
std::string& shownNote() {
  static std::string note;
  return note;
}

// An edit field that does not read as a number gives no bound; SIGNE defaults to -1 and COEFNORM
// to 1 when unset.
FitInputs fitInputs(const rt::Record& h) {
  const app::AppState& s = state();
  FitInputs in;
  in.type = rt::listValue(tagged(h, "lstType"));
  in.lower = boundField(h, "edMin");
  in.upper = boundField(h, "edMax");
  in.controls = {selected(h, "rdADC"),  selected(h, "rdAD"),  selected(h, "rdDC"),
                 selected(h, "rdADAD"), selected(h, "chkES"), selected(h, "chkNorm")};
  in.FX = columnOf(s.FX);
  in.FY = columnOf(s.FY);
  in.FXNORM = columnOf(s.FXNORM);
  in.FYNORM = columnOf(s.FYNORM);
  in.resolution = resolution();
  in.coefnorm = s.COEFNORM.value_or(1);
  in.signe = s.SIGNE.value_or(-1);
  in.analyse = s.ANALYSE;
  in.shortCurveCause = shortCurveCause();
  return in;
}

// Fits the curve as the controls say; false when the fit was refused with a warning, nothing changed.
bool estim(const rt::Record& h) {
  std::optional<double> differingEsDim;
  {
    // The busy pointer lives in this block only, so it is gone before the message below waits for
    // the user to close it.
    const rt::BusyPointer busy(app::control(h, "figEstim"));
    const FitOutcome outcome = runFit(fitInputs(h));
    // A refused fit shows its warning and leaves IMIN, IMAX, ESTIM, the result field and the note
    // as they were.
    if (const auto* refused = std::get_if<FitRefused>(&outcome)) {
      rt::dialogs().warning(refused->message, "Warning");
      return false;
    }
    const FitDone& done = std::get<FitDone>(outcome);
    app::AppState& s = state();
    s.IMIN = done.imin;
    s.IMAX = done.imax;
    s.ESTIM = done.estim;
    if (done.unknownAnalyse) rt::printLine("Erreur numéro d'analyse inconnu !");
    // The objective view is offered only after a fit that is not of type 2; the residual view
    // after every fit.
    rt::setVisible(tagged(h, "mnuCourbeObj"), s.ESTIM.type != 2);
    rt::setVisible(tagged(h, "mnuCourbeRes"), true);
    rt::setLabel(tagged(h, "txtRes"), resultFieldText(s.ESTIM, s.ANALYSE, done.note));
    shownNote() = done.note;
    // Redrawn after ESTIM and the bounds are stored, so the marked view shows the new fit.
    refresh();
    differingEsDim = done.differingEsDim;
  }
  if (differingEsDim)
    rt::dialogs().message(esWarningText(state().ESTIM, state().ANALYSE, *differingEsDim), "Résultats",
                          rt::BoxWait::UntilClosed);
  return true;
}

void resizeAxe(const rt::Record& h) {
  const QWidget* area = rt::figureArea(app::control(h, "figEstim"));
  const double w = area->width(), ht = area->height();
  // The axes take the area's width less 50 and its height less 230, at least 1 each way. Example:
  // a 600 x 500 area gives axes 550 x 270.
  axesOf(h).setPosition(40, 215, std::max(1.0, w - 50), std::max(1.0, ht - 230));
}

void done() {
  // Nothing is closed while BLOQUE is set, as during a pick; a HESTIM without the window item
  // leaves nothing to close.
  if (state().BLOQUE != 0) return;
  const rt::Record& h = state().HESTIM;
  if (!h.has("figEstim")) return;
  // A window closed already is not an error here: closing an analysis may meet one.
  if (auto* w = qobject_cast<QWidget*>(rt::objectOf(h.at("figEstim").handle()))) rt::deleteWindow(w);
}

// ---- the report ---------------------------------------------------------------------------------------

int clusterCurve(const rt::Record& h) {
  const char* items[] = {"mnuObj", "mnuMasse", "mnuIlot"};
  // Returns 1, 2 or 3 for the first checked of the three items; 0 when none is, which is also the
  // case when only the border curve is chosen.
  for (int k = 0; k < 3; ++k)
    if (rt::isChecked(tagged(h, items[k]))) return k + 1;
  return 0;
}

std::string reportText(const rt::Record& h) {
  const app::AppState& s = state();
  ReportInputs in;
  in.datafile = s.DATAFILE;
  in.resolution = resolution();
  in.analyse = s.ANALYSE;
  in.parameters = strAttr(s.ANALYSE, s.ATTR.value_or(app::Attr{}));
  // Only analysis 10 reports which cluster curve was fitted.
  if (s.ANALYSE == 10) in.clusterCurve = clusterCurve(h);
  in.estim = s.ESTIM;
  // The note is the one shown under the kept fit, so a refused refit leaves the report's note
  // unchanged.
  in.note = shownNote();
  in.FX = columnOf(s.FX);
  in.FY = columnOf(s.FY);
  in.imin = imin();
  in.imax = imax();
  in.coefnorm = s.COEFNORM.value_or(1);
  return estimationReport(in);
}

void mnuSave(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  // The tentative view decides the file: the tentative image as TIFF, otherwise the text report;
  // the extension is forced to match.
  const bool tentative = rt::isChecked(tagged(h, "mnuTent"));
  const rt::FileFilter filter = tentative ? rt::FileFilter{"*.tif", "Image TIFF (*.tif)"}
                                          : rt::FileFilter{"*.txt", "Text file (*.txt)"};
  const std::optional<rt::FileChoice> choice = app::askSaveFile({filter}, "Save as...", "", "");
  // A cancelled dialog saves nothing.
  if (!choice) return;
  const std::string path = app::withExtension(choice->folder + choice->name, tentative ? ".tif" : ".txt");
  if (tentative) {
    const rt::Image8 image = tentativeFileImage(state().PTINFLEX);
    app::saveShowingFailure(path, [&] { rt::writeBilevelTiff(path, image, ""); });
  } else {
    const std::string text = reportText(h);
    app::saveShowingFailure(path, [&] { writeReportFile(path, text); });
  }
}

// ---- objective-function and residual views ------------------------------------------------------------

// The candidate dimensions of the objective view, whatever SIGNE: value k + 1 of the exponent equation
// belongs to k/100.
const std::vector<double>& candidateDimensions() {
  static const std::vector<double> row = [] {
    // Example: k = 150 gives 1.5; the row runs from 0 to 2 in steps of 0.01.
    std::vector<double> v(201);
    for (int k = 0; k <= 200; ++k)
      v[k] = k / 100.0;
    return v;
  }();
  return row;
}

// The curve the last fit worked on, or its differences for a differential fit.
Curve fittedCurve(const Column& fx, const Column& fy) {
  return state().ESTIM.type == 3 ? calcDiff(fx, fy) : Curve{fx, fy};
}

// A column's elements first..last (1-based), all of which must exist.
Column range(const Column& v, int first, int last) {
  // Unlike slice, a range reaching outside the column raises an error instead of being clipped.
  if (first < 1 || last > v.size())
    throw rt::RuntimeError(
        rt::rangeNotAmongText("point", first, last, static_cast<std::size_t>(v.size()), "the curve"));
  return slice(v, first, last);
}

// The end of the views that leave the curve's axes: linear scales, no scale items, no information line.
void finishFlatView(const rt::CallbackArgs& a, const char* selection) {
  rt::callByName("mnuDirect_Callback", {a.source, Value(0.0), a.handles, Value(0.0)}, 0);
  show(a.handles.record(), {"mnuLog", "mnuDirect", "txtInfo"}, false);
  affSelect(selection);
  menuAff(a.source.handle());
}

void mnuCourbeObj(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::AppState& s = state();
  // The objective view works on the normalised curves, differenced for a differential fit, over
  // IMIN..IMAX.
  const Curve c = fittedCurve(columnOf(s.FXNORM), columnOf(s.FYNORM));
  const int code = fittingCode(s.ESTIM.type, s.ESTIM.courbeObj) + 4;
  const fit::FitResult f =
      fit::estimation(range(c.x, imin(), imax()), range(c.y, imin(), imax()), code, s.SIGNE.value_or(-1));
  // A curve too large to fit warns and returns before the axes are touched, so the previous view
  // stays.
  if (f.tooLarge) {
    rt::dialogs().warning(tooLargeToFitText, "Warning");
    return;
  }
  const std::vector<double>& dims = candidateDimensions();
  const Column x = Eigen::Map<const Column>(dims.data(), static_cast<Eigen::Index>(dims.size()));
  // The objective values are drawn over the candidate dimensions with a red zero line across the
  // same span; the bound controls are hidden.
  traceCourbe(x, f.estim, h);
  trace(x, Column::Zero(x.size()), axesOf(h), red);
  finishFlatView(a, "off");
}

void mnuCourbeRes(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::AppState& s = state();
  const Curve c = fittedCurve(columnOf(s.FX), columnOf(s.FY));
  const Column fx = c.x * resolution();
  // The residuals are the stored fit less the measured values over IMIN..IMAX; both must have the
  // same length, and a fit stored for another curve or range fails here.
  const Column measured = range(c.y, imin(), imax());
  if (s.ESTIM.f.size() != measured.size())
    throw rt::RuntimeError(
        "The fitted curve and the measured curve differ in length over the fitting range.");
  traceCourbe(range(fx, imin(), imax()), s.ESTIM.f - measured, h);
  // The zero line spans every point, wider than the residuals.
  trace(fx, Column::Zero(fx.size()), axesOf(h), red);
  finishFlatView(a, "on");
}

// ---- cluster curves ------------------------------------------------------------------------------------

// A refit refused over a new curve or model leaves no fit: the old one would be drawn and reported
// over it.
void dropFit(const rt::Record& h) {
  app::AppState& s = state();
  // Type 0 makes mnuEstim draw the measured curve alone.
  s.ESTIM.type = 0;
  rt::setLabel(tagged(h, "txtRes"), "");
  shownNote().clear();
  const bool fitViewShown =
      rt::isChecked(tagged(h, "mnuCourbeObj")) || rt::isChecked(tagged(h, "mnuCourbeRes"));
  show(h, {"mnuCourbeObj", "mnuCourbeRes"}, false);
  // A fit view still shown would draw a fit that is gone, so the estimation view replaces it;
  // otherwise the marked view is redrawn.
  if (fitViewShown)
    callView("mnuEstim_Callback", "mnuEstim");
  else
    refresh();
}

// A new type, model or option that cannot be fitted leaves no fit: the one kept would be another
// model's, shown and reported under the new choice. A refused bound keeps the fit (typedBound).
void refitOrDrop(const rt::Record& h) {
  if (!estim(h)) dropFit(h);
}

void chooseClusterCurve(const rt::CallbackArgs& a, int chosen) {
  const rt::Record& h = a.handles.record();
  app::AppState& s = state();
  const rt::Matrix* curves[] = {&s.FOBJ, &s.FMASSE, &s.FILOT, &s.FPTLIM};
  // chosen 0..3 picks the object, mass, island or border curve; the normalised copy equals it, as
  // takeCurves sets COEFNORM to 1 with these curves.
  s.FY = *curves[chosen];
  s.FYNORM = s.FY;
  const char* items[] = {"mnuObj", "mnuMasse", "mnuIlot", "mnuBordure"};
  for (int k = 0; k < 4; ++k)
    rt::setChecked(tagged(h, items[k]), k == chosen);
  // The chosen curve is refitted at once; a refused fit drops the fit of the previous curve.
  refitOrDrop(h);
}

// ---- picture --------------------------------------------------------------------------------------------

void mnuSaveImage(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const std::optional<rt::FileChoice> choice =
      app::askSaveFile({rt::FileFilter{"*.eps", "Image EPS (*.eps)"}}, "Save as...", "", "");
  if (!choice) return;
  const std::string path = app::withExtension(choice->folder + choice->name, ".eps");
  // The whole window is printed as EPS.
  app::saveShowingFailure(path, [&] { rt::printEps(app::control(h, "figEstim"), path); });
}

// ---- fitting range and bound picking ----------------------------------------------------------------

// The curve's point values in map units.
Column pointValues() {
  return columnOf(state().FX) * resolution();
}

void typedBound(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  // The map marks the typed bounds first, with an empty value for a field that is not a number,
  // then the curve is refitted; a refused fit keeps the previous one, unlike refitOrDrop.
  rt::callByName("affCarte", {Value("bornes"), boundValue(h, "edMin"), boundValue(h, "edMax")}, 0);
  estim(h);
}

QWidget* estimWindow() {
  auto* w = qobject_cast<QWidget*>(window("figEstim"));
  if (w == nullptr) throw rt::RuntimeError(rt::notKindText("figEstim", "a window"));
  return w;
}

Value bloque() {
  const rt::Record& h = state().HESTIM;
  // The fit that ends the pick reads the type and model controls: they wait with it.
  std::vector<QWidget*> held;
  for (const char* tag : {"lstType", "rdADC", "rdAD", "rdDC", "rdD", "rdADAD", "rdDD", "chkES", "chkNorm"})
    held.push_back(app::control(h, tag));
  // The pick runs in the estimation window on its axes, with affMenu to show or hide the menus.
  return view::pickPoint({estimWindow(), 2, &axesOf(h), [](const std::string& v) { affMenu(v); },
                          view::PickAnswer::AnyStore, Value(-1.0), held});
}

// The value a pick answered with, through the module as the window asks for it.
double pickedValue() {
  // The value comes back through the figEstim module called with "bloque"; no result raises an
  // error.
  const rt::Results r = rt::callByName("figEstim", {Value("bloque")}, 1);
  if (r.empty()) throw rt::RuntimeError("The pick gave no point.");
  return r[0].toDouble();
}

void cmdMin(const rt::CallbackArgs& a) {
  const double v = pickedValue();
  // The picked value is written into the field, then the same path as a typed bound runs.
  rt::setLabel(tagged(a.handles.record(), "edMin"), rt::numberToText(v));
  typedBound(a);
}

void cmdMax(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  double v = pickedValue();
  // In these views the k-th plotted point stands for the step from point k to point k + 1.
  if (rt::isChecked(tagged(h, "mnuScalant")) || state().ESTIM.type == 3)
    v = upperPickValue(columnOf(state().FX), resolution(), v);
  rt::setLabel(tagged(h, "edMax"), rt::numberToText(v));
  typedBound(a);
}

void addPoint(double x, double y) {
  app::AppState& s = state();
  // A dilation of one more step may come with no estimation window open: nothing to extend.
  if (rt::findWindow("figEstim") == nullptr) return;
  const auto append = [](rt::Matrix& m, double v) {
    // Whatever the shape of m, the result is a column of its elements in storage order followed by
    // v.
    const Eigen::Index n = m.size();
    rt::Matrix out(n + 1, 1);
    out.topRows(n) = Eigen::Map<const rt::Matrix>(m.data(), n, 1);
    out(n, 0) = v;
    m = out;
  };
  append(s.FX, x);
  // FY holds the value times COEFNORM and FYNORM the value itself.
  append(s.FY, y * s.COEFNORM.value_or(1));
  append(s.FYNORM, y);
  s.FXNORM = s.FX;
  // A range ending at the old last point grows with the curve. Example: 10 points with IMAX 10
  // become 11, IMAX becomes 11 and edMax shows the eleventh point value.
  if (s.FX.size() - 1 == imax()) {
    s.IMAX = imax() + 1;
    rt::setLabel(window("edMax"), rt::numberToText(s.FX(imax() - 1) * resolution()));
  }
  // The curve is refitted with the new point, through HESTIM.
  estim(s.HESTIM);
}

// ---- type and model controls ---------------------------------------------------------------------------

bool advancedPanel(const rt::Record& h) {
  // The button's label holds the panel state: any label other than the closed one counts as open.
  return rt::label(tagged(h, "cmdAvance")) != "Avanced >>";
}

void showPanel(const rt::Record& h, const PanelVisibility& v) {
  show(h, {"cmdAvance"}, v.cmdAvance);
  show(h, {"frm"}, v.frm);
  show(h, {"rdADC", "rdAD", "rdDC", "rdD"}, v.nonLinearModels);
  show(h, {"chkES", "chkNorm"}, v.options);
  show(h, {"rdADAD", "rdDD"}, v.differentialModels);
}

void cmdAvance(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  // open is the state the panel takes after this click.
  const bool open = !advancedPanel(h);
  rt::setLabel(tagged(h, "cmdAvance"), open ? "<< Simple" : "Avanced >>");
  // Any type other than 1 lays the panel out as type 3; this button does not refit.
  showPanel(h, panelVisibility(rt::listValue(tagged(h, "lstType")) == 1 ? 1 : 3, open));
}

void lstType(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const int type = rt::listValue(tagged(h, "lstType"));
  // The button's label keeps the panel's state while the log-log line hides it.
  showPanel(h, panelVisibility(type, advancedPanel(h)));
  // A type that cannot be fitted drops the fit instead of keeping another type's.
  refitOrDrop(h);
}

void selectRadio(const rt::CallbackArgs& a, const std::vector<const char*>& group) {
  const rt::Record& h = a.handles.record();
  QObject* clicked = rt::objectOf(a.source.handle());
  for (const char* tag : group)
    app::setSelected(h, tag, tagged(h, tag) == clicked);
  refitOrDrop(h);
}

void chkES(const rt::CallbackArgs& a) {
  // Clearing the box keeps the last fit on show until the next refit.
  if (selected(a.handles.record(), "chkES")) refitOrDrop(a.handles.record());
}

void chkNorm(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const bool norm = selected(h, "chkNorm");
  // Normalising forces ES on and locks it; clearing the box clears ES and unlocks it.
  app::setSelected(h, "chkES", norm);
  rt::setEnabled(tagged(h, "chkES"), !norm);
  refitOrDrop(h);
}

// ---- pointer ----------------------------------------------------------------------------------------------

std::array<double, 2> getPosCourbeReel(const rt::Record& h) {
  return pointerInAxes(app::control(h, "figEstim"), h);
}

// The point values nearest an abscissa, as a pick answers with them.
double nearestPoint(double x) {
  return proche(pointValues(), x);
}

void pointerMotion(const rt::CallbackArgs& a) {
  // The read-out and the pick both snap to the nearest point value through nearestPoint.
  pointerReadOut(a, nearestPoint);
}

void buttonDown(const rt::CallbackArgs& a) {
  pickAnswer(a, "figEstim", nearestPoint);
}

// Controls that refit or redraw wait for the end of a pick: a redraw would delete its guide line.
std::function<void(const rt::CallbackArgs&)> idle(std::function<void(const rt::CallbackArgs&)> callback) {
  return [callback](const rt::CallbackArgs& a) {
    // BLOQUE 2 marks a pick in progress.
    if (state().BLOQUE != 2) callback(a);
  };
}

// ---- opening ---------------------------------------------------------------------------------------------

rt::Matrix matrixArg(const rt::Args& args, std::size_t i) {
  return rt::argument(args, i).toMatrix();
}

void preselectModels(const rt::Record& h) {
  // estimFunc 1..4 selects one non-linear model, and 1 or 2 pair with rdADAD, 3 or 4 with rdDD;
  // example: 3 selects rdDC and rdDD. Any other value, or no preferences, leaves the buttons as
  // they are.
  const int estimFunc = state().PREF ? state().PREF->estimFunc : 0;
  const char* nonLinear[] = {"rdADC", "rdAD", "rdDC", "rdD"};
  if (estimFunc < 1 || estimFunc > 4) return;
  app::setSelected(h, nonLinear[estimFunc - 1], true);
  app::setSelected(h, estimFunc <= 2 ? "rdADAD" : "rdDD", true);
}

// The program-wide curves of each form.
void takeCurves(const rt::Args& args, const rt::Record& h) {
  app::AppState& s = state();
  const std::size_t n = args.size();
  const std::initializer_list<const char*> clusterItems = {"mnuObj", "mnuMasse", "mnuIlot", "mnuBordure"};
  // Analysis 10 takes five curves, x, border, object, mass and island, and the object curve is
  // fitted first.
  if (s.ANALYSE == 10) {
    s.FX = matrixArg(args, 0);
    s.FPTLIM = matrixArg(args, 1);
    s.FOBJ = matrixArg(args, 2);
    s.FMASSE = matrixArg(args, 3);
    s.FILOT = matrixArg(args, 4);
    s.FY = s.FOBJ;
    s.FXNORM = s.FX;
    s.FYNORM = s.FY;
    s.COEFNORM = 1;
    show(h, clusterItems, true);
    // A reused window starts again from the number of objects, its mark alone.
    for (const char* item : clusterItems)
      rt::setChecked(tagged(h, item), item == std::string("mnuObj"));
    show(h, {"mnuTent"}, false);
    return;
  }
  s.FX = matrixArg(args, 0);
  s.FY = matrixArg(args, 1);
  show(h, clusterItems, false);
  // Five arguments bring normalised curves and COEFNORM, three bring a tentative image, and any
  // other count reads two curves only.
  if (n == 5) {
    s.FXNORM = matrixArg(args, 2);
    s.FYNORM = matrixArg(args, 3);
    s.COEFNORM = args[4].toDouble();
    show(h, {"mnuTent"}, false);
    return;
  }
  s.FXNORM = s.FX;
  s.FYNORM = s.FY;
  s.COEFNORM = 1;
  show(h, {"mnuTent"}, n == 3);
  if (n == 3) {
    // The tentative form sets SIGNE to -1, overriding the value openWith set.
    s.SIGNE = -1;
    // The element type decides the colour of each element: it is kept.
    if (args[2].kind() == Value::Kind::Image8)
      s.PTINFLEX = args[2].image();
    else
      s.PTINFLEX = args[2].toMatrix();
  }
}

rt::Handle openWith(const rt::Args& args) {
  app::AppState& s = state();
  QWidget* w = app::openWindow("figEstim", false);
  const rt::Record h = rt::storedHandles(w);
  // HESTIM is set before any helper reads the window through it.
  s.HESTIM = h;
  w->show();
  rt::moveToTopRight(w);
  // The tentative image of a previous opening is cleared; takeCurves sets a new one only for three
  // arguments.
  s.PTINFLEX = rt::Matrix();
  s.NOMESTIM = estimationTypeNames();
  show(h, {"mnuCourbeObj", "mnuCourbeRes"}, false);
  const bool threeTypes = s.ANALYSE == 1 || s.ANALYSE == 7 || s.ANALYSE == 11;
  rt::setListItems(tagged(h, "lstType"),
                   threeTypes ? std::vector<std::string>{"Non linear", "Linear Log.", "Differential"}
                              : std::vector<std::string>{"Non linear", "Linear Log."});
  // Analyses 1, 7 and 11 offer the differential type and take SIGNE 1, the others -1; takeCurves
  // may override it.
  s.SIGNE = threeTypes ? 1 : -1;
  takeCurves(args, h);
  const Column fx = columnOf(s.FX);
  // The fitting range starts as the whole curve; an empty curve raises an error once the window is
  // already open.
  s.IMIN = 1;
  s.IMAX = static_cast<double>(fx.size());
  s.ESTIM.type = 0;
  if (fx.size() == 0) throw rt::RuntimeError(rt::noPointText("the curve to estimate"));
  rt::setLabel(tagged(h, "edMin"), rt::numberToText(fx(0) * resolution()));
  rt::setLabel(tagged(h, "edMax"), rt::numberToText(fx(fx.size() - 1) * resolution()));
  preselectModels(h);
  // Analyses 6 and 9 start on the second type with the advanced button hidden.
  if (s.ANALYSE == 6 || s.ANALYSE == 9) {
    rt::setListValue(tagged(h, "lstType"), 2);
    show(h, {"cmdAvance"}, false);
  }
  // The first fit runs before the map marks the bounds and the axes are placed.
  estim(h);
  rt::callByName("affCarte", {Value("bornes"), boundValue(h, "edMin"), boundValue(h, "edMax")}, 0);
  resizeAxe(h);
  return rt::handleOf(w);
}

rt::Results openBranch(const rt::Args& args, int resultsAsked) {
  const rt::Handle handle = open(args);
  // The handle is returned only when a result is asked.
  return resultsAsked > 0 ? rt::Results{Value(handle)} : rt::Results{};
}

// ---- by-name adapters ----------------------------------------------------------------------------------

rt::Results two(const Column& a, const Column& b) {
  return {Value(matrixOf(a)), Value(matrixOf(b))};
}

void addLocals(rt::Module& m) {
  // Each local is registered at the next line number from 100.
  int line = 100;
  const auto local = [&](const char* name, int in, int out,
                         std::function<rt::Results(const rt::Args&)> body) {
    m.addLocal(name, in, out, line++, [body](const rt::Args& args, int) { return body(args); });
  };
  local("resizeAxe", 1, 0, [](const rt::Args& a) {
    resizeAxe(arg(a, 0).record());
    return rt::Results{};
  });
  local("trace", 4, 0, [](const rt::Args& a) {
    trace(columnArg(arg(a, 0)), columnArg(arg(a, 1)), axesArg(arg(a, 2)), colourArg(arg(a, 3)));
    return rt::Results{};
  });
  local("traceCourbe", 3, 0, [](const rt::Args& a) {
    traceCourbe(columnArg(arg(a, 0)), columnArg(arg(a, 1)), arg(a, 2).record());
    return rt::Results{};
  });
  local("traceCourbes", 3, 0, [](const rt::Args& a) {
    traceCourbes(columnArg(arg(a, 0)), arg(a, 1).toMatrix(), arg(a, 2).record());
    return rt::Results{};
  });
  local("traceEstim", 3, 0, [](const rt::Args& a) {
    traceEstim(columnArg(arg(a, 0)), columnArg(arg(a, 1)), arg(a, 2).record());
    return rt::Results{};
  });
  local("traceEmpir", 3, 0, [](const rt::Args& a) {
    traceEmpir(columnArg(arg(a, 0)), columnArg(arg(a, 1)), arg(a, 2).record());
    return rt::Results{};
  });
  local("bornes", 3, 2, [](const rt::Args& a) {
    const auto bound = [&a](std::size_t i) {
      // An empty argument gives no bound.
      return arg(a, i).isEmpty() ? std::nullopt : std::optional<double>(arg(a, i).toDouble());
    };
    const IndexRange r = bornes(columnArg(arg(a, 0)), bound(1), bound(2));
    return rt::Results{Value(r.i1), Value(r.i2)};
  });
  local("done", 0, 0, [](const rt::Args&) {
    done();
    return rt::Results{};
  });
  local("calcD", 1, 1, [](const rt::Args& a) {
    const std::optional<double> dim =
        calcD(arg(a, 0).toDouble(), state().ANALYSE, state().SIGNE.value_or(-1));
    // An unknown analysis prints the error and returns no value.
    if (!dim) {
      rt::printLine("Erreur numéro d'analyse inconnu !");
      return rt::Results{};
    }
    return rt::Results{Value(*dim)};
  });
  local("strAttr", 1, 1, [](const rt::Args&) {
    // The analysis record is the program's own ATTR: the typed one, whatever the caller passed.
    return rt::Results{Value(strAttr(state().ANALYSE, state().ATTR.value_or(app::Attr{})))};
  });
  local("affMenu", 1, 0, [](const rt::Args& a) {
    affMenu(arg(a, 0).text());
    return rt::Results{};
  });
  local("strRes", 0, 1,
        [](const rt::Args&) { return rt::Results{Value(strRes(state().ESTIM, state().ANALYSE))}; });
  local("calcDiff", 2, 2, [](const rt::Args& a) {
    const Curve c = calcDiff(columnArg(arg(a, 0)), columnArg(arg(a, 1)));
    return two(c.x, c.y);
  });
  local("calcScalant", 2, 2, [](const rt::Args& a) {
    const Curve c = calcScalant(columnArg(arg(a, 0)), columnArg(arg(a, 1)));
    return two(c.x, c.y);
  });
  local("menuAff", 1, 0, [](const rt::Args& a) {
    menuAff(arg(a, 0).handle());
    return rt::Results{};
  });
  local("estim", 1, 0, [](const rt::Args& a) {
    estim(arg(a, 0).record());
    return rt::Results{};
  });
  local("refresh", 0, 0, [](const rt::Args&) {
    refresh();
    return rt::Results{};
  });
  local("affSelect", 1, 0, [](const rt::Args& a) {
    affSelect(arg(a, 0).text());
    return rt::Results{};
  });
  local("getPosCourbeReel", 1, 2, [](const rt::Args& a) {
    const auto xy = getPosCourbeReel(arg(a, 0).record());
    return rt::Results{Value(xy[0]), Value(xy[1])};
  });
  local("getPosCourbe", 1, 2, [](const rt::Args& a) {
    const auto xy = getPosCourbeReel(arg(a, 0).record());
    // getPosCourbe rounds both coordinates of getPosCourbeReel.
    return rt::Results{Value(std::round(xy[0])), Value(std::round(xy[1]))};
  });
  local("bloque", 0, 1, [](const rt::Args&) { return rt::Results{bloque()}; });
  local("proche", 1, 1,
        [](const rt::Args& a) { return rt::Results{Value(proche(pointValues(), arg(a, 0).toDouble()))}; });
  local("addPoint", 2, 0, [](const rt::Args& a) {
    addPoint(arg(a, 0).toDouble(), arg(a, 1).toDouble());
    return rt::Results{};
  });
}

void addCallbacks(rt::Module& m) {
  // Callbacks take line numbers from 200. Those wrapped in idle do nothing during a pick; saving,
  // the advanced button, resizing and the pointer callbacks always run.
  int line = 200;
  const auto add = [&](const char* name, std::function<void(const rt::CallbackArgs&)> callback) {
    rt::addCallback(m, name, line++, std::move(callback));
  };
  add("mnuSave_Callback", mnuSave);
  add("mnuSaveImage_Callback", mnuSaveImage);
  add("mnuDirect_Callback", idle(mnuDirect));
  add("mnuLog_Callback", idle(mnuLog));
  add("mnuTent_Callback", idle(mnuTent));
  add("mnuEstim_Callback", idle(mnuEstim));
  add("mnuScalant_Callback", idle(mnuScalant));
  add("mnuCourbeObj_Callback", idle(mnuCourbeObj));
  add("mnuCourbeRes_Callback", idle(mnuCourbeRes));
  const char* clusterItems[] = {"mnuObj_Callback", "mnuMasse_Callback", "mnuIlot_Callback",
                                "mnuBordure_Callback"};
  for (int k = 0; k < 4; ++k)
    add(clusterItems[k], idle([k](const rt::CallbackArgs& a) { chooseClusterCurve(a, k); }));
  add("edMin_Callback", idle(typedBound));
  add("edMax_Callback", idle(typedBound));
  add("cmdMin_Callback", idle(cmdMin));
  add("cmdMax_Callback", idle(cmdMax));
  add("lstType_Callback", idle(lstType));
  add("cmdAvance_Callback", cmdAvance);
  // Each radio group keeps one choice: the buttons are not exclusive by themselves.
  for (const std::vector<const char*>& group :
       {std::vector<const char*>{"rdADC", "rdAD", "rdDC", "rdD"}, std::vector<const char*>{"rdADAD", "rdDD"}})
    for (const char* radio : group)
      add((std::string(radio) + "_Callback").c_str(),
          idle([group](const rt::CallbackArgs& a) { selectRadio(a, group); }));
  add("chkES_Callback", idle(chkES));
  add("chkNorm_Callback", idle(chkNorm));
  add("figEstim_ResizeFcn", [](const rt::CallbackArgs& a) { resizeAxe(a.handles.record()); });
  add("figEstim_WindowButtonMotionFcn", pointerMotion);
  add("figEstim_WindowButtonDownFcn", buttonDown);
  // The close box never closes the window: closing the analysis does.
  add("figEstim_CloseRequestFcn", [](const rt::CallbackArgs&) {});
}

}  // namespace

rt::Handle open(const rt::Args& args, const std::string& cause) {
  // The window's own functions are called by name from here, whichever module opened it.
  const rt::CurrentModuleScope scope(rt::modules().find("figEstim"));
  // Stored before openWith, whose first fit reads it through fitInputs.
  shortCurveCause() = cause;
  return openWith(args);
}

rt::Handle openNormalised(const Column& fx, const Column& fy, const Column& fxnorm, const Column& fynorm,
                          double coefnorm) {
  // Five arguments take the normalised branch of takeCurves.
  return open({Value(matrixOf(fx)), Value(matrixOf(fy)), Value(matrixOf(fxnorm)), Value(matrixOf(fynorm)),
               Value(coefnorm)});
}

void registerFigEstim() {
  rt::Module& m = rt::modules().add("figEstim");
  // The open branch is taken only when the first argument is a number, so a text first argument
  // such as "bloque" does not open the window.
  m.setOpenBranch(openBranch, [](const rt::Args& args) { return !args.empty() && args[0].isNumeric(); });
  addLocals(m);
  addCallbacks(m);
}

}  // namespace estimation_window
