#include "estimation_window/figEstim.h"

#include <QWidget>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "estimation_window/report.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/fileDialogs.h"
#include "runtime/axes.h"
#include "runtime/busyPointer.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"

namespace estimation_window {

namespace {

using app::state;
using rt::Value;

const QColor blue = QColor::fromRgbF(0, 0, 1);
const QColor lightBlue = QColor::fromRgbF(0.75, 0.75, 1);
const QColor red = QColor::fromRgbF(1, 0, 0);

// ---- program state as columns ----------------------------------------------------------------------

Column columnOf(const rt::Matrix& m) {
  return Eigen::Map<const Column>(m.data(), m.size());
}

rt::Matrix matrixOf(const Column& c) {
  return Eigen::Map<const rt::Matrix>(c.data(), c.size(), 1);
}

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
  auto* axes = qobject_cast<rt::Axes*>(tagged(handles, "axe"));
  if (axes == nullptr) throw rt::RuntimeError("Invalid handle object.");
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
  rt::callByName(callback, {h.at(item), Value(0.0), Value(h), Value(0.0)}, 0);
}

// ---- plotting ---------------------------------------------------------------------------------------

void trace(const Column& x, const Column& y, rt::Axes& axes, const QColor& colour) {
  const Eigen::Index n = std::min(x.size(), y.size());
  if (n == 0) return;  // an empty piece of a curve draws nothing
  axes.addLine(std::vector<double>(x.data(), x.data() + n), std::vector<double>(y.data(), y.data() + n),
               colour);
}

void traceCourbe(const Column& x, const Column& y, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  axes.clear();
  trace(x, y, axes, blue);
}

void traceCourbes(const Column& x, const rt::Matrix& y, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  axes.clear();
  for (Eigen::Index c = 0; c < y.cols(); ++c)
    trace(x, y.col(c).matrix(), axes, blue);
}

void traceEstim(const Column& x, const Column& f, const rt::Record& handles) {
  rt::Axes& axes = axesOf(handles);
  for (rt::Handle child : axes.children()) {
    const rt::Item* item = axes.item(child);
    if (item != nullptr && item->kind == rt::ItemKind::Line && item->color == red) axes.remove(child);
  }
  trace(x * resolution(), f, axes, red);
}

void traceEmpir(const Column& x, const Column& y, const rt::Record& handles) {
  const Column xs = x * resolution();
  const int n = static_cast<int>(x.size());
  traceCourbe(slice(xs, imin(), imax()), slice(y, imin(), imax()), handles);
  rt::Axes& axes = axesOf(handles);
  trace(slice(xs, 1, imin()), slice(y, 1, imin()), axes, lightBlue);
  trace(slice(xs, imax(), n), slice(y, imax(), n), axes, lightBlue);
}

// ---- marks and controls of the views -------------------------------------------------------------------

void menuAff(rt::Handle item) {
  for (const char* tag : {"mnuTent", "mnuEstim", "mnuScalant", "mnuCourbeObj", "mnuCourbeRes"})
    rt::setChecked(window(tag), false);
  rt::setChecked(rt::objectOf(item), true);
}

void affSelect(const std::string& v) {
  const bool on = rt::onOff(v);
  for (const char* tag : {"cmdMin", "cmdMax", "edMin", "edMax", "txtMin", "txtMax", "frmSelect"})
    rt::setVisible(window(tag), on);
}

void affMenu(const std::string& v) {
  const bool on = rt::onOff(v);
  rt::setVisible(window("mnuEstimation"), on);
  rt::setVisible(window("mnuAffichage"), on);
}

void setScales(const rt::Record& handles, bool logarithmic) {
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
          out.data()[i] = std::isfinite(index) && index >= 1 ? 1 : 0;
        }
        return out;
      },
      image);
}

