#include "multifractal/multiCore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fitting/estimation.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/modules.h"

namespace multifractal {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Column = Eigen::VectorXd;

// Fitting codes of the fitting service: the log10-log10 line and the straight line.
constexpr double logLogLine = 10;
constexpr double straightLine = 30;

[[noreturn]] void noBoxAnalysis() {
  throw rt::RuntimeError(rt::notOpenText("multifractal analysis by boxes", "Multifractal > By boxes"));
}

double slope(const Column& x, const Column& y, double code) {
  return fit::estimation(x, y, code, 1).d(0);
}

// The D1 of boxes: the information sums of the scales imin..imax against the logarithms of the scales.
double informationDimension(const Column& x, const app::MultiAttr& attr, int imin, int imax) {
  if (!attr.nbPt) noBoxAnalysis();
  const app::Mass nbPt = *attr.nbPt;
  const int m = imax - imin + 1;
  Column sums(m);
  for (int k = imin; k <= imax; ++k) {
    if (k == 1) {
      // Every object pixel a box of its own.
      sums(k - imin) = std::log(1.0 / static_cast<double>(nbPt));
      continue;
    }
    if (!attr.quad) noBoxAnalysis();
    if (static_cast<std::size_t>(k - 1) > attr.quad->size())
      throw rt::RuntimeError(rt::notAmongText("scale", k, attr.quad->size() + 1, "the analysis"));
    sums(k - imin) = informationSum((*attr.quad)[k - 2], nbPt);
  }
  return slope(x.segment(imin - 1, m).array().log().matrix(), sums, straightLine);
}

// The text of one "%f" value of a comment; nothing for a missing value.
std::string commentValue(std::optional<double> v) {
  if (!v) return "";
  return rt::format("%f", *v);
}

// Minimum and maximum over the values that are numbers: NaN when every value is NaN, nothing for no value.
std::optional<double> extreme(const Column& v, bool largest) {
  if (v.size() == 0) return std::nullopt;
  double best = nan;
  for (double e : v)
    if (!std::isnan(e) && (std::isnan(best) || (largest ? e > best : e < best))) best = e;
  return best;
}

std::optional<double> valueAtQ(const app::MultiSpectra& s, double q) {
  for (Eigen::Index i = 0; i < s.q.size() && i < s.Dq.size(); ++i)
    if (s.q(i) == q) return s.Dq(i);
  return std::nullopt;
}

}  // namespace

// ---- moments ------------------------------------------------------------------------------------------

app::MassHistogram massHistogram(std::span<const app::Mass> masses) {
  std::vector<app::Mass> sorted(masses.begin(), masses.end());
  std::sort(sorted.begin(), sorted.end());
  app::MassHistogram h;
  for (app::Mass m : sorted) {
    if (h.empty() || h.back().mass != m)
      h.push_back({m, 1});
    else
      ++h.back().count;
  }
  return h;
}

Eigen::Index qColumns(double qMin, double qMax) {
  if (!(qMax >= qMin)) return 0;
  return static_cast<Eigen::Index>(std::floor(qMax - qMin)) + 1;
}

rt::Matrix moments(const app::BoxMasses& quad, app::Mass nbPt, double qMin, double qMax) {
  const Eigen::Index columns = qColumns(qMin, qMax);
  rt::Matrix Mq(static_cast<Eigen::Index>(quad.size()) + 1, columns);
  const long double n = static_cast<long double>(nbPt);
  const long double q0 = static_cast<long double>(qMin);
  for (Eigen::Index c = 0; c < columns; ++c)
    Mq(0, c) = static_cast<double>(std::pow(n, 1.0L - (q0 + static_cast<long double>(c))));
  // Per size, the sums of every column run over the masses in increasing order. The powers of one mass
  // follow each other by a factor of mu, the q stepping by 1: one pow per mass, the rest products.
  std::vector<long double> sums(static_cast<std::size_t>(columns));
  for (std::size_t r = 0; r < quad.size(); ++r) {
    std::fill(sums.begin(), sums.end(), 0.0L);
    for (const app::MassCount& box : quad[r]) {
      const long double count = static_cast<long double>(box.count);
      if (box.mass == 0) {
        // An empty box counts at q = 0 and has no negative moment.
        for (Eigen::Index c = 0; c < columns; ++c)
          if (q0 + static_cast<long double>(c) == 0) sums[static_cast<std::size_t>(c)] += count;
        continue;
      }
      const long double mu = static_cast<long double>(box.mass) / n;
      long double power = std::pow(mu, q0);
      for (std::size_t c = 0; c < sums.size(); ++c, power *= mu)
        sums[c] += count * power;
    }
    for (Eigen::Index c = 0; c < columns; ++c)
      Mq(static_cast<Eigen::Index>(r) + 1, c) = static_cast<double>(sums[static_cast<std::size_t>(c)]);
  }
  return Mq;
}

double informationSum(const app::MassHistogram& boxes, app::Mass nbPt) {
  const long double n = static_cast<long double>(nbPt);
  long double sum = 0;
  for (const app::MassCount& box : boxes) {
    if (box.mass == 0) continue;
    const long double mu = static_cast<long double>(box.mass) / n;
    sum += static_cast<long double>(box.count) * mu * std::log(mu);
  }
  return static_cast<double>(sum);
}

// ---- spectra ------------------------------------------------------------------------------------------

