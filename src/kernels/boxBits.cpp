#include "kernels/boxBits.h"

#include "kernels/bitRows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace kernels {

namespace {

using Word = std::uint64_t;

// The build targets baseline x86-64, where std::popcount becomes a library call.
inline int popcount64(Word x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// Set bits of a[0..n) & masks[0..period) repeated (no masks: all bits). The build targets baseline
// x86-64, so the variant with the popcnt instruction is chosen at run time.
template <class Popcount>
Count countBits(const Word* a, std::int64_t n, const Word* masks, std::int64_t period, Popcount popcount) {
  Count total = 0;
  if (masks == nullptr) {
    for (std::int64_t i = 0; i < n; ++i)
      total += popcount(a[i]);
    return total;
  }
  // The mask index wraps by hand: a division per word would cost more than the rest.
  for (std::int64_t i = 0, m = 0; i < n; ++i, m = m + 1 == period ? 0 : m + 1)
    total += popcount(a[i] & masks[m]);
  return total;
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) Count countBitsPopcnt(const Word* a, std::int64_t n, const Word* masks,
                                                        std::int64_t period) {
  return countBits(a, n, masks, period, [](Word x) { return __builtin_popcountll(x); });
}
#endif

Count countBits(const Word* a, std::int64_t n, const Word* masks = nullptr, std::int64_t period = 1) {
#if defined(__x86_64__)
  static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
  if (hasPopcnt) return countBitsPopcnt(a, n, masks, period);
#endif
  return countBits(a, n, masks, period, popcount64);
}

inline int lowestBit(Word x) {
  return __builtin_ctzll(x);
}

// Number of set bits in [from, to) of a row.
Count bitsInRange(const Word* row, std::int64_t from, std::int64_t to) {
  if (from >= to) return 0;
  std::int64_t w0 = from >> 6, w1 = (to - 1) >> 6;
  const Word first = ~Word(0) << (from & 63);
  const Word last = ~Word(0) >> (63 - ((to - 1) & 63));
  if (w0 == w1) return popcount64(row[w0] & first & last);
  Count n = popcount64(row[w0] & first) + popcount64(row[w1] & last);
  for (std::int64_t w = w0 + 1; w < w1; ++w)
    n += popcount64(row[w]);
  return n;
}

// Index of the first set bit at or after `from`, or -1.
std::int64_t nextSetBit(const Word* row, std::int64_t words, std::int64_t from) {
  std::int64_t w = from >> 6;
  if (w >= words) return -1;
  Word m = row[w] & (~Word(0) << (from & 63));
  while (m == 0) {
    if (++w == words) return -1;
    m = row[w];
  }
  return w * 64 + lowestBit(m);
}

// t |= t >> k over a multi-word row (bit i takes bit i + k), in place: words are read before
// they are written, from the low end.
void orShiftedDown(std::vector<Word>& t, std::int64_t k) {
  const std::int64_t q = k >> 6, r = k & 63, n = static_cast<std::int64_t>(t.size());
  const auto at = [&](std::int64_t i) { return i < n ? t[i] : Word(0); };
  // The body reads two words ahead and stays clear of the end, so it needs no test per word.
  const std::int64_t body = std::max<std::int64_t>(0, n - q - 1);
  Word* w = t.data();
  if (r == 0)
    for (std::int64_t i = 0; i < body; ++i)
      w[i] |= w[i + q];
  else
    for (std::int64_t i = 0; i < body; ++i)
      w[i] |= (w[i + q] >> r) | (w[i + q + 1] << (64 - r));
  for (std::int64_t i = body; i < n; ++i) {
    const Word a = at(i + q), b = at(i + q + 1);
    t[i] |= r == 0 ? a : (a >> r) | (b << (64 - r));
  }
}

// After this, bit i of t is the OR of the old bits i .. i + span - 1 (doubling, log2(span) passes).
void smearDown(std::vector<Word>& t, std::int64_t span) {
  for (std::int64_t covered = 1; covered < span;) {
    const std::int64_t k = std::min(covered, span - covered);
    orShiftedDown(t, k);
    covered += k;
  }
}

// How far before the image a grid's first box starts: boxes cover [k·s − shift, (k+1)·s − shift).
inline Count leadIn(Count size, Count offset) {
  return (size - offset % size) % size;
}

// Row coordinates of a grid: band b holds rows [b·s − shift, (b+1)·s − shift) of the image.
struct Bands {
  Count s, shift, count;
  Bands(Count size, Count offset, Count extent)
      : s(size), shift(leadIn(size, offset)), count(extent == 0 ? 0 : (extent + shift + size - 1) / size) {}
  Count begin(Count b) const { return std::max<Count>(0, b * s - shift); }
  Count end(Count b, Count extent) const { return std::min<Count>(extent, (b + 1) * s - shift); }
};

void orRows(const BoxBitImage& bits, Count r0, Count r1, std::vector<Word>& out) {
  std::fill(out.begin(), out.end(), 0);
  const std::int64_t n = bits.wordsPerRow();
  for (Count r = r0; r < r1; ++r) {
    const Word* src = bits.row(r);
    for (std::int64_t i = 0; i < n; ++i)
      out[i] |= src[i];
  }
}

// Non-empty groups of s columns in one OR-ed band row, groups starting at columns ≡ −shift (mod s).
// Small sides smear each group's bits onto its first column and count those columns through a
// periodic mask; large sides probe one bit scan per non-empty group.
class GroupCounter {
 public:
  GroupCounter(Count s, Count shift, std::int64_t words) : s_(s), shift_(shift), smear_(words) {
    if (s_ >= 64 || s_ == 1) return;
    // Columns x ≡ (s − shift) mod s start whole groups; the mask repeats every s words.
    const Count first = (s_ - shift_) % s_;
    masks_.assign(static_cast<std::size_t>(s_), 0);
    for (Count x = first; x < 64 * s_; x += s_)
      masks_[x >> 6] |= Word(1) << (x & 63);
  }

  Count count(const std::vector<Word>& band, Count cols) {
    const auto words = static_cast<std::int64_t>(band.size());
    if (s_ == 1) return countBits(band.data(), words);
    if (s_ >= 64) return scan(band.data(), words, cols);
    std::copy(band.begin(), band.end(), smear_.begin());
    smearDown(smear_, s_);
    Count n = 0;
    n += countBits(smear_.data(), words, masks_.data(), s_);
    // The partial first group [0, s − shift) has no start column inside the row.
    if (shift_ > 0 && bitsInRange(band.data(), 0, std::min<Count>(cols, s_ - shift_)) > 0) ++n;
    return n;
  }

 private:
  Count scan(const Word* row, std::int64_t words, Count cols) const {
    Count n = 0;
    for (std::int64_t x = 0; x < cols;) {
      x = nextSetBit(row, words, x);
      if (x < 0) break;
      ++n;
      x = ((x + shift_) / s_ + 1) * s_ - shift_;
    }
    return n;
  }

  Count s_, shift_;
  std::vector<Word> smear_, masks_;
};

// Only the stop flag: kernels report progress per size themselves, not per stripe.
Control stopOnly(const Control* control) {
  Control c;
  if (control) c.stop = control->stop;
  return c;
}

// Every origin of a size at once. B(ax, ay) = 1 when the box anchored at (ax, ay) holds an object
// pixel, for anchors −(s−1) ≤ ax < w, −(s−1) ≤ ay < h; the grid with origin (ox, oy) has exactly the
// anchors ≡ (ox, oy) mod s. The vertical OR of s rows comes from block prefix and suffix ORs, the
// horizontal one from a doubling smear; set bits are then tallied per column origin, one row origin
// at a time. Origins at or past the image's width (height) give the same grid as origin 0 and are
// left out; a side past the width (height) cuts the image as a side equal to it does, so the
// columns (rows) work with the smaller of the two.
class AllOrigins {
 public:
  AllOrigins(const BoxBitImage& bits, Count s)
      : bits_(bits), sRow_(std::min(s, bits.rows())), sCol_(std::min(s, bits.cols())) {
    const std::int64_t n = bits.wordsPerRow(), h = bits.rows();
    prefix_ = ZeroedArray<Word>(static_cast<std::size_t>(h * n));
    suffix_ = ZeroedArray<Word>(static_cast<std::size_t>(h * n));
    for (Count r = 0; r < h; ++r) {
      const Word* src = bits.row(r);
      Word* p = prefix_.data() + r * n;
      if (r % sRow_ == 0)
        std::copy(src, src + n, p);
      else
        for (std::int64_t i = 0; i < n; ++i)
          p[i] = p[i - n] | src[i];
    }
    for (Count r = h - 1; r >= 0; --r) {
      const Word* src = bits.row(r);
      Word* q = suffix_.data() + r * n;
      if (r % sRow_ == sRow_ - 1 || r == h - 1)
        std::copy(src, src + n, q);
      else
        for (std::int64_t i = 0; i < n; ++i)
          q[i] = q[i + n] | src[i];
    }
  }

  // Best (count, rowOffset, colOffset) over rowOffset in [oy0, oy1), all column offsets.
  struct Best {
    Count count = std::numeric_limits<Count>::max();
    Count rowOffset = 0, colOffset = 0;
  };
  Best search(Count oy0, Count oy1, const Control* control) const {
    const Count h = bits_.rows(), w = bits_.cols();
    const std::int64_t n = bits_.wordsPerRow();
    const std::int64_t frameWords = (w + sCol_ - 1 + 63) / 64 + 1;
    std::vector<Word> vertical(static_cast<std::size_t>(n)), frame(static_cast<std::size_t>(frameWords));
    std::vector<Count> tally(static_cast<std::size_t>(sCol_));
    Best best;
    for (Count oy = oy0; oy < oy1; ++oy) {
      if (control && control->stopRequested()) break;
      std::fill(tally.begin(), tally.end(), 0);
      for (Count ay = oy >= 1 ? oy - sRow_ : oy; ay < h; ay += sRow_) {
        verticalOr(ay, vertical);
        // frame bit q = vertical bit q − (s − 1); smeared, bit q = the box anchored at q − (s − 1).
        shiftUp(vertical, sCol_ - 1, frame);
        smearDown(frame, sCol_);
        for (std::int64_t q = 0;;) {
          q = nextSetBit(frame.data(), frameWords, q);
          if (q < 0) break;
          ++tally[(q + 1) % sCol_];
          ++q;
        }
      }
      for (Count ox = 0; ox < sCol_; ++ox)
        if (tally[ox] < best.count) best = {tally[ox], oy, ox};
    }
    return best;
  }

 private:
  void verticalOr(Count a, std::vector<Word>& out) const {
    const std::int64_t n = bits_.wordsPerRow();
    const Count e = std::min(a + sRow_ - 1, bits_.rows() - 1);
    const Word* p = prefix_.data() + e * n;
    if (a < 0) {
      std::copy(p, p + n, out.begin());
      return;
    }
    const Word* q = suffix_.data() + a * n;
    if (a / sRow_ == e / sRow_)
      std::copy(q, q + n, out.begin());
    else
      for (std::int64_t i = 0; i < n; ++i)
        out[i] = p[i] | q[i];
  }

  // out = in shifted towards higher bit indices by k bits.
  static void shiftUp(const std::vector<Word>& in, Count k, std::vector<Word>& out) {
    std::fill(out.begin(), out.end(), 0);
    const std::int64_t q = k >> 6, r = k & 63, n = static_cast<std::int64_t>(out.size());
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(in.size()); ++i) {
      if (i + q < n) out[i + q] |= in[i] << r;
      if (r != 0 && i + q + 1 < n) out[i + q + 1] |= in[i] >> (64 - r);
    }
  }

  const BoxBitImage& bits_;
  Count sRow_, sCol_;
  ZeroedArray<Word> prefix_, suffix_;
};

BoxGrid searchAllOrigins(const BoxBitImage& bits, Count s, const Control* control, Count* count) {
  const Count sy = std::min(s, bits.rows());
  const AllOrigins origins(bits, s);
  const int stripes = std::max(1, threadCount()) * 4;
  std::vector<AllOrigins::Best> bests(static_cast<std::size_t>(stripes));
  const Control stop = stopOnly(control);
  parallelStripes(
      0, sy, stripes,
      [&](int stripe, std::int64_t b, std::int64_t e) { bests[stripe] = origins.search(b, e, &stop); },
      &stop);
  AllOrigins::Best best;
  for (const auto& b : bests)  // stripe order is row-origin order: the first of equal counts wins
    if (b.count < best.count) best = b;
  if (best.count == std::numeric_limits<Count>::max()) best = {countBoxes(bits, BoxGrid{s, 0, 0}), 0, 0};
  *count = best.count;
  return {s, best.colOffset, best.rowOffset};
}

// One row of bytes into words, a bit per byte that is not zero.
}  // namespace

