// display.h — the Display menu of the main window: which convolution steps are shown, the results of
// the open analysis, and the boxes of one size of a box counting, outlined or painted as a cover.
#pragma once

#include <array>

#include "runtime/Value.h"
#include "runtime/modules.h"

namespace display {

// Adds the Display commands to figMain, `rect` to figMainG, and the modules of their two dialogs.
void registerDisplay(rt::Module& figMain, rt::Module& figMainG);

// The pieces an extended signal of n points is drawn in, around the t points it extends: the extension
// before (blue), the selected part with its two joining segments (red), the extension after (blue).
// Elements first..last (1-based, inclusive) are drawn at x = offset + 1, ...; `d` = (n − t) / 2.
struct Piece {
  int first, last;
  double offset;
  bool selected;
};
struct Pieces {
  Piece before, part, after;
};
// Raises a runtime error when the signal does not hold t points and a whole extension of at least one
// point on each side.
Pieces extendedPieces(int n, int t);

// The outline of the pixel rectangle with corners (x1, y1) and (x2, y2), in any order, as `rect` draws
// it: left, right, top and bottom edges, each {x1, x2, y1, y2} in data coordinates.
struct Edge {
  double x[2];
  double y[2];
};
std::array<Edge, 4> rectEdges(double x1, double y1, double x2, double y2);

// Registers the box display commands and `rect` (boxDisplay.cpp).
void registerBoxDisplay(rt::Module& figMain, rt::Module& figMainG);

}  // namespace display
