#include "estimation_window/fitDriver.h"

#include <cmath>

#include "fitting/estimation.h"
#include "fitting/valueScale.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"

namespace estimation_window {

namespace {

using rt::formatInt;

// Values compared to four decimals: v x 10000 to the nearest whole number, halves away from zero. As
// doubles, so that a non-finite value or bound fails every comparison instead of overflowing.
double rounded(double v) {
  return std::round(v * 10000);
}

bool atOrBelow(double v, std::optional<double> bound) {
  return bound && rounded(v) <= rounded(*bound);
}

// Ascending values of which no two neighbours round to the same four decimals.
bool fourDecimalsTellApart(const Column& v) {
  for (Eigen::Index i = 1; i < v.size(); ++i)
    if (rounded(v(i - 1)) == rounded(v(i))) return false;
  return true;
}

double fieldOf(const app::Attr& attr, const char* name) {
  return attr.fields.at(name).toDouble();
}

const app::Selection& selectionOf(const app::Attr& attr) {
  if (!attr.select) throw rt::RuntimeError(rt::noAnalysisSelectionText());
  return *attr.select;
}

std::string selectionText(const app::Attr& attr) {
  const app::Selection& s = selectionOf(attr);
  return "Selection rect.\n\tTop-left corner : (" + formatInt(s.x1) + ", " + formatInt(s.y1) +
         ")\n\tBottom-right corner : (" + formatInt(s.x2) + ", " + formatInt(s.y2) + ")\n\n";
}

std::string centreText(double x, double y) {
  return "Counting centre : (" + formatInt(x) + ", " + formatInt(y) + ")";
}

std::string extensionWord(double etend) {
  if (etend == 1) return "cyclic";
  if (etend == 2) return "symmetrical";
  if (etend == 3) return "fixed";
  return "";
}

// A fit's parameters as one column, exponent first: the root searches give a row, the lines a column.
Column flattened(const Eigen::MatrixXd& d) {
  return Eigen::Map<const Column>(d.data(), d.size());
}

// The GUI libraries may leave the upper halves of the AVX registers in use on this thread; until they
// are cleared, every transition to the SSE code of the fits (and of libm's exp and pow, called tens of
// thousands of times by the evolution strategy) pays a state change, which made a fit 15 to 30 times
// slower in the program than in a plain process.
void clearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) asm volatile("vzeroupper");
#endif
}

Column segment(const Column& v, int first, int last) {
  return v.segment(first - 1, last - first + 1);
}

// One note at most, the one that tells the user most: what made the curve too short, then values that
// fit every exponent (the search's failure follows from them), then a search that found no exponent.
std::string fitNote(const std::string& shortCurveCause, const std::string& flatNote, bool noExponent) {
  if (!shortCurveCause.empty()) return shortCurveCause;
  if (!flatNote.empty()) return flatNote;
  return noExponent ? "No exponent was found in the search range: try Linear Log." : "";
}

// A result of 0 reached from below (a fit's -0) reads "0": "-0" would say a sign it does not have.
double shownValue(double v) {
  return v == 0 ? 0.0 : v;
}

}  // namespace

const std::vector<std::string>& estimationTypeNames() {
  static const std::vector<std::string> names = {"Non linear regression", "Linear logarithmic regression",
                                                 "Differential"};
  return names;
}

int modelCode(int type, const ModelControls& c) {
  switch (type) {
    case 1:
      return c.rdADC ? 1 : c.rdAD ? 2 : c.rdDC ? 3 : 4;
    case 2:
      return 3;
    default:
      return c.rdADAD ? 2 : 4;
  }
}

int fittingCode(int type, int courbeObj) {
  return (type - 1) * 10 + courbeObj;
}

int nbParam(int type, int courbeObj) {
  if (type == 2) return 2;  // slope and intercept
  if (type == 1) return courbeObj == 1 ? 3 : courbeObj == 4 ? 1 : 2;
  return courbeObj == 2 ? 2 : 1;
}