BoxBitImage::BoxBitImage(const Image8& image)
    : rows_(image.rows()), cols_(image.cols()), wordsPerRow_((image.cols() + 63) / 64 + 1) {
  words_ = ZeroedArray<Word>(static_cast<std::size_t>(rows_ * wordsPerRow_));
  parallelRows(0, rows_, [&](int, std::int64_t r0, std::int64_t r1) {
    for (std::int64_t r = r0; r < r1; ++r)
      packRow(image.data() + r * cols_, cols_, words_.data() + r * wordsPerRow_);
  });
}

BoxBitImage::BoxBitImage(std::int64_t rows, std::int64_t cols)
    : rows_(rows),
      cols_(cols),
      wordsPerRow_((cols + 63) / 64 + 1),
      words_(static_cast<std::size_t>(rows * wordsPerRow_)) {}

namespace {

// The even bits of a word gathered into its low half (a software bit compress).
inline Word evenBits(Word x) {
  x &= 0x5555555555555555ULL;
  x = (x | (x >> 1)) & 0x3333333333333333ULL;
  x = (x | (x >> 2)) & 0x0f0f0f0f0f0f0f0fULL;
  x = (x | (x >> 4)) & 0x00ff00ff00ff00ffULL;
  x = (x | (x >> 8)) & 0x0000ffff0000ffffULL;
  return (x | (x >> 16)) & 0x00000000ffffffffULL;
}

// Output rows [r0, r1) of the 2×2 OR image. Output word k reads input words 2k and 2k + 1 of
// input rows 2r and 2r + 1 only, so in place, row by row from the top, nothing unread is lost.
void halveRows(const Word* in, std::int64_t inRows, std::int64_t inWords, Word* out, std::int64_t outWords,
               std::int64_t r0, std::int64_t r1) {
  for (std::int64_t r = r0; r < r1; ++r) {
    const Word* a = in + 2 * r * inWords;
    const Word* b = 2 * r + 1 < inRows ? a + inWords : a;
    Word* dst = out + r * outWords;
    for (std::int64_t k = 0; k < outWords; ++k) {
      const Word lo = 2 * k < inWords ? a[2 * k] | b[2 * k] : 0;
      const Word hi = 2 * k + 1 < inWords ? a[2 * k + 1] | b[2 * k + 1] : 0;
      dst[k] = evenBits(lo | (lo >> 1)) | (evenBits(hi | (hi >> 1)) << 32);
    }
  }
}

}  // namespace

