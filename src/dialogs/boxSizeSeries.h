// boxSizeSeries.h — the box sides a box-counting analysis counts with, from its largest side and series.
#pragma once

#include <vector>

namespace dialogs {

// The most box sizes an analysis accepts: each costs the kernel a pass over the selection.
constexpr double maxBoxSizes = 65536;

// How many sizes the series makes before repeated sizes are dropped, counted without making them: a
// factor just above 1 makes tens of millions from a modest largest side.
double rawBoxSizeCount(double largest, bool exponential, double factorOrStep);

// The sizes in pixels, increasing, each once, without the size 1. Exponential series (factor b, largest
// side M): K = floor(ln M / ln b) when b > 1, else K = M; floor(b^k) for k = 1..K when b >= 2, every whole
// size 2..M when b = 1, floor(b^k) for k = 2..K otherwise. Linear series (step b): b k for k = 1..floor(M/b).
// Raises a RuntimeError ("Too many box sizes.") beyond maxBoxSizes raw sizes.
std::vector<double> boxSizeSeries(double largest, bool exponential, double factorOrStep);

}  // namespace dialogs
