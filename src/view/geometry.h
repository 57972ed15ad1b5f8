// geometry.h — the arithmetic of the main window's views: layout, zoom steps, pans, pointer positions.
//
// Pure functions over numbers, so that the numeric rules can be checked on their own. Positions are
// [left bottom width height] in the pixels of the window's drawing area, origin at its bottom-left.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "main/AppState.h"

namespace view {

using Position = std::array<double, 4>;

struct ImageLayout {
  Position position{};       // of the image axes
  double zoom = 1;           // IMG_ZOOM after the layout
  app::VisibleArea visible;  // SEL_AFF after the layout (unchanged under the automatic fit)
  double xLim[2] = {1, 1};
  double yLim[2] = {1, 1};
  std::string scaleText;
};

// The layout of the image view of a w x h image in a pw x ph drawing area.
ImageLayout layoutImage(double w, double h, double pw, double ph, bool automatic, double zoom,
                        const app::VisibleArea& visible);

// The series axes: 40 pixels from the left and bottom, 10 from the right and top.
Position layoutSeries(double pw, double ph);

// One zoom step in and out from a scale. maxZoom caps the step in (at least one whole pixel shows).
double zoomInStep(double zoom, double maxZoom);
double zoomOutStep(double zoom);

// The visible part moved by (dx, dy) and kept inside a w x h image.
app::VisibleArea pan(app::VisibleArea visible, double dx, double dy, double w, double h);

// Whether a pointer lies over an axes.
bool overAxes(double px, double py, const Position& axes);

// The image pixel under a pointer in the image axes.
std::array<double, 2> pixelUnder(double px, double py, const Position& axes, double firstColumn,
                                 double firstRow, double zoom);

// The data position under a pointer in axes of these limits: linear in the pointer, or in the
// logarithms of the limits on log scales. It runs on beyond the axes' edges. Limits further apart than
// the largest double (-1e308 to 1e308) still give finite positions between them, as the axes map them.
std::array<double, 2> dataUnderExact(double px, double py, const Position& axes, const double xLim[2],
                                     const double yLim[2], bool logScale);

// The same, rounded to whole numbers (the series axes' read-out).
std::array<double, 2> dataUnder(double px, double py, const Position& axes, const double xLim[2],
                                const double yLim[2], bool logScale);

// The 1-based index of the curve point nearest to a pixel, 0 when none lies within the search radius.
int nearestPoint(const std::vector<double>& columns, const std::vector<double>& rows, double x, double y);

// Rounds halves away from zero, as the program's displays and selections do.
double roundHalfAway(double x);

}  // namespace view
