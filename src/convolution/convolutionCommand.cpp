/*
 * Runs the Gaussian convolution command on the document. For a series (DATATYPE 4) or a curve
 * (DATATYPE 1) it asks for the parameters through figConvSerie or figConvCourbe, records them in
 * ATTR and calls the kernel under a pointer or a progress window. It then stores the steps in
 * CONV, or in CONVC and CONVL, draws them, and opens the estimation window on the measurements.
 * The kernels come from two function-local statics that tests may replace; empty ones fall back to
 * kernels::convolveSeries and kernels::convolveCurve. If a kernel throws, ATTR is reset and
 * ANALYSE set to 0 before the exception goes on.
 */
#include "convolution/convolutionCommand.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "analysis/commandFrame.h"
#include "convolution/curveParts.h"
#include "estimation_window/figEstim.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/console.h"
#include "runtime/modules.h"
#include "view/view.h"

namespace convolution {

namespace {

using app::state;
using rt::Value;

// These are function-local statics, so setKernelsForTests and the command reach the same objects
// whatever the order of static initialisation. An empty function here means the real kernel is
// used.
SeriesKernel& seriesKernel() {
  static SeriesKernel kernel;
  return kernel;
}
CurveKernel& curveKernel() {
  static CurveKernel kernel;
  return kernel;
}

// This is both the callback name the command is registered under and the tag keptCache compares,
// to tell whether the kept cache belongs to this command.
constexpr const char* commandName = "figMain_mnuConvGauss_Callback";

// What the last run on this document kept, or a new cache, kept in the state for the next run. The run
// holds it too: it outlives the run whatever drops it from the state meanwhile.
std::shared_ptr<kernels::SmoothingCache> keptCache() {
  // When the state last kept something for another command, or holds no cache, the whole entry is
  // replaced by a new cache tagged with this command, so another command's leftovers are dropped.
  app::KeptForNextRun& kept = state().keptForNextRun;
  if (kept.command != commandName || !kept.smoothing)
    kept = {commandName, std::make_shared<kernels::SmoothingCache>()};
  return kept.smoothing;
}

kernels::SeriesConvolution smoothSeries(const std::vector<double>& y, double steps, double variance,
                                        kernels::Extension e, const kernels::Control& c,
                                        kernels::SmoothingCache& cache) {
  // A test kernel, when set, takes precedence; otherwise the real kernel runs with the automatic
  // method and the same cache.
  if (seriesKernel()) return seriesKernel()(y, steps, variance, e, &c, &cache);
  return kernels::convolveSeries(y, steps, variance, e, &c, kernels::SmoothingMethod::automatic, &cache);
}

kernels::CurveConvolution smoothCurve(const CurvePart& part, kernels::Extension e, double steps,
                                      double variance, bool inflections, const kernels::Control& c,
                                      kernels::SmoothingCache& cache) {
  if (curveKernel()) return curveKernel()(part.x, part.y, e, steps, variance, inflections, &c, &cache);
  return kernels::convolveCurve(part.x, part.y, e, steps, variance, inflections, &c,
                                kernels::SmoothingMethod::automatic, &cache);
}

// An absent bound becomes an empty Value, which the dialog's fill shows as an empty field.
Value bound(const std::optional<double>& v) {
  return v ? Value(*v) : Value();
}

double number(const rt::Record& r, const char* field) {
  return r.at(field).toDouble();
}

// A failed or stopped kernel leaves no analysis: what the command recorded before the call goes.
template <typename Job>
auto orNoAnalysis(Job job, const std::function<void()>& restoreView = {}) {
  try {
    return job();
  } catch (...) {
    // Cleanup runs before the rethrow, so the steps after a failed kernel (storing CONV, drawing,
    // recordCode) never run.
    state().ATTR.reset();
    state().ANALYSE = 0;
    // For the curve command this puts back the document image, which curveConvolution erased
    // before asking for the parameters.
    if (restoreView) restoreView();
    throw;
  }
}

estimation_window::Column column(const std::vector<double>& v) {
  return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

// Whether the values are all equal. Such a signal smooths to itself under every extension, so its
// variation (a curve of one point repeated: its length) is 0 at each step; a step taken by the transform
// leaves rounding of 1e-14 to 1e-11 instead, which the estimation window would fit as if it were a curve.
bool isConstant(const double* begin, const double* end) {
  // Short-circuiting matters here: the lambda, and with it *begin, is evaluated only when the
  // range is not empty. An empty range counts as constant.
  return begin == end || std::all_of(begin, end, [first = *begin](double v) { return v == first; });
}

bool isConstant(const std::vector<double>& v) {
  return isConstant(v.data(), v.data() + v.size());
}

void showDocumentImage() {
  // This runs the main window's image-source menu callback by name, with the handles record, to
  // show the document image again.
  const rt::Record h = state().H;
  rt::callByName(
      "figMain",
      {Value("figMain_mnuAffImgSrc_Callback"), h.at("mnuImgSource"), Value(0.0), Value(h), Value(0.0)}, 0);
}

void seriesConvolution() {
  app::AppState& s = state();
  // This is SELECT as it was before the dialog; its bounds prefill the Left and Right fields,
  // which stay empty when SELECT is absent, and 1 and the row count are passed as the first and
  // last indices.
  const std::optional<app::Selection> before = s.SELECT;
  const rt::Record r = analysis::askParameters(
      "figConvSerie", {bound(before ? before->min : std::nullopt), bound(before ? before->max : std::nullopt),
                       Value(1), Value(static_cast<double>(s.SERIE.rows()))});
  // Cancel leaves ATTR, SELECT and the view as they were.
  if (app::isCancelled(r)) return;
  // A fresh ATTR holds the confirmed fields before anything is drawn.
  s.ATTR = app::Attr{};
  s.ATTR->fields = r;
  s.ATTR->fields.set("aff", 0.0);
  // The series dialog leaves SELECT alone, so the command writes the confirmed bounds itself
  // before traceSerie draws the series with them.
  if (!s.SELECT) s.SELECT = app::Selection{};
  const double first = number(r, "min"), last = number(r, "max");
  s.SELECT->min = first;
  s.SELECT->max = last;
  view::callMainG("traceSerie");

  kernels::SeriesConvolution result = orNoAnalysis([&] {
    // min and max are 1-based inclusive indices, so the copy starts at min-1 and stops before max.
    // For example, min 3 and max 7 copy elements 2 to 6, five values.
    std::vector<double> y(s.SERIE.data() + static_cast<Eigen::Index>(first) - 1,
                          s.SERIE.data() + static_cast<Eigen::Index>(last));
    const kernels::Extension e = kernels::extensionFromCode(number(r, "etend"));
    const std::shared_ptr<kernels::SmoothingCache> cache = keptCache();
    return analysis::runUnderPointer("the Gaussian convolution", [&](const kernels::Control& c) {
      return smoothSeries(y, number(r, "nbEtape"), number(r, "var"), e, c, *cache);
    });
  });
  // result.conv is moved out here; the result's fx, fy and extended are still read afterwards.
  s.CONV = std::move(result.conv);
  s.ATTR->fields.set("fetend", Value::column(result.extended));
  // This tests the same slice that was copied into y. For a constant slice, the measurements fy
  // become exact zeros before the window opens.
  if (isConstant(s.SERIE.data() + static_cast<Eigen::Index>(first) - 1,
                 s.SERIE.data() + static_cast<Eigen::Index>(last)))
    std::fill(result.fy.begin(), result.fy.end(), 0.0);

  // Every step (aff 0), each over the selected part, reading its column of CONV in place.
  view::callMainG("traceSerieConv");
  // ANALYSE takes the same code, 3, that recordCode gets below; the curve branch uses 4.
  s.ANALYSE = 3;
  // A single step gives nothing to fit, so the estimation window opens only for two or more
  // measurements.
  if (result.fx.size() > 1) estimation_window::open({Value::column(result.fx), Value::column(result.fy)});
  analysis::recordCode(3);
}

void curveConvolution() {
  app::AppState& s = state();
  // The axis is cleared and the curve redrawn before the dialog, which marks the chosen part on
  // the curve while it is open.
  view::callMainG("efface", {s.H.at("axe")});
  view::callMainG("traceCourbe");
  const std::optional<app::Selection> before = s.SELECT;
  const rt::Record r =
      analysis::askParameters("figConvCourbe", {bound(before ? before->min : std::nullopt),
                                                bound(before ? before->max : std::nullopt), Value(1),
                                                Value(static_cast<double>(s.COURBEL.rows()))});
  // Cancel brings back the document image that efface cleared.
  if (app::isCancelled(r)) {
    showDocumentImage();
    return;
  }
  // The bounds are read from SELECT, not from r, because the curve dialog writes the chosen bounds
  // into SELECT as they change; value() throws std::bad_optional_access if either is still empty.
  const app::Selection sel = s.SELECT.value();
  // When min lies after max, which a closed curve allows, the part wraps past the last point.
  const CurvePart part = selectedPart(s.COURBEC, s.COURBEL, sel.min.value(), sel.max.value());
  // If no extension was chosen, cyclic applies only when the part is the whole closed curve. For
  // example, a closed curve of 100 points gives cyclic for part 1..100 and constant for part
  // 10..50.
  const int extension =
      resolvedExtension(static_cast<int>(number(r, "etend")), part.x.size(),
                        static_cast<std::size_t>(s.COURBEL.rows()), s.CYCLE.value_or(0) == 1);
  const bool tent = number(r, "tent") != 0;
  s.ATTR = app::Attr{};
  s.ATTR->fields = r;
  // ATTR keeps the resolved code rather than the dialog's 0, so later readers see the extension
  // the kernel used.
  s.ATTR->fields.set("etend", Value(extension));
  s.ATTR->fields.set("aff", 0.0);

  kernels::CurveConvolution result = orNoAnalysis(
      [&] {
        // The curve kernel runs under a progress window, where the series kernel runs under
        // runUnderPointer.
        analysis::ProgressWindow progress(false);
        const kernels::Extension e = kernels::extensionFromCode(extension);
        const std::shared_ptr<kernels::SmoothingCache> cache = keptCache();
        return analysis::runKernel(progress, "the Gaussian convolution", [&](const kernels::Control& c) {
          return smoothCurve(part, e, number(r, "nbEtape"), number(r, "var"), tent, c, *cache);
        });
      },
      showDocumentImage);
  s.CONVC = std::move(result.convc);
  s.CONVL = std::move(result.convl);
  // The measurements are zeroed only when both coordinates are constant, that is, when every point
  // of the part is the same point.
  if (isConstant(part.x) && isConstant(part.y)) std::fill(result.fy.begin(), result.fy.end(), 0.0);
  s.ATTR->fields.set("fetendx", Value::column(result.extendedX));
  s.ATTR->fields.set("fetendy", Value::column(result.extendedY));

  view::callMainG("traceCourbeConv");
  s.ANALYSE = 4;
  // ATTR gets ptInflex here, before the branch below moves it into the window.
  if (tent) s.ATTR->fields.set("ptInflex", Value(result.ptInflex));
  if (result.fx.size() > 1) {
    const estimation_window::Column fx = column(result.fx), fy = column(result.fy);
    if (tent) {
      // With inflections, the second column is the number of inflection marks on each row, and the
      // marks themselves go to the window as a third value.
      const Eigen::VectorXd sums = rowSums(result.ptInflex);
      estimation_window::open({Value::column(result.fx),
                               Value::column(std::vector<double>(sums.data(), sums.data() + sums.size())),
                               Value(std::move(result.ptInflex))});
    } else if (const double norm = closedLength(part.x, part.y); norm > 0) {
      estimation_window::openNormalised(fx, fy, fx, fy / norm, norm);
    } else {
      // A part of one point, or a closed curve from a point back to itself, has no length to divide by.
      rt::printLine("The selected part of the curve has no length: the measurements are not normalised.");
      estimation_window::open({Value::column(result.fx), Value::column(result.fy)});
    }
  }
  analysis::recordCode(4);
}

void convolutionCommand(const rt::CallbackArgs& /*a*/) {
  // If an open analysis is not closed, the command stops here.
  if (!analysis::closeOpenAnalysis()) return;
  const int type = state().DATATYPE;
  // Any other document type runs no convolution and records the current ANALYSE unchanged.
  if (type == 4)
    seriesConvolution();
  else if (type == 1)
    curveConvolution();
  else
    analysis::recordCode(state().ANALYSE);
}

}  // namespace

// The command is registered under commandName, the same name keptCache tags its cache with.
void registerConvolutionCommand(rt::Module& figMain) {
  analysis::addCommand(figMain, commandName, convolutionCommand);
}

void setKernelsForTests(SeriesKernel series, CurveKernel curve) {
  seriesKernel() = std::move(series);
  curveKernel() = std::move(curve);
}

}  // namespace convolution
