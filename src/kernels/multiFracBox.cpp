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
  for (std::size_t k = 0; k < sides.size(); ++k) {
    const BoxGrid grid = chooseGrid(bits, sides[k], search, control).first;
    std::vector<Count>& masses = result.masses.emplace_back();
    forEachBox(bits, grid, true, [&](Count, Count, Count mass) { masses.push_back(mass); });
    if (control) control->report(double(k + 1) / double(sides.size()));
  }
  return result;
}

}  // namespace kernels
