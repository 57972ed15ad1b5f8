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

// Writes the background runs of a row: the stretches between its object runs. Returns their number.
Count writeGaps(const Run* first, const Run* last, Count cols, Run* out) {
  Run* const begin = out;
  std::int32_t next = 0;
  // A first run at the edge leaves no gap before it; every other run has one.
  const Run* r = first;
  if (r != last && r->start == 0) next = (r++)->end + 1;
  for (; r != last; ++r) {
    *out++ = {next, r->start - 1};
    next = r->end + 1;
  }
  if (next < cols) *out++ = {next, static_cast<std::int32_t>(cols - 1)};
  return out - begin;
}

// Number of background runs of a row: one more than its object runs, less one for each end of the
// row held by an object run.
Count countRowGaps(const std::uint64_t* row, Count cols, Count objectRuns) {
  const bool first = (row[0] & 1U) != 0;
  const bool last = ((row[(cols - 1) >> 6] >> ((cols - 1) & 63)) & 1U) != 0;
  return objectRuns + 1 - (first ? 1 : 0) - (last ? 1 : 0);
}

// Union-find whose root is always the smallest index of its set, so that the root of a component is its
// first run in raster order (and every parent index is at most its child's). Nodes are made by the row
// joins below, row after row.
class MinUnionFind {
 public:
  // The nodes live in `storage`, whose memory is reused (a kept labelling's label array).
  MinUnionFind(std::size_t n, RunVector<std::int32_t>&& storage) : parent_(std::move(storage)) {
    resizeUnkept(parent_, n);
  }
  std::int32_t* data() { return parent_.data(); }
  void makeAlone(std::int32_t i) { parent_[i] = i; }
  // With path halving; most paths are one step long, which writes nothing.
  std::int32_t find(std::int32_t i) {
    std::int32_t p = parent_[i];
    while (p != i) {
      const std::int32_t g = parent_[p];
      if (g == p) return p;
      parent_[i] = g;
      i = g;
      p = parent_[i];
    }
    return i;
  }
  // Joins the sets of two roots; returns the root of the union.
  std::int32_t link(std::int32_t a, std::int32_t b) {
    if (a < b) {
      parent_[b] = a;
      return a;
    }
    parent_[a] = b;
    return b;
  }
  void unite(std::int32_t a, std::int32_t b) {
    a = find(a);
    b = find(b);
    if (a != b) link(a, b);
  }
  // Turns the first `count` nodes into component numbers in place and hands them out: roots numbered
  // from `firstLabel` in index order (their indices appended to firstRun), except the set of
  // `zeroRoot`, numbered 0. A node's parent comes before it, so its number is already there to copy.
  // Whether a node is a root is as good as random on noise: both answers are computed and one chosen.
  // A stop request leaves the numbers unfinished (the caller looks at the flag).
  // On long runs (`shortRuns` false) roots come in long predictable stretches, and a branch is cheaper.
  // `roots` is working space, kept by the caller between labellings.
  RunVector<std::int32_t> labels(std::size_t count, std::int32_t firstLabel, std::int32_t zeroRoot,
                                 std::vector<std::int64_t>& firstRun, bool shortRuns, RunVector<std::int32_t>& roots,
                                 const Control* control) {
    const int stripes = stripesFor(8 * static_cast<Count>(count));
    if (stripes > 1) return labelsInStripes(count, firstLabel, zeroRoot, firstRun, stripes, control);
    // Roots are written to room for every node, of which only the part written is ever touched (the
    // allocation is not initialised), then copied: cheaper than counting them first.
    resizeUnkept(roots, count + 1);
    std::int32_t* out = roots.data();
    std::int32_t next = firstLabel;
    const bool numbered = inChunks(count, control, [&](std::size_t i0, std::size_t i1) {
      std::int32_t* parent = parent_.data();
      if (!shortRuns) {
        for (std::size_t i = i0; i < i1; ++i) {
          const auto self = static_cast<std::int32_t>(i);
          const std::int32_t p = parent[i];
          if (self == zeroRoot) {
            parent[i] = 0;
          } else if (p == self) {
            parent[i] = next++;
            *out++ = self;
          } else {
            parent[i] = parent[p];
          }
        }
        return;
      }
      for (std::size_t i = i0; i < i1; ++i) {
        const auto self = static_cast<std::int32_t>(i);
        const std::int32_t p = parent[i];
        const std::int32_t copied = parent[p];
        const std::int32_t kept = -static_cast<std::int32_t>(self != zeroRoot);  // all ones, or 0
        const std::int32_t root = static_cast<std::int32_t>(p == self) & kept;    // 1 or 0
        const std::int32_t newRoot = -root;
        *out = self;
        out += root;
        parent[i] = ((next & newRoot) | (copied & ~newRoot)) & kept;
        next += root;
      }
    });
    if (!numbered) return {};
    firstRun.insert(firstRun.end(), roots.data(), out);
    parent_.resize(count);
    return std::move(parent_);
  }

