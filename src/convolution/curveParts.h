// curveParts.h — the arithmetic of a curve convolution: which points are convolved, how the signal goes
// on past its ends when the user chose nothing, the length the measurements are divided by, and the
// inflections counted per step.
#pragma once

#include <Eigen/Core>
#include <vector>

#include "runtime/Value.h"

namespace convolution {

// The points of a curve from `begin` to `end` (1-based, inclusive); a begin after the end wraps past
// the last point to the first, as a closed curve's part may.
struct CurvePart {
  std::vector<double> x;
  std::vector<double> y;
};
CurvePart selectedPart(const rt::Matrix& x, const rt::Matrix& y, double begin, double end);

// The extension code the kernel gets: a chosen code (1 to 3) as chosen; none chosen (0), cyclic when the
// whole of a closed curve is convolved, else constant.
int resolvedExtension(int chosen, std::size_t selectedPoints, std::size_t curvePoints, bool closed);

// The length of the closed polygon through the points, the segment from the last back to the first
// included.
double closedLength(const std::vector<double>& x, const std::vector<double>& y);

// The number of marks on each row: a column with one value per row, whatever the number of columns.
Eigen::VectorXd rowSums(const rt::Image8& marks);

}  // namespace convolution
