// multiWindow.h — what the multifractal window draws, computed without a window: pieces of curves, the
// moments of the q shown and their local slopes.
//
// Indices are 1-based, as IMIN and IMAX hold them; q lies on the grid of the moments' columns, the first
// column's q (gridMin) plus a whole number.
#pragma once

#include <Eigen/Core>

#include "runtime/Value.h"

namespace multifractal {

using Column = Eigen::VectorXd;

// The q shown, both ends included.
struct ShownQ {
  double qMin = 0;
  double qMax = 0;
};

// Every q of the moments: the first column's q to the last one's.
ShownQ wholeQ(double gridMin, Eigen::Index columns);

// Elements (rows) first..last of a column (matrix), clipped to those that exist: a piece outside it
// is empty.
Column pointsOf(const Column& x, int first, int last);
rt::Matrix rowsOf(const rt::Matrix& m, int first, int last);

// The columns of the moments that belong to the q shown. Throws rt::RuntimeError when they lie off the
// moments' columns.
rt::Matrix shownMoments(const rt::Matrix& Mq, double gridMin, const ShownQ& shown);

// The local slopes of every shown moment curve, each divided by its q (a q of 0 gives no finite slope):
// n - 1 rows, the slope between scales k and k + 1 standing at x(k).
struct LocalSlopes {
  Column x;
  rt::Matrix y;
};
LocalSlopes localSlopes(const Column& x, const rt::Matrix& Mq, double gridMin, const ShownQ& shown);

}  // namespace multifractal
