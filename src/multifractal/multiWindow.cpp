/*
 * Cuts out the pieces the window draws: clipped 1-based slices of a column or matrix, the block of
 * moments columns for a shown q range, and the local slopes of those moment curves. localSlopes
 * goes through shownMoments, so both refuse a q range off the grid in the same way.
 */
#include "multifractal/multiWindow.h"

#include <algorithm>
#include <cmath>

#include "estimation_window/fitDriver.h"
#include "runtime/errorTexts.h"
#include "runtime/modules.h"

namespace multifractal {

namespace {

// The 0-based column of a q on the grid.
Eigen::Index columnOf(double q, double gridMin) {
  // llround takes the nearest whole column: q = -3 on a grid from -10 gives column 7.
  return static_cast<Eigen::Index>(std::llround(q - gridMin));
}

}  // namespace

ShownQ wholeQ(double gridMin, Eigen::Index columns) {
  // With 21 columns from -10 this gives -10..10; zero columns still give the single q gridMin.
  return {gridMin, gridMin + static_cast<double>(std::max<Eigen::Index>(columns, 1) - 1)};
}

Column pointsOf(const Column& x, int first, int last) {
  // Out-of-range ends are clipped: first 0 and last 5 on three elements keep elements 1..3.
  first = std::max(first, 1);
  last = std::min<int>(last, static_cast<int>(x.size()));
  if (first > last) return Column();
  return x.segment(first - 1, last - first + 1);
}

rt::Matrix rowsOf(const rt::Matrix& m, int first, int last) {
  first = std::max(first, 1);
  last = std::min<int>(last, static_cast<int>(m.rows()));
  if (first > last) return rt::Matrix(0, m.cols());
  return m.middleRows(first - 1, last - first + 1);
}

rt::Matrix shownMoments(const rt::Matrix& Mq, double gridMin, const ShownQ& shown) {
  const Eigen::Index first = columnOf(shown.qMin, gridMin), last = columnOf(shown.qMax, gridMin);
  // A NaN or infinite end has no meaningful column, so it is refused together with ends off the
  // grid or reversed.
  if (!std::isfinite(shown.qMin) || !std::isfinite(shown.qMax) || first < 0 || last >= Mq.cols() ||
      first > last)
    throw rt::RuntimeError(rt::qRangeNotComputedText(shown.qMin, shown.qMax, gridMin,
                                                     gridMin + static_cast<double>(Mq.cols()) - 1));
  return Mq.middleCols(first, last - first + 1);
}

LocalSlopes localSlopes(const Column& x, const rt::Matrix& Mq, double gridMin, const ShownQ& shown) {
  const rt::Matrix block = shownMoments(Mq, gridMin, shown);
  LocalSlopes out;
  // There is one slope fewer than scales; an empty x gives zero rows instead of a negative size.
  out.x = x.head(std::max<Eigen::Index>(x.size() - 1, 0));
  out.y.resize(out.x.size(), block.cols());
  for (Eigen::Index j = 0; j < block.cols(); ++j) {
    const estimation_window::Curve c = estimation_window::calcScalant(x, block.col(j).matrix());
    // Column j belongs to q = qMin + j; the column with q = 0 is divided by zero and so gives
    // non-finite values.
    out.y.col(j) = c.y.array() / (shown.qMin + static_cast<double>(j));
  }
  return out;
}

}  // namespace multifractal
