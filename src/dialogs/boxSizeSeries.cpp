#include "dialogs/boxSizeSeries.h"

#include <algorithm>
#include <cmath>

#include "runtime/Value.h"

namespace dialogs {

namespace {

// The exponent count K and the first exponent of an exponential series.
struct Exponents {
  double last;
  double first;
};

Exponents exponents(double largest, double factor) {
  // The quotient is floored as it comes: ln 1000 / ln 10 is 2.9999999999999996, so 1000 is not reached.
  const double last = factor > 1 ? std::floor(std::log(largest) / std::log(factor)) : largest;
  return {last, factor >= 2 ? 1.0 : 2.0};
}

}  // namespace

double rawBoxSizeCount(double largest, bool exponential, double factorOrStep) {
  if (!exponential) return std::max(0.0, std::floor(largest / factorOrStep));
  const Exponents k = exponents(largest, factorOrStep);
  return std::max(0.0, k.last - k.first + 1);
}

std::vector<double> boxSizeSeries(double largest, bool exponential, double factorOrStep) {
  if (!(rawBoxSizeCount(largest, exponential, factorOrStep) <= maxBoxSizes))
    throw rt::RuntimeError("Too many box sizes.");
  std::vector<double> sizes;
  const double b = factorOrStep;
  if (!exponential) {
    for (double k = 1; k <= std::floor(largest / b); ++k)
      sizes.push_back(b * k);
  } else {
    const Exponents k = exponents(largest, b);
    for (double e = k.first; e <= k.last; ++e)
      sizes.push_back(b == 1 ? e : std::floor(std::pow(b, e)));
  }
  // Factors below 2 repeat their first sizes (1, 1, 2, 2, 2, 3, ... for 1.2): each is counted once.
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

}  // namespace dialogs
