/*
 * Holds the estimation window's rules that need no window: which panel controls show for a fit
 * type, snapping to the nearest curve point or to an upper bound, and the pointer read-out.
 */
#include "estimation_window/windowRules.h"

#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/modules.h"

namespace estimation_window {

PanelVisibility panelVisibility(int type, bool advanced) {
  // Type 2 shows no control, not even cmdAvance.
  if (type == 2) return {};
  PanelVisibility v;
  v.cmdAvance = true;
  if (!advanced) return v;
  v.frm = true;
  v.nonLinearModels = v.options = type == 1;
  v.differentialModels = type != 1;
  return v;
}

double proche(const Column& values, double x) {
  const Eigen::Index n = values.size();
  if (n == 0) throw rt::RuntimeError(rt::noPointText("the curve"));
  Eigen::Index i = 0;  // 0-based position of the scan
  while (i < n - 1 && values(i) < x)
    ++i;
  // With values 1, 3, 6 and x 2, the scan stops at 3; 2-1 < 3-2 fails, so the tie gives 3.
  if (i == n - 1 || i == 0) return values(i);
  return x - values(i - 1) < values(i) - x ? values(i - 1) : values(i);
}

double upperPickValue(const Column& fx, double resolution, double v) {
  int last = fittingRange(fx, resolution, 0.0, v).i2;
  // The next point is taken because each plotted point stands for the step to the one after it.
  if (last < fx.size()) ++last;
  if (last < 1) throw rt::RuntimeError(rt::noPointText("the curve"));
  // fx is in pixels, so multiplying by resolution gives map units.
  return fx(last - 1) * resolution;
}

std::optional<std::array<double, 2>> curvePointUnder(double px, double py, const view::Position& axes,
                                                     const double xLim[2], const double yLim[2],
                                                     bool logScale) {
  if (!view::overAxes(px, py, axes)) return std::nullopt;
  return view::dataUnderExact(px, py, axes, xLim, yLim, logScale);
}

std::string positionText(double x, double y) {
  return rt::format("x : %0.4g  y : %0.4g", x, y);
}

}  // namespace estimation_window
