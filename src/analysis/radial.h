// radial.h — radial analysis from the Analysis menu: the mass in growing circles or squares around a
// centre, fitted in the estimation window.
#pragma once

#include <functional>

#include "kernels/radial.h"
#include "runtime/modules.h"

namespace analysis {

// The largest radius whose window around the centre (x, y) stays inside a width × height image: 0 for
// a centre on the border. Fractional centres give fractional radii, as the kernel takes them.
double largestRadius(double x, double y, double width, double height);

// What the user is told instead of a fit when the largest radius is below 1.
inline constexpr const char* borderCentreText =
    "The centre lies on the border of the image: no circle or square around it fits inside, so the curve "
    "has a single point and no exponent can be fitted.";

// The kernel as the command calls it; tests put one of their own in its place.
using RadialKernel = std::function<kernels::RadialMass(const rt::Image8& img, double x, double y,
                                                       kernels::WindowShape shape, double nc)>;
// Replaces the kernel; an empty function brings kernels::analyseRadialeOptim back.
void setRadialKernelForTests(RadialKernel kernel);

// figMain_mnuRadiale_Callback: closes the open analysis, selects the whole image, asks figRadiale for
// the centre and shape, measures the mass around the centre on the worker thread under the watch
// pointer, records the analysis (ANALYSE 1) and opens the estimation window on size against mass.
// No object pixel in the largest window opens no analysis. A centre on the border is named as the
// cause of the warning that follows, whichever it is.
void radialCommand(const rt::CallbackArgs& args);

}  // namespace analysis
