// barycentre.h — centre of the object pixels inside a rectangle of an image.
//
// Method: one pass over the rectangle with exact integer sums of columns and rows: each row counts its
// objects, and the columns count theirs in bytes over bands of rows, so a pass costs a few vector
// operations per 32 pixels; stripes of rows run on the kernel threads, and the sums, whole numbers, do
// not depend on how many. Choices: object = non-zero; the rectangle's origin and size are rounded
// (halves away from zero) and clipped to the image; the centre is rounded to the nearest pixel (halves
// away from zero), so that the radial and lacunarity analyses that take it receive a whole pixel.
#pragma once

#include "kernels/common.h"

namespace kernels {

// A 1-based pixel position, x = column, y = row; (0, 0) means "no object pixel".
struct Centre {
  double x = 0;
  double y = 0;
};

// Centre of the object pixels in the rectangle of the given 1-based top-left (x1, y1) and size.
Centre barycentre(const Image8& image, double x1, double y1, double width, double height);

}  // namespace kernels
