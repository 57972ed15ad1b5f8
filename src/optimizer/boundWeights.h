// boundWeights.h — the adaptive weights of the quadratic penalty on leaving the box bounds.
//
// An offspring outside the bounds is evaluated at its clamped point and ranked by its value plus
// sum_i w(i) * (clamp distance in coordinate i)^2. The weights adapt once per generation:
//   growth: a coordinate whose in-bounds shares over the last 3N + 9 generations sum below 0.1 gets
//           w(i) *= exp(1 / (3N + 1));
//   reset:  a coordinate whose in-bounds share of this generation crosses one half (either way) gets
//           w(i) = min(last ten positive spreads of the values) / N / 3 / (sampling variance of i),
//           at most once in N/4 + 4 generations.
// Method: the boundary handling of Hansen, Niederberger, Guzzella & Koumoutsakos 2009, IEEE Trans.
// Evol. Comput. 13(1):180-197.
// Choices: the spread is the difference of the sorted values at positions ceil(3 lambda / 4) and
// ceil(lambda / 4) (1-based); a first generation without a positive spread is refused, since the
// penalty could never be scaled.
#pragma once

#include <Eigen/Core>
#include <optional>
#include <vector>

namespace opt {

struct BoundWeights {
  double count = 0;                 // calls so far
  double cumrf1 = 0.1;              // growth when the long-window sum is below this
  double time1 = 0;                 // long window, 3N + 9 generations
  double cumrf2 = 0.5;              // flag when the short-window sum is above this
  double time2 = 1;                 // short window
  Eigen::VectorXd w;                // the penalty weights, 0 until a coordinate's first reset
  double lenrfrec = 0;              // columns of arrfrec, max(time1, time2)
  Eigen::MatrixXd arrfrec;          // ring record of in-bounds shares, N x lenrfrec, 1 until written
  Eigen::VectorXd timelastset;      // count at each coordinate's last reset, -Inf at first
  Eigen::VectorXd flglargercumrf2;  // short-window flags of the previous call
  std::vector<double> ardeltq;      // ring of up to ten positive spreads
  int ideltq = 0;                   // slot of ardeltq written last (1-based; 0 before any)
};

// One generation's update; builds the record when `st` holds none.
// feasratio: N in-bounds shares in [0, 1]; arfunvalsorted: the lambda values sorted ascending;
// sigsqrdiagC: sigma^2 times the diagonal of C. Throws rt::RuntimeError "bug detected" for a record of
// another dimension and the constant-values error when no positive spread was ever recorded.
BoundWeights bndweig_adjust(std::optional<BoundWeights> st, const Eigen::VectorXd& feasratio,
                            const Eigen::RowVectorXd& arfunvalsorted, const Eigen::VectorXd& sigsqrdiagC);

// Floored remainder with the sign of m; mod(x, 0) is x.
double floorMod(double x, double m);

}  // namespace opt
