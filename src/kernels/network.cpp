#include "kernels/network.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <sstream>
#include <utility>
#include <vector>

#include "kernels/bitRows.h"
#include "kernels/runVector.h"

namespace kernels {

namespace {

struct Pixel {
  std::int32_t row;
  std::int32_t col;
};

// A queued pixel with its neighbourhood, known when it is queued: taking it then reads no bits.
struct Queued {
  Pixel pixel;
  unsigned around;
};

constexpr std::int64_t pixelsPerCheck = std::int64_t{1} << 20;

// Neighbours in the bit order of ObjectBits::neighbourhood.
struct Neighbour {
  int dRow;
  int dCol;
  int weight;
};
constexpr std::array<Neighbour, 8> neighbours{{{-1, -1, networkDiagonalStep},
                                               {-1, 0, networkAxialStep},
                                               {-1, 1, networkDiagonalStep},
                                               {0, -1, networkAxialStep},
                                               {0, 1, networkAxialStep},
                                               {1, -1, networkDiagonalStep},
                                               {1, 0, networkAxialStep},
                                               {1, 1, networkDiagonalStep}}};

// The object pixels one bit each, framed by one background pixel on every side. The search reads
// neighbourhoods all over the image: an eighth of the bytes of the image, on huge pages, keeps those
// reads in cache and in the TLB, and the frame removes every bounds check. The words are kept in tiles
// of 64 rows: the words of one tile column, row under row, lie next to each other, so a neighbourhood's
// three rows share a cache line and a walk down a column reads a new line only every 8 rows.
class ObjectBits {
 public:
  ObjectBits(std::int64_t rows, std::int64_t cols)
      : stride_((cols + 2 + 63) / 64),
        tileColumns_(stride_ + 1),
        framedRows_((rows + 2 + 63) / 64 * 64),
        words_(std::size_t(framedRows_ * tileColumns_)) {
    // The frame rows, the rows that fill the last tile and a spare tile column on the right are 0.
    for (std::int64_t r = 0; r < framedRows_; ++r)
      for (std::int64_t k = (r == 0 || r > rows ? 0 : stride_); k < tileColumns_; ++k)
        *word(r, k) = 0;
  }

  // The rows of `image` (cols wide) from `begin` on that share a tile with row `begin`, up to `end`.
  static std::int64_t tileEnd(std::int64_t begin, std::int64_t end) {
    return std::min(end, ((begin + 1) / 64 + 1) * 64 - 1);  // image row r is framed row r + 1
  }

  // Packs image rows [begin, tileEnd(begin, end)) (their frame bits stay 0): row by row into `scratch`,
  // then into the tiles, each tile's words in order.
  void packRows(const std::uint8_t* image, std::int64_t begin, std::int64_t end, std::int64_t cols,
                std::vector<std::uint64_t>& scratch) {
    const std::int64_t packed = (cols + 63) / 64, n = end - begin;
    scratch.resize(std::size_t(n * stride_ + packed));
    std::uint64_t* row = scratch.data() + n * stride_;
    for (std::int64_t j = 0; j < n; ++j) {
      kernels::packRow(image + (begin + j) * cols, cols, row);
      std::uint64_t* framed = scratch.data() + j * stride_;
      std::uint64_t carry = 0;  // framed column c + 1 holds pixel c
      for (std::int64_t k = 0; k < stride_; ++k) {
        const std::uint64_t bits = k < packed ? row[k] : 0;
        framed[k] = bits << 1 | carry;
        carry = bits >> 63;
      }
    }
    for (std::int64_t k = 0; k < stride_; ++k) {
      std::uint64_t* tile = word(begin + 1, k);
      for (std::int64_t j = 0; j < n; ++j)
        tile[j] = scratch[std::size_t(j * stride_ + k)];
    }
  }

  // Brings the bits around (row, col) into the cache; row may be one step outside the image.
  void prefetchRow(std::int64_t row, std::int64_t col) const { __builtin_prefetch(word(row + 1, col >> 6)); }

  // Bits 0..7: which of the 8 neighbours of (row, col) are object pixels, in the order of `neighbours`.
  [[gnu::always_inline]] unsigned neighbourhood(std::int64_t row, std::int64_t col) const {
    const unsigned up = triple(row - 1, col), mid = triple(row, col), down = triple(row + 1, col);
    return up | ((mid & 1u) << 3) | ((mid & 4u) << 2) | (down << 5);
  }

  // Pixels (row, col-1), (row, col), (row, col+1) as bits 0..2; row may be -1 or rows (the frame).
  [[gnu::always_inline]] unsigned triple(std::int64_t row, std::int64_t col) const {
    return unsigned(window(row, col)) & 7u;
  }