BoxBitImage BoxBitImage::orHalved() const {
  BoxBitImage half((rows_ + 1) / 2, (cols_ + 1) / 2);
  parallelRows(0, half.rows_, [&](int, std::int64_t r0, std::int64_t r1) {
    halveRows(words_.data(), rows_, wordsPerRow_, half.words_.data(), half.wordsPerRow_, r0, r1);
  });
  return half;
}

void BoxBitImage::orHalve() {
  const std::int64_t rows = (rows_ + 1) / 2, cols = (cols_ + 1) / 2, words = (cols + 63) / 64 + 1;
  halveRows(words_.data(), rows_, wordsPerRow_, words_.data(), words, 0, rows);
  rows_ = rows;
  cols_ = cols;
  wordsPerRow_ = words;
}

Count BoxBitImage::objectPixels() const {
  Count n = 0;
  n += countBits(words_.data(), static_cast<std::int64_t>(words_.size()));
  return n;
}

GridSearch GridSearch::fromCode(double code) {
  require(std::isfinite(code), "iteration code = " + numberText(code) + ": must be finite");
  const double c = std::round(code);
  if (c == -1 || c == -2) return {Kind::allOffsets, 0};
  require(c >= 0, "iteration code = " + numberText(code) + ": must be -1, -2 or a whole number >= 0");
  if (c == 0) return {Kind::aligned, 0};
  return {Kind::bestOfOffsets, static_cast<Count>(std::min(c, 1e15))};
}

