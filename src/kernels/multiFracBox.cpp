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

// Word i of a row moved right by `shift` < 64 columns, so that the grid's groups start on bit 0: bit j
// is the pixel of column 64 i + j − shift. The row's padding word holds the last bits moved out.
inline Word shiftedWord(const Word* row, std::int64_t i, Count shift) {
  if (shift == 0) return row[i];
  const Word before = i > 0 ? row[i - 1] >> (64 - shift) : 0;
  return (row[i] << shift) | before;
}

// Masks of the popcount's steps: bits in pairs, nibbles, bytes.
constexpr Word m1 = 0x5555555555555555ULL, m2 = 0x3333333333333333ULL, m4 = 0x0f0f0f0f0f0f0f0fULL;

// Boxes of side 2: each word of two rows holds 32 boxes. Pair counts of each row are added in
// nibbles (even and odd pairs apart, as a sum reaches 4), and the boxes of each mass 1…4 are counted
// by popcounts of the nibbles' bit planes.
template <class Popcount>
void tallyPairBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1,
                    Tally& tally, Popcount popcount) {
  constexpr Word low = 0x1111111111111111ULL;
  const std::int64_t words = (bits.cols() + at.colShift + 63) / 64;
  Count boxes[5] = {};
  for (std::int64_t b = b0; b < b1; ++b) {
    const Count r0 = std::max<Count>(0, b * 2 - at.rowShift);
    const Count r1 = std::min<Count>(bits.rows(), (b + 1) * 2 - at.rowShift);
    for (std::int64_t i = 0; i < words; ++i) {
      Word even = 0, odd = 0;
      for (Count r = r0; r < r1; ++r) {
        const Word x = shiftedWord(bits.row(r), i, at.colShift);
        const Word p = x - ((x >> 1) & m1);
        even += p & m2;
        odd += (p >> 2) & m2;
      }
      for (const Word v : {even, odd}) {
        const Word bit0 = v & low, bit1 = (v >> 1) & low, bit2 = (v >> 2) & low;
        boxes[1] += popcount(bit0 & ~bit1);
        boxes[2] += popcount(bit1 & ~bit0);
        boxes[3] += popcount(bit1 & bit0);
        boxes[4] += popcount(bit2);
      }
    }
  }
  for (int m = 1; m <= 4; ++m)
    tally.byMass[static_cast<std::size_t>(m)] += boxes[m];
}

// Adds each non-empty field of `width` bits of a word to a dense tally of masses.
template <int width>
inline void tallyFields(Word sum, Count* byMass) {
  constexpr Word fieldMask = (Word(1) << width) - 1;
  for (int f = 0; f < 64 && sum != 0; f += width, sum >>= width)
    if (const Word mass = sum & fieldMask; mass != 0) ++byMass[mass];
}

// Boxes of side 4 and 8: a word holds 64 / s boxes. Each row's counts are summed in fields of s bits
// by the popcount's own steps, then added over the band in bytes (side 4 keeps even and odd nibbles
// apart), and each non-empty byte is one box. From side 16 on, the popcount of each box's part of a
// word is as fast.
template <Count s>
void tallyFieldBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1,
                     Tally& tally) {
  const std::int64_t words = (bits.cols() + at.colShift + 63) / 64;
  Count* byMass = tally.byMass.data();
  for (std::int64_t b = b0; b < b1; ++b) {
    const Count r0 = std::max<Count>(0, b * s - at.rowShift);
    const Count r1 = std::min<Count>(bits.rows(), (b + 1) * s - at.rowShift);
    for (std::int64_t i = 0; i < words; ++i) {
      Word even = 0, odd = 0;
      for (Count r = r0; r < r1; ++r) {
        Word x = shiftedWord(bits.row(r), i, at.colShift);
        if (x == 0) continue;
        x = x - ((x >> 1) & m1);
        x = (x & m2) + ((x >> 2) & m2);
        if constexpr (s == 4) {
          even += x & m4;
          odd += (x >> 4) & m4;
        } else {
          even += (x + (x >> 4)) & m4;
        }
      }
      tallyFields<8>(even, byMass);
      if constexpr (s == 4) tallyFields<8>(odd, byMass);
    }
  }
}

