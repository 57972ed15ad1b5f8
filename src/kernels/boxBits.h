// boxBits.h — a binary image packed 64 pixels to a word, and the box grids laid over it.
//
// Shared by box counting and the multifractal box masses, which must choose the same grid for the
// same size and iteration code. Method: grids are counted in one sweep down the packed rows, each
// OR-ing the rows of its current band; a band's non-empty boxes are counted by a doubling smear and
// a periodic mask (sides below 64) or one bit scan per box. Aligned grids of even side are counted
// on a 2×2 OR pyramid, each level a quarter of the one below.
// The minimum over all s² grid origins comes from the sliding-OR image of every s×s anchor (van
// Herk 1992, Pattern Recognit. Lett. 13:517–521; Gil & Werman 1993, IEEE PAMI 15:504–507), whose
// set bits are tallied by origin class. Choices: object = non-zero; a grid's boxes that only partly
// meet the selection count; origins (colOffset, rowOffset) are the column and row, modulo s, at
// which boxes start; fractional iteration codes are rounded.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/boxMemory.h"
#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// Rows of 64-pixel words, least significant bit first; one zero word pads every row.
class BoxBitImage {
 public:
  explicit BoxBitImage(const Image8& image);

  std::int64_t rows() const { return rows_; }
  std::int64_t cols() const { return cols_; }
  std::int64_t wordsPerRow() const { return wordsPerRow_; }
  const std::uint64_t* row(std::int64_t r) const { return words_.data() + r * wordsPerRow_; }
  Count objectPixels() const;
  // The image of 2×2 blocks: a pixel is set when its block holds an object pixel. The aligned grid
  // of side 2m here is the aligned grid of side m on the result.
  BoxBitImage orHalved() const;
  // The same, in place (one thread: each output row overwrites rows already read).
  void orHalve();

 private:
  BoxBitImage(std::int64_t rows, std::int64_t cols);

  std::int64_t rows_, cols_, wordsPerRow_;
  ZeroedArray<std::uint64_t> words_;
};

// A grid of square boxes: boxes start at columns ≡ colOffset and rows ≡ rowOffset (mod size).
struct BoxGrid {
  Count size = 1;
  Count colOffset = 0;
  Count rowOffset = 0;
};

// How the grid origin is chosen for each size.
struct GridSearch {
  enum class Kind { aligned, bestOfOffsets, allOffsets };
  Kind kind = Kind::aligned;
  Count extraOffsets = 0;  // bestOfOffsets: offsets tried beyond the aligned one

  // The iteration code of the callers: -1 and -2 search every origin, n >= 0 tries n more
  // origins than the aligned one (0 = the aligned grid). Fractional codes are rounded.
  static GridSearch fromCode(double code);
};

// Box sides as callers give them (doubles); each must be a whole number of pixels from 1 to 1e9.
std::vector<Count> boxSizes(const std::vector<double>& sizes);

// Number of boxes of each grid that hold at least one object pixel. The grids are counted in one
// sweep down the rows (each keeps the OR of its current band), split over threads by grid.
std::vector<Count> countBoxes(const BoxBitImage& bits, const std::vector<BoxGrid>& grids);
inline Count countBoxes(const BoxBitImage& bits, const BoxGrid& grid) {
  return countBoxes(bits, std::vector{grid})[0];
}

// For each size, the grid that the search picks and its box count: the fewest boxes, ties to the
// first origin in raster order (row offset, then column offset), the aligned grid first. When the
// control asks to stop, the size in progress keeps its best origin so far and the later sizes the
// aligned grid. Progress is reported per size.
std::vector<std::pair<BoxGrid, Count>> chooseGrids(const BoxBitImage& bits, const std::vector<Count>& sizes,
                                                   const GridSearch& search, const Control* control);

// Visits the non-empty boxes of a grid in raster order: visit(row0, col0) with the box's top-left
// pixel relative to the image (negative for boxes that start before it).
void forEachBox(const BoxBitImage& bits, const BoxGrid& grid,
                const std::function<void(Count row0, Count col0)>& visit);

// The object pixels of each non-empty box of a grid, in raster order (expectedBoxes: room to
// reserve, the grid's box count when known).
std::vector<Count> boxMasses(const BoxBitImage& bits, const BoxGrid& grid, Count expectedBoxes = 0);

}  // namespace kernels
