// boxCounting.h — box counts of a binary selection over a list of box sizes, and the boxes drawn.
//
// Method: the selection is bit-packed once; all sizes are counted in one sweep of the packed rows
// and, when asked, minimised over grid origins (see boxBits.h). Choices: object = non-zero; the
// grid is anchored at the selection's top-left for code 0; code n > 0 keeps the best of the aligned
// grid and n further origins; codes -1 and -2 the best of every origin (the manual code has no
// meaning of its own); partial edge boxes count; box sizes must be whole numbers >= 1.
#pragma once

#include <vector>

#include "kernels/boxBits.h"
#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

struct BoxCountResult {
  // One more count than sizes: the first is the number of object pixels (boxes of side 1).
  std::vector<Count> counts;
  // The grid chosen for each size, in the order of the sizes.
  std::vector<BoxGrid> grids;
};

// Counts the boxes of each side (whole numbers >= 1, any order) that hold object pixels.
// When the control asks to stop, the size in progress keeps its best origin so far and the
// remaining sizes use the aligned grid: the result is always complete.
BoxCountResult boxCounting(const Image8& selection, const std::vector<double>& sizes, double iterationCode,
                           const Control* control = nullptr);
BoxCountResult boxCounting(const BoxBitImage& selection, const std::vector<Count>& sizes,
                           const GridSearch& search, const Control* control = nullptr);

// The non-empty boxes of a grid as a 2 x n matrix, in raster order: row 1 the column and row 2 the
// row of each box's top-left pixel from the selection's top-left, 0-based. Boxes are slid inside
// the selection (offsets in [0, max(0, side − size)]), which keeps them a cover of the objects.
Matrix boxCoordinates(const BoxBitImage& selection, const BoxGrid& grid);

}  // namespace kernels
