// erosion.h — erosion of a binary image by the 3x3 square, step by step.
//
// Method: bit-packed erosion, the dual of the dilation in dilation.h: per step the AND of three rows,
//   then of the word shifted one column either way (Serra 1982, Image Analysis and Mathematical
//   Morphology, ch. 2). Steps stop early once nothing is left.
// Choices: object = nonzero pixel. Structuring element: the 3x3 square, so after n steps a pixel stays
//   an object pixel iff every pixel within chessboard distance n is one. Outside the image counts as
//   background, as in every other kernel: objects touching the edge erode from it. The output has the
//   input's size and no frame.
#pragma once

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// Erodes `steps` (>= 1) times. A stop request ends the steps early, giving the last step done.
Image8 erode(const Image8& image, Count steps, const Control* control = nullptr);

}  // namespace kernels