  // How many pixels from (row, col) on, going right (`right`) or left, have exactly their left and
  // right neighbours as object neighbours; at least 1 (the caller knows (row, col) has), at most 62.
  std::int64_t straightAlongRow(std::int64_t row, std::int64_t col, bool right) const {
    // Bit j: pixel a + j has that neighbourhood (bits j..j+2 of each row hold pixels a-1+j .. a+1+j).
    const auto straight = [this, row](std::int64_t a) {
      const std::uint64_t up = window(row - 1, a), mid = window(row, a), down = window(row + 1, a);
      const std::uint64_t around = up | (up >> 1) | (up >> 2) | down | (down >> 1) | (down >> 2);
      return mid & (mid >> 1) & (mid >> 2) & ~around;
    };
    constexpr std::int64_t reach = 62;  // bits j + 2 ≤ 63 of a 64-bit window
    if (right) return std::min<std::int64_t>(reach, std::countr_one(straight(col)));
    const std::int64_t a = std::max<std::int64_t>(0, col - (reach - 1));
    const auto top = unsigned(col - a);  // the bit of (row, col)
    return std::countl_one(straight(a) << (63 - top));
  }

  // The same down (`down`) or up a column, counting at most `limit`: pixels whose only object
  // neighbours are the ones above and below.
  std::int64_t straightAlongColumn(std::int64_t row, std::int64_t col, bool down, std::int64_t limit) const {
    // Pixel (r, col) qualifies when rows r-1, r and r+1 each hold only column col of the three.
    const std::int64_t step = down ? 1 : -1;
    std::int64_t n = 1;
    for (std::int64_t r = row + 2 * step; n < limit && triple(r, col) == 2u; r += step)
      ++n;
    return n;
  }

 private:
  // Word k of framed row r (row r - 1 of the image).
  std::uint64_t* word(std::int64_t r, std::int64_t k) { return words_.data() + at(r, k); }
  const std::uint64_t* word(std::int64_t r, std::int64_t k) const { return words_.data() + at(r, k); }
  std::int64_t at(std::int64_t r, std::int64_t k) const {
    return ((r >> 6) * tileColumns_ + k) * 64 + (r & 63);
  }

  // 64 bits of row `row` (-1 .. rows) from pixel col - 1 on, as bit 0 up.
  [[gnu::always_inline]] std::uint64_t window(std::int64_t row, std::int64_t col) const {
    const std::uint64_t* w = word(row + 1, col >> 6);  // framed column col holds pixel col - 1
    const auto shift = unsigned(col & 63);
    return w[0] >> shift | (w[64] << 1) << (63 - shift);  // w[64]: the next word of the row
  }

  std::int64_t stride_;             // words per framed row
  std::int64_t tileColumns_;        // the same and a spare
  std::int64_t framedRows_;         // rows with the frame, to whole tiles
  RunVector<std::uint64_t> words_;  // on huge pages, advised before the first touch
};

// Sets n distances unreached. A string store writes whole cache lines without reading them first; on
// fresh pages it costs about 15% less than a loop of stores.
void fillUnreached(std::int32_t* d, std::int64_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  auto count = std::size_t(n);
  asm volatile("rep stosl" : "+D"(d), "+c"(count) : "a"(networkUnreached) : "memory");
#else
  std::fill_n(d, n, networkUnreached);
#endif
}

// Rounds a 1-based position to a 0-based index and refuses it outside [0, extent).
std::int64_t startIndex0(double position, std::int64_t extent, const char* axis, double col, double row,
                         const Image8& image) {
  const double rounded = std::round(position);
  if (std::isfinite(position) && rounded >= 1 && rounded <= double(extent)) return std::int64_t(rounded) - 1;
  std::ostringstream message;
  message << "The centre lies outside the selection: in the selected part, " << image.cols()
          << " pixels wide and " << image.rows() << " high, it falls at column " << numberText(col)
          << ", row " << numberText(row) << ", a " << axis << " the part does not have";
  throw std::invalid_argument(message.str());
}

// Dijkstra over the object pixels with Dial's buckets, where runs of pixels with at most two object
// neighbours (the body of a thin road, a dead end) never enter the queue: the shortest way to such a pixel
// comes in through one of its two ends, so when a settled pixel reaches into a run, the run is walked to its
// far end at once, keeping the shorter of the two walks per pixel, and only the pixel beyond is queued.
// A run is thus an edge of the graph of the other pixels, which the buckets order exactly as before.
// The straight stretches of a run are taken whole (straightLength), and on a large image the ones that go
// down columns are written after the search (Stretch).
class DialSearch {
 public:
  DialSearch(const ObjectBits& objects, MatrixI32& distances, ColumnWrites columns)
      : objects_(objects), dist_(distances.data()), rows_(distances.rows()), cols_(distances.cols()) {
    // A step down a column of a small distance image mostly stays in the caches and the TLB, and the
    // pass after the search costs more than it saves; so does fetching the queued pixels ahead.
    // Measured, the crossing lies near 2^27 pixels (a 512 MB image).
    constexpr std::int64_t largeFrom = std::int64_t{1} << 27;
    fetchAhead_ = rows_ * cols_ >= largeFrom;
    deferColumns_ =
        columns == ColumnWrites::afterSearch || (columns == ColumnWrites::automatic && fetchAhead_);
    for (std::size_t k = 0; k < neighbours.size(); ++k)
      offsets_[k] = neighbours[k].dRow * cols_ + neighbours[k].dCol;
  }

