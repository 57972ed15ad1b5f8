/*
 * Does the arithmetic the curve convolution command runs around its kernel. It slices the selected
 * points, wrapping when the part crosses the curve's end, chooses the extension, measures the
 * closed length the measurements are divided by, and sums inflection marks row by row. Indices are
 * 1-based, like the dialogs' bounds.
 */
#include "convolution/curveParts.h"

#include <cmath>

#include "convolution/figEtend.h"

namespace convolution {

namespace {

void appendRows(const rt::Matrix& m, Eigen::Index from, Eigen::Index to, std::vector<double>& out) {
  // from and to are 1-based and inclusive; only column 0 is read, and from > to appends nothing.
  for (Eigen::Index i = from; i <= to; ++i)
    out.push_back(m(i - 1, 0));
}

}  // namespace

CurvePart selectedPart(const rt::Matrix& x, const rt::Matrix& y, double begin, double end) {
  // Bounds are truncated toward zero when cast.
  const auto a = static_cast<Eigen::Index>(begin), b = static_cast<Eigen::Index>(end);
  const Eigen::Index n = x.rows();
  CurvePart part;
  const std::size_t count =
      static_cast<std::size_t>(a > b ? n - a + 1 + b : std::max<Eigen::Index>(b - a + 1, 0));
  part.x.reserve(count);
  part.y.reserve(count);
  if (a > b) {
    appendRows(x, a, n, part.x);
    appendRows(x, 1, b, part.x);
    appendRows(y, a, n, part.y);
    appendRows(y, 1, b, part.y);
  } else {
    appendRows(x, a, b, part.x);
    appendRows(y, a, b, part.y);
  }
  return part;
}

int resolvedExtension(int chosen, std::size_t selectedPoints, std::size_t curvePoints, bool closed) {
  if (chosen != notChosen) return chosen;
  return selectedPoints == curvePoints && closed ? cyclic : constant;
}

double closedLength(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  double length = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // next wraps to 0 at the last point, closing the polygon. A single point gives length 0, and
    // two points give twice their distance.
    const std::size_t next = (k + 1) % n;
    length += std::hypot(x[next] - x[k], y[next] - y[k]);
  }
  return length;
}

Eigen::VectorXd rowSums(const rt::Image8& marks) {
  return marks.cast<double>().rowwise().sum().matrix();
}

}  // namespace convolution