std::vector<Count> boxSizes(const std::vector<double>& sizes) {
  // Named as the box-counting dialog shows them: by value in pixels, the series by its ends.
  for (const double s : sizes)
    require(std::isfinite(s) && s == std::floor(s),
            "the box size " + numberText(s) + " is not a whole number of pixels");
  if (sizes.empty()) return {};
  const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
  require(*smallest >= 1, "the smallest box size, " + numberText(*smallest) + " pixels, is below 1");
  require(*largest <= 1e9, "the largest box size, " + numberText(*largest) + " pixels, is above 1e9");
  return std::vector<Count>(sizes.begin(), sizes.end());
}

std::vector<Count> countBoxes(const BoxBitImage& bits, const std::vector<BoxGrid>& grids) {
  const Count h = bits.rows(), w = bits.cols();
  std::vector<Count> counts(grids.size(), 0);
  if (h == 0 || w == 0) return counts;
  const std::int64_t words = bits.wordsPerRow();
  // Grids swept together: their band rows stay in cache and their memory stays bounded.
  constexpr std::int64_t sweepWidth = 32;
  parallelRows(0, static_cast<std::int64_t>(grids.size()), [&](int, std::int64_t first, std::int64_t last) {
    for (std::int64_t g0 = first; g0 < last; g0 += sweepWidth) {
      const std::int64_t g1 = std::min(last, g0 + sweepWidth);
      // Per grid: its band's OR, the shift of its bands and its group counter.
      std::vector<std::vector<Word>> bands;
      std::vector<GroupCounter> groups;
      std::vector<Count> rowShift;
      for (auto g = g0; g < g1; ++g) {
        const Count s = grids[g].size;
        bands.emplace_back(static_cast<std::size_t>(words), 0);
        groups.emplace_back(s, leadIn(s, grids[g].colOffset), words);
        rowShift.push_back(leadIn(s, grids[g].rowOffset));
      }
      for (Count r = 0; r < h; ++r) {
        const Word* src = bits.row(r);
        for (auto g = g0; g < g1; ++g) {
          const auto i = static_cast<std::size_t>(g - g0);
          Word* band = bands[i].data();
          for (std::int64_t k = 0; k < words; ++k)
            band[k] |= src[k];
          const Count s = grids[g].size;
          if ((r + rowShift[i] + 1) % s == 0 || r == h - 1) {
            counts[g] += groups[i].count(bands[i], w);
            std::fill(bands[i].begin(), bands[i].end(), 0);
          }
        }
      }
    }
  });
  return counts;
}

