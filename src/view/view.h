// view.h — the main window's image and series views: the figMainG operations and the figMain
// callbacks that show, zoom, pan, select and pick.
#pragma once

#include <QColor>
#include <array>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "main/imageAxes.h"
#include "runtime/Value.h"
#include "runtime/modules.h"

namespace rt {
class Axes;
}

namespace view {

// Defines the view operations that figMainG declares.
void registerViewOperations(rt::Module& figMainG);
// Adds the view callbacks to figMain.
void registerViewCallbacks(rt::Module& figMain);

// Select all, as the commands that reset the selection call it with their own arguments.
void selectAll(const rt::CallbackArgs& args);

using app::axesFrom;
// The axes' position [left bottom width height] in the window's drawing area.
std::array<double, 4> positionOf(const rt::Axes* axes);
// An RGB triple of fractions 0 to 1.
QColor colorFrom(const rt::Value& rgb);
// The colour map of the image view: background, object, object outside the selection, reached pixel
// outside the fitting range of the network view.
const std::vector<QRgb>& viewColours();
// Calls a figMainG operation by name, as the callbacks do.
rt::Results callMainG(const std::string& operation, rt::Args args = {}, int resultsAsked = 0);

// The selection as rows and columns of an image, 0-based and inclusive: rounded, ordered and clamped
// to the image. Raises a runtime error when no pixel of the image is selected.
struct PixelRect {
  int row0, row1, col0, col1;
};
PixelRect selectedPixels(const app::Selection& select, int rows, int cols);

}  // namespace view
