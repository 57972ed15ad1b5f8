// lacunarity.h — gliding-box masses in a square window of an image, for every box size in a range.
//
// Method: gliding boxes (Allain & Cloitre 1991, Phys. Rev. A 44:3552–3558; Plotnick, Gardner &
// O'Neill 1993, Landscape Ecol. 8:201–211): per size r, column sums of r rows slide down the window
// and a prefix sum along each row gives every r×r box; stripes of box rows run in parallel.
// Choices: object = non-zero (grey codes count); the centre is rounded to the nearest pixel
// (halves away from zero) and the window, taille pixels a side, starts floor(taille/2) pixels
// above and left of it; window pixels outside the image are background; window and box sizes
// are floored; boxes lie wholly inside the window, one per position (step 1); boxes of side 0
// (taille + 1 positions a side) are all empty.
#pragma once

#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// Exact moments of the box masses of one size (sums of squares pass 2^63 on large windows).
struct GlidingBoxMoments {
  Count size = 0;
  Count boxes = 0;  // (taille − r + 1)², 0 when r > taille
  Count sum = 0;
  unsigned __int128 sumOfSquares = 0;
};

struct LacunarityResult {
  std::vector<GlidingBoxMoments> moments;  // one per size min..max
  // When asked: per size, the masses of its boxes in raster order of their top-left corner.
  std::vector<std::vector<Count>> values;
};

// Gliding-box masses for sizes minSize..maxSize (none when maxSize < minSize) in the window of
// side windowSize around the 1-based centre (x = column, y = row). Listing the masses is refused
// beyond 2^28 of them; the moments have no such limit. On Stop every size comes back with no box.
LacunarityResult lacunarity(const Image8& image, double x, double y, double windowSize, double minSize,
                            double maxSize, bool withValues, const Control* control = nullptr);

}  // namespace kernels
