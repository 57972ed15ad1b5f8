/*
 * Counts a selection's non-empty boxes over several sizes and lists the boxes of one grid. The
 * Image8 overload checks and converts the sizes and the iteration code, bit-packs the image and
 * hands on to the packed overload. That overload puts the object-pixel count first and takes one
 * grid and count per size from chooseGrids.
 */
#include "kernels/boxCounting.h"

#include <algorithm>

namespace kernels {

BoxCountResult boxCounting(const Image8& selection, const std::vector<double>& sizes, double iterationCode,
                           const Control* control) {
  const std::vector<Count> sides = boxSizes(sizes);
  const GridSearch search = GridSearch::fromCode(iterationCode);
  return boxCounting(BoxBitImage(selection), sides, search, control);
}

BoxCountResult boxCounting(const BoxBitImage& selection, const std::vector<Count>& sizes,
                           const GridSearch& search, const Control* control) {
  BoxCountResult result;
  result.counts.reserve(sizes.size() + 1);
  // Side 1 comes first, so counts holds one entry more than grids.
  result.counts.push_back(selection.objectPixels());
  for (const auto& [grid, count] : chooseGrids(selection, sizes, search, control)) {
    result.grids.push_back(grid);
    result.counts.push_back(count);
  }
  return result;
}

Matrix boxCoordinates(const BoxBitImage& selection, const BoxGrid& grid) {
  std::vector<Count> cols, rows;
  // Clamping slides edge boxes inside the image: with 10 columns and size 4, maxCol is 6, so col0
  // −2 becomes 0 and col0 8 becomes 6.
  const Count maxCol = std::max<Count>(0, selection.cols() - grid.size);
  const Count maxRow = std::max<Count>(0, selection.rows() - grid.size);
  forEachBox(selection, grid, [&](Count row0, Count col0) {
    cols.push_back(std::clamp<Count>(col0, 0, maxCol));
    rows.push_back(std::clamp<Count>(row0, 0, maxRow));
  });
  Matrix coord(2, static_cast<Eigen::Index>(cols.size()));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    coord(0, static_cast<Eigen::Index>(i)) = static_cast<double>(cols[i]);
    coord(1, static_cast<Eigen::Index>(i)) = static_cast<double>(rows[i]);
  }
  return coord;
}

}  // namespace kernels
