/*
 * Pure arithmetic without state: each function turns numbers or button flags into what the
 * correlation dialogs show, check or return.
 */
#include "dialogs/correlationParameters.h"

#include <cmath>

#include "runtime/format.h"

namespace dialogs {

std::string suggestedDistance(double n, double resolution) {
  // With n 10 and pixels of 5 map units, the proposed window is 21 × 5, shown as 105.
  return rt::numberToText((2 * n + 1) * resolution);
}

std::optional<double> distanceInPixels(std::string_view text, double resolution) {
  const std::optional<double> typed = rt::textToNumber(text);
  if (!typed) return std::nullopt;
  const double d = *typed / resolution;
  // A huge typed number over a tiny pixel overflows: no distance either.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

double correlationMargin(double d) {
  return (d - 1) / 2;
}

double multifractalMargin(double d) {
  return std::floor((d - 1) / 2);
}

BoxCorners analysisBox(const BoxCorners& selection, double margin) {
  return {selection.x1 - margin, selection.y1 - margin, selection.x2 + margin, selection.y2 + margin};
}

// With blanc and compens both on, blanc is tested first and the code is 2.
int edgeTreatment(const EdgeButtons& on) {
  if (on.sym) return 1;
  if (on.blanc) return 2;
  if (on.interne) return 3;
  if (on.compens) return 4;
  return 0;
}

}  // namespace dialogs
