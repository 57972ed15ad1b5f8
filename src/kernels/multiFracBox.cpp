#include "kernels/multiFracBox.h"

namespace kernels {

MultiFracBoxResult multiFracBox(const Image8& selection, const std::vector<double>& sizes,
                                double iterationCode, const Control* control) {
  const std::vector<Count> sides = boxSizes(sizes);
  const GridSearch search = GridSearch::fromCode(iterationCode);
  const BoxBitImage bits(selection);
  MultiFracBoxResult result;
  result.objectPixels = bits.objectPixels();
  result.masses.reserve(sides.size());
  for (const auto& [grid, count] : chooseGrids(bits, sides, search, control))
    result.masses.push_back(boxMasses(bits, grid, count));
  return result;
}

}  // namespace kernels