IndexRange bornes(const Column& x, std::optional<double> lower, std::optional<double> upper) {
  const Eigen::Index n = x.size();
  Eigen::Index i = 0;  // 0-based: the 1-based index reached minus one
  while (i < n && atOrBelow(x(i), lower))
    ++i;
  const int first = static_cast<int>(i);
  while (i < n && atOrBelow(x(i), upper))
    ++i;
  return {first, static_cast<int>(i)};
}

IndexRange fittingRange(const Column& fx, double resolution, std::optional<double> lower,
                        std::optional<double> upper) {
  const Column values = fx * resolution;
  if (fourDecimalsTellApart(values)) return bornes(values, lower, upper);
  // A bound that overflows in pixels lies above every size, as it does in map units.
  const auto inPixels = [resolution](std::optional<double> b) {
    return b ? std::optional<double>(*b / resolution) : std::nullopt;
  };
  return bornes(fx, inPixels(lower), inPixels(upper));
}

Curve calcDiff(const Column& fx, const Column& fy) {
  const Eigen::Index m = std::max<Eigen::Index>(fy.size() - 1, 0);
  return {fx.head(m), fy.tail(m) - fy.head(m)};
}

Curve calcScalant(const Column& fx, const Column& fy) {
  const Eigen::Index m = std::max<Eigen::Index>(fy.size() - 1, 0);
  Column s(m);
  for (Eigen::Index i = 0; i < m; ++i)
    s(i) = std::fabs((std::log(fy(i + 1)) - std::log(fy(i))) / (std::log(fx(i + 1)) - std::log(fx(i))));
  return {fx.head(m), s};
}

std::optional<double> calcD(double d, int analyse, double signe) {
  switch (analyse) {
    case 1:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
      return signe * d;
    default:
      return std::nullopt;
  }
}

std::string strRes(const app::Estim& estim, int analyse) {
  const auto p = [&](Eigen::Index k) { return shownValue(k < estim.d.size() ? estim.d(k) : std::nan("")); };
  std::string str;
  switch (estim.courbeObj) {
    case 1:
      str = rt::format("\ta : %0.5g\n\tc : %0.5g\n", p(1), p(2));
      break;
    case 2:
      str = rt::format("\ta : %0.5g\n\n", p(1));
      break;
    case 3:
      str = rt::format("\tc : %0.5g\n\n", p(1));
      break;
    case 4:
      str = "\n\n";
      break;
  }
  return rt::format("\n\t%s : %0.4g\n\n%s\nCorrelation coef. : %f\nAdj. corr. coef. : %f",
                    analyse == 10 ? "d" : "dim", shownValue(estim.dim), str.c_str(), shownValue(estim.det[0]),
                    shownValue(estim.det[1]));
}

std::string strAttr(int analyse, const app::Attr& attr) {
  switch (analyse) {
    case 1: {
      if (!attr.radial) throw rt::RuntimeError(rt::notOpenText("radial analysis", "Radial analysis"));
      const app::RadialAttr& radial = *attr.radial;
      return centreText(radial.x, radial.y) + "\nType " + (radial.circ != 0 ? "circular" : "quadratic") +
             "\n\n";
    }
    case 3:
    case 4:
      return "Bornes : " + formatInt(fieldOf(attr, "min")) + "-" + formatInt(fieldOf(attr, "max")) +
             "\nNumber of steps : " + formatInt(fieldOf(attr, "nbEtape")) + "\nVariance " +
             formatInt(fieldOf(attr, "var")) +
             "\nSignal extension : " + extensionWord(fieldOf(attr, "etend")) + "\n\n";
    case 6:
    case 10: {
      if (!attr.dilation || !attr.dilation->nbDilat)
        throw rt::RuntimeError(rt::notOpenText("dilation", "Dilation or Clusters"));
      return selectionText(attr) + "Number of dilation : " + formatInt(*attr.dilation->nbDilat) + "\n\n";
    }
    case 7:
    case 9:
      return selectionText(attr);
    case 11: {
      if (!attr.network) throw rt::RuntimeError(rt::notOpenText("network analysis", "Network"));
      return selectionText(attr) + centreText(attr.network->x, attr.network->y) + "\n\n";
    }
    default:
      return "";
  }
}