  // Runs from `start`; returns the number of reached pixels per network radius ceil(distance / 100).
  std::vector<Count> run(Pixel start, const Control* control) {
    start_ = linear(start);
    dist_[start_] = 0;
    push({start, objects_.neighbourhood(start.row, start.col)}, 0);
    std::int64_t settledSinceCheck = 0;
    for (d_ = 0; ringPending_ + std::int64_t(later_.size()) > 0; d_ = nextDistance()) {
      while (!later_.empty() && later_.top().distance - d_ < ringSize) {
        push(later_.top().entry, later_.top().distance);
        later_.pop();
      }
      if (fetchAhead_) prefetchAhead();
      auto& bucket = buckets_[std::size_t(d_ & ringMask)];
      // Every push from this bucket goes to another one: steps and runs weigh between 1 and ringSize - 1.
      for (const Queued e : bucket) {
        if (!settle(e.pixel, d_)) continue;
        count(d_);
        relaxNeighbours(e.pixel, e.around);
      }
      ringPending_ -= std::int64_t(bucket.size());
      settledSinceCheck += std::int64_t(bucket.size()) + walked_;
      walked_ = 0;
      bucket.clear();
      occupied_[std::size_t((d_ & ringMask) >> 6)] &= ~(std::uint64_t{1} << (d_ & 63));
      if (control != nullptr && settledSinceCheck >= pixelsPerCheck) {
        settledTotal_ += settledSinceCheck;
        settledSinceCheck = 0;
        control->report(progressFraction());
        if (control->stopRequested()) {
          writeStretches();
          forgetUnsettled();
          break;
        }
      }
    }
    writeStretches();
    while (!perRadius_.empty() && perRadius_.back() == 0)  // a walk's far end may have been shortened
      perRadius_.pop_back();
    return std::move(perRadius_);
  }

  void setObjectCount(Count count) { objectCount_ = count; }

 private:
  static constexpr std::int64_t ringSize = 4096;  // about 40 pixels: most runs end inside the ring
  static constexpr std::int64_t ringMask = ringSize - 1;

  struct Later {
    std::int64_t distance;
    Queued entry;
    bool operator>(const Later& other) const { return distance > other.distance; }
  };

  std::int64_t linear(Pixel p) const { return std::int64_t(p.row) * cols_ + p.col; }

  // Brings into the cache the distances that the pixels queued a little farther than d_ will read when
  // taken: their own and those of their neighbours. Queued pixels are scattered over the front, so each
  // is a trip to memory; fetched ahead, the trips overlap. Every pixel within `lookahead` of d_ is
  // already queued, since steps weigh more. (Their bits were read when they were queued, and a line of
  // the tiled bits holds eight rows: fetching the rows two away again cost more than it saved.)
  void prefetchAhead() {
    constexpr std::int64_t lookahead = 40;
    static_assert(lookahead < networkAxialStep);
    const std::int64_t to = d_ + lookahead;
    for (std::int64_t t = std::max(prefetchedTo_ + 1, d_); t <= to; ++t) {
      if ((occupied_[std::size_t((t & ringMask) >> 6)] >> (t & 63) & 1u) == 0) continue;
      for (const Queued& e : buckets_[std::size_t(t & ringMask)]) {
        const std::int64_t i = linear(e.pixel);
        __builtin_prefetch(dist_ + i);
        if ((e.around & 7u) != 0) __builtin_prefetch(dist_ + i - cols_);
        if ((e.around & 0xE0u) != 0) __builtin_prefetch(dist_ + i + cols_);
      }
    }
    prefetchedTo_ = std::max(prefetchedTo_, to);
  }

  // A pixel that needs no queue: at most two object neighbours, and not the start.
  bool inRun(unsigned around, std::int64_t i) const {
    const unsigned withoutLowest = around & (around - 1);
    return (withoutLowest & (withoutLowest - 1)) == 0 && i != start_;
  }