 private:
  // labels() on several threads. A node's number may have to come from a root in another stripe, so the
  // numbering is split into passes that never read what another stripe is writing: every node is
  // pointed straight at its root (reads racing with these writes see the old parent or the root, both
  // on the path to the root, hence the relaxed atomic accesses), roots are counted; each stripe gives
  // its roots their numbers, stored negated to tell them from indices; each other node copies its
  // root's number; roots turn their numbers positive.
  RunVector<std::int32_t> labelsInStripes(std::size_t count, std::int32_t firstLabel, std::int32_t zeroRoot,
                                          std::vector<std::int64_t>& firstRun, int stripes, const Control* control) {
    std::int32_t* parent = parent_.data();
    const auto at = [&](std::size_t i) { return std::atomic_ref<std::int32_t>(parent[i]); };
    std::vector<std::size_t> roots(static_cast<std::size_t>(stripes) + 1, 0);
    const auto inStripes = [&](const std::function<void(int, std::size_t, std::size_t)>& body) {
      parallelStripes(0, static_cast<std::int64_t>(count), stripes, [&](int stripe, std::int64_t i0, std::int64_t i1) {
        inChunks(static_cast<std::size_t>(i1 - i0), control, [&](std::size_t j0, std::size_t j1) {
          body(stripe, static_cast<std::size_t>(i0) + j0, static_cast<std::size_t>(i0) + j1);
        });
      });
      return !stopAsked(control);
    };
    const bool flat = inStripes([&](int stripe, std::size_t i0, std::size_t i1) {
      std::size_t n = 0;
      for (std::size_t i = i0; i < i1; ++i) {
        const auto self = static_cast<std::int32_t>(i);
        std::int32_t r = at(i).load(std::memory_order_relaxed);
        if (r == self) {
          n += self != zeroRoot ? 1 : 0;
          continue;
        }
        for (std::int32_t up = at(r).load(std::memory_order_relaxed); up != r;
             up = at(r).load(std::memory_order_relaxed))
          r = up;
        at(i).store(r, std::memory_order_relaxed);
      }
      roots[stripe + 1] += n;
    });
    if (!flat) return {};
    for (int k = 0; k < stripes; ++k)
      roots[k + 1] += roots[k];
    const std::size_t firstRoot = firstRun.size();
    // Each stripe's roots get one spare slot after them for the unkept writes; closed up afterwards.
    firstRun.resize(firstRoot + roots[stripes] + static_cast<std::size_t>(stripes));
    const std::vector<std::size_t> offsets = roots;
    const bool numbered = inStripes([&](int stripe, std::size_t i0, std::size_t i1) {
      // Chunks of a stripe come in order: the stripe's count so far is kept in its slot.
      // As in labels(), both answers are computed and one chosen by masks (~x is -x - 1).
      std::size_t& next = roots[stripe];
      std::int64_t* out = firstRun.data() + firstRoot + next + static_cast<std::size_t>(stripe);
      auto number = static_cast<std::int32_t>(firstLabel + next);
      for (std::size_t i = i0; i < i1; ++i) {
        const auto self = static_cast<std::int32_t>(i);
        const std::int32_t p = parent[i];
        const std::int32_t zero = -static_cast<std::int32_t>(self == zeroRoot);
        const std::int32_t root = static_cast<std::int32_t>(p == self) & ~zero;
        const std::int32_t newRoot = -root;
        *out = self;
        out += root;
        parent[i] = (~number & newRoot) | (~0 & zero) | (p & ~newRoot & ~zero);
        number += root;
      }
      next = static_cast<std::size_t>(number - firstLabel);
    });
    if (!numbered) return {};
    for (int k = 1; k < stripes; ++k)
      std::copy_n(firstRun.begin() + static_cast<std::ptrdiff_t>(firstRoot + offsets[k] + k),
                  offsets[k + 1] - offsets[k], firstRun.begin() + static_cast<std::ptrdiff_t>(firstRoot + offsets[k]));
    firstRun.resize(firstRoot + offsets[stripes]);
    const bool copied = inStripes([&](int, std::size_t i0, std::size_t i1) {
      // A root's slot is read here by other stripes while its own stripe writes it back unchanged, as the
      // masks choose that without a branch on whether the node is a root (as good as random on noise):
      // relaxed atomic accesses, plain moves on x86, make that defined. The slot's address is taken from
      // a copy of the pointer, which the stores cannot change.
      const auto slot = [nodes = parent](std::size_t i) { return std::atomic_ref<std::int32_t>(nodes[i]); };
      for (std::size_t i = i0; i < i1; ++i) {
        const std::int32_t p = slot(i).load(std::memory_order_relaxed);
        const std::int32_t isRoot = p >> 31;  // all ones on a root's stored number
        const std::int32_t from = (p & ~isRoot) | (static_cast<std::int32_t>(i) & isRoot);
        const std::int32_t number = ~slot(static_cast<std::size_t>(from)).load(std::memory_order_relaxed);
        slot(i).store((number & ~isRoot) | (p & isRoot), std::memory_order_relaxed);
      }
    });
    if (!copied) return {};
    // Roots only now: until here other stripes read them.
    const bool positive = inStripes([&](int, std::size_t i0, std::size_t i1) {
      for (std::size_t i = i0; i < i1; ++i)
        parent[i] ^= parent[i] >> 31;
    });
    if (!positive) return {};
    parent_.resize(count);
    return std::move(parent_);
  }

