#include "kernels/network.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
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

constexpr int bucketCount = networkDiagonalStep + 1;  // a ring wide enough for the heaviest step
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

// Dial's algorithm over the object pixels; pending pixels sit in the bucket of their distance mod 142.
class DialSearch {
 public:
  DialSearch(const ObjectBits& objects, MatrixI32& distances)
      : objects_(objects), dist_(distances.data()), rows_(distances.rows()), cols_(distances.cols()) {
    for (std::size_t k = 0; k < neighbours.size(); ++k)
      offsets_[k] = neighbours[k].dRow * cols_ + neighbours[k].dCol;
  }

  // Runs from `start`; returns the number of settled pixels per network radius ceil(distance / 100).
  std::vector<Count> run(Pixel start, const Control* control) {
    std::vector<Count> perRadius;
    dist_[linear(start)] = 0;
    buckets_[0].push_back(start);
    std::int64_t pending = 1;
    std::int64_t settledSinceCheck = 0;
    for (std::int64_t d = 0; pending > 0; ++d) {
      auto& bucket = buckets_[d % bucketCount];
      // Every push from this bucket goes to another one: no step weighs a multiple of 142.
      Count settled = 0;
      for (const Pixel p : bucket) {
        if (!settle(p, d)) continue;
        ++settled;
        relaxNeighbours(p, d);
      }
      if (settled > 0) {
        const auto radius = std::size_t((d + networkAxialStep - 1) / networkAxialStep);
        if (perRadius.size() <= radius) perRadius.resize(radius + 1, 0);
        perRadius[radius] += settled;
      }
      pending -= std::int64_t(bucket.size());
      settledSinceCheck += std::int64_t(bucket.size());
      bucket.clear();
      pending += pushedSinceLastBucket_;
      pushedSinceLastBucket_ = 0;
      if (control != nullptr && settledSinceCheck >= pixelsPerCheck) {
        settledSinceCheck = 0;
        settledTotal_ += pixelsPerCheck;
        control->report(progressFraction());
        if (control->stopRequested()) {
          forgetPending();
          break;
        }
      }
    }
    return perRadius;
  }

  void setObjectCount(Count count) { objectCount_ = count; }

 private:
  std::int64_t linear(Pixel p) const { return std::int64_t(p.row) * cols_ + p.col; }

  // True the first time p is taken at its final distance d; later copies of p are stale.
  bool settle(Pixel p, std::int64_t d) {
    const std::int64_t i = linear(p);
    if (d < networkLongest) return dist_[i] == d;
    // Beyond the stored range distances no longer tell copies apart: remember settled pixels.
    if (farSettled_.empty()) farSettled_.assign(std::size_t(rows_ * cols_), false);
    if (farSettled_[std::size_t(i)]) return false;
    farSettled_[std::size_t(i)] = true;
    return true;
  }

  void relaxNeighbours(Pixel p, std::int64_t d) {
    const std::int64_t i = linear(p);
    for (unsigned around = objects_.neighbourhood(p.row, p.col); around != 0; around &= around - 1) {
      const auto k = std::size_t(std::countr_zero(around));
      const std::int64_t q = i + offsets_[k];
      const int weight = neighbours[k].weight;
      const std::int64_t candidate = std::min<std::int64_t>(d + weight, networkLongest);
      const bool shorter = candidate < dist_[q];
      const bool farAndOpen = candidate == networkLongest && dist_[q] == networkLongest &&
                              (farSettled_.empty() || !farSettled_[std::size_t(q)]);
      if (!shorter && !farAndOpen) continue;
      dist_[q] = std::int32_t(candidate);
      const Pixel next{p.row + neighbours[k].dRow, p.col + neighbours[k].dCol};
      buckets_[(d + weight) % bucketCount].push_back(next);
      // A front keeps its direction: when `next` is taken, its neighbour one more step on is read. Fetch
      // it now, while 100-141 rounds of other fronts go by.
      if (const std::int64_t ahead = q + offsets_[k]; ahead >= 0 && ahead < rows_ * cols_)
        __builtin_prefetch(dist_ + ahead);
      objects_.prefetchRow(next.row + neighbours[k].dRow, next.col);
      ++pushedSinceLastBucket_;
    }
  }

  // After a stop, tentative distances are not final: the pixels still queued count as unreached.
  void forgetPending() {
    for (auto& bucket : buckets_) {
      for (const Pixel p : bucket)
        dist_[linear(p)] = networkUnreached;
      bucket.clear();
    }
  }

  double progressFraction() const {
    return objectCount_ > 0 ? std::min(1.0, double(settledTotal_) / double(objectCount_)) : 0.0;
  }

  const ObjectBits& objects_;
  std::int32_t* dist_;
  std::int64_t rows_;
  std::int64_t cols_;
  std::array<std::int64_t, 8> offsets_{};
  std::array<std::vector<Pixel>, bucketCount> buckets_;
  std::int64_t pushedSinceLastBucket_ = 0;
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
