/*
 * Keeps the bound-penalty weights from one generation to the next. bndweig_adjust builds the
 * record on its first call, stores each positive spread of values in a ten-slot ring, and writes
 * the in-bounds shares into a column ring. From the third call on it grows or resets the weights.
 * The caller must pass back the returned record on every call; floorMod wraps both ring indices.
 */
#include "optimizer/boundWeights.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/Value.h"

namespace opt {

double floorMod(double x, double m) {
  if (m == 0.0) return x;
  // The remainder takes the sign of m: floorMod(-1, 5) = -1 - floor(-0.2) * 5 = 4.
  return x - std::floor(x / m) * m;
}

namespace {

BoundWeights build(Eigen::Index n) {
  BoundWeights st;
  const double N = static_cast<double>(n);
  // With N = 2, time1 = 15 and the ring has max(15, 1) = 15 columns.
  st.time1 = 3.0 * N + 9.0;
  st.w = Eigen::VectorXd::Zero(n);
  st.lenrfrec = std::max(st.time1, st.time2);
  // Unwritten columns count as fully in bounds, so their long-window sum cannot fall below cumrf1.
  st.arrfrec = Eigen::MatrixXd::Ones(n, static_cast<Eigen::Index>(st.lenrfrec));
  // -Inf lets each coordinate's first reset happen at once.
  st.timelastset = Eigen::VectorXd::Constant(n, -std::numeric_limits<double>::infinity());
  // The flags start at 1, so the first flip seen is a short-window share falling to 0.5 or less.
  st.flglargercumrf2 = Eigen::VectorXd::Ones(n);
  return st;
}

// Sum over the last `window` records of each coordinate, ending with column irfrec (1-based).
Eigen::VectorXd windowSum(const BoundWeights& st, double irfrec, double window) {
  Eigen::VectorXd sum = Eigen::VectorXd::Zero(st.arrfrec.rows());
  // k runs over the last window slots ending at irfrec - 1 (0-based); with time2 = 1 this is just
  // the current column.
  for (double k = irfrec - window; k <= irfrec - 1; ++k) {
    sum += st.arrfrec.col(static_cast<Eigen::Index>(floorMod(k, st.lenrfrec)));
  }
  return sum;
}

}  // namespace

BoundWeights bndweig_adjust(std::optional<BoundWeights> st, const Eigen::VectorXd& feasratio,
                            const Eigen::RowVectorXd& arfunvalsorted, const Eigen::VectorXd& sigsqrdiagC) {
  const Eigen::Index n = feasratio.size();
  const double N = static_cast<double>(n);
  if (!st) {
    st = build(n);
  } else if (st->w.size() != n) {
    throw rt::RuntimeError("bug detected");
  }
  st->count += 1;

  const double lambda = static_cast<double>(arfunvalsorted.size());
  // With lambda = 10: upper = ceil(7.5) - 1 = 7 and lower = ceil(2.5) - 1 = 2 (0-based).
  const auto upper = static_cast<Eigen::Index>(std::ceil(3.0 * lambda / 4.0)) - 1;
  const auto lower = static_cast<Eigen::Index>(std::ceil(lambda / 4.0)) - 1;
  const double dq = arfunvalsorted(upper) - arfunvalsorted(lower);
  if (dq > 0) {
    // The slot cycles 1..10: after slot 10 comes 10 % 10 + 1 = 1.
    st->ideltq = st->ideltq % 10 + 1;
    if (static_cast<int>(st->ardeltq.size()) < st->ideltq) st->ardeltq.resize(st->ideltq);
    st->ardeltq[st->ideltq - 1] = dq;
  }
  if (st->ardeltq.empty()) {
    throw rt::RuntimeError(
        "Function values were constant. Starting point was probably beyond the given bounds or initial "
        "search cubus widely exceeds the given bounds.");
  }

  // count 16 in a 15-column ring gives floorMod(15, 15) + 1 = 1, overwriting the oldest record.
  const double irfrec = floorMod(st->count - 1, st->lenrfrec) + 1;
  st->arrfrec.col(static_cast<Eigen::Index>(irfrec) - 1) = feasratio;
  // The first two calls only record.
  if (st->count < 3) return *st;

  const Eigen::VectorXd longSum = windowSum(*st, irfrec, st->time1);
  for (Eigen::Index i = 0; i < n; ++i) {
    if (longSum(i) < st->cumrf1) st->w(i) *= std::exp(1.0 / (3.0 * N + 1.0));
  }

  const Eigen::VectorXd shortSum = windowSum(*st, irfrec, st->time2);
  const double smallestSpread = *std::min_element(st->ardeltq.begin(), st->ardeltq.end());
  for (Eigen::Index i = 0; i < n; ++i) {
    const double flag = shortSum(i) > st->cumrf2 ? 1.0 : 0.0;
    const bool flipped = flag + st->flglargercumrf2(i) == 1.0;
    st->flglargercumrf2(i) = flag;
    // The reset spacing must exceed N/4 + 4: six generations for N = 8.
    if (flipped && st->count - st->timelastset(i) > N / 4.0 + 4.0) {
      st->w(i) = smallestSpread / N / 3.0 / sigsqrdiagC(i);
      st->timelastset(i) = st->count;
    }
  }
  return *st;
}

}  // namespace opt
