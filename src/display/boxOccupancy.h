// boxOccupancy.h — which boxes of one grid hold object pixels, one bit a box, and where each box lies.
//
// The box display shows the boxes of one size of a box counting. Kept as coordinates they would take 16
// bytes a box (a gigabyte at side 2 on a dense 16384² map); kept as bits on the grid they take one bit.
// Aligned grids of even side are read from the 2×2 OR-halved bit image (each level's pixels are the boxes
// of twice the side), other grids from a scan of the boxes. Choices: a box that reaches past the
// selection's far edge is slid back inside it (offsets in [0, max(0, extent − side)]), as the box
// coordinates of the box counting are, so that the boxes stay a cover of the objects.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/boxBits.h"
#include "kernels/common.h"

namespace display {

using kernels::Count;

class BoxOccupancy {
 public:
  BoxOccupancy() = default;
  // The boxes of `grid` over the bit-packed selection.
  BoxOccupancy(const kernels::BoxBitImage& selection, const kernels::BoxGrid& grid);

  Count side() const { return side_; }
  Count selectionRows() const { return selectionRows_; }
  Count selectionCols() const { return selectionCols_; }
  // Boxes down and across the grid, occupied or not.
  Count boxRows() const { return boxRows_; }
  Count boxCols() const { return boxCols_; }
  bool occupied(Count boxRow, Count boxCol) const {
    return (words_[static_cast<std::size_t>(boxRow * wordsPerRow_ + (boxCol >> 6))] >> (boxCol & 63)) & 1U;
  }
  // A row of the grid, 64 boxes a word, least significant bit first.
  const std::uint64_t* row(Count boxRow) const {
    return words_.data() + static_cast<std::size_t>(boxRow * wordsPerRow_);
  }
  Count wordsPerRow() const { return wordsPerRow_; }
  Count occupiedCount() const;
  // The first row and column of a box from the selection's top-left, 0-based, slid inside the selection.
  Count boxRow0(Count boxRow) const { return clampStart(boxRow * side_ - rowShift_, selectionRows_); }
  Count boxCol0(Count boxCol) const { return clampStart(boxCol * side_ - colShift_, selectionCols_); }
  // The grid rows (or columns) whose boxes cover selection row (column) `pixel`: at most two, since
  // only a slid edge box overlaps its neighbour. first > last when none does.
  struct Span {
    Count first, last;
  };
  Span boxRowsCovering(Count pixelRow) const { return covering(pixelRow, rowShift_, boxRows_, selectionRows_); }
  Span boxColsCovering(Count pixelCol) const { return covering(pixelCol, colShift_, boxCols_, selectionCols_); }
  // Memory of the bits.
  std::size_t bytes() const { return words_.size() * sizeof(std::uint64_t); }

 private:
  Count clampStart(Count start, Count extent) const {
    const Count last = extent > side_ ? extent - side_ : 0;
    return start < 0 ? 0 : start > last ? last : start;
  }
  Span covering(Count pixel, Count shift, Count boxes, Count extent) const;
  void allocate(Count boxRows, Count boxCols);

  Count side_ = 1;
  Count rowShift_ = 0, colShift_ = 0;  // how far before the selection the first box starts
  Count selectionRows_ = 0, selectionCols_ = 0;
  Count boxRows_ = 0, boxCols_ = 0, wordsPerRow_ = 0;
  std::vector<std::uint64_t> words_;
};

}  // namespace display
