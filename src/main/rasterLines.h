// rasterLines.h — lines drawn over the image burnt into an image, and border points into an image file.
#pragma once

#include <QColor>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Value.h"
#include "runtime/modules.h"

namespace app {

// The points of one drawn line in image coordinates (x = column, y = row). A line drawn with a line
// style joins its two points when it has exactly two; a marker-only line is its points alone.
struct BurntLine {
  std::vector<double> x;
  std::vector<double> y;
  bool joined = true;
};

// Burns the lines into `img`: mode 0 or 1 writes that value at each pixel, mode 2 inverts it (0 gives
// 1, anything else 0). Points that round outside the image or are not numbers are skipped, so the
// image keeps its size.
void burnLines(rt::Image8& img, const std::vector<BurntLine>& lines, int mode);

// The figMainG operation: `lines` holds handles of line objects (one handle, a list of them, or an
// array of their ids).
rt::Image8 ecritLigne(const rt::Value& img, const rt::Value& lines, double mode);

// Writes a white one-bit image of the size of IMGDILAT with the listed points black.
void savePtLim(const rt::Value& ptLim, const std::string& fileName);

// The handles of the line objects of the image axes, in drawing order; with `colour`, only those of
// that exact colour.
std::vector<rt::Handle> lineChildren(const rt::Value& axe,
                                     const std::optional<QColor>& colour = std::nullopt);

void registerRasterLines(rt::Module& figMainG);

}  // namespace app