FitOutcome runFit(const FitInputs& in, const fit::NewEstimSettings& settings) {
  if (!in.lower || !in.upper) return FitRefused{"Bounds must be numbers."};
  if (*in.lower > *in.upper) return FitRefused{"Min is greater than Max !"};
  IndexRange r = fittingRange(in.FX, in.resolution, in.lower, in.upper);
  // The bound as typed, the point as its field shows it: both in the window's default number text.
  if (r.i1 < 1 && in.FX.size() > 0)
    return FitRefused{"Min = " + rt::numberToText(*in.lower) + " lies below the curve's first point, " +
                      rt::numberToText(in.FX(0) * in.resolution) + "."};
  Column fx = in.FXNORM, fy = in.FYNORM;
  if (in.type == 3) {
    --r.i2;  // the range now indexes the differences of its points
    Curve diff = calcDiff(in.FX, in.FY);
    fx = std::move(diff.x);
    fy = std::move(diff.y);
  }
  const int courbeObj = modelCode(in.type, in.controls);
  const bool norm = in.type == 1 && in.controls.chkNorm;
  if (r.i1 < 1 || r.i2 - r.i1 + 1 < nbParam(in.type, courbeObj) || r.i2 > fx.size()) {
    if (!in.shortCurveCause.empty()) return FitRefused{in.shortCurveCause};
    return FitRefused{"The fitting range must hold at least as many points as the model has parameters."};
  }

  clearUpperVectorState();
  const Column x = segment(fx, r.i1, r.i2), y = segment(fy, r.i1, r.i2);
  const int code = fittingCode(in.type, courbeObj);
  std::optional<fit::FitResult> kept;
  if (!norm) kept = fit::estimation(x, y, code, in.signe);
  std::optional<fit::FitResult> es;
  if (in.type == 1 && (in.controls.chkES || norm))
    es = fit::newEstim(x, y, courbeObj, in.signe, norm, settings);
  if (norm) kept = es;
  const Column f = kept->estim * in.coefnorm;
  if (kept->tooLarge || fit::passesLargest(kept->estim, f)) return FitRefused{tooLargeToFitText};

  FitDone done;
  done.imin = r.i1;
  done.imax = r.i2;
  app::Estim& e = done.estim;
  e.type = in.type;
  e.courbeObj = courbeObj;
  e.norm = norm ? 1 : 0;
  e.d = flattened(kept->d);
  e.f = f;
  e.det = {kept->det(0), kept->det.size() > 1 ? kept->det(1) : std::nan("")};
  done.note = fitNote(in.shortCurveCause, flatValuesNote(x, y, in.type, courbeObj), kept->noExponent);
  const std::optional<double> dim = calcD(e.d(0), in.analyse, in.signe);
  done.unknownAnalyse = !dim;
  e.dim = dim.value_or(std::nan(""));
  if (in.controls.chkES && es && std::round(1000 * e.d(0)) != std::round(1000 * es->d(0)))
    done.differingEsDim = calcD(es->d(0), in.analyse, in.signe).value_or(std::nan(""));
  return done;
}

std::string flatValuesNote(const Column& x, const Column& y, int type, int courbeObj) {
  if (y.size() == 0) return "";
  if ((y.array() == 0).all())
    return "The values in the fitting range are all 0: the exponent is undetermined.";
  const bool withConstant = type == 1 && (courbeObj == 1 || courbeObj == 3);
  if (withConstant && (y.array() == y(0)).all())
    return "Equal values in the fitting range: with a constant c the exponent is undetermined.";
  // x^d is 1 at x = 1 whatever d; the differences (x + 2)^d - x^d are not, so they still tell d.
  if (type != 3 && (x.array() == 1).all())
    return "The fitting range holds only x = 1, where every exponent fits: the exponent is undetermined.";
  return "";
}

std::string resultFieldText(const app::Estim& estim, int analyse, const std::string& note) {
  const std::string text = strRes(estim, analyse);
  return note.empty() ? text : text + "\n\n" + note;
}

std::string esWarningText(const app::Estim& estim, int analyse, double esDim) {
  return strRes(estim, analyse) +
         rt::format("\n\nWARNING Result differs for ES !!\n    d : %f\n", shownValue(esDim));
}

}  // namespace estimation_window