void mnuTent(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  rt::callByName("mnuDirect_Callback", {h.at("mnuDirect"), Value(0.0), Value(h)}, 0);
  rt::setColormap(app::control(h, "figEstim"), {qRgb(255, 255, 255), qRgb(0, 0, 0)});
  rt::Axes& axes = axesOf(h);
  axes.clear();
  axes.addImage(tentativeIndices(state().PTINFLEX));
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
  const Column fx = columnOf(s.FX), fy = columnOf(s.FY);
  const auto scales = [&](const char* callback) {
    rt::callByName(callback, {a.source, Value(0.0), a.handles, Value(0.0)}, 0);
  };
  switch (s.ESTIM.type) {
    case 1:
    case 2:
      traceEmpir(fx, fy, h);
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
  return std::sqrt((s.array() - s.mean()).square().sum() / static_cast<double>(s.size()));
}

void mnuScalant(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const app::AppState& s = state();
  const Curve slopes = calcScalant(columnOf(s.FX), columnOf(s.FY));
  const Column sx = slopes.x * resolution();
  const int n1 = static_cast<int>(sx.size());  // n - 1 slopes
  const int m = s.ESTIM.type == 3 ? imax() + 1 : imax();
  traceCourbe(slice(sx, imin(), m - 1), slice(slopes.y, imin(), m - 1), h);
  rt::Axes& axes = axesOf(h);
  trace(slice(sx, 1, imin()), slice(slopes.y, 1, imin()), axes, lightBlue);
  trace(slice(sx, m - 1, n1), slice(slopes.y, m - 1, n1), axes, lightBlue);
  rt::callByName("mnuDirect_Callback", {a.source, Value(0.0), a.handles, Value(0.0)}, 0);
  show(h, {"mnuLog", "mnuDirect"}, false);
  affSelect("on");
  menuAff(a.source.handle());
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
  return in;
}

void estim(const rt::Record& h) {
  std::optional<double> differingEsDim;
  {
    const rt::BusyPointer busy(app::control(h, "figEstim"));
    const FitOutcome outcome = runFit(fitInputs(h));
    if (const auto* refused = std::get_if<FitRefused>(&outcome)) {
      rt::dialogs().warning(refused->message, "Warning");
      return;
    }
    const FitDone& done = std::get<FitDone>(outcome);
    app::AppState& s = state();
    s.IMIN = done.imin;
    s.IMAX = done.imax;
    s.ESTIM = done.estim;
    if (done.unknownAnalyse) rt::printLine("Erreur numéro d'analyse inconnu !");
    rt::setVisible(tagged(h, "mnuCourbeObj"), s.ESTIM.type != 2);
    rt::setVisible(tagged(h, "mnuCourbeRes"), true);
    rt::setLabel(tagged(h, "txtRes"), strRes(s.ESTIM, s.ANALYSE));
    refresh();
    differingEsDim = done.differingEsDim;
  }
  if (differingEsDim)
    rt::dialogs().message(esWarningText(state().ESTIM, state().ANALYSE, *differingEsDim), "Résultats",
                          rt::BoxWait::UntilClosed);
}

void resizeAxe(const rt::Record& h) {
  const QWidget* area = rt::figureArea(app::control(h, "figEstim"));
  const double w = area->width(), ht = area->height();
  axesOf(h).setPosition(40, 215, std::max(1.0, w - 50), std::max(1.0, ht - 230));
}

void done() {
  if (state().BLOQUE != 0) return;
  const rt::Record& h = state().HESTIM;
  if (!h.has("figEstim")) return;
  // A window closed already is not an error here: closing an analysis may meet one.
  if (auto* w = qobject_cast<QWidget*>(rt::objectOf(h.at("figEstim").handle()))) rt::deleteWindow(w);
}

// ---- the report ---------------------------------------------------------------------------------------

int clusterCurve(const rt::Record& h) {
  const char* items[] = {"mnuObj", "mnuMasse", "mnuIlot"};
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
  if (s.ANALYSE == 10) in.clusterCurve = clusterCurve(h);
  in.estim = s.ESTIM;
  in.FX = columnOf(s.FX);
  in.FY = columnOf(s.FY);
  in.imin = imin();
  in.imax = imax();
  in.coefnorm = s.COEFNORM.value_or(1);
  return estimationReport(in);
}

void writeText(const std::string& path, const std::string& text) {
  rt::replaceFile(path, [&](const std::string& temporary) {
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) throw rt::RuntimeError("Invalid file identifier.");
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) throw rt::RuntimeError("Invalid file identifier.");
  });
}

