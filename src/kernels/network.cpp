#include "kernels/network.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <sstream>

#ifdef __SSE2__
#include <emmintrin.h>  // packing 16 pixels into bits at a time
#endif

namespace kernels {

namespace {

struct Pixel {
  std::int32_t row;
  std::int32_t col;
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
// reads in cache and in the TLB, and the frame removes every bounds check.
class ObjectBits {
 public:
  ObjectBits(std::int64_t rows, std::int64_t cols)
      : stride_((cols + 2 + 63) / 64), words_(new std::uint64_t[std::size_t((rows + 2) * stride_)]) {
    preferHugePages(words_.get(), std::size_t((rows + 2) * stride_) * sizeof(std::uint64_t));
    std::fill_n(words_.get(), stride_, 0);
    std::fill_n(words_.get() + (rows + 1) * stride_, stride_, 0);
  }

  // Packs image row `row` (its frame bits stay 0).
  void packRow(const std::uint8_t* pixels, std::int64_t row, std::int64_t cols) {
    std::uint64_t* w = words_.get() + (row + 1) * stride_;
    std::fill_n(w, stride_, 0);
    std::int64_t c = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; c + 16 <= cols; c += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + c));
      const auto objects = std::uint64_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) & 0xFFFF);
      if (objects != 0) put(w, c + 1, objects);
    }
#endif
    for (; c < cols; ++c)
      if (pixels[c] != 0) put(w, c + 1, 1);
  }

  // Brings the bits around (row, col) into the cache; row may be one step outside the image.
  void prefetchRow(std::int64_t row, std::int64_t col) const {
    __builtin_prefetch(words_.get() + (row + 1) * stride_ + (col >> 6));
  }

  // Bits 0..7: which of the 8 neighbours of (row, col) are object pixels, in the order of `neighbours`.
  unsigned neighbourhood(std::int64_t row, std::int64_t col) const {
    const unsigned up = triple(row - 1, col), mid = triple(row, col), down = triple(row + 1, col);
    return up | ((mid & 1u) << 3) | ((mid & 4u) << 2) | (down << 5);
  }

 private:
  // Bits `bits` (up to 16) set from framed column `pos` on.
  static void put(std::uint64_t* w, std::int64_t pos, std::uint64_t bits) {
    const auto shift = unsigned(pos & 63);
    w[pos >> 6] |= bits << shift;
    if (shift > 48) w[(pos >> 6) + 1] |= bits >> (64 - shift);
  }

  // Pixels (row, col-1), (row, col), (row, col+1) as bits 0..2; row may be -1 or rows (the frame).
  unsigned triple(std::int64_t row, std::int64_t col) const {
    const std::uint64_t* w = words_.get() + (row + 1) * stride_ + (col >> 6);  // framed column col-1+1
    const auto shift = unsigned(col & 63);
    std::uint64_t v = w[0] >> shift;
    if (shift > 61) v |= w[1] << (64 - shift);
    return unsigned(v & 7u);
  }

  std::int64_t stride_;  // words per framed row
  std::unique_ptr<std::uint64_t[]> words_;
};

// Rounds a 1-based position to a 0-based index and refuses it outside [0, extent).
std::int64_t startIndex0(double position, std::int64_t extent, const char* axis, double col, double row,
                         const Image8& image) {
  const double rounded = std::round(position);
  if (std::isfinite(position) && rounded >= 1 && rounded <= double(extent)) return std::int64_t(rounded) - 1;
  std::ostringstream message;
  message << "analyseReseau: start point (column " << col << ", row " << row << ") lies outside the "
          << image.cols() << " x " << image.rows() << " selected part (" << axis << " out of range)";
  throw std::invalid_argument(message.str());
}

