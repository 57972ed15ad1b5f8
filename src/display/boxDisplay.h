// boxDisplay.h — the boxes of one size of a box counting over the document image: the pixels a cover
// of those boxes paints.
#pragma once

#include "display/boxOccupancy.h"
#include "runtime/sharedImage.h"
#include "view/view.h"

namespace display {

// The image with every pixel of an occupied box set to 1 (object); `selection` is where the boxes' grid
// lies in the image. Boxes are clipped to the image, which keeps its size.
rt::Image8 paintCover(const rt::Image8& image, const BoxOccupancy& boxes, const view::PixelRect& selection);
// The same into `cover`, an image of the same size, every pixel of which is written.
void paintCoverInto(const rt::Image8& image, const BoxOccupancy& boxes, const view::PixelRect& selection,
                    rt::Image8& cover);

}  // namespace display