void mnuSave(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  const bool tentative = rt::isChecked(tagged(h, "mnuTent"));
  const rt::FileFilter filter = tentative ? rt::FileFilter{"*.tif", "Image TIFF (*.tif)"}
                                          : rt::FileFilter{"*.txt", "Text file (*.txt)"};
  const std::optional<rt::FileChoice> choice = app::askSaveFile({filter}, "Save as...", "", "");
  if (!choice) return;
  const std::string path = app::withExtension(choice->folder + choice->name, tentative ? ".tif" : ".txt");
  if (tentative)
    rt::writeBilevelTiff(path, tentativeFileImage(state().PTINFLEX), "");
  else
    writeText(path, reportText(h));
}

// ---- opening ---------------------------------------------------------------------------------------------

rt::Matrix matrixArg(const rt::Args& args, std::size_t i) {
  if (i >= args.size()) throw rt::RuntimeError(rt::indexErrorText());
  return args[i].toMatrix();
}

void preselectModels(const rt::Record& h) {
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
    rt::setChecked(tagged(h, "mnuObj"), true);
    show(h, {"mnuTent"}, false);
    return;
  }
  s.FX = matrixArg(args, 0);
  s.FY = matrixArg(args, 1);
  show(h, clusterItems, false);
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
  s.HESTIM = h;
  w->show();
  rt::moveToTopRight(w);
  s.PTINFLEX = rt::Matrix();
  s.NOMESTIM = estimationTypeNames();
  show(h, {"mnuCourbeObj", "mnuCourbeRes"}, false);
  const bool threeTypes = s.ANALYSE == 1 || s.ANALYSE == 7 || s.ANALYSE == 11;
  rt::setListItems(tagged(h, "lstType"),
                   threeTypes ? std::vector<std::string>{"Non linear", "Linear Log.", "Differential"}
                              : std::vector<std::string>{"Non linear", "Linear Log."});
  s.SIGNE = threeTypes ? 1 : -1;
  takeCurves(args, h);
  const Column fx = columnOf(s.FX);
  s.IMIN = 1;
  s.IMAX = static_cast<double>(fx.size());
  s.ESTIM.type = 0;
  if (fx.size() == 0) throw rt::RuntimeError(rt::indexErrorText());
  rt::setLabel(tagged(h, "edMin"), rt::numberToText(fx(0) * resolution()));
  rt::setLabel(tagged(h, "edMax"), rt::numberToText(fx(fx.size() - 1) * resolution()));
  preselectModels(h);
  if (s.ANALYSE == 6 || s.ANALYSE == 9) {
    rt::setListValue(tagged(h, "lstType"), 2);
    show(h, {"cmdAvance"}, false);
  }
  estim(h);
  rt::callByName("affCarte", {Value("bornes"), boundValue(h, "edMin"), boundValue(h, "edMax")}, 0);
  resizeAxe(h);
  return rt::handleOf(w);
}

rt::Results openBranch(const rt::Args& args, int resultsAsked) {
  const rt::Handle handle = open(args);
  return resultsAsked > 0 ? rt::Results{Value(handle)} : rt::Results{};
}

// ---- by-name adapters ----------------------------------------------------------------------------------

Column columnArg(const Value& v) {
  const std::vector<double> xs = v.toDoubles();
  return Eigen::Map<const Column>(xs.data(), static_cast<Eigen::Index>(xs.size()));
}

rt::Results two(const Column& a, const Column& b) {
  return {Value(matrixOf(a)), Value(matrixOf(b))};
}