  // The smallest queued distance: the first occupied bucket after d_ around the ring (every queued
  // distance lies in (d_, d_ + ringSize)), or the nearest one beyond the ring.
  std::int64_t nextDistance() const {
    std::int64_t next = later_.empty() ? std::numeric_limits<std::int64_t>::max() : later_.top().distance;
    if (ringPending_ == 0) return next;
    const std::int64_t from = (d_ + 1) & ringMask;
    constexpr std::int64_t words = ringSize / 64;
    for (std::int64_t n = 0; n <= words; ++n) {
      const std::int64_t w = ((from >> 6) + n) % words;
      std::uint64_t bits = occupied_[std::size_t(w)];
      if (n == 0) bits &= ~std::uint64_t{0} << (from & 63);
      if (bits == 0) continue;
      const std::int64_t slot = w * 64 + std::countr_zero(bits);
      return std::min(next, d_ + 1 + ((slot - from) & ringMask));
    }
    return next;
  }

  [[gnu::always_inline]] void push(Queued p, std::int64_t distance) {
    if (distance - d_ < ringSize) {
      buckets_[std::size_t(distance & ringMask)].push_back(p);
      occupied_[std::size_t((distance & ringMask) >> 6)] |= std::uint64_t{1} << (distance & 63);
      ++ringPending_;
    } else {
      later_.push({distance, p});
    }
  }

  void count(std::int64_t distance) {
    const auto radius = std::size_t((distance + networkAxialStep - 1) / networkAxialStep);
    if (perRadius_.size() <= radius) perRadius_.resize(radius + 1, 0);
    ++perRadius_[radius];
  }
  void uncount(std::int64_t distance) {
    --perRadius_[std::size_t((distance + networkAxialStep - 1) / networkAxialStep)];
  }
  // count(first + j · step) for j < n; axial steps move one radius each.
  void countAlong(std::int64_t first, int step, std::int64_t n) {
    if (step != networkAxialStep) {
      for (std::int64_t j = 0; j < n; ++j)
        count(first + j * step);
      return;
    }
    const auto radius = std::size_t((first + networkAxialStep - 1) / networkAxialStep);
    if (perRadius_.size() < radius + std::size_t(n)) perRadius_.resize(radius + std::size_t(n), 0);
    for (std::size_t r = radius; r < radius + std::size_t(n); ++r)
      ++perRadius_[r];
  }
  // uncount(first - j · step) for j < n.
  void uncountAlong(std::int64_t first, int step, std::int64_t n) {
    if (step != networkAxialStep) {
      for (std::int64_t j = 0; j < n; ++j)
        uncount(first - j * step);
      return;
    }
    const auto radius = std::size_t((first + networkAxialStep - 1) / networkAxialStep);
    for (std::size_t r = radius + 1 - std::size_t(n); r <= radius; ++r)
      --perRadius_[r];
  }

  // True the first time p is taken at its final distance d; later copies of p are stale.
  bool settle(Pixel p, std::int64_t d) {
    const std::int64_t i = linear(p);
    if (d < networkLongest) return dist_[i] == d;
    // Beyond the stored range distances no longer tell copies apart: remember settled pixels. A pixel
    // holding less than the clip was settled or walked earlier.
    if (dist_[i] != networkLongest) return false;
    if (farSettled_.empty()) farSettled_.assign(std::size_t(rows_ * cols_), false);
    if (farSettled_[std::size_t(i)]) return false;
    farSettled_[std::size_t(i)] = true;
    return true;
  }

  bool farSettled(std::int64_t i) const { return !farSettled_.empty() && farSettled_[std::size_t(i)]; }

  // Queues pixel q = p + step k at `candidate` if that is shorter.
  void relax(Pixel q, std::int64_t i, unsigned around, std::int64_t candidate) {
    const std::int64_t clipped = std::min<std::int64_t>(candidate, networkLongest);
    const bool shorter = clipped < dist_[i];
    const bool farAndOpen = clipped == networkLongest && dist_[i] == networkLongest && !farSettled(i);
    if (!shorter && !farAndOpen) return;
    if (clipped == networkLongest && !clipped_) {
      // From here on runs may be left part-way: the walks read what they shorten.
      clipped_ = true;
      writeStretches();
    }
    dist_[i] = std::int32_t(clipped);
    push({q, around}, candidate);
  }

  void relaxNeighbours(Pixel p, unsigned around) {
    const std::int64_t i = linear(p);
    for (; around != 0; around &= around - 1) {
      const auto k = unsigned(std::countr_zero(around));
      const std::int64_t q = i + offsets_[k];
      const std::int64_t candidate = d_ + neighbours[k].weight;
      if (candidate < networkLongest && candidate >= dist_[q]) continue;
      const Pixel next{p.row + neighbours[k].dRow, p.col + neighbours[k].dCol};
      const unsigned aroundNext = objects_.neighbourhood(next.row, next.col);
      if (candidate < networkLongest && inRun(aroundNext, q)) {
        // Until some distance reaches the clip, a run is entered at most twice: first from one end by a
        // walk that covers it whole (its entry pixel is then still unreached), then from the other end.
        if (clipped_)
          walk<Walk::reading>(next, q, aroundNext, k, candidate);
        else if (dist_[q] == networkUnreached)
          walk<Walk::fresh>(next, q, aroundNext, k, candidate);
        else
          walk<Walk::back>(next, q, aroundNext, k, candidate);
      } else {
        relax(next, q, aroundNext, candidate);
        // A front keeps its direction: when `next` is taken, its neighbour one more step on is read.
        // Fetch its bits now, while other fronts go by, and on a small image its distance too (on a
        // large one prefetchAhead fetches the distances).
        if (const std::int64_t ahead = q + offsets_[k]; !fetchAhead_ && ahead >= 0 && ahead < rows_ * cols_)
          __builtin_prefetch(dist_ + ahead);
        objects_.prefetchRow(next.row + neighbours[k].dRow, next.col);
      }
    }
  }

