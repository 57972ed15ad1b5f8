// fitDriver.h — the estimation window's fit: from the state of its controls to one fit of its curve.
//
// Sizes and bounds: the curve's sizes FX are in pixels, the bounds typed in map units (sizes times
// RESOLUTION); bounds and sizes are compared to four decimals, in pixels where map units are too small
// for four decimals to tell the sizes apart (fittingRange). Indices are 1-based, 0 naming no point.
// Fitting code (type - 1) x 10 + model: 1..4 non linear models, 13 the log-log line, 22 and 24 the
// differential models (fitting/estimation.h). The differential type fits the differences of the curve
// shown, each at the smaller size of its pair.
// Choices: a range that starts before the first point (the warning names Min and the first point) or
// holds fewer points than the model has parameters is refused with a warning rather than fitted, and
// nothing is changed, as is a fit that passes the largest double in the curve's units (rather than shown
// with infinities); the fit is built whole before it replaces the previous one, so a failing fit leaves
// the previous one intact (the window then keeps it after a refused bound, and drops it after a refused
// type, model or option); the evolution-strategy fit runs whenever its box or the normalised criterion
// is ticked (the latter implies the former).
#pragma once

#include <Eigen/Core>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fitting/newEstim.h"
#include "main/AppState.h"
#include "main/estimState.h"

namespace estimation_window {

using Column = Eigen::VectorXd;

// The names of the estimation types 1 to 3, as the report writes them.
const std::vector<std::string>& estimationTypeNames();

// The model radio buttons and option boxes, as the window's controls hold them.
struct ModelControls {
  bool rdADC = false;
  bool rdAD = false;
  bool rdDC = false;
  bool rdADAD = false;
  bool chkES = false;
  bool chkNorm = false;
};

// The model code of a type: type 1 from its radios (model 4 when none is set), type 2 always 3,
// type 3 model 2 when rdADAD is set, else 4.
int modelCode(int type, const ModelControls& controls);
int fittingCode(int type, int courbeObj);
// The number of parameters of a model of a type (the points a range must hold at least).
int nbParam(int type, int courbeObj);

// First and last index of a fitting range: the last point at or below the lower bound, then the last point at
// or below the upper bound but never before the first. x ascending; an empty bound satisfies no comparison.
struct IndexRange {
  int i1 = 0;
  int i2 = 0;
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};
IndexRange bornes(const Column& x, std::optional<double> lower, std::optional<double> upper);

// The fitting range of bounds in map units over the curve's sizes fx in pixels: bornes over the sizes
// in map units wherever four decimals tell every two of them apart; otherwise (a small resolution)
// bornes over the sizes in pixels against each bound divided by the resolution, so that no point is lost
// to the rounding and a bound b x resolution selects what b selects at resolution 1.
IndexRange fittingRange(const Column& fx, double resolution, std::optional<double> lower,
                        std::optional<double> upper);

// Two columns of n - 1 points, each at the smaller size of its pair (empty for a curve of one point).
struct Curve {
  Column x;
  Column y;
};
// Differences y(i+1) - y(i).
Curve calcDiff(const Column& fx, const Column& fy);
// Local slopes |(ln y(i+1) - ln y(i)) / (ln x(i+1) - ln x(i))|; non-positive values give non-finite slopes.
Curve calcScalant(const Column& fx, const Column& fy);

// The dimension of an exponent: signe x d for the analyses the window opens with; empty for another code.
std::optional<double> calcD(double d, int analyse, double signe);

// The result text of a fit (no line feed at its end); the label "d" for clusters (10), else "dim".
std::string strRes(const app::Estim& estim, int analyse);

// The parameter text of the report for the open analysis; "" for a code the window never opens with.
std::string strAttr(int analyse, const app::Attr& attr);

// What a fit reads of the window and of the program state.
struct FitInputs {
  int type = 1;                 // the value of lstType
  std::optional<double> lower;  // edMin and edMax read as numbers, empty when they hold none
  std::optional<double> upper;
  ModelControls controls;
  Column FX, FY, FXNORM, FYNORM;
  double resolution = 1;
  double coefnorm = 1;
  double signe = -1;
  int analyse = 0;
  // Why the curve has too few points to fit, when the command that opened the window knows: its
  // refusals, and the note of a fit made anyway, say it. Empty otherwise.
  std::string shortCurveCause;
};

// A fit refused before anything changed: the warning to show, titled "Warning".
struct FitRefused {
  std::string message;
};

// The refusal of a fit whose parameters or fitted values, or whose objective function, pass the largest
// double in the curve's units.
inline constexpr const char* tooLargeToFitText =
    "The values of the curve are too large to be fitted: the fit would pass the largest number the "
    "program holds.";

struct FitDone {
  int imin = 0;
  int imax = 0;
  app::Estim estim;
  bool unknownAnalyse = false;  // calcD met a code it does not know (dim NaN)
  // The evolution-strategy fit's dimension when its exponent differs from the kept fit's at three
  // decimals: the window then shows the comparison box.
  std::optional<double> differingEsDim;
  // What the result field adds to the result text, "" when the fit stands: the curve's cause, the
  // points of the range that leave the exponent undetermined, or a root search that found none.
  std::string note;
};

using FitOutcome = std::variant<FitRefused, FitDone>;

// Fits the curve as the controls ask. Errors of the fitting services propagate.
FitOutcome runFit(const FitInputs& in, const fit::NewEstimSettings& settings = {});

// The note of a fit whose range holds these points under this model: when the values are all 0, or all
// equal under a model with a constant c, or the sizes all 1 outside the differential type, every
// exponent fits them as well as any other. Empty otherwise.
std::string flatValuesNote(const Column& x, const Column& y, int type, int courbeObj);

// The text of the result field: the result text, then the fit's note when it has one.
std::string resultFieldText(const app::Estim& estim, int analyse, const std::string& note);

// The text of the comparison box: the result text, then the warning with the other fit's dimension.
std::string esWarningText(const app::Estim& estim, int analyse, double esDim);

}  // namespace estimation_window