// Dijkstra over the object pixels with Dial's buckets, where runs of pixels with at most two object
// neighbours (the body of a thin road, a dead end) never enter the queue: the shortest way to such a pixel
// comes in through one of its two ends, so when a settled pixel reaches into a run, the run is walked to its
// far end at once, keeping the shorter of the two walks per pixel, and only the pixel beyond is queued.
// A run is thus an edge of the graph of the other pixels, which the buckets order exactly as before.
class DialSearch {
 public:
  DialSearch(const ObjectBits& objects, MatrixI32& distances)
      : objects_(objects), dist_(distances.data()), rows_(distances.rows()), cols_(distances.cols()) {
    for (std::size_t k = 0; k < neighbours.size(); ++k)
      offsets_[k] = neighbours[k].dRow * cols_ + neighbours[k].dCol;
  }

  // Runs from `start`; returns the number of reached pixels per network radius ceil(distance / 100).
  std::vector<Count> run(Pixel start, const Control* control) {
    start_ = linear(start);
    dist_[start_] = 0;
    push(start, 0);
    std::int64_t settledSinceCheck = 0;
    for (d_ = 0; ringPending_ + std::int64_t(later_.size()) > 0; d_ = nextDistance()) {
      while (!later_.empty() && later_.top().distance - d_ < ringSize) {
        push(later_.top().pixel, later_.top().distance);
        later_.pop();
      }
      auto& bucket = buckets_[std::size_t(d_ & ringMask)];
      // Every push from this bucket goes to another one: steps and runs weigh between 1 and ringSize - 1.
      for (const Pixel p : bucket) {
        if (!settle(p, d_)) continue;
        count(d_);
        relaxNeighbours(p);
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
          forgetUnsettled();
          break;
        }
      }
    }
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
    Pixel pixel;
    bool operator>(const Later& other) const { return distance > other.distance; }
  };

  std::int64_t linear(Pixel p) const { return std::int64_t(p.row) * cols_ + p.col; }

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

  void push(Pixel p, std::int64_t distance) {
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
  void relax(Pixel q, std::int64_t i, std::int64_t candidate) {
    const std::int64_t clipped = std::min<std::int64_t>(candidate, networkLongest);
    const bool shorter = clipped < dist_[i];
    const bool farAndOpen = clipped == networkLongest && dist_[i] == networkLongest && !farSettled(i);
    if (!shorter && !farAndOpen) return;
    clipped_ = clipped_ || clipped == networkLongest;
    dist_[i] = std::int32_t(clipped);
    push(q, candidate);
  }

  void relaxNeighbours(Pixel p) {
    const std::int64_t i = linear(p);
    for (unsigned around = objects_.neighbourhood(p.row, p.col); around != 0; around &= around - 1) {
      const auto k = unsigned(std::countr_zero(around));
      const std::int64_t q = i + offsets_[k];
      const std::int64_t candidate = d_ + neighbours[k].weight;
      if (candidate < networkLongest && candidate >= dist_[q]) continue;
      const Pixel next{p.row + neighbours[k].dRow, p.col + neighbours[k].dCol};
      const unsigned aroundNext = objects_.neighbourhood(next.row, next.col);
      if (candidate < networkLongest && inRun(aroundNext, q)) {
        // A run not yet entered from either end is unreached all along (each walk covers a run from its
        // entry on, and stops early only against an earlier walk from the other end), unless some walk
        // was cut short at the clip.
        if (dist_[q] == networkUnreached && !clipped_)
          walk<true>(next, q, aroundNext, k, candidate);
        else
          walk<false>(next, q, aroundNext, k, candidate);
      } else {
        relax(next, q, candidate);
        // A front keeps its direction: when `next` is taken, its neighbour one more step on is read.
        // Fetch it now, while other fronts go by.
        if (const std::int64_t ahead = q + offsets_[k]; ahead >= 0 && ahead < rows_ * cols_)
          __builtin_prefetch(dist_ + ahead);
        objects_.prefetchRow(next.row + neighbours[k].dRow, next.col);
      }
    }
  }

  // Walks a run from its pixel p (index i, neighbourhood `around`), entered by step k at `candidate`, as
  // long as the walk shortens it; queues the pixel beyond its far end. Counts written distances at once
  // and takes back the ones they replace. On a run known to be unreached (`fresh`) it writes without
  // reading.
  template <bool fresh>
  void walk(Pixel p, std::int64_t i, unsigned around, unsigned k, std::int64_t candidate) {
    for (;;) {
      // Straight on, the next pixel's place does not wait for this one's neighbourhood: the processor
      // runs ahead on the predicted branch instead of queueing each read behind the last.
      const unsigned back = 1u << (7 - k), ahead = 1u << k;
      const Neighbour step = neighbours[k];
      const std::int64_t offset = offsets_[k];
      for (;;) {
        if (candidate >= networkLongest) return relax(p, i, candidate);  // the ordinary search clips
        if constexpr (!fresh) {
          const std::int32_t old = dist_[i];
          if (candidate >= old) return;
          if (old < networkLongest) uncount(old);
        }
        dist_[i] = std::int32_t(candidate);
        count(candidate);
        ++walked_;
        if ((around & ~back) != ahead) break;
        p = {p.row + step.dRow, p.col + step.dCol};
        i += offset;
        candidate += step.weight;
        around = objects_.neighbourhood(p.row, p.col);
        if (!inRun(around, i)) return relax(p, i, candidate);
      }
      const unsigned onward = around & ~back;
      if (onward == 0) return;  // a dead end
      k = unsigned(std::countr_zero(onward));
      p = {p.row + neighbours[k].dRow, p.col + neighbours[k].dCol};
      i += offsets_[k];
      candidate += neighbours[k].weight;
      around = objects_.neighbourhood(p.row, p.col);
      if (!inRun(around, i)) return relax(p, i, candidate);
    }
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
  std::array<std::vector<Pixel>, ringSize> buckets_;
  std::array<std::uint64_t, ringSize / 64> occupied_{};  // one bit per bucket
  std::int64_t ringPending_ = 0;
  std::priority_queue<Later, std::vector<Later>, std::greater<>> later_;  // beyond the ring
  std::int64_t walked_ = 0;
  bool clipped_ = false;  // a distance reached the clip
  std::vector<Count> perRadius_;
  std::vector<bool> farSettled_;
  Count objectCount_ = 0;
  Count settledTotal_ = 0;
};

}  // namespace

