#include "kernels/labelling.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "kernels/bitRows.h"
#include "kernels/parallel.h"

#ifdef __linux__
#include <sys/mman.h>  // madvise
#endif

namespace kernels {

namespace {

// ORs `words` words into dst starting `shift` bits (0..63) further on, writing no more than `room` words.
void orShifted(const std::uint64_t* src, Count words, int shift, std::uint64_t* dst, Count room) {
  for (Count k = 0; k < words; ++k) {
    dst[k] |= src[k] << shift;
    if (shift != 0 && k + 1 < room) dst[k + 1] |= src[k] >> (64 - shift);
  }
}

// Number of object runs of one packed row: its 0 -> 1 transitions.
KERNELS_WORD_LOOP Count countRowRuns(const std::uint64_t* row, Count words) {
  Count n = 0;
  std::uint64_t carry = 0;
  for (Count k = 0; k < words; ++k) {
    const std::uint64_t w = row[k];
    n += std::popcount(w & ~((w << 1) | carry));
    carry = w >> 63;
  }
  return n;
}

// Writes the object runs of one packed row: a set bit in w ^ (w << 1) marks a column whose pixel
// differs from its left neighbour, so runs start and end at those bits.
void writeRowRuns(const std::uint64_t* row, Count words, Count cols, Run* out) {
  std::uint64_t carry = 0;
  std::int32_t start = -1;
  for (Count k = 0; k < words; ++k) {
    const std::uint64_t w = row[k];
    std::uint64_t changes = w ^ ((w << 1) | carry);
    carry = w >> 63;
    while (changes != 0) {
      const auto c = static_cast<std::int32_t>(64 * k + std::countr_zero(changes));
      changes &= changes - 1;
      if (start < 0) {
        start = c;
      } else {
        *out++ = {start, c - 1};
        start = -1;
      }
    }
  }
  if (start >= 0) *out = {start, static_cast<std::int32_t>(cols - 1)};
}

// Number of background runs of a row from its object runs.
Count countGaps(const Run* first, const Run* last, Count cols) {
  if (first == last) return cols > 0 ? 1 : 0;
  return (last - first) + 1 - (first->start == 0) - ((last - 1)->end == cols - 1);
}

// Writes the background runs of a row: the stretches between its object runs.
void writeGaps(const Run* first, const Run* last, Count cols, Run* out) {
  std::int32_t next = 0;
  for (const Run* r = first; r != last; ++r) {
    if (r->start > next) *out++ = {next, r->start - 1};
    next = r->end + 1;
  }
  if (next < cols) *out = {next, static_cast<std::int32_t>(cols - 1)};
}

// Runs of every row: counted per row first, so that each stripe writes its rows in place.
// A stop request leaves the runs incomplete; the caller looks at the flag.
RowRuns extractRuns(const BitImage& image, bool background, const RowRuns* objects, const Control* control) {
  const Count rows = image.rows();
  const Count cols = image.cols();
  RowRuns result;
  result.rowBegin.assign(rows + 1, 0);
  const int stripes = stripesFor(8 * rows * image.wordsPerRow());
  parallelStripes(0, rows, stripes, [&](int, std::int64_t r0, std::int64_t r1) {
    for (Count r = r0; r < r1; ++r) {
      if ((r - r0) % stopBand == 0 && stopAsked(control)) return;
      result.rowBegin[r + 1] = background ? countGaps(objects->begin(r), objects->end(r), cols)
                                          : countRowRuns(image.row(r), image.wordsPerRow());
    }
  });
  if (stopAsked(control)) return result;
  for (Count r = 0; r < rows; ++r)
    result.rowBegin[r + 1] += result.rowBegin[r];
  result.runs.resize(result.rowBegin[rows]);
  parallelStripes(0, rows, stripes, [&](int, std::int64_t r0, std::int64_t r1) {
    for (Count r = r0; r < r1; ++r) {
      if ((r - r0) % stopBand == 0 && stopAsked(control)) return;
      Run* out = result.runs.data() + result.rowBegin[r];
      if (background)
        writeGaps(objects->begin(r), objects->end(r), cols, out);
      else
        writeRowRuns(image.row(r), image.wordsPerRow(), cols, out);
    }
  });
  return result;
}

// Union-find whose root is always the smallest index of its set, so that the root of a component is its
// first run in raster order (and every parent index is at most its child's).
class MinUnionFind {
 public:
  // Every node alone. A stop request leaves the sets unmade (the caller looks at the flag).
  MinUnionFind(std::size_t n, const Control* control) {
    parent_.resize(n);
    inChunks(n, control, [&](std::size_t i0, std::size_t i1) {
      for (std::size_t i = i0; i < i1; ++i)
        parent_[i] = static_cast<std::int32_t>(i);
    });
  }
  std::int32_t find(std::int32_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  // Joins a node that is still alone to the set of an earlier node.
  void adopt(std::int32_t alone, std::int32_t earlier) { parent_[alone] = find(earlier); }
  void unite(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (a < b)
      parent_[b] = a;
    else if (b < a)
      parent_[a] = b;
  }
  // Turns the first `count` nodes into component numbers in place and hands them out: roots numbered
  // from `firstLabel` in index order (their indices appended to firstRun), except the set of
  // `zeroRoot`, numbered 0. A node's parent comes before it, so its number is already there to copy.
  // A stop request leaves the numbers unfinished (the caller looks at the flag).
  RunVector<std::int32_t> labels(std::size_t count, std::int32_t firstLabel, std::int32_t zeroRoot,
                                 std::vector<std::int64_t>& firstRun, const Control* control) {
    std::size_t roots = 0;
    const bool counted = inChunks(count, control, [&](std::size_t i0, std::size_t i1) {
      for (std::size_t i = i0; i < i1; ++i)
        roots += parent_[i] == static_cast<std::int32_t>(i);
    });
    if (!counted) return {};
    firstRun.reserve(firstRun.size() + roots);
    std::int32_t next = firstLabel;
    const bool numbered = inChunks(count, control, [&](std::size_t i0, std::size_t i1) {
      for (std::size_t i = i0; i < i1; ++i) {
        const std::int32_t p = parent_[i];
        if (static_cast<std::int32_t>(i) == zeroRoot) {
          parent_[i] = 0;
        } else if (p == static_cast<std::int32_t>(i)) {
          parent_[i] = next++;
          firstRun.push_back(static_cast<std::int64_t>(i));
        } else {
          parent_[i] = parent_[p];
        }
      }
    });
    if (!numbered) return {};
    parent_.resize(count);
    return std::move(parent_);
  }

 private:
  RunVector<std::int32_t> parent_;
};

// Joins every run of row r with the runs of row r - 1 that it touches; `reach` is 1 for 8-connectivity
// (diagonal contact counts) and 0 for 4-connectivity.
void joinRows(const RowRuns& runs, Count r, int reach, MinUnionFind& sets, bool rowIsFresh = true) {
  const Run* prev = runs.begin(r - 1);
  const Run* prevEnd = runs.end(r - 1);
  const auto base = static_cast<std::int32_t>(runs.rowBegin[r]);
  const auto prevBase = static_cast<std::int32_t>(runs.rowBegin[r - 1]);
  const Run* first = runs.begin(r);
  const Run* prevFirst = runs.begin(r - 1);
  for (const Run* cur = first; cur != runs.end(r); ++cur) {
    while (prev != prevEnd && prev->end + reach < cur->start)
      ++prev;
    const auto node = base + static_cast<std::int32_t>(cur - first);
    // Runs of a row not yet joined to anything can adopt their first contact cheaply; a row joined to
    // the row below first (the first row of a stripe) must be united.
    bool alone = rowIsFresh;
    for (const Run* p = prev; p != prevEnd && p->start <= cur->end + reach; ++p) {
      const auto above = prevBase + static_cast<std::int32_t>(p - prevFirst);
      if (alone)
        sets.adopt(node, above);
      else
        sets.unite(node, above);
      alone = false;
    }
  }
}

}  // namespace

namespace {
constexpr Count defaultParallelWork = Count{1} << 23;
std::atomic<Count> minimumParallelWork{defaultParallelWork};
}  // namespace

int stripesFor(Count operations) {
  return operations >= minimumParallelWork.load() ? threadCount() : 1;
}

void setMinimumParallelWork(Count operations) {
  minimumParallelWork.store(operations > 0 ? operations : defaultParallelWork);
}

BitImage::BitImage(Count rows, Count cols) : rows_(rows), cols_(cols), words_((cols + 63) / 64) {
  bits_.assign(static_cast<std::size_t>(rows * words_), 0);
}

BitImage BitImage::pack(const Image8& image, Count padRows, Count padCols) {
  BitImage out(image.rows() + 2 * padRows, image.cols() + 2 * padCols);
  const Count pad = padCols;
  const Count cols = image.cols();
  const Count srcWords = (cols + 63) / 64;
  const int shift = static_cast<int>(pad & 63);
  parallelStripes(0, image.rows(), stripesFor(image.size() / 4), [&](int, std::int64_t r0, std::int64_t r1) {
    std::vector<std::uint64_t> scratch(srcWords + 1);
    for (Count r = r0; r < r1; ++r) {
      std::uint64_t* dst = out.row(r + padRows) + (pad >> 6);
      if (shift == 0) {
        packRow(image.data() + r * cols, cols, dst);
      } else {
        packRow(image.data() + r * cols, cols, scratch.data());
        orShifted(scratch.data(), srcWords, shift, dst, out.wordsPerRow() - (pad >> 6));
      }
    }
  });
  return out;
}

Image8 BitImage::unpack(Count firstCol, Count cols, const Control* control) const {
  // Whole words are unpacked from the word holding firstCol: the window must start on a word.
  Image8 out(rows_, cols);
  preferHugePages(out.data(), static_cast<std::size_t>(out.size()));
  parallelStripes(0, rows_, stripesFor(rows_ * cols / 4), [&](int, std::int64_t r0, std::int64_t r1) {
    for (Count r = r0; r < r1; ++r) {
      if ((r - r0) % stopBand == 0 && stopAsked(control)) return;
      unpackRow(row(r) + (firstCol >> 6), cols, out.data() + r * cols);
    }
  });
  return out;
}

KERNELS_WORD_LOOP Count BitImage::count() const {
  Count n = 0;
  for (const std::uint64_t w : bits_)
    n += std::popcount(w);
  return n;
}

Labelling labelComponents(const BitImage& image, const Control* control) {
  Labelling result;
  result.rows = image.rows();
  result.cols = image.cols();
  if (image.rows() == 0 || image.cols() == 0) {
    result.objectRuns.rowBegin.assign(image.rows() + 1, 0);
    result.backgroundRuns.rowBegin.assign(image.rows() + 1, 0);
    return result;
  }
  require(image.cols() < (Count{1} << 31),
          "the image is too wide to label (" + std::to_string(image.cols()) + " columns)");
  const auto stopHere = [&] { return result.stopped = stopAsked(control); };
  result.objectRuns = extractRuns(image, false, nullptr, control);
  if (stopHere()) return result;
  result.backgroundRuns = extractRuns(image, true, &result.objectRuns, control);
  if (stopHere()) return result;
  const std::size_t nObject = result.objectRuns.runs.size();
  const std::size_t nBackground = result.backgroundRuns.runs.size();
  require(nObject + nBackground < (std::size_t{1} << 31),
          "the image has too many runs to label (" + std::to_string(nObject + nBackground) + ")");
  const Run* objectRuns = result.objectRuns.runs.data();
  const bool summed = inChunks(nObject, control, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i)
      result.objectPixels += objectRuns[i].end - objectRuns[i].start + 1;
  });
  if (!summed) {
    result.stopped = true;
    return result;
  }