// The 48 columns of a packed row from column `start` (which may lie up to 47 columns before the
// row) in the low bits of a word; the row's padding word gives zeros past its end.
inline Word columns48(const Word* row, Count start) {
  constexpr Word low48 = (Word(1) << 48) - 1;
  if (start < 0) return (row[0] << -start) & low48;
  const Count i = start / 64, b = start % 64;
  const Word x = b == 0 ? row[i] : (row[i] >> b) | (row[i + 1] << (64 - b));
  return x & low48;
}

// Boxes of side 3 and 6: 48 columns hold 48 / s boxes. Their bits are spread apart in halves (24 to
// 32 bits, 12 to 16, 6 to 8, 3 to 4) until each box's columns fill 3/4 of a field, counted by the
// popcount's own steps and added over the band: s² fits the field.
template <Count s>
void tallyTripleBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1,
                      Tally& tally) {
  constexpr int width = static_cast<int>(s / 3 * 4);
  const Count chunks = (bits.cols() + at.colShift + 47) / 48;
  Count* byMass = tally.byMass.data();
  for (std::int64_t b = b0; b < b1; ++b) {
    const Count r0 = std::max<Count>(0, b * s - at.rowShift);
    const Count r1 = std::min<Count>(bits.rows(), (b + 1) * s - at.rowShift);
    for (Count c = 0; c < chunks; ++c) {
      Word sum = 0;
      for (Count r = r0; r < r1; ++r) {
        Word x = columns48(bits.row(r), c * 48 - at.colShift);
        if (x == 0) continue;
        x = (x & 0xffffffULL) | ((x >> 24) << 32);
        x = (x & 0x00000fff00000fffULL) | ((x & 0x00fff00000fff000ULL) << 4);
        x = (x & 0x003f003f003f003fULL) | ((x & 0x0fc00fc00fc00fc0ULL) << 2);
        if constexpr (s == 3) x = (x & 0x0707070707070707ULL) | ((x & 0x3838383838383838ULL) << 1);
        x = x - ((x >> 1) & m1);
        x = (x & m2) + ((x >> 2) & m2);
        if constexpr (s == 6) x = (x + (x >> 4)) & m4;
        sum += x;
      }
      tallyFields<width>(sum, byMass);
    }
  }
}

template <class Popcount>
void tallyAnyBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1,
                   Tally& tally, Popcount popcount) {
  switch (at.s) {
    case 2: return tallyPairBands(bits, at, b0, b1, tally, popcount);
    case 3: return tallyTripleBands<3>(bits, at, b0, b1, tally);
    case 4: return tallyFieldBands<4>(bits, at, b0, b1, tally);
    case 6: return tallyTripleBands<6>(bits, at, b0, b1, tally);
    case 8: return tallyFieldBands<8>(bits, at, b0, b1, tally);
    default: break;
  }
  tallyBands(bits, at, b0, b1, tally, popcount);
}

#if defined(__x86_64__)
// The build targets baseline x86-64: the popcnt instruction is chosen at run time, as box counting does.
__attribute__((target("popcnt"))) void tallyBandsPopcnt(const BoxBitImage& bits, const GridLayout& at,
                                                        std::int64_t b0, std::int64_t b1, Tally& tally) {
  tallyAnyBands(bits, at, b0, b1, tally, [](Word x) { return Count(__builtin_popcountll(x)); });
}
#endif

void tallyBands(const BoxBitImage& bits, const GridLayout& at, std::int64_t b0, std::int64_t b1,
                Tally& tally) {
#if defined(__x86_64__)
  static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
  if (hasPopcnt) return tallyBandsPopcnt(bits, at, b0, b1, tally);
#endif
  tallyAnyBands(bits, at, b0, b1, tally, [](Word x) { return Count(__builtin_popcountll(x)); });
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