NetworkResult analyseReseau(const Image8& image, double startCol, double startRow, const Control* control) {
  require(image.rows() <= INT32_MAX && image.cols() <= INT32_MAX,
          "analyseReseau: the selected part has more than 2147483647 rows or columns");
  const std::int64_t col0 = startIndex0(startCol, image.cols(), "column", startCol, startRow, image);
  const std::int64_t row0 = startIndex0(startRow, image.rows(), "row", startCol, startRow, image);

  NetworkResult result;
  const std::int64_t rows = image.rows(), cols = image.cols();
  result.distances.resize(rows, cols);
  preferHugePages(result.distances.data(), std::size_t(rows * cols) * sizeof(std::int32_t));
  if (image(row0, col0) == 0) {
    result.distances.setConstant(networkUnreached);
    return result;
  }

  // One pass over the image: the distance image starts unreached, the object bits are packed.
  ObjectBits objects(rows, cols);
  std::vector<Count> objectsPerStripe(std::size_t(threadCount()), 0);
  const bool countObjects = control != nullptr && bool(control->progress);
  parallelRows(0, rows, [&](int stripe, std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      const std::uint8_t* pixels = image.data() + r * cols;
      std::fill_n(result.distances.data() + r * cols, cols, networkUnreached);
      objects.packRow(pixels, r, cols);
      if (countObjects)
        objectsPerStripe[std::size_t(stripe)] +=
            std::count_if(pixels, pixels + cols, [](auto v) { return v != 0; });
    }
  });

  DialSearch search(objects, result.distances);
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

}  // namespace kernels
