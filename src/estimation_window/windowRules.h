// windowRules.h — the estimation window's rules that need no window: the advanced panel, the nearest
// point, the upper-bound pick and the pointer read-out.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "estimation_window/fitDriver.h"
#include "view/geometry.h"

namespace estimation_window {

// Which controls of the type and model panel show, for a type (1 non linear, 2 log-log line,
// 3 differential) and the panel's state (advanced when its button reads "<< Simple").
struct PanelVisibility {
  bool cmdAvance = false;
  bool frm = false;
  bool nonLinearModels = false;     // rdADC, rdAD, rdDC, rdD
  bool options = false;             // chkES, chkNorm
  bool differentialModels = false;  // rdADAD, rdDD
  friend bool operator==(const PanelVisibility&, const PanelVisibility&) = default;
};
PanelVisibility panelVisibility(int type, bool advanced);

// The value of the curve point nearest to x among ascending values: the first point at or left of it,
// the larger of two at a tie, and the last point for anything beyond the second-to-last.
double proche(const Column& values, double x);

// The upper bound a pick at value v writes when each plotted point stands for the step to the next one
// (the scaling view, or a differential fit): the point after the last one not above v, or the last point.
// v and the result in map units, the sizes fx in pixels, compared as the fit compares them.
double upperPickValue(const Column& fx, double resolution, double v);

// The pointer over the axes in the curve's units, or nothing when it lies outside them (the read-out
// then keeps its last text). Positions in window units from the bottom-left corner.
std::optional<std::array<double, 2>> curvePointUnder(double px, double py, const view::Position& axes,
                                                     const double xLim[2], const double yLim[2],
                                                     bool logScale);

// The read-out text of a position.
std::string positionText(double x, double y);

}  // namespace estimation_window
