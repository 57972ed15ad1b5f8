// convolutionDialogs.h — the dialogs that ask for a Gaussian convolution of a series or of a curve.
#pragma once

#include <optional>
#include <string>

namespace convolution {

// Adds the module figConvSerie. Called with (left, right, first, last) it returns
// {annul, nbEtape, var, min, max, etend}; the fields after annul only when confirmed. It leaves SELECT
// and the series view alone.
void registerFigConvSerie();

// Adds the module figConvCourbe. Called with (begin, end, first, last) it returns
// {annul, nbEtape, var, min, max, etend, tent}. While it is open SELECT.min and SELECT.max follow the
// chosen part and the curve is redrawn with it marked.
void registerFigConvCourbe();

// What a bound field shows once left: the typed number brought into [first, last], the lower limit
// tested first for a begin field, the upper one for an end field. Empty when the text stays as typed
// (inside the range, or no number).
std::optional<double> clampedBound(std::optional<double> typed, double first, double last, bool lowerFirst);

// The variance fields, over `count` points: a number of points as a fraction of the count, and a
// fraction as the points it covers (rounded up). An empty source empties the other field.
std::string fractionText(std::optional<double> points, double count);
std::string pointsText(std::optional<double> fraction, double count);

}  // namespace convolution