  // How a walk learns the distances it may shorten: `fresh` on a run never entered (all unreached: it
  // writes without reading); `back` on a run already walked whole from its other end, whose distances
  // are that walk's, so old + new is the same on every pixel and nothing needs reading; `reading` once
  // distances reach the clip, where runs may have been left part-way.
  enum class Walk { fresh, back, reading };

  // Pixels from p (index i) on along axial step k whose only object neighbours are the ones behind and
  // ahead; p is one. The start pixel ends a run, so a stretch stops before it.
  // At most `limit` (≥ 1) are counted.
  std::int64_t straightLength(Pixel p, std::int64_t i, unsigned k, std::int64_t limit) const {
    const Neighbour step = neighbours[k];
    const std::int64_t n = step.dRow == 0
                               ? std::min(limit, objects_.straightAlongRow(p.row, p.col, step.dCol > 0))
                               : objects_.straightAlongColumn(p.row, p.col, step.dRow > 0, limit);
    const std::int64_t toStart = (start_ - i) / offsets_[k];
    if ((start_ - i) % offsets_[k] == 0 && toStart >= 0 && toStart < n) return toStart;
    return n;
  }

  // Walks a run from its pixel p (index i, neighbourhood `around`), entered by step k at `candidate`, as
  // long as the walk shortens it; queues the pixel beyond its far end. Counts written distances at once
  // and takes back the ones they replace.
  template <Walk mode>
  void walk(Pixel p, std::int64_t i, unsigned around, unsigned k, std::int64_t candidate) {
    const std::int64_t sum = mode == Walk::back ? std::int64_t(dist_[i]) + candidate : 0;
    RunWriter writer(*this, deferColumns_ && mode != Walk::reading);
    for (;;) {
      // Straight on, the next pixel's place does not wait for this one's neighbourhood: the processor
      // runs ahead on the predicted branch instead of queueing each read behind the last.
      const unsigned back = 1u << (7 - k), ahead = 1u << k;
      const Neighbour step = neighbours[k];
      const std::int64_t offset = offsets_[k];
      for (;;) {
        if constexpr (mode != Walk::reading) {
          // A straight stretch of a road is taken whole: its length from the bits of three rows (or
          // of the column), its distances in one go.
          if (around == (back | ahead) && (step.dRow == 0 || step.dCol == 0)) {
            // Fresh walks stop below the clip; walks back where they meet the first walk: at the
            // pixels j with 2 (candidate + j · weight) < sum.
            const std::int64_t gain = sum - 2 * candidate;
            const std::int64_t limit =
                mode == Walk::fresh
                    ? (candidate < networkLongest ? (networkLongest - 1 - candidate) / step.weight + 1 : 0)
                    : (gain > 0 ? (gain - 1) / (2 * step.weight) + 1 : 0);
            std::int64_t n = limit > 0 ? straightLength(p, i, k, limit + 1) : 0;
            const bool meets = mode == Walk::back && n > limit;
            n = std::min(n, limit);
            if constexpr (mode == Walk::back) uncountAlong(sum - candidate, step.weight, n);
            if (n > 0) {
              writer.put(i, std::int32_t(candidate), k, n);
              countAlong(candidate, step.weight, n);
              walked_ += n;
              p = {p.row + std::int32_t(n * step.dRow), p.col + std::int32_t(n * step.dCol)};
              i += n * offset;
              candidate += n * step.weight;
            }
            if (meets) return writer.finish();
            if (n > 0) {
              around = objects_.neighbourhood(p.row, p.col);
              if (!inRun(around, i)) {
                writer.finish();
                return relax(p, i, around, candidate);
              }
              continue;
            }
          }
        }
        // Walking back stops before the clip: the old values it meets lie below it.
        if constexpr (mode == Walk::back) {
          if (2 * candidate >= sum) return writer.finish();
          uncount(sum - candidate);
        }
        if (candidate >= networkLongest) {
          writer.finish();
          return relax(p, i, around, candidate);  // the ordinary search clips
        }
        if constexpr (mode == Walk::reading) {
          const std::int32_t old = dist_[i];
          if (candidate >= old) return;
          if (old < networkLongest) uncount(old);
        }
        writer.put(i, std::int32_t(candidate), k);
        count(candidate);
        ++walked_;
        if ((around & ~back) != ahead) break;
        p = {p.row + step.dRow, p.col + step.dCol};
        i += offset;
        candidate += step.weight;
        around = objects_.neighbourhood(p.row, p.col);
        if (!inRun(around, i)) {
          writer.finish();
          return relax(p, i, around, candidate);
        }
      }
      const unsigned onward = around & ~back;
      if (onward == 0) return writer.finish();  // a dead end
      k = unsigned(std::countr_zero(onward));
      p = {p.row + neighbours[k].dRow, p.col + neighbours[k].dCol};
      i += offsets_[k];
      candidate += neighbours[k].weight;
      around = objects_.neighbourhood(p.row, p.col);
      if (!inRun(around, i)) {
        writer.finish();
        return relax(p, i, around, candidate);
      }
    }
  }

