/*
 * Formats a double for messages: NaN and infinities by name, others through %.15g.
 */
#include "optimizer/numText.h"

#include <cmath>
#include <cstdio>

namespace opt {

std::string numToText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", x);
  return buffer;
}

}  // namespace opt
