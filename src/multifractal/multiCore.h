// multiCore.h — the multifractal computations that need no window: moments, spectra, comments, range rules.
//
// Scales and indices: rows of the moments are 1-based scale indices (IMIN, IMAX), 0 naming no scale;
// q lies on the grid qMin + k, k = 0 .. columns - 1, qMin being the analysis's (ATTR's) first q.
// Conventions kept from the window's published behaviour: the mass exponent is the slope of the
// log10-log10 line, with its own sign (a filled plane gives To(q) = 2 (q - 1)); alpha(i) = To(i) - To(i+1)
// and f = q alpha + To (boxes) or (q + 1) alpha + To (correlation), so a monofractal shows alpha = f = -D.
#pragma once

#include <Eigen/Core>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "estimation_window/fitDriver.h"
#include "multifractal/multiState.h"

namespace multifractal {

// ---- moments of box masses -----------------------------------------------------------------------------

// The histogram of a list of masses: distinct masses in increasing order with their number of boxes.
app::MassHistogram massHistogram(std::span<const app::Mass> masses);

// The number of q columns from qMin in steps of 1 up to qMax (0 when qMax < qMin).
Eigen::Index qColumns(double qMin, double qMax);

// Moments M(eps, q) = sum over the boxes of (mass / nbPt)^q, one row per scale (row 1 the size 1, where
// every object pixel is a box of its own: nbPt^(1 - q); row r the histogram r - 1) and one column per q
// from qMin. A box of mass 0 adds 1 at q = 0 and nothing at q < 0. Each power is taken once per
// distinct mass and the sums run in increasing mass in long double, so that the result does not depend
// on how the boxes were visited.
rt::Matrix moments(const app::BoxMasses& quad, app::Mass nbPt, double qMin, double qMax);

// ---- spectra ------------------------------------------------------------------------------------------

// The fitting range (1-based rows of the moments) and the shown q range (on the grid of attr.qMin).
struct SpectraRange {
  int imin = 1;
  int imax = 1;
  double qmin = 0;
  double qmax = 0;
};

// To(q), D(q), alpha and f(alpha) of the shown q over the fitting range:
// - To(q): slope of the log10 moments against log10 x (the fitting service's code 10); 0 exactly when
//   the moments are equal and positive over the range;
// - D(q) = To / (q - 1) for boxes (type 1), To / q otherwise;
// - boxes, q = 1 shown: D1, the slope of the information sums S(eps) = sum mu ln mu (mu = mass / nbPt;
//   ln(1 / nbPt) at the size 1) against ln eps (code 30), goes into the q = 1 row.
// A range of fewer than two scales gives NaN spectra (the caller refuses it: rangeRefusal). Fits over
// moments of 0 give non-finite values, as the logarithms make them. Throws rt::RuntimeError for a range
// that names no scale or a q range off the moments' columns.
app::MultiSpectra calcSpectra(const rt::Matrix& Mq, const Eigen::VectorXd& x, const app::MultiAttr& attr,
                              const SpectraRange& range);

// The information sum of one size's boxes: sum mu ln mu with mu = mass / nbPt (empty boxes add 0).
double informationSum(const app::MassHistogram& boxes, app::Mass nbPt);

// The comment of the D(q) view: "Dmin : %f   Dmax : %f   D0 : %f" (boxes; D at q = 0) or "... D1 : %f"
// (correlation; D at q = 1). Min and max pass over NaN (NaN when every D is NaN); a value that is
// missing (no such q shown, no D at all) is written as nothing after its label.
std::string dqComment(const app::MultiSpectra& spectra, int type);
// The comment of the f(alpha) view: "Alphamin : %f   Alphamax : %f", the same way.
std::string faComment(const app::MultiSpectra& spectra);

// ---- range rules --------------------------------------------------------------------------------------

// The warning that refuses a fitting range of fewer than two scales, or one that names no scale;
// nothing for a range 1 <= imin < imax <= n.
std::optional<std::string> rangeRefusal(int imin, int imax, Eigen::Index n);

// A typed lower (or upper) bound: the new range, or the warning that keeps the range in force. The
// lower bound takes the last scale at or below it (four decimals), the upper bound likewise; a text
// that holds no number is refused.
using RangeOutcome = std::variant<estimation_window::FitRefused, estimation_window::IndexRange>;
RangeOutcome typedLower(const Eigen::VectorXd& x, std::string_view text, int imax);
RangeOutcome typedUpper(const Eigen::VectorXd& x, std::string_view text, int imin);

// A typed q bound: rounded to the grid gridMin + k (k < columns; halves away from gridMin), then
// clamped to the grid and to the other bound in force (the clamp to the grid first). Nothing when the
// text holds no number.
std::optional<double> typedQMin(std::string_view text, double gridMin, Eigen::Index columns, double qmax);
std::optional<double> typedQMax(std::string_view text, double gridMin, Eigen::Index columns, double qmin);

}  // namespace multifractal
