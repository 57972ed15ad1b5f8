// multiState.h — what a multifractal analysis leaves for its window, and what the window derives from it.
//
// The box masses are kept as one histogram per box size: the moments, the information sums and every
// other reader need only how many boxes hold each mass, and a dense map has tens of millions of boxes
// but a few thousand distinct masses per size. The histograms are shared between QUAD and ATTR.quad,
// never copied.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/Value.h"

namespace app {

// A number of object pixels: a box's mass, or a number of boxes.
using Mass = std::int64_t;

// How many boxes of one size hold a mass.
struct MassCount {
  Mass mass = 0;
  Mass count = 0;
  friend bool operator==(const MassCount&, const MassCount&) = default;
};

// The boxes of one size: distinct masses in increasing order, each with its number of boxes (> 0).
// A mass of 0 (an empty box listed by the kernel) may appear; it counts at q = 0 only.
using MassHistogram = std::vector<MassCount>;

// One histogram per box size, in the order of the sizes; the size 1 (one pixel per box) has none.
using BoxMasses = std::vector<MassHistogram>;
using SharedBoxMasses = std::shared_ptr<const BoxMasses>;

// The fields of a multifractal analysis, by boxes (type 1) or by correlation (type 2). Row i of the
// moments belongs to pas(i), column k to q = qMin + k (0-based k).
struct MultiAttr {
  double annul = 0;
  double max = 0;                // boxes: the largest box side; correlation: the half window, in pixels
  std::optional<double> homo;    // boxes: 1 exponential, 0 linear series of sizes
  std::optional<double> nb;      // boxes: factor or step of the series
  std::optional<double> iter;    // boxes: the kernel's iteration code (-1, -2 or the fixed count)
  std::optional<double> nbIter;  // boxes, fixed iterations only: the fixed count
  double qMax = 10;
  double qMin = -10;
  int type = 1;         // 1 boxes, 2 correlation
  Eigen::VectorXd pas;  // the scales in pixels, smallest first: 1 then the box sizes, or the window sides
  std::optional<Mass> nbPt;  // boxes: the number of object pixels of the selection
  SharedBoxMasses quad;      // boxes: the same store as QUAD
};

// The spectra of the shown q range over the fitting range; alpha and Fa have one row less than q.
struct MultiSpectra {
  Eigen::VectorXd q;
  Eigen::VectorXd Tq;
  Eigen::VectorXd Dq;
  Eigen::VectorXd alpha;
  Eigen::VectorXd Fa;
  // The information dimension when it was computed (boxes, q = 1 shown); NaN otherwise.
  double D1 = std::numeric_limits<double>::quiet_NaN();
};

// The multifractal results: the moments as the analysis gave them, their scales, and the spectra of
// the last computation. The spectra are replaced as a whole, so that a failed computation leaves the
// previous ones intact.
struct Multi : MultiSpectra {
  rt::Matrix Mq;      // one row per scale, one column per q from ATTR's qMin in steps of 1
  Eigen::VectorXd x;  // a copy of ATTR.pas
  void setSpectra(MultiSpectra spectra) { static_cast<MultiSpectra&>(*this) = std::move(spectra); }
};

}  // namespace app
