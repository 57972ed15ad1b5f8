#include "multifractal/figEstimMulti.h"

#include <QWidget>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "estimation_window/byNameArgs.h"
#include "estimation_window/fitDriver.h"
#include "estimation_window/report.h"
#include "estimation_window/windowPointer.h"
#include "estimation_window/windowRules.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/fileDialogs.h"
#include "multifractal/multiCore.h"
#include "multifractal/multiReport.h"
#include "multifractal/multiWindow.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "view/pick.h"
#include "view/view.h"

namespace multifractal {

namespace {

using app::state;
using rt::Value;

const QColor blue = QColor::fromRgbF(0, 0, 1);
const QColor lightBlue = QColor::fromRgbF(0.75, 0.75, 1);

// ---- program state ---------------------------------------------------------------------------------

int imin() {
  return static_cast<int>(state().IMIN.value_or(0));
}

int imax() {
  return static_cast<int>(state().IMAX.value_or(0));
}

ShownQ shownQ() {
  return {state().QMIN.value_or(0), state().QMAX.value_or(0)};
}

app::Multi& multi() {
  return state().MULTI;
}

const app::MultiAttr& multiAttr() {
  const std::optional<app::Attr>& attr = state().ATTR;
  if (!attr || !attr->multi) throw rt::RuntimeError(rt::notOpenText("multifractal analysis", "Multifractal"));
  return *attr->multi;
}

// ---- controls ---------------------------------------------------------------------------------------

QObject* tagged(const rt::Record& handles, const char* tag) {
  return rt::taggedObject(handles, tag);
}

QObject* window(const char* tag) {
  return tagged(state().HESTIM, tag);
}

rt::Axes& axesOf(const rt::Record& handles) {
  auto* axes = qobject_cast<rt::Axes*>(tagged(handles, "axe"));
  if (axes == nullptr) throw rt::RuntimeError(rt::notKindText("axe", "an axes"));
  return *axes;
}

QWidget* multiWindow(const rt::Record& handles) {
  return app::control(handles, "figEstimMulti");
}

// ---- plotting ---------------------------------------------------------------------------------------

// One line per column of y through the points (x(k), y(k, column)).
void trace(const Column& x, const rt::Matrix& y, rt::Axes& axes, const QColor& colour) {
  const Eigen::Index n = std::min<Eigen::Index>(x.size(), y.rows());
  if (n < 2) return;  // a piece of one point shows nothing: no line for it
  const std::vector<double> xs(x.data(), x.data() + n);
  for (Eigen::Index c = 0; c < y.cols(); ++c) {
    const Column column = y.col(c).head(n);
    axes.addLine(xs, std::vector<double>(column.data(), column.data() + n), colour);
  }
}

void traceCourbe(const Column& x, const rt::Matrix& y, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  axes.clear();
  trace(x, y, axes, blue);
}

// A curve blue over the points first..last and light blue before and after; the three pieces share
// their end points, so every curve stays continuous.
void traceRange(const Column& x, const rt::Matrix& y, int first, int last, const rt::Record& handles) {
  const int n = static_cast<int>(x.size());
  traceCourbe(pointsOf(x, first, last), rowsOf(y, first, last), handles);
  rt::Axes& axes = axesOf(handles);
  trace(pointsOf(x, 1, first), rowsOf(y, 1, first), axes, lightBlue);
  trace(pointsOf(x, last, n), rowsOf(y, last, n), axes, lightBlue);
}

void setScales(const rt::Record& handles, bool logarithmic) {
  axesOf(handles).setScales(logarithmic, logarithmic);
}

void finishView(const rt::Record& handles, const std::string& comment, bool pickable, int aff) {
  rt::setLabel(tagged(handles, "txtComment"), comment);
  rt::setEnabled(tagged(handles, "cmdMin"), pickable);
  rt::setEnabled(tagged(handles, "cmdMax"), pickable);
  state().AFF = aff;
}

// ---- views ------------------------------------------------------------------------------------------

void mnuDirect(const rt::CallbackArgs& a) {
  setScales(a.handles.record(), false);
}

void mnuLog(const rt::CallbackArgs& a) {
  setScales(a.handles.record(), true);
}

void mnuMq(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::Multi& m = multi();
  traceRange(m.x, shownMoments(m.Mq, multiAttr().qMin, shownQ()), imin(), imax(), h);
  setScales(h, true);
  finishView(h, "", true, 1);
}

void mnuScalant(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::Multi& m = multi();
  const LocalSlopes slopes = localSlopes(m.x, m.Mq, multiAttr().qMin, shownQ());
  // The slope between scales k and k + 1 stands at scale k: the range's slopes end one before IMAX.
  traceRange(slopes.x, slopes.y, imin(), imax() - 1, h);
  setScales(h, false);
  finishView(h, "", true, 5);
}

void spectrumView(const rt::Record& h, const Column& x, const Column& y, const std::string& comment,
                  int aff) {
  traceCourbe(x, y, h);
  setScales(h, false);
  finishView(h, comment, false, aff);
}

void mnuTq(const rt::CallbackArgs& a) {
  const app::Multi& m = multi();
  spectrumView(a.handles.record(), m.q, m.Tq, "", 2);
}

void mnuDq(const rt::CallbackArgs& a) {
  const app::Multi& m = multi();
  spectrumView(a.handles.record(), m.q, m.Dq, dqComment(m, multiAttr().type), 3);
}

void mnuFa(const rt::CallbackArgs& a) {
  const app::Multi& m = multi();
  spectrumView(a.handles.record(), m.alpha, m.Fa, faComment(m), 4);
}

struct ViewEntry {
  const char* item;
  void (*draw)(const rt::CallbackArgs&);
};

// The views by their code in AFF, 1 to 5.
const ViewEntry views[] = {
    {"mnuMq", mnuMq}, {"mnuTq", mnuTq}, {"mnuDq", mnuDq}, {"mnuFa", mnuFa}, {"mnuScalant", mnuScalant}};

// Draws the view AFF names, as its menu item would; another code draws nothing.
void refresh(const rt::Record& h) {
  const double aff = state().AFF.value_or(0);
  for (int code = 1; code <= 5; ++code)
    if (aff == code) {
      const ViewEntry& v = views[code - 1];
      v.draw({h.at(v.item), Value(0.0), Value(h), {}});
    }
}

// ---- spectra ----------------------------------------------------------------------------------------

// Computes the spectra over the fitting range and the q shown, then redraws the current view.
void calcMulti() {
  app::Multi& m = multi();
  const ShownQ q = shownQ();
  m.setSpectra(calcSpectra(m.Mq, m.x, multiAttr(), {imin(), imax(), q.qMin, q.qMax}));
  refresh(state().HESTIM);
}

// ---- window callbacks and local functions -----------------------------------------------------------

void resizeAxe(const rt::Record& h) {
  const QWidget* area = rt::figureArea(multiWindow(h));
  const double w = area->width(), ht = area->height();
  // The pointer mapping divides by the axes' size: a tiny window keeps one unit.
  axesOf(h).setPosition(40, 120, std::max(1.0, w - 50), std::max(1.0, ht - 130));
}

void done() {
  if (state().BLOQUE != 0) return;
  const rt::Record& h = state().HESTIM;
  if (!h.has("figEstimMulti")) return;
  // A window closed already is not an error here: closing an analysis may meet one.
  if (auto* w = qobject_cast<QWidget*>(rt::objectOf(h.at("figEstimMulti").handle()))) rt::deleteWindow(w);
}

void affMenu(const std::string& v) {
  const bool on = rt::onOff(v);
  rt::setVisible(window("mnuEstimation"), on);
  rt::setVisible(window("mnuAffichage"), on);
}

// ---- pointer ----------------------------------------------------------------------------------------

std::array<double, 2> getPosCourbeReel(const rt::Record& h) {
  return estimation_window::pointerInAxes(multiWindow(h), h);
}

Column scales() {
  const rt::Matrix& fx = state().FX;
  return Eigen::Map<const Column>(fx.data(), fx.size());
}

// The scale nearest an abscissa.
double proche(double x) {
  return estimation_window::proche(scales(), x);
}

void pointerMotion(const rt::CallbackArgs& a) {
  estimation_window::pointerReadOut(a, proche);
}

void buttonDown(const rt::CallbackArgs& a) {
  estimation_window::pickAnswer(a, "figEstimMulti", proche);
}

// ---- fitting range and q range ----------------------------------------------------------------------

// Controls that redraw or pick wait for the end of a pick: a redraw would delete its guide line, and a
// second pick cannot start inside the first.
std::function<void(const rt::CallbackArgs&)> idle(std::function<void(const rt::CallbackArgs&)> callback) {
  return [callback](const rt::CallbackArgs& a) {
    if (state().BLOQUE == 0) callback(a);
  };
}

Value fieldValue(const rt::Record& h, const char* tag) {
  const std::optional<double> v = rt::textToNumber(rt::label(tagged(h, tag)));
  return v ? Value(*v) : Value();
}

// A typed bound of the fitting range: taken when the range stays a range of two scales or more, else
// refused with the estimation window's warning and the field shows the bound in force again.
void typedBound(const rt::Record& h, bool lower) {
  const char* tag = lower ? "edMin" : "edMax";
  rt::callByName("affCarte", {Value("bornes"), fieldValue(h, "edMin"), fieldValue(h, "edMax")}, 0);
  const app::Multi& m = multi();
  const std::string text = rt::label(tagged(h, tag));
  const RangeOutcome r = lower ? typedLower(m.x, text, imax()) : typedUpper(m.x, text, imin());
  if (const auto* refused = std::get_if<estimation_window::FitRefused>(&r)) {
    const int inForce = lower ? imin() : imax();
    rt::setLabel(tagged(h, tag), rt::numberToText(m.x(inForce - 1)));
    rt::dialogs().warning(refused->message, "Warning");
    return;
  }
  const estimation_window::IndexRange range = std::get<estimation_window::IndexRange>(r);
  state().IMIN = range.i1;
  state().IMAX = range.i2;
  calcMulti();
}

QWidget* pickWindow() {
  auto* w = qobject_cast<QWidget*>(window("figEstimMulti"));
  if (w == nullptr) throw rt::RuntimeError(rt::notKindText("figEstimMulti", "a window"));
  return w;
}

// Waits for a click nearest a scale other than the last one picked: the window's UserData keeps that
// scale from pick to pick.
Value bloque() {
  const rt::Record& h = state().HESTIM;
  // The q range is read by the computation that ends the pick: it waits with it.
  return view::pickPoint({pickWindow(),
                          2,
                          &axesOf(h),
                          [](const std::string& v) { affMenu(v); },
                          view::PickAnswer::ChangedValue,
                          Value(),
                          {app::control(h, "edQMin"), app::control(h, "edQMax")}});
}

// The scale a pick answered with, through the module as the window asks for it.
double pickedScale() {
  const rt::Results r = rt::callByName("figEstimMulti", {Value("bloque")}, 1);
  if (r.empty()) throw rt::RuntimeError("The pick gave no point.");
  return r[0].toDouble();
}

void pickBound(const rt::CallbackArgs& a, bool lower) {
  const double v = pickedScale();
  const rt::Record& h = a.handles.record();
  rt::setLabel(tagged(h, lower ? "edMin" : "edMax"), rt::numberToText(v));
  typedBound(h, lower);
}

// A typed q: on the grid of the moments' columns and within the range shown, or refused when the text
// holds no number; the field shows the q kept.
void typedQ(const rt::CallbackArgs& a, bool lower) {
  QObject* field = rt::objectOf(a.source.handle());
  std::optional<double>& bound = lower ? state().QMIN : state().QMAX;
  const std::string text = rt::label(field);
  const double gridMin = multiAttr().qMin;
  const Eigen::Index columns = multi().Mq.cols();
  const ShownQ q = shownQ();
  const std::optional<double> kept =
      lower ? typedQMin(text, gridMin, columns, q.qMax) : typedQMax(text, gridMin, columns, q.qMin);
  if (!kept) {
    rt::setLabel(field, rt::numberToText(bound.value_or(0)));
    rt::dialogs().warning("q must be a number.", "Warning");
    return;
  }
  bound = *kept;
  rt::setLabel(field, rt::numberToText(*kept));
  calcMulti();
}

// ---- report -----------------------------------------------------------------------------------------

// Saves the report where the user chooses, with ".txt" added when the whole path holds it nowhere. The
// file is written whole or not at all; a failure is shown in an error box and ends here.
void mnuSave(const rt::CallbackArgs&) {
  const std::optional<rt::FileChoice> choice =
      app::askSaveFile({rt::FileFilter{"*.txt", "Text file (*.txt)"}}, "Save as...", "", "");
  if (!choice) return;
  const ShownQ q = shownQ();
  const std::string path = app::withExtension(choice->folder + choice->name, ".txt");
  const std::string text = multiReport(state().DATAFILE, q.qMin, q.qMax, multi(), multiAttr().qMin);
  app::saveShowingFailure(path, [&] { estimation_window::writeReportFile(path, text); });
}

// ---- opening ----------------------------------------------------------------------------------------

rt::Handle openWith(const rt::Matrix& Mq) {
  app::AppState& s = state();
  QWidget* w = app::openWindow("figEstimMulti", false);
  const rt::Record h = rt::storedHandles(w);
  w->show();
  w->raise();  // it may have been open already, behind other windows
  rt::moveToTopRight(w);
  s.HESTIM = h;
  const app::MultiAttr& attr = multiAttr();
  app::Multi& m = multi();
  m.Mq = Mq;
  m.x = attr.pas;
  s.FX = Eigen::Map<const rt::Matrix>(m.x.data(), m.x.size(), 1);
  if (m.x.size() == 0 || Mq.rows() == 0) throw rt::RuntimeError("The multifractal analysis has no scale.");
  s.IMIN = 1;
  s.IMAX = static_cast<double>(Mq.rows());
  rt::setLabel(tagged(h, "edMin"), rt::numberToText(m.x(0)));
  rt::setLabel(tagged(h, "edMax"), rt::numberToText(m.x(std::min<Eigen::Index>(Mq.rows(), m.x.size()) - 1)));
  const ShownQ whole = wholeQ(attr.qMin, Mq.cols());
  s.QMIN = whole.qMin;
  s.QMAX = whole.qMax;
  rt::setLabel(tagged(h, "edQMin"), rt::numberToText(whole.qMin));
  rt::setLabel(tagged(h, "edQMax"), rt::numberToText(whole.qMax));
  s.AFF = 1;
  calcMulti();
  resizeAxe(h);
  // One scale gives no line: the moments show, the spectra stay undefined.
  if (const std::optional<std::string> refusal = rangeRefusal(1, static_cast<int>(Mq.rows()), m.x.size()))
    rt::dialogs().warning(*refusal, "Warning");
  return rt::handleOf(w);
}

rt::Results openBranch(const rt::Args& args, int resultsAsked) {
  const rt::Handle handle = openFigEstimMulti(args[0].toMatrix());
  return resultsAsked > 0 ? rt::Results{Value(handle)} : rt::Results{};
}

// ---- by-name adapters -------------------------------------------------------------------------------

using estimation_window::arg;
using estimation_window::axesArg;
using estimation_window::colourArg;
using estimation_window::columnArg;

rt::Matrix matrixOf(const Column& c) {
  return Eigen::Map<const rt::Matrix>(c.data(), c.size(), 1);
}

// The local functions with fixed counts, and the lines their count errors name.
void addLocals(rt::Module& m) {
  const auto local = [&m](const char* name, int in, int out, int line,
                          std::function<rt::Results(const rt::Args&)> body) {
    m.addLocal(name, in, out, line, [body](const rt::Args& args, int) { return body(args); });
  };
  local("resizeAxe", 1, 0, 436, [](const rt::Args& a) {
    resizeAxe(arg(a, 0).record());
    return rt::Results{};
  });
  local("refresh", 1, 0, 447, [](const rt::Args& a) {
    refresh(arg(a, 0).record());
    return rt::Results{};
  });
  local("getPosCourbeReel", 1, 2, 465, [](const rt::Args& a) {
    const auto xy = getPosCourbeReel(arg(a, 0).record());
    return rt::Results{Value(xy[0]), Value(xy[1])};
  });
  local("getPosCourbe", 1, 2, 487, [](const rt::Args& a) {
    const auto xy = getPosCourbeReel(arg(a, 0).record());
    return rt::Results{Value(std::round(xy[0])), Value(std::round(xy[1]))};
  });
  local("traceCourbe", 3, 0, 495, [](const rt::Args& a) {
    traceCourbe(columnArg(arg(a, 0)), arg(a, 1).toMatrix(), arg(a, 2).record());
    return rt::Results{};
  });
  local("trace", 4, 0, 504, [](const rt::Args& a) {
    trace(columnArg(arg(a, 0)), arg(a, 1).toMatrix(), axesArg(arg(a, 2)), colourArg(arg(a, 3)));
    return rt::Results{};
  });
  local("bornes", 3, 2, 510, [](const rt::Args& a) {
    const auto bound = [&a](std::size_t i) {
      return arg(a, i).isEmpty() ? std::nullopt : std::optional<double>(arg(a, i).toDouble());
    };
    const estimation_window::IndexRange r =
        estimation_window::bornes(columnArg(arg(a, 0)), bound(1), bound(2));
    return rt::Results{Value(r.i1), Value(r.i2)};
  });
  local("bloque", 0, 1, 526, [](const rt::Args&) { return rt::Results{bloque()}; });
  local("done", 0, 0, 552, [](const rt::Args&) {
    done();
    return rt::Results{};
  });
  local("proche", 1, 1, 566,
        [](const rt::Args& a) { return rt::Results{Value(proche(arg(a, 0).toDouble()))}; });
  // The record it is given (ATTR) is not read: the q shown make the block.
  local("strAttr", 1, 1, 586, [](const rt::Args&) {
    const ShownQ q = shownQ();
    return rt::Results{Value(strAttr(q.qMin, q.qMax))};
  });
  local("affMenu", 1, 0, 594, [](const rt::Args& a) {
    affMenu(arg(a, 0).text());
    return rt::Results{};
  });
  local("calcMulti", 0, 0, 601, [](const rt::Args&) {
    calcMulti();
    return rt::Results{};
  });
  local("calcScalant", 2, 2, 695, [](const rt::Args& a) {
    const estimation_window::Curve c =
        estimation_window::calcScalant(columnArg(arg(a, 0)), columnArg(arg(a, 1)));
    return rt::Results{Value(matrixOf(c.x)), Value(matrixOf(c.y))};
  });
}

// The callbacks the layout binds: any number of arguments, no count test.
void addCallbacks(rt::Module& m) {
  int line = 1;
  const auto add = [&](const char* name, std::function<void(const rt::CallbackArgs&)> callback) {
    rt::addCallback(m, name, line++, std::move(callback));
  };
  add("mnuSave_Callback", mnuSave);
  add("mnuDirect_Callback", idle(mnuDirect));
  add("mnuLog_Callback", idle(mnuLog));
  add("mnuMq_Callback", idle(mnuMq));
  add("mnuTq_Callback", idle(mnuTq));
  add("mnuDq_Callback", idle(mnuDq));
  add("mnuFa_Callback", idle(mnuFa));
  add("mnuScalant_Callback", idle(mnuScalant));
  add("figEstim_ResizeFcn", [](const rt::CallbackArgs& a) { resizeAxe(a.handles.record()); });
  add("figEstim_WindowButtonMotionFcn", pointerMotion);
  // The close box never closes the window: closing the analysis does.
  add("figEstim_CloseRequestFcn", [](const rt::CallbackArgs&) {});
  add("figEstim_WindowButtonDownFcn", buttonDown);
  add("edMin_Callback", idle([](const rt::CallbackArgs& a) { typedBound(a.handles.record(), true); }));
  add("cmdMin_Callback", idle([](const rt::CallbackArgs& a) { pickBound(a, true); }));
  add("edMax_Callback", idle([](const rt::CallbackArgs& a) { typedBound(a.handles.record(), false); }));
  add("cmdMax_Callback", idle([](const rt::CallbackArgs& a) { pickBound(a, false); }));
  add("edQMax_Callback", idle([](const rt::CallbackArgs& a) { typedQ(a, false); }));
  add("edQMin_Callback", idle([](const rt::CallbackArgs& a) { typedQ(a, true); }));
}

}  // namespace

rt::Handle openFigEstimMulti(const rt::Matrix& Mq) {
  // The window's own functions are called by name from here, whichever module opened it.
  const rt::CurrentModuleScope scope(rt::modules().find("figEstimMulti"));
  return openWith(Mq);
}

void registerFigEstimMulti() {
  rt::Module& m = rt::modules().add("figEstimMulti");
  m.setOpenBranch(openBranch, [](const rt::Args& args) { return !args.empty() && args[0].isNumeric(); });
  addLocals(m);
  addCallbacks(m);
}

}  // namespace multifractal