  // Writing a run, a step down or up a column (or a diagonal) lands on a new cache line of the distance
  // image each time: on a large image a road across it costs a trip to memory per pixel. Such stretches are
  // kept as (top pixel, length, top value) and written after the search, all of them together row by
  // row. The pixels at both ends of a walk are written at once: the search reads a run's end pixels (to
  // know whether the run was entered), never the pixels in between.
  struct Stretch {
    std::int64_t top = 0;     // index of its topmost pixel
    std::int64_t down = 0;    // index step one row down
    std::int32_t value = 0;   // distance at the top
    std::int32_t change = 0;  // change of the distance one row down
    std::int64_t rows = 0;    // its pixels, one per row
    std::int32_t row = 0;     // of the top pixel, set when the stretches are sorted
    std::int32_t col = 0;
  };

  class RunWriter {
   public:
    RunWriter(DialSearch& search, bool defer) : search_(search), defer_(defer) {}

    // Distances value + j · weight for the n pixels i + j · offset of step k.
    void put(std::int64_t i, std::int32_t value, unsigned k, std::int64_t n = 1) {
      const std::int64_t offset = search_.offsets_[k];
      const int weight = neighbours[k].weight;
      if (!defer_ || neighbours[k].dRow == 0) {
        started_ = true;
        close();
        std::int32_t* d = search_.dist_;
        for (std::int64_t j = 0; j < n; ++j)
          d[i + j * offset] = std::int32_t(value + j * weight);
        return;
      }
      if (!started_) {  // the first pixel of a walk is read by the walk from the other end
        started_ = true;
        search_.dist_[i] = value;
        if (--n == 0) return;
        i += offset;
        value += weight;
      }
      if (length_ > 0 && k_ == k) {
        length_ += n;
        return;
      }
      close();
      first_ = i;
      value_ = value;
      length_ = n;
      k_ = k;
    }

    // The walk ends: its last pixel is written now.
    void finish() {
      if (length_ == 0) return;
      --length_;
      search_.dist_[first_ + length_ * search_.offsets_[k_]] = value_ + length_ * neighbours[k_].weight;
      close();
    }

   private:
    void close() {
      const std::int64_t offset = search_.offsets_[k_];
      const int weight = neighbours[k_].weight;
      if (length_ >= shortestKept) {
        const std::int64_t last = first_ + (length_ - 1) * offset;
        const auto lastValue = std::int32_t(value_ + (length_ - 1) * weight);
        search_.keep(neighbours[k_].dRow > 0 ? Stretch{first_, offset, value_, weight, length_}
                                             : Stretch{last, -offset, lastValue, -weight, length_});
      } else {
        for (std::int64_t n = 0; n < length_; ++n)
          search_.dist_[first_ + n * offset] = std::int32_t(value_ + n * weight);
      }
      length_ = 0;
    }

    static constexpr std::int64_t shortestKept = 2;
    DialSearch& search_;
    bool defer_;
    bool started_ = false;
    std::int64_t first_ = 0;  // the open stretch, in walking order
    std::int32_t value_ = 0;
    std::int64_t length_ = 0;
    unsigned k_ = 0;
  };

  void keep(const Stretch& s) {
    if (stretches_.size() == stretches_.capacity())
      stretches_.reserve(std::max<std::size_t>(2 * stretches_.capacity(), std::size_t{1} << 16));
    stretches_.push_back(s);
  }

