// figEstim.h — the estimation window: one counting curve, its fitting range, its fit and its views.
#pragma once

#include "estimation_window/fitDriver.h"
#include "runtime/modules.h"

namespace estimation_window {

// Adds the module "figEstim": its opening (a numeric first argument), its local functions and the
// callbacks its layout binds.
void registerFigEstim();

// Opens (or reuses) the window on a curve in one of the four forms, by the arguments as the module's
// entry receives them: (fx, fy), (fx, fy, tentative image), (fx, fy, fxnorm, fynorm, coefnorm), or for
// clusters (ANALYSE 10) the five curves. ANALYSE, ATTR and RESOLUTION must be set first. Errors are
// not caught: they reach the command that opened the window. `cause`, when the opener knows why its
// curve is too short to fit, is what the window's refusals and notes say while it shows this curve.
// Returns the window's handle.
rt::Handle open(const rt::Args& args, const std::string& cause = "");

// The normalised form: the window fits fynorm and shows fy = fynorm x coefnorm.
rt::Handle openNormalised(const Column& fx, const Column& fy, const Column& fxnorm, const Column& fynorm,
                          double coefnorm);

}  // namespace estimation_window
