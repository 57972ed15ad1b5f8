#include "kernels/multiFracBox.h"

#include <algorithm>
#include <cstdint>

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

namespace {

using Word = std::uint64_t;

// Boxes up to this side are tallied in an array indexed by mass (side² + 1 counters per stripe);
// larger boxes are few enough to be listed and sorted.
constexpr Count denseSideLimit = 256;

// The boxes of one stripe of bands, by mass.
struct Tally {
  std::vector<Count> byMass;  // dense: byMass[m] boxes of mass m
  std::vector<Count> masses;  // otherwise every non-empty box's mass

  void add(Count mass) {
    if (byMass.empty())
      masses.push_back(mass);
    else
      ++byMass[static_cast<std::size_t>(mass)];
  }
};

// Adds the object pixels of one packed row to the masses of the column groups it crosses; group g
// holds the columns [g·s − shift, (g + 1)·s − shift).
template <class Popcount>
void addRow(const Word* row, std::int64_t words, Count s, Count shift, Count* groupMass, Popcount popcount) {
  for (std::int64_t i = 0; i < words; ++i) {
    Word v = row[i];
    if (v == 0) continue;
    const Count first = i * 64;
    for (Count g = (first + shift) / s; v != 0; ++g) {
      const Count end = (g + 1) * s - shift - first;  // the group's end, in bits of this word
      if (end >= 64) {
        groupMass[g] += popcount(v);
        break;
      }
      const Word inGroup = v & ((Word(1) << end) - 1);
      if (inGroup != 0) {
        groupMass[g] += popcount(inGroup);
        v &= ~inGroup;
      }
    }
  }
}

// Geometry of a grid over the image: bands of rows and groups of columns, each of the grid's side,
// the first ones starting before the image when the grid's origin is not on its edge.
struct GridLayout {
  Count s, rowShift, colShift, bands, groups;
  GridLayout(const BoxBitImage& bits, const BoxGrid& grid)
      : s(grid.size),
        rowShift((s - grid.rowOffset % s) % s),
        colShift((s - grid.colOffset % s) % s),
        bands((bits.rows() + rowShift + s - 1) / s),
        groups((bits.cols() + colShift + s - 1) / s) {}
};

template <class Popcount>
void tallyBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1, Tally& tally,
                Popcount popcount) {
  const std::int64_t words = (bits.cols() + 63) / 64;
  std::vector<Count> groupMass(static_cast<std::size_t>(at.groups), 0);
  for (std::int64_t b = b0; b < b1; ++b) {
    const Count r0 = std::max<Count>(0, b * at.s - at.rowShift);
    const Count r1 = std::min<Count>(bits.rows(), (b + 1) * at.s - at.rowShift);
    for (Count r = r0; r < r1; ++r)
      addRow(bits.row(r), words, at.s, at.colShift, groupMass.data(), popcount);
    for (Count& m : groupMass)
      if (m != 0) {
        tally.add(m);
        m = 0;
      }
  }
}

#if defined(__x86_64__)
// The build targets baseline x86-64: the popcnt instruction is chosen at run time, as box counting does.
__attribute__((target("popcnt"))) void tallyBandsPopcnt(const BoxBitImage& bits, const GridLayout& at,
                                                        std::int64_t b0, std::int64_t b1, Tally& tally) {
  tallyBands(bits, at, b0, b1, tally, [](Word x) { return Count(__builtin_popcountll(x)); });
}
#endif

void tallyBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1,
                Tally& tally) {
#if defined(__x86_64__)
  static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
  if (hasPopcnt) return tallyBandsPopcnt(bits, at, b0, b1, tally);
#endif
  tallyBands(bits, at, b0, b1, tally, [](Word x) { return Count(__builtin_popcountll(x)); });
}

MassHistogram histogramOfGrid(const BoxBitImage& bits, const BoxGrid& grid) {
  MassHistogram out;
  if (bits.rows() == 0 || bits.cols() == 0) return out;
  const GridLayout at(bits, grid);
  const bool dense = at.s <= denseSideLimit;
  std::vector<Tally> tallies(static_cast<std::size_t>(threadCount()));
  // No control here: a stop request must not skip bands, the masses are always counted in full.
  parallelRows(0, at.bands, [&](int stripe, std::int64_t b0, std::int64_t b1) {
    Tally& tally = tallies[static_cast<std::size_t>(stripe)];
    if (dense) tally.byMass.assign(static_cast<std::size_t>(at.s * at.s + 1), 0);
    tallyBands(bits, at, b0, b1, tally);
  });
  if (dense) {
    std::vector<Count> byMass(static_cast<std::size_t>(at.s * at.s + 1), 0);
    for (const Tally& t : tallies)
      for (std::size_t m = 0; m < t.byMass.size(); ++m)
        byMass[m] += t.byMass[m];
    for (std::size_t m = 1; m < byMass.size(); ++m)
      if (byMass[m] != 0) {
        out.mass.push_back(Count(m));
        out.boxes.push_back(byMass[m]);
      }
    return out;
  }
  std::vector<Count> masses;
  for (const Tally& t : tallies)
    masses.insert(masses.end(), t.masses.begin(), t.masses.end());
  std::sort(masses.begin(), masses.end());
  for (std::size_t i = 0; i < masses.size();) {
    std::size_t j = i;
    while (j < masses.size() && masses[j] == masses[i])
      ++j;
    out.mass.push_back(masses[i]);
    out.boxes.push_back(Count(j - i));
    i = j;
  }
  return out;
}

}  // namespace

MultiFracHistogramResult multiFracBoxHistogram(const Image8& selection, const std::vector<double>& sizes,
                                               double iterationCode, const Control* control) {
  const std::vector<Count> sides = boxSizes(sizes);
  const GridSearch search = GridSearch::fromCode(iterationCode);
  const BoxBitImage bits(selection);
  MultiFracHistogramResult result;
  result.objectPixels = bits.objectPixels();
  // The grid search reports its progress as the first half of the run.
  Control searchControl;
  if (control != nullptr) {
    searchControl.stop = control->stop;
    searchControl.progress = [control](double fraction) { control->report(fraction / 2); };
  }
  const auto grids = chooseGrids(bits, sides, search, control != nullptr ? &searchControl : nullptr);
  result.histograms.reserve(grids.size());
  for (std::size_t k = 0; k < grids.size(); ++k) {
    result.histograms.push_back(histogramOfGrid(bits, grids[k].first));
    if (control != nullptr) control->report(0.5 + 0.5 * double(k + 1) / double(grids.size()));
  }
  return result;
}

}  // namespace kernels
