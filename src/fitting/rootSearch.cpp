#include "fitting/rootSearch.h"

#include <cmath>

#include "runtime/Value.h"

namespace fit {
namespace {

// Whether two neighbouring samples bracket a root: whether their product is not positive, read from
// their signs, since the product of two samples of the same sign underflows to 0 for small values (and
// would bracket every interval). As for the product, a NaN brackets nothing, nor does a 0 next to an
// infinity.
bool brackets(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (a == 0 || b == 0) return !std::isinf(a) && !std::isinf(b);
  return (a < 0) != (b < 0);
}

}  // namespace

Column test(const Column& x, const Column& y, GradientFunction func, double s, int nb) {
  Column f(2 * nb + 1);
  for (int k = 0; k <= 2 * nb; ++k)
    f(k) = func(x, y, (s * k) / nb)(0);
  return f;
}

Row dichotomie(const Column& x, const Column& y, GradientFunction fonc, double s, double start, double pas) {
  double d = s * start;
  double step = s * pas;
  if (fonc(x, y, d - step)(0) > fonc(x, y, d + step)(0)) step = -step;
  Row res = fonc(x, y, d);
  for (int move = 0; move < 10; ++move) {
    if (res(0) == 0) break;
    d += res(0) < 0 ? step : -step;
    step /= 2;
    res = fonc(x, y, d);
  }
  res(0) = d;
  return res;
}

Eigen::MatrixXd findDims(const Column& x, const Column& y, GradientFunction fonc, double s, int nbParam,
                         bool* bracketed) {
  const Column f = test(x, y, fonc, s, 20);
  Eigen::MatrixXd roots(0, nbParam);
  for (int i = 0; i < 40; ++i) {
    if (!brackets(f(i), f(i + 1))) continue;
    const Row root = dichotomie(x, y, fonc, s, i / 20.0 + 0.025, 0.05);
    if (root.size() != nbParam)
      throw rt::RuntimeError("findDims: the gradient gives another number of parameters");
    roots.conservativeResize(roots.rows() + 1, Eigen::NoChange);
    roots.row(roots.rows() - 1) = root;
  }
  if (bracketed != nullptr) *bracketed = roots.rows() > 0;
  if (roots.rows() == 0) return Eigen::MatrixXd::Zero(1, nbParam);
  return roots;
}

}  // namespace fit