namespace {

// `extra` origins besides the aligned one, along the R2 low-discrepancy sequence (Roberts 2018),
// whose plastic-number steps cover the square of origins evenly for any number of tries.
std::vector<BoxGrid> spreadOrigins(Count s, Count sx, Count sy, Count extra) {
  std::vector<BoxGrid> grids;
  std::set<std::pair<Count, Count>> tried{{0, 0}};
  const Count attemptCap = 64 * (extra + 1) + 1024;
  for (Count i = 1; Count(grids.size()) < extra && i <= attemptCap; ++i) {
    const double fx = std::fmod(double(i) * 0.7548776662466927, 1.0);
    const double fy = std::fmod(double(i) * 0.5698402909980532, 1.0);
    const BoxGrid grid{s, std::min<Count>(sx - 1, Count(fx * double(sx))),
                       std::min<Count>(sy - 1, Count(fy * double(sy)))};
    if (tried.insert({grid.rowOffset, grid.colOffset}).second) grids.push_back(grid);
  }
  return grids;
}

// Aligned grids of side m·2^j are counted as side m on the j-th OR-halved image: dyadic sizes
// cost a popcount of a small image, and every size is read from the smallest image that serves.
std::vector<Count> countAligned(const BoxBitImage& bits, const std::vector<Count>& sizes) {
  std::vector<Count> counts(sizes.size(), 0);
  std::optional<BoxBitImage> halved;
  for (int j = 0;; ++j) {
    const BoxBitImage& level = halved ? *halved : bits;
    const bool canHalve = level.rows() > 1 || level.cols() > 1;
    std::vector<BoxGrid> grids;
    std::vector<std::size_t> which;
    bool more = false;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int twos = __builtin_ctzll(static_cast<unsigned long long>(sizes[k]));
      if (twos == j || (twos > j && !canHalve)) {
        grids.push_back({sizes[k] >> j, 0, 0});
        which.push_back(k);
      } else if (twos > j) {
        more = true;
      }
    }
    const std::vector<Count> n = countBoxes(level, grids);
    for (std::size_t i = 0; i < which.size(); ++i)
      counts[which[i]] = n[i];
    if (!more) return counts;
    if (halved)
      halved->orHalve();
    else
      halved = bits.orHalved();
  }
}

}  // namespace

