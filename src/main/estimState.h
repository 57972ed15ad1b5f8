// estimState.h — the estimation window's fit and tentative image, as the program-wide state keeps them.
#pragma once

#include <Eigen/Core>
#include <array>
#include <limits>
#include <variant>

#include "runtime/Value.h"

namespace app {

// The current fit of the estimation window. type 0 means no fit yet: the other fields then keep
// whatever the previous fit left, as nothing reads them before a fit replaces the whole record.
struct Estim {
  int type = 0;       // 1 non linear, 2 linear logarithmic, 3 differential
  int courbeObj = 0;  // model code of the fit
  int norm = 0;       // 1 when the normalised criterion was minimised
  Eigen::VectorXd d;  // fitted parameters, exponent first
  // Fitted values at the points IMIN..IMAX (of the difference curve for type 3), in the units of FY.
  Eigen::VectorXd f;
  std::array<double, 2> det{};  // R2, adjusted R2
  double dim = std::numeric_limits<double>::quiet_NaN();
};

// The image of the tentative view with the element type it was handed in: a double element v shows
// colour-map row v, an 8-bit element v row v + 1, so the type decides the colour.
using TentativeImage = std::variant<rt::Matrix, rt::Image8>;

}  // namespace app
