// multiFracBox.h — object pixels in every box of a grid, for the multifractal moments of boxes.
//
// Method: the grid of each size is chosen exactly as box counting chooses it (boxBits.h), then
// each non-empty box's pixels are counted with popcounts over the band's rows. Choices: the boxes of
// one size partition the object pixels (no box is slid or clipped twice); empty boxes are left out,
// so the masses of every size sum to the number of object pixels.
#pragma once

#include <vector>

#include "kernels/boxBits.h"
#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

struct MultiFracBoxResult {
  // Per size, in the order of the sizes: the masses of the non-empty boxes in raster order.
  std::vector<std::vector<Count>> masses;
  Count objectPixels = 0;
};

// Box masses for each side (whole numbers >= 1), grids chosen by the iteration code as in
// boxCounting. Stop is honoured as there: the result always has one element per size.
MultiFracBoxResult multiFracBox(const Image8& selection, const std::vector<double>& sizes,
                                double iterationCode, const Control* control = nullptr);

}  // namespace kernels
