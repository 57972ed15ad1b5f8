// borders.h — what is read back from a border list: the image of one object and its border curve.
//
// Method: both work from the border records alone. The object image fills, row by row, the stretches
//   between the object's run ends (records flagged 8 on the right, 128 on the left, listed right to
//   left). The border curve follows the object's border pixels from neighbour to neighbour, clockwise,
//   trying first the direction furthest to the outside as Moore-neighbour tracing does (Gonzalez &
//   Woods, Digital Image Processing, 4th ed., 11.1), and visits each pixel once: where a border
//   touches itself (a one-pixel-wide arm) the walk ends early and the pixels left are counted.
// Choices: a cluster's stretch includes its two ends; a gap's stretch lies strictly between the wall
//   pixels that bound the hole. A record carrying both 8 and 128 is a one-pixel stretch for a cluster
//   and, for a gap, a one-pixel wall between two stretches of the hole. Pairs are made within a row.
//   The walk down the rows from ptLimHD.y includes the last row of the list.
#pragma once

#include <vector>

#include "kernels/common.h"
#include "kernels/transcription.h"

namespace kernels {

// The image of object `num` (record `object`) over its bounding box, copied from `source` inside the
// object's stretches and 0 elsewhere. Border positions lie `margin` pixels beyond the source on each side
// (0 when the source is the transcribed image itself): position (x, y) is source pixel (x - margin,
// y - margin). Rows outside the source are left out; columns keep the object's full extent.
Image8 objectImage(const BorderPoints& ptLim, const ObjectRecord& object, std::int32_t num,
                   const Image8& source, Count margin);

struct BorderCurve {
  std::vector<double> x;  // 1-based columns, in walking order
  std::vector<double> y;  // 1-based rows
  Count unused = 0;       // border pixels of the object that the walk did not reach
};

// The border of object `num` as one walk from its first record (its top-right border point).
BorderCurve borderCurve(const BorderPoints& ptLim, std::int32_t num);

}  // namespace kernels
