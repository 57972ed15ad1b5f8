#include "display/boxOccupancy.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace display {

namespace {

// How far before the selection a grid's first box starts.
Count leadIn(Count side, Count offset) {
  return (side - offset % side) % side;
}

Count boxesOver(Count extent, Count shift, Count side) {
  return extent == 0 ? 0 : (extent + shift + side - 1) / side;
}

}  // namespace

void BoxOccupancy::allocate(Count boxRows, Count boxCols) {
  boxRows_ = boxRows;
  boxCols_ = boxCols;
  wordsPerRow_ = (boxCols + 63) / 64;
  words_.assign(static_cast<std::size_t>(boxRows * wordsPerRow_), 0);
}

BoxOccupancy::BoxOccupancy(const kernels::BoxBitImage& selection, const kernels::BoxGrid& grid)
    : side_(grid.size),
      rowShift_(leadIn(grid.size, grid.rowOffset)),
      colShift_(leadIn(grid.size, grid.colOffset)),
      selectionRows_(selection.rows()),
      selectionCols_(selection.cols()) {
  kernels::require(grid.size >= 1, "box side = " + std::to_string(grid.size) + ": must be at least 1");
  allocate(boxesOver(selectionRows_, rowShift_, side_), boxesOver(selectionCols_, colShift_, side_));
  if (boxRows_ == 0 || boxCols_ == 0) return;

  // An aligned grid of side m·2^j is the aligned grid of side m on the j-th halved image.
  const kernels::BoxBitImage* level = &selection;
  std::optional<kernels::BoxBitImage> halved;
  Count side = side_;
  if (rowShift_ == 0 && colShift_ == 0) {
    while (side % 2 == 0) {
      if (halved)
        halved->orHalve();
      else
        halved = selection.orHalved();
      side /= 2;
    }
    if (halved) level = &*halved;
  }
  if (side == 1) {
    // Each pixel of the level is a box: its bits are the grid's, less the padding word of each row.
    for (Count r = 0; r < boxRows_; ++r)
      std::copy_n(level->row(r), wordsPerRow_, words_.data() + r * wordsPerRow_);
    return;
  }
  const kernels::BoxGrid onLevel{side, level == &selection ? grid.colOffset : 0,
                                 level == &selection ? grid.rowOffset : 0};
  const Count shift = leadIn(side, onLevel.colOffset), rowShift = leadIn(side, onLevel.rowOffset);
  kernels::forEachBox(*level, onLevel, [&](Count row0, Count col0) {
    const Count r = (row0 + rowShift) / side, c = (col0 + shift) / side;
    words_[static_cast<std::size_t>(r * wordsPerRow_ + (c >> 6))] |= std::uint64_t{1} << (c & 63);
  });
}

Count BoxOccupancy::occupiedCount() const {
  Count n = 0;
  for (const std::uint64_t w : words_)
    n += std::popcount(w);
  return n;
}

BoxOccupancy::Span BoxOccupancy::covering(Count pixel, Count shift, Count boxes, Count extent) const {
  Span span{boxes, -1};
  if (boxes == 0 || pixel < 0 || pixel >= extent) return span;
  // Only the first and last boxes are slid, so they and the box of the pixel's grid cell are the only
  // candidates.
  for (const Count k : {Count{0}, std::min(boxes - 1, (pixel + shift) / side_), boxes - 1}) {
    const Count start = clampStart(k * side_ - shift, extent);
    if (start <= pixel && pixel < start + side_) {
      span.first = std::min(span.first, k);
      span.last = std::max(span.last, k);
    }
  }
  return span;
}

}  // namespace display