std::vector<std::pair<BoxGrid, Count>> chooseGrids(const BoxBitImage& bits, const std::vector<Count>& sizes,
                                                   const GridSearch& search, const Control* control) {
  std::vector<BoxGrid> aligned;
  for (Count s : sizes)
    aligned.push_back({s, 0, 0});
  const std::vector<Count> alignedCounts = countAligned(bits, sizes);
  std::vector<std::pair<BoxGrid, Count>> chosen;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const Count s = sizes[k], sx = std::min(s, bits.cols()), sy = std::min(s, bits.rows());
    std::pair<BoxGrid, Count> best{aligned[k], alignedCounts[k]};
    const bool stopped = control && control->stopRequested();
    if (search.kind == GridSearch::Kind::aligned || sx * sy <= 1 || stopped) {
      // the aligned grid it is
    } else if (search.kind == GridSearch::Kind::allOffsets || search.extraOffsets + 1 >= sx * sy) {
      Count count = 0;
      const BoxGrid grid = searchAllOrigins(bits, s, control, &count);
      if (count < best.second) best = {grid, count};
    } else {
      const std::vector<BoxGrid> grids = spreadOrigins(s, sx, sy, search.extraOffsets);
      const std::vector<Count> counts = countBoxes(bits, grids);
      for (std::size_t i = 0; i < grids.size(); ++i)
        if (counts[i] < best.second) best = {grids[i], counts[i]};
    }
    chosen.push_back(best);
    if (control) control->report(double(k + 1) / double(sizes.size()));
  }
  return chosen;
}

namespace {

// The non-empty boxes of a grid in raster order, found by bit scans of each band's OR.
template <bool withMass, class Visit>
void scanBoxes(const BoxBitImage& bits, const BoxGrid& grid, Visit&& visit) {
  const Count s = grid.size, h = bits.rows(), w = bits.cols();
  if (h == 0 || w == 0) return;
  const Bands bands(s, grid.rowOffset, h);
  const Count colShift = leadIn(s, grid.colOffset);
  std::vector<Word> band(static_cast<std::size_t>(bits.wordsPerRow()));
  for (Count b = 0; b < bands.count; ++b) {
    const Count r0 = bands.begin(b), r1 = bands.end(b, h);
    orRows(bits, r0, r1, band);
    for (std::int64_t x = 0; x < w;) {
      x = nextSetBit(band.data(), bits.wordsPerRow(), x);
      if (x < 0) break;
      const Count col0 = ((x + colShift) / s) * s - colShift;
      Count mass = 0;
      if constexpr (withMass)
        for (Count r = r0; r < r1; ++r)
          mass += bitsInRange(bits.row(r), std::max<Count>(0, col0), std::min(w, col0 + s));
      visit(b * s - bands.shift, col0, mass);
      x = col0 + s;
    }
  }
}

}  // namespace

void forEachBox(const BoxBitImage& bits, const BoxGrid& grid,
                const std::function<void(Count row0, Count col0)>& visit) {
  scanBoxes<false>(bits, grid, [&](Count row0, Count col0, Count) { visit(row0, col0); });
}

std::vector<Count> boxMasses(const BoxBitImage& bits, const BoxGrid& grid, Count expectedBoxes) {
  std::vector<Count> masses;
  masses.reserve(static_cast<std::size_t>(std::max<Count>(0, expectedBoxes)));
  preferHugePages(masses.data(), masses.capacity() * sizeof(Count));
  scanBoxes<true>(bits, grid, [&](Count, Count, Count mass) { masses.push_back(mass); });
  return masses;
}

}  // namespace kernels
