// multiFracBox.h — object pixels in every box of a grid, for the multifractal moments of boxes.
//
// Method: the grid of each size is chosen exactly as box counting chooses it (boxBits.h), then
// each non-empty box's pixels are counted with popcounts over the band's rows. Choices: the boxes of
// one size partition the object pixels (no box is slid or clipped twice); empty boxes are left out,
// so the masses of every size sum to the number of object pixels.
//
// The histogram variant gives, per size, how many boxes hold each mass instead of every box's mass:
// the moments need no more, and a dense map cut in boxes of 2 has tens of millions of boxes but at
// most four masses. Its bands of rows are counted in parallel into per-stripe tallies that are
// added up, so the answer never depends on the thread count.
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

// The boxes of one size by mass: boxes[i] boxes hold mass[i] object pixels each. Masses increase
// and are at least 1 (empty boxes are left out); both vectors have the same length.
struct MassHistogram {
  std::vector<Count> mass;
  std::vector<Count> boxes;
  friend bool operator==(const MassHistogram&, const MassHistogram&) = default;
};

struct MultiFracHistogramResult {
  std::vector<MassHistogram> histograms;  // one per size, in the order of the sizes
  Count objectPixels = 0;
};

// The same boxes as multiFracBox, on the same grids, tallied by mass. A stop request ends the search
// for grids as in boxCounting, while the masses are always counted in full: the result has one
// histogram per size. Progress: the grid search up to one half, then one step per size.
MultiFracHistogramResult multiFracBoxHistogram(const Image8& selection, const std::vector<double>& sizes,
                                               double iterationCode, const Control* control = nullptr);

}  // namespace kernels