  RunVector<std::int32_t> parent_;
};

// Joins the runs of a row (nodes from `base`) with the runs of the row above (nodes from `prevBase`)
// that they touch, by merging the two rows' runs; `reach` is 1 for 8-connectivity (diagonal contact
// counts) and 0 for 4-connectivity. A fresh row's nodes are made here: each takes the root of its first
// contact above, or stands alone. A row whose nodes were already made (the first row of a stripe, joined
// once every stripe is done) is united instead.
template <bool fresh>
void joinRows(const Run* first, const Run* last, std::int32_t base, const Run* prevFirst, const Run* prevLast,
              std::int32_t prevBase, int reach, MinUnionFind& sets) {
  const Run* prev = prevFirst;
  for (const Run* cur = first; cur != last; ++cur) {
    while (prev != prevLast && prev->end + reach < cur->start)
      ++prev;
    const auto node = base + static_cast<std::int32_t>(cur - first);
    const Run* p = prev;
    if constexpr (fresh) {
      if (p == prevLast || p->start > cur->end + reach) {
        sets.makeAlone(node);
        continue;
      }
      sets.data()[node] = sets.find(prevBase + static_cast<std::int32_t>(p - prevFirst));
      ++p;
    }
    for (; p != prevLast && p->start <= cur->end + reach; ++p)
      sets.unite(node, prevBase + static_cast<std::int32_t>(p - prevFirst));
  }
}

