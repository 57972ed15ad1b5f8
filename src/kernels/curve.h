// curve.h — a black-and-white image read as one curve, and the swap of object and background.
#pragma once

#include <cstdint>

#include "kernels/common.h"

namespace kernels {

// The object pixels (every non-zero value) of an image taken as one chain of 8-connected pixels.
// A diagonal step between two pixels that share an object pixel as 4-neighbour is not a step of its
// own (a staircase is a chain, not a knot). The pixels form a chain when every object pixel has at most
// two steps, they are connected and there are at least two of them. The chain then runs from one end to
// the other (for a loop, from its first pixel in row order round to the last one).
//
// The test holds nothing per pixel: a first walk settles whether the pixels form a chain and how long
// it is, and only a chain the caller takes is walked again, its points written once into the columns
// the caller keeps. A curve takes 16 bytes a point, a map 1 byte a pixel: a long chain would otherwise
// hold many times its map while it is tested.
struct ChainShape {
  bool isChain = false;
  bool closed = false;
  Count pixels = 0;  // 0 when the pixels form no chain
  // Where the walks start and how many pixels lie on the side that is written backwards.
  Eigen::Index startRow = -1, startCol = -1;
  Count before = 0;
  // The memory of the chain as a curve: two doubles a point.
  std::uint64_t curveBytes() const { return static_cast<std::uint64_t>(pixels) * 2 * sizeof(double); }
};

ChainShape chainShape(const Image8& img);

// Writes the points of the chain `shape` found in `img` (the same image, unchanged since), 1-based, into
// `rows` and `cols`, each made a column of shape.pixels values. Throws std::invalid_argument when the
// image no longer holds that chain; the columns' values are then of no use.
void writeChain(const Image8& img, const ChainShape& shape, Matrix& rows, Matrix& cols);

// Both steps at once, for the kernel called by name: the columns are empty when the pixels form no
// chain.
struct ImageCurve {
  bool isCurve = false;
  Matrix rows = Matrix(0, 1);  // 1-based, in chain order, one column
  Matrix cols = Matrix(0, 1);
  bool closed = false;
};

ImageCurve imageCurve(const Image8& img);

// Swaps the codes 0 and 1 within the image; every other value stays as it is.
void swapObjectBackground(Image8& img);

}  // namespace kernels
