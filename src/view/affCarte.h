// affCarte.h — marks drawn over the main image: crosses, frames, boxes and the fitting range.
//
// A mark is a set of line objects in the image axes (the field axe of H) whose UserData holds the text
// of its kind; the erasers find them again by that text among the children of the image axes only. The
// module keeps no state of its own. Its operations are reached by name through the service module
// affCarte, whose entry prints the text of any error on the console.
#pragma once

#include "runtime/Value.h"

namespace rt {
class Axes;
}

namespace view {

// Adds the service module affCarte with its nine operations.
void registerAffCarte();

// The kind texts of the marks.
inline constexpr const char* crossKind = "croix";
inline constexpr const char* frameKind = "cadre";
inline constexpr const char* boxKind = "boite";
inline constexpr const char* rangeKind = "borne";

// The image axes of the main window, read anew from H at each call.
rt::Axes* imageAxes();

// Deletes every object of the image axes whose UserData is exactly `kind`.
void eraseMarks(const char* kind);

// Draws the four sides of a rectangle through affCarte's rect, so its declared-count checks apply.
// Corners are pixel centres (1-based column, row), used as received.
void drawRect(const rt::Value& axe, double x1, double y1, double x2, double y2, const rt::Value& colour,
              const char* kind);

// The fitting range [lower, upper] of the open analysis, in map units, drawn in its geometry.
void bornes(const rt::Value& lower, const rt::Value& upper);

}  // namespace view