// Where the runs of one kind (objects or background) start in one row, as bits, with a running count
// per word: the index within the row of the run holding or following a column in constant time.
class RunStarts {
 public:
  RunStarts(Count words, bool background)
      : flip_(background ? ~std::uint64_t{0} : 0), starts_(static_cast<std::size_t>(words)), before_(starts_.size()) {}
  KERNELS_WORD_LOOP void load(const std::uint64_t* row, Count cols) {
    row_ = row;
    const std::size_t words = starts_.size();
    const std::uint64_t lastMask = (cols & 63) == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (cols & 63)) - 1;
    std::uint64_t carry = 0;
    std::int32_t n = 0;
    for (std::size_t k = 0; k < words; ++k) {
      const std::uint64_t w = (row[k] ^ flip_) & (k + 1 == words ? lastMask : ~std::uint64_t{0});
      starts_[k] = w & ~((w << 1) | carry);
      carry = w >> 63;
      before_[k] = n;
      n += std::popcount(starts_[k]);
    }
  }
  // Runs starting at or before column c.
  std::int32_t upTo(std::int32_t c) const {
    const auto k = static_cast<std::size_t>(c >> 6);
    return before_[k] + std::popcount(starts_[k] << (63 - (c & 63)));
  }
  // Whether column c is in a run.
  bool holds(std::int32_t c) const { return (((row_[c >> 6] ^ flip_) >> (c & 63)) & 1U) != 0; }

 private:
  const std::uint64_t* row_ = nullptr;
  std::uint64_t flip_ = 0;
  std::vector<std::uint64_t> starts_;
  std::vector<std::int32_t> before_;
};

// joinRows for a fresh row, finding the runs above that each run touches by counting run starts: the
// contacts of a run are the runs above from the one holding or following its first reachable column
// to the one holding or preceding its last. No merge of the two rows' runs, whose branches are as good
// as random on noise.
KERNELS_WORD_LOOP void joinFresh(const Run* first, const Run* last, std::int32_t base, const RunStarts& above,
                                 std::int32_t prevBase, int reach, std::int32_t lastCol, MinUnionFind& sets) {
  std::int32_t* parent = sets.data();
  for (const Run* cur = first; cur != last; ++cur) {
    const std::int32_t lo = std::max(cur->start - reach, 0);
    const std::int32_t hi = std::min(cur->end + reach, lastCol);
    const std::int32_t i0 = above.upTo(lo) - (above.holds(lo) ? 1 : 0) + prevBase;
    const std::int32_t i1 = above.upTo(hi) - 1 + prevBase;
    const auto node = base + static_cast<std::int32_t>(cur - first);
    // No contact, one or two are all common on noise: the first two contacts are looked up whatever
    // their number, a run without contact looking up itself.
    const bool alone = i1 < i0;
    parent[node] = node;
    std::int32_t root = sets.find(alone ? node : i0);
    parent[node] = root;
    const std::int32_t second = sets.find(alone ? node : std::min(i0 + 1, i1));
    if (second != root) root = sets.link(root, second);
    for (std::int32_t j = i0 + 2; j <= i1; ++j) {
      const std::int32_t other = sets.find(j);
      if (other != root) root = sets.link(root, other);
    }
  }
}