  // Writes the kept stretches: every pixel takes the smallest value written for it, as if written at
  // once. Rows are swept in order, each with the stretches that cross it in the order of their columns,
  // so that the writes follow the image's layout.
  void writeStretches() {
    if (stretches_.empty()) return;
    RunVector<Stretch> sorted = sortedByTop(std::move(stretches_));
    stretches_ = {};
    // Bands of rows at a time: the per-band bookkeeping is shared by its rows, and a band's rows are
    // written as that many streams going left to right, while the lines of the next band are fetched.
    // Measured: 4 rows, with the next band fetched, cost 20% less than 8 rows without.
    constexpr std::int64_t band = 4;
    std::vector<Stretch> active, merged;
    const auto byColumn = [](const Stretch& a, const Stretch& b) { return a.col < b.col; };
    std::size_t next = 0;
    for (std::int64_t first = sorted.front().row / band * band; next < sorted.size() || !active.empty();
         first += band) {
      if (active.empty()) first = sorted[next].row / band * band;
      const std::int64_t end = first + band;
      const std::size_t arriving = next;
      while (next < sorted.size() && sorted[next].row < end)
        ++next;
      if (next > arriving) {
        std::sort(sorted.begin() + std::ptrdiff_t(arriving), sorted.begin() + std::ptrdiff_t(next), byColumn);
        merged.clear();
        std::merge(active.begin(), active.end(), sorted.begin() + std::ptrdiff_t(arriving),
                   sorted.begin() + std::ptrdiff_t(next), std::back_inserter(merged), byColumn);
        std::swap(active, merged);
      }
      std::size_t kept = 0;
      for (Stretch& s : active) {
        const std::int64_t here = std::min(s.rows, end - s.row);
        for (std::int64_t j = 0; j < here; ++j) {
          std::int32_t& d = dist_[s.top];
          d = std::min(d, s.value);
          s.top += s.down;
          s.value += s.change;
        }
        s.rows -= here;
        s.row += std::int32_t(here);
        s.col += std::int32_t(here * (s.down - cols_));
        for (std::int64_t j = 0; j < std::min(s.rows, band); ++j)
          __builtin_prefetch(dist_ + s.top + j * s.down, 1);
        if (s.rows > 0) active[kept++] = s;
      }
      active.resize(kept);
    }
  }

  // The stretches in the order of the rows of their top pixels (writeStretches orders each band by
  // columns), each with its top row and column set: a counting sort where the rows are few beside the
  // stretches.
  RunVector<Stretch> sortedByTop(RunVector<Stretch> stretches) const {
    for (Stretch& s : stretches) {
      s.row = std::int32_t(s.top / cols_);
      s.col = std::int32_t(s.top - s.row * cols_);
    }
    const auto byIndex = [](const Stretch& a, const Stretch& b) { return a.top < b.top; };
    if (rows_ > 4 * std::int64_t(stretches.size()) + 4096) {
      std::sort(stretches.begin(), stretches.end(), byIndex);
      return stretches;
    }
    std::vector<std::int64_t> start(std::size_t(rows_) + 1, 0);
    for (const Stretch& s : stretches)
      ++start[std::size_t(s.row) + 1];
    for (std::size_t r = 1; r < start.size(); ++r)
      start[r] += start[r - 1];
    RunVector<Stretch> sorted(stretches.size());
    std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
    for (const Stretch& s : stretches)
      sorted[std::size_t(fill[std::size_t(s.row)]++)] = s;
    return sorted;
  }

  // After a stop only the distances up to the last one taken are final: every pixel beyond it, queued or
  // written by a walk, counts as unreached.
  void forgetUnsettled() {
    for (auto& bucket : buckets_)
      bucket.clear();
    later_ = {};
    const std::int64_t last = d_;
    const std::size_t radii = perRadius_.size();
    auto forgotten = std::vector<std::vector<Count>>(std::size_t(threadCount()));
    parallelRows(0, rows_, [&](int stripe, std::int64_t begin, std::int64_t end) {
      auto& mine = forgotten[std::size_t(stripe)];
      mine.assign(radii, 0);
      for (std::int64_t r = begin; r < end; ++r)
        for (std::int64_t c = 0; c < cols_; ++c) {
          const std::int64_t i = r * cols_ + c;
          const std::int32_t v = dist_[i];
          if (v == networkUnreached) continue;
          if (last < networkLongest ? v <= last : (v < networkLongest || farSettled(i))) continue;
          dist_[i] = networkUnreached;
          // Walked pixels were counted when written; queued ones only when taken.
          if (v < networkLongest && inRun(objects_.neighbourhood(r, c), i))
            ++mine[std::size_t((v + networkAxialStep - 1) / networkAxialStep)];
        }
    });
    for (const auto& mine : forgotten)
      for (std::size_t r = 0; r < mine.size(); ++r)
        perRadius_[r] -= mine[r];
  }

  double progressFraction() const {
    return objectCount_ > 0 ? std::min(1.0, double(settledTotal_) / double(objectCount_)) : 0.0;
  }