  // Stripes join their own rows in parallel (each touches only its own runs); then the first row of
  // each stripe is joined to the row above it. Roots stay the smallest index whatever the order, so the
  // numbers do not depend on the stripes.
  const int stripes = stripesFor(16 * Count(nObject + nBackground));
  const auto joinAll = [&](const RowRuns& runs, int reach, MinUnionFind& sets) {
    std::vector<Count> firstRows(std::max(1, threadCount()), 0);
    const int used =
        parallelStripes(0, image.rows(), stripes, [&](int stripe, std::int64_t r0, std::int64_t r1) {
          firstRows[stripe] = r0;
          for (Count r = r0 + 1; r < r1; ++r) {
            if ((r - r0) % stopBand == 0 && stopAsked(control)) return;
            joinRows(runs, r, reach, sets);
          }
        });
    if (stopAsked(control)) return;
    for (int s = 1; s < used; ++s)
      joinRows(runs, firstRows[s], reach, sets, false);
  };
  MinUnionFind objects(nObject, control);
  if (stopHere()) return result;
  joinAll(result.objectRuns, 1, objects);
  if (stopHere()) return result;
  result.objectLabel = objects.labels(nObject, 0, -1, result.clusterFirstRun, control);
  if (stopHere()) return result;

  // The last node is the universe, joined by every background run that touches the image edge.
  const auto universe = static_cast<std::int32_t>(nBackground);
  MinUnionFind background(nBackground + 1, control);
  if (stopHere()) return result;
  const RowRuns& bg = result.backgroundRuns;
  joinAll(bg, 0, background);
  if (stopHere()) return result;
  const Count lastRow = image.rows() - 1;
  const auto lastCol = static_cast<std::int32_t>(image.cols() - 1);
  for (Count r = 0; r <= lastRow; ++r) {
    const std::int64_t first = bg.rowBegin[r];
    const std::int64_t end = bg.rowBegin[r + 1];
    if (first == end) continue;
    if (r == 0 || r == lastRow) {
      for (std::int64_t i = first; i < end; ++i)
        background.unite(universe, static_cast<std::int32_t>(i));
      continue;
    }
    // Inside rows only the first and the last run can reach the image's sides.
    if (bg.runs[first].start == 0) background.unite(universe, static_cast<std::int32_t>(first));
    if (bg.runs[end - 1].end == lastCol) background.unite(universe, static_cast<std::int32_t>(end - 1));
  }
  const std::int32_t universeRoot = background.find(universe);
  result.backgroundLabel = background.labels(nBackground, 1, universeRoot == universe ? -1 : universeRoot,
                                            result.holeFirstRun, control);
  stopHere();
  return result;
}

}  // namespace kernels