// The runs of one kind (objects or background) with their union-find while the rows are joined.
struct RunSets {
  RowRuns& runs;
  MinUnionFind sets;
  int reach;
  // Joins row r to row r - 1 once both are made (r the first row of a stripe).
  void joinMade(Count r) {
    joinRows<false>(runs.begin(r), runs.end(r), static_cast<std::int32_t>(runs.rowBegin[r]), runs.begin(r - 1),
                    runs.end(r - 1), static_cast<std::int32_t>(runs.rowBegin[r - 1]), reach, sets);
  }
  // Makes the nodes of row r, joining them to row r - 1's. Rows of short runs (more than two runs a word)
  // find their contacts by counting run starts in `above`, loaded here with row r - 1; rows of long
  // runs, where a merge mostly predicts right, merge.
  void joinFresh(Count r, RunStarts& above, const BitImage& image) {
    const auto base = static_cast<std::int32_t>(runs.rowBegin[r]);
    const auto prevBase = static_cast<std::int32_t>(runs.rowBegin[r - 1]);
    if (runs.rowBegin[r + 1] - prevBase <= 4 * image.wordsPerRow()) {
      joinRows<true>(runs.begin(r), runs.end(r), base, runs.begin(r - 1), runs.end(r - 1), prevBase, reach, sets);
      return;
    }
    above.load(image.row(r - 1), image.cols());
    kernels::joinFresh(runs.begin(r), runs.end(r), base, above, prevBase, reach,
                       static_cast<std::int32_t>(image.cols() - 1), sets);
  }
  // Makes the nodes of a row that starts a stripe.
  void makeAlone(Count r) {
    for (std::int64_t i = runs.rowBegin[r]; i < runs.rowBegin[r + 1]; ++i)
      sets.makeAlone(static_cast<std::int32_t>(i));
  }
};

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

KERNELS_WORD_LOOP Count countSetBits(const std::uint64_t* words, Count n) {
  Count bits = 0;
  for (Count k = 0; k < n; ++k)
    bits += std::popcount(words[k]);
  return bits;
}

Count BitImage::count() const {
  return countSetBits(bits_.data(), static_cast<Count>(bits_.size()));
}

Labelling labelComponents(const BitImage& image, const Control* control) {
  Labelling result;
  labelComponents(image, result, control);
  return result;
}

