#include "kernels/multiFracBox.h"

namespace kernels {

MultiFracBoxResult multiFracBox(const Image8& selection, const std::vector<double>& sizes,
                                double iterationCode, const Control* control) {
  const std::vector<Count> sides = boxSizes(sizes);
  const GridSearch search = GridSearch::fromCode(iterationCode);
  const BitImage bits(selection);
  MultiFracBoxResult result;
  result.objectPixels = bits.objectPixels();
  result.masses.reserve(sides.size());
  for (const auto& chosen : chooseGrids(bits, sides, search, control)) {
    std::vector<Count>& masses = result.masses.emplace_back();
    forEachBox(bits, chosen.first, true, [&](Count, Count, Count mass) { masses.push_back(mass); });
  }
  return result;
}

}  // namespace kernels