  const ObjectBits& objects_;
  std::int32_t* dist_;
  std::int64_t rows_;
  std::int64_t cols_;
  std::int64_t start_ = 0;
  std::int64_t d_ = 0;  // the distance being taken
  std::array<std::int64_t, 8> offsets_{};
  std::array<std::vector<Queued>, ringSize> buckets_;
  std::array<std::uint64_t, ringSize / 64> occupied_{};  // one bit per bucket
  std::int64_t ringPending_ = 0;
  bool fetchAhead_ = false;         // queued pixels' lines are fetched before they are taken
  std::int64_t prefetchedTo_ = -1;  // the buckets up to this distance were prefetched
  std::priority_queue<Later, std::vector<Later>, std::greater<>> later_;  // beyond the ring
  std::int64_t walked_ = 0;
  bool deferColumns_ = false;  // stretches down columns are written after the search
  // Written after the search. The list grows on huge pages advised before they are touched: a page
  // fault per 4 KB cost the search 60 to 80 ms on a virtual machine.
  RunVector<Stretch> stretches_;
  bool clipped_ = false;  // a distance reached the clip
  std::vector<Count> perRadius_;
  std::vector<bool> farSettled_;
  Count objectCount_ = 0;
  Count settledTotal_ = 0;
};

}  // namespace

NetworkResult analyseReseau(const Image8& image, double startCol, double startRow, const Control* control,
                            ColumnWrites columns) {
  require(image.rows() <= INT32_MAX && image.cols() <= INT32_MAX,
          "analyseReseau: the selected part has more than 2147483647 rows or columns");
  const std::int64_t col0 = startIndex0(startCol, image.cols(), "column", startCol, startRow, image);
  const std::int64_t row0 = startIndex0(startRow, image.rows(), "row", startCol, startRow, image);

  NetworkResult result;
  const std::int64_t rows = image.rows(), cols = image.cols();
  result.distances.resize(rows, cols);
  preferHugePages(result.distances.data(), std::size_t(rows * cols) * sizeof(std::int32_t));
  if (image(row0, col0) == 0) {
    fillUnreached(result.distances.data(), rows * cols);
    return result;
  }

  // One pass over the image: the distance image starts unreached, the object bits are packed.
  ObjectBits objects(rows, cols);
  std::vector<Count> objectsPerStripe(std::size_t(threadCount()), 0);
  const bool countObjects = control != nullptr && bool(control->progress);
  parallelRows(0, rows, [&](int stripe, std::int64_t begin, std::int64_t end) {
    std::vector<std::uint64_t> scratch;
    for (std::int64_t first = begin, last; first < end; first = last) {
      last = ObjectBits::tileEnd(first, end);
      for (std::int64_t r = first; r < last; ++r) {
        fillUnreached(result.distances.data() + r * cols, cols);
        const std::uint8_t* pixels = image.data() + r * cols;
        if (countObjects)
          objectsPerStripe[std::size_t(stripe)] +=
              std::count_if(pixels, pixels + cols, [](auto v) { return v != 0; });
      }
      objects.packRows(image.data(), first, last, cols, scratch);
    }
  });

  DialSearch search(objects, result.distances, columns);
  Count objectCount = 0;
  for (Count n : objectsPerStripe)
    objectCount += n;
  search.setObjectCount(objectCount);
  const std::vector<Count> perRadius = search.run({std::int32_t(row0), std::int32_t(col0)}, control);

  result.sizes.reserve(perRadius.size());
  result.counts.reserve(perRadius.size());
  Count within = 0;
  for (std::size_t d = 0; d < perRadius.size(); ++d) {
    within += perRadius[d];
    result.sizes.push_back(2.0 * double(d) + 1.0);
    result.counts.push_back(within);
  }
  if (control != nullptr) control->report(1.0);
  return result;
}

namespace {

// One pass over the distance image in stripes of rows, each pixel coded by `code`.
template <typename Code>
Image8 codedDistances(const MatrixI32& distances, Code code) {
  Image8 out(distances.rows(), distances.cols());
  const std::int64_t cols = distances.cols();
  parallelRows(0, distances.rows(), [&](int, std::int64_t first, std::int64_t last) {
    const std::int32_t* in = distances.data() + first * cols;
    std::uint8_t* o = out.data() + first * cols;
    const std::int64_t n = (last - first) * cols;
    for (std::int64_t i = 0; i < n; ++i)
      o[i] = code(in[i]);
  });
  return out;
}

}  // namespace

Image8 networkReached(const MatrixI32& distances) {
  return codedDistances(distances, [](std::int32_t v) { return std::uint8_t(v != networkUnreached); });
}

Image8 networkBand(const MatrixI32& distances, double low, double high) {
  return codedDistances(distances, [low, high](std::int32_t v) {
    const double d = v;
    if (d >= low && d <= high) return std::uint8_t(1);
    return std::uint8_t((d > high || d < low) && v != networkUnreached ? 3 : 0);
  });
}

}  // namespace kernels