void labelComponents(const BitImage& image, Labelling& result, const Control* control) {
  const Count rows = image.rows();
  const Count cols = image.cols();
  const Count words = image.wordsPerRow();
  result.rows = rows;
  result.cols = cols;
  result.objectPixels = 0;
  result.stopped = false;
  result.clusterFirstRun.clear();
  result.holeFirstRun.clear();
  result.objectRuns.rowBegin.assign(rows + 1, 0);
  result.backgroundRuns.rowBegin.assign(rows + 1, 0);
  if (rows == 0 || cols == 0) {
    result.objectRuns.runs.clear();
    result.backgroundRuns.runs.clear();
    result.objectLabel.clear();
    result.backgroundLabel.clear();
    return;
  }
  require(cols < (Count{1} << 31), "the image is too wide to label (" + std::to_string(cols) + " columns)");
  const auto stopHere = [&] { return result.stopped = stopAsked(control); };
  RowRuns& objectRuns = result.objectRuns;
  RowRuns& backgroundRuns = result.backgroundRuns;

  // Runs per row, from word transitions; the background runs follow from the object runs and the ends.
  parallelStripes(0, rows, stripesFor(8 * rows * words), [&](int, std::int64_t r0, std::int64_t r1) {
    for (Count r = r0; r < r1; ++r) {
      if ((r - r0) % stopBand == 0 && stopAsked(control)) return;
      const Count n = countRowRuns(image.row(r), words);
      objectRuns.rowBegin[r + 1] = n;
      backgroundRuns.rowBegin[r + 1] = countRowGaps(image.row(r), cols, n);
    }
  });
  if (stopHere()) return;
  for (Count r = 0; r < rows; ++r) {
    objectRuns.rowBegin[r + 1] += objectRuns.rowBegin[r];
    backgroundRuns.rowBegin[r + 1] += backgroundRuns.rowBegin[r];
  }
  const auto nObject = static_cast<std::size_t>(objectRuns.rowBegin[rows]);
  const auto nBackground = static_cast<std::size_t>(backgroundRuns.rowBegin[rows]);
  require(nObject + nBackground < (std::size_t{1} << 31),
          "the image has too many runs to label (" + std::to_string(nObject + nBackground) + ")");
  resizeUnkept(objectRuns.runs, nObject);
  resizeUnkept(backgroundRuns.runs, nBackground);
  // The last background node is the universe, joined by every background run that touches the edge.
  RunSets objects{objectRuns, MinUnionFind(nObject, std::move(result.objectLabel)), 1};
  RunSets background{backgroundRuns, MinUnionFind(nBackground + 1, std::move(result.backgroundLabel)), 0};

  // One pass per stripe writes each row's runs and joins them at once with the row above, still in
  // cache. Then the first row of each stripe is joined to the row above it. Roots stay the smallest
  // index whatever the order, so the numbers do not depend on the stripes.
  std::vector<Count> firstRows(std::max(1, threadCount()), 0);
  std::vector<Count> pixels(firstRows.size(), 0);
  const int used = parallelStripes(
      0, rows, stripesFor(16 * Count(nObject + nBackground)), [&](int stripe, std::int64_t r0, std::int64_t r1) {
        firstRows[stripe] = r0;
        Count own = 0;
        // Run starts of the row above, objects and background.
        RunStarts objectStarts(words, false), backgroundStarts(words, true);
        for (Count r = r0; r < r1; ++r) {
          if ((r - r0) % stopBand == 0 && stopAsked(control)) return;
          Run* out = objectRuns.runs.data() + objectRuns.rowBegin[r];
          writeRowRuns(image.row(r), words, cols, out);
          writeGaps(out, objectRuns.runs.data() + objectRuns.rowBegin[r + 1], cols,
                    backgroundRuns.runs.data() + backgroundRuns.rowBegin[r]);
          // Object pixels: from the run lengths on rows of few runs, else by counting bits.
          if (objectRuns.rowBegin[r + 1] - objectRuns.rowBegin[r] < words) {
            for (const Run* run = objectRuns.begin(r); run != objectRuns.end(r); ++run)
              own += run->end - run->start + 1;
          } else {
            own += countSetBits(image.row(r), words);
          }
          if (r == r0) {
            objects.makeAlone(r);
            background.makeAlone(r);
          } else {
            objects.joinFresh(r, objectStarts, image);
            background.joinFresh(r, backgroundStarts, image);
          }
        }
        pixels[stripe] = own;
      });
  if (stopHere()) return;
  for (int s = 0; s < used; ++s)
    result.objectPixels += pixels[s];
  for (int s = 1; s < used; ++s) {
    objects.joinMade(firstRows[s]);
    background.joinMade(firstRows[s]);
  }
  // More than two runs a word on average: short runs.
  const auto shortRuns = [&](std::size_t n) { return static_cast<Count>(n) > 2 * rows * words; };
  result.objectLabel =
      objects.sets.labels(nObject, 0, -1, result.clusterFirstRun, shortRuns(nObject), result.roots, control);
  if (stopHere()) return;

  const auto universe = static_cast<std::int32_t>(nBackground);
  MinUnionFind& bgSets = background.sets;
  bgSets.makeAlone(universe);
  const RowRuns& bg = backgroundRuns;
  const Count lastRow = rows - 1;
  const auto lastCol = static_cast<std::int32_t>(cols - 1);
  for (Count r = 0; r <= lastRow; ++r) {
    const std::int64_t first = bg.rowBegin[r];
    const std::int64_t end = bg.rowBegin[r + 1];
    if (first == end) continue;
    if (r == 0 || r == lastRow) {
      for (std::int64_t i = first; i < end; ++i)
        bgSets.unite(universe, static_cast<std::int32_t>(i));
      continue;
    }
    // Inside rows only the first and the last run can reach the image's sides.
    if (bg.runs[first].start == 0) bgSets.unite(universe, static_cast<std::int32_t>(first));
    if (bg.runs[end - 1].end == lastCol) bgSets.unite(universe, static_cast<std::int32_t>(end - 1));
  }
  const std::int32_t universeRoot = bgSets.find(universe);
  result.backgroundLabel =
      bgSets.labels(nBackground, 1, universeRoot == universe ? -1 : universeRoot, result.holeFirstRun,
                    shortRuns(nBackground), result.roots, control);
  stopHere();
}

}  // namespace kernels
