// curve.h — a black-and-white image read as one curve, and the swap of object and background.
#pragma once

#include <vector>

#include "kernels/common.h"

namespace kernels {

// The object pixels (every non-zero value) of an image taken as one chain of 8-connected pixels.
// A diagonal step between two pixels that share an object pixel as 4-neighbour is not a step of its
// own (a staircase is a chain, not a knot). `isCurve` holds when every object pixel has at most two
// steps, they form one connected chain and there are at least two of them; the chain then runs from
// one end to the other (for a loop, from its first pixel in row order round to the last one).
struct ImageCurve {
  bool isCurve = false;
  std::vector<double> rows;  // 1-based, in chain order
  std::vector<double> cols;
  bool closed = false;
};

ImageCurve imageCurve(const Image8& img);

// Swaps the codes 0 and 1 within the image; every other value stays as it is.
void swapObjectBackground(Image8& img);

}  // namespace kernels