app::MultiSpectra calcSpectra(const rt::Matrix& Mq, const Eigen::VectorXd& x, const app::MultiAttr& attr,
                              const SpectraRange& range) {
  const Eigen::Index n = Mq.rows();
  if (x.size() != n) throw rt::RuntimeError("The scales and the moments have different numbers of rows.");
  if (range.imin < 1 || range.imax > n || range.imin > range.imax)
    throw rt::RuntimeError(
        rt::rangeNotAmongText("scale", range.imin, range.imax, static_cast<std::size_t>(n), "the analysis"));
  const double first = std::round(range.qmin - attr.qMin), last = std::round(range.qmax - attr.qMin);
  if (!(first >= 0 && last >= first && last < static_cast<double>(Mq.cols())))
    throw rt::RuntimeError(rt::qRangeNotComputedText(range.qmin, range.qmax, attr.qMin,
                                                     attr.qMin + static_cast<double>(Mq.cols()) - 1));
  const Eigen::Index c0 = static_cast<Eigen::Index>(first);
  const Eigen::Index nq = static_cast<Eigen::Index>(last) - c0 + 1;

  app::MultiSpectra s;
  s.q.resize(nq);
  for (Eigen::Index i = 0; i < nq; ++i)
    s.q(i) = attr.qMin + static_cast<double>(c0 + i);

  const int m = range.imax - range.imin + 1;
  s.Tq = Column::Constant(nq, nan);
  if (m >= 2) {
    const Column xr = x.segment(range.imin - 1, m);
    for (Eigen::Index i = 0; i < nq; ++i) {
      const Column y = Mq.col(c0 + i).segment(range.imin - 1, m).matrix();
      // Equal moments lie on a flat line: the slope is 0 exactly, not the rounding of the fit (so that a
      // correlation's D(0) = 0 / 0 is NaN, which the comments pass over, and not an infinity).
      const bool flat = y(0) > 0 && std::isfinite(y(0)) && (y.array() == y(0)).all();
      s.Tq(i) = flat ? 0.0 : slope(xr, y, logLogLine);
    }
  }

  const bool boxes = attr.type == 1;
  // Boxes divide by q - 1, correlation by q.
  s.Dq = (s.Tq.array() / (s.q.array() - (boxes ? 1.0 : 0.0))).matrix();
  if (boxes) {
    for (Eigen::Index i = 0; i < nq; ++i) {
      if (s.q(i) != 1) continue;
      // Only the row of q = 1 holds the information dimension, whatever else is not finite.
      if (m >= 2) s.D1 = informationDimension(x, attr, range.imin, range.imax);
      s.Dq(i) = s.D1;
    }
  }

  const Eigen::Index na = std::max<Eigen::Index>(nq - 1, 0);
  s.alpha = s.Tq.head(na) - s.Tq.tail(na);
  const Eigen::ArrayXd weight = s.q.head(na).array() + (boxes ? 0.0 : 1.0);
  s.Fa = (weight * s.alpha.array() + s.Tq.head(na).array()).matrix();
  return s;
}

std::string dqComment(const app::MultiSpectra& spectra, int type) {
  const bool boxes = type == 1;
  return "Dmin : " + commentValue(extreme(spectra.Dq, false)) +
         "   Dmax : " + commentValue(extreme(spectra.Dq, true)) + (boxes ? "   D0 : " : "   D1 : ") +
         commentValue(valueAtQ(spectra, boxes ? 0 : 1));
}

std::string faComment(const app::MultiSpectra& spectra) {
  return "Alphamin : " + commentValue(extreme(spectra.alpha, false)) +
         "   Alphamax : " + commentValue(extreme(spectra.alpha, true));
}

// ---- range rules --------------------------------------------------------------------------------------

std::optional<std::string> rangeRefusal(int imin, int imax, Eigen::Index n) {
  if (imin >= 1 && imin < imax && imax <= n) return std::nullopt;
  return "The fitting range must hold at least as many points as the model has parameters.";
}

namespace {

RangeOutcome checkedRange(int imin, int imax, Eigen::Index n) {
  if (std::optional<std::string> refusal = rangeRefusal(imin, imax, n))
    return estimation_window::FitRefused{std::move(*refusal)};
  return estimation_window::IndexRange{imin, imax};
}

const estimation_window::FitRefused notANumber{"Bounds must be numbers."};

}  // namespace

RangeOutcome typedLower(const Eigen::VectorXd& x, std::string_view text, int imax) {
  const std::optional<double> v = rt::textToNumber(text);
  if (!v) return notANumber;
  return checkedRange(estimation_window::bornes(x, v, std::nullopt).i1, imax, x.size());
}

RangeOutcome typedUpper(const Eigen::VectorXd& x, std::string_view text, int imin) {
  const std::optional<double> v = rt::textToNumber(text);
  if (!v) return notANumber;
  // From 0 the search for the upper bound starts at the first scale.
  return checkedRange(imin, estimation_window::bornes(x, 0.0, v).i2, x.size());
}

namespace {

// The grid point nearest to a typed q, of two equally near the one farther from the grid's first q,
// or nothing for a text without a number.
std::optional<double> onGrid(std::string_view text, double gridMin) {
  const std::optional<double> v = rt::textToNumber(text);
  if (!v) return std::nullopt;
  return gridMin + std::round(*v - gridMin);
}

}  // namespace

std::optional<double> typedQMin(std::string_view text, double gridMin, Eigen::Index columns, double qmax) {
  std::optional<double> q = onGrid(text, gridMin);
  if (!q || columns < 1) return q;
  if (*q < gridMin) return gridMin;
  return std::min(*q, qmax);
}

std::optional<double> typedQMax(std::string_view text, double gridMin, Eigen::Index columns, double qmin) {
  std::optional<double> q = onGrid(text, gridMin);
  if (!q || columns < 1) return q;
  const double gridMax = gridMin + static_cast<double>(columns - 1);
  if (*q > gridMax) return gridMax;
  return std::max(*q, qmin);
}

}  // namespace multifractal