QColor colourArg(const Value& v) {
  const std::vector<double> rgb = v.toDoubles();
  if (rgb.size() != 3) throw rt::RuntimeError("Bad property value found.");
  return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

rt::Axes& axesArg(const Value& v) {
  auto* axes = rt::objectAs<rt::Axes>(v.handle());
  if (axes == nullptr) throw rt::RuntimeError("Invalid handle object.");
  return *axes;
}

const Value& arg(const rt::Args& args, std::size_t i) {
  if (i >= args.size()) throw rt::RuntimeError("Not enough input arguments.");
  return args[i];
}

void addLocals(rt::Module& m) {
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
  // Reached by the pointer and the dilation command, built with the bound picking.
  const std::pair<const char*, std::pair<int, int>> later[] = {{"getPosCourbeReel", {1, 2}},
                                                               {"getPosCourbe", {1, 2}},
                                                               {"bloque", {0, 1}},
                                                               {"proche", {1, 1}},
                                                               {"addPoint", {2, 0}}};
  for (const auto& [name, counts] : later)
    rt::addUnavailable(m, name, counts.first, counts.second, line++);
}

void addCallbacks(rt::Module& m) {
  int line = 200;
  rt::addCallback(m, "mnuSave_Callback", line++, mnuSave);
  rt::addCallback(m, "mnuDirect_Callback", line++, mnuDirect);
  rt::addCallback(m, "mnuLog_Callback", line++, mnuLog);
  rt::addCallback(m, "mnuTent_Callback", line++, mnuTent);
  rt::addCallback(m, "mnuEstim_Callback", line++, mnuEstim);
  rt::addCallback(m, "mnuScalant_Callback", line++, mnuScalant);
  rt::addCallback(m, "figEstim_ResizeFcn", line++,
                  [](const rt::CallbackArgs& a) { resizeAxe(a.handles.record()); });
  // The close box never closes the window: closing the analysis does.
  rt::addCallback(m, "figEstim_CloseRequestFcn", line++, [](const rt::CallbackArgs&) {});
  const char* later[] = {"mnuObj_Callback",
                         "mnuMasse_Callback",
                         "mnuIlot_Callback",
                         "mnuBordure_Callback",
                         "mnuSaveImage_Callback",
                         "mnuCourbeObj_Callback",
                         "mnuCourbeRes_Callback",
                         "edMin_Callback",
                         "edMax_Callback",
                         "cmdMin_Callback",
                         "cmdMax_Callback",
                         "lstType_Callback",
                         "cmdAvance_Callback",
                         "rdADC_Callback",
                         "rdAD_Callback",
                         "rdDC_Callback",
                         "rdD_Callback",
                         "chkES_Callback",
                         "chkNorm_Callback",
                         "rdADAD_Callback",
                         "rdDD_Callback",
                         "figEstim_WindowButtonMotionFcn",
                         "figEstim_WindowButtonDownFcn"};
  for (const char* name : later)
    rt::addUnavailable(m, name, -4, rt::anyCount, line++);
}

}  // namespace

rt::Handle open(const rt::Args& args) {
  // The window's own functions are called by name from here, whichever module opened it.
  const rt::CurrentModuleScope scope(rt::modules().find("figEstim"));
  return openWith(args);
}

rt::Handle openNormalised(const Column& fx, const Column& fy, const Column& fxnorm, const Column& fynorm,
                          double coefnorm) {
  return open({Value(matrixOf(fx)), Value(matrixOf(fy)), Value(matrixOf(fxnorm)), Value(matrixOf(fynorm)),
               Value(coefnorm)});
}

void registerFigEstim() {
  rt::Module& m = rt::modules().add("figEstim");
  m.setOpenBranch(openBranch, [](const rt::Args& args) { return !args.empty() && args[0].isNumeric(); });
  addLocals(m);
  addCallbacks(m);
}

}  // namespace estimation_window
