// correlationParameters.h — the arithmetic of the two correlation dialogs: the suggested distance, the
// distance in pixels, the half window, the analysis box drawn around the selection, the edge treatment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dialogs {

// The distance proposed for a suggested window of 2n + 1 pixels, in map units, as the field shows it.
std::string suggestedDistance(double n, double resolution);

// The typed distance in pixels (not rounded): the text read as one finite number, divided by the size
// of a pixel in map units. Empty when the text is not one finite number.
std::optional<double> distanceInPixels(std::string_view text, double resolution);

// The half window of the plain correlation: (d - 1) / 2 pixels, not rounded (21 gives 10, 20 gives 9.5).
double correlationMargin(double d);

// The half window of the multifractal correlation, in whole pixels: floor((d - 1) / 2) (20 gives 9).
double multifractalMargin(double d);

// A rectangle in 1-based image pixel coordinates: left column, top row, right column, bottom row.
struct BoxCorners {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const BoxCorners&, const BoxCorners&) = default;
};

// The selection enlarged by `margin` pixels on every side, neither rounded nor clipped to the image.
BoxCorners analysisBox(const BoxCorners& selection, double margin);

// Which edge-treatment buttons are on.
struct EdgeButtons {
  bool sym = false, blanc = false, interne = false, compens = false;
};

// The edge-treatment code: 1 symmetric, 2 blank, 3 internal, 4 compensated, the first button on in this
// order winning; 0 (unchanged) when none of the four is on.
int edgeTreatment(const EdgeButtons& on);

}  // namespace dialogs
