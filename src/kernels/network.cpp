#include "kernels/network.h"

#include <array>
#include <cmath>
#include <sstream>

namespace kernels {

namespace {

struct Pixel {
  std::int32_t row;
  std::int32_t col;
};

constexpr int bucketCount = networkDiagonalStep + 1;  // a ring wide enough for the heaviest step
constexpr std::int64_t pixelsPerCheck = std::int64_t{1} << 20;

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
  DialSearch(const Image8& image, MatrixI32& distances)
      : pixels_(image.data()), dist_(distances.data()), rows_(image.rows()), cols_(image.cols()) {}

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
      for (const Pixel p : bucket) {
        if (!settle(p, d)) continue;
        const auto radius = std::size_t((d + networkAxialStep - 1) / networkAxialStep);
        if (perRadius.size() <= radius) perRadius.resize(radius + 1, 0);
        ++perRadius[radius];
        relaxNeighbours(p, d);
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
    const bool interior = p.row > 0 && p.col > 0 && p.row + 1 < rows_ && p.col + 1 < cols_;
    for (const Neighbour& n : neighbours) {
      const Pixel q{p.row + n.dRow, p.col + n.dCol};
      if (!interior && (q.row < 0 || q.col < 0 || q.row >= rows_ || q.col >= cols_)) continue;
      const std::int64_t i = linear(q);
      if (pixels_[i] == 0) continue;
      const std::int64_t candidate = std::min<std::int64_t>(d + n.weight, networkLongest);
      const bool shorter = candidate < dist_[i];
      const bool farAndOpen = candidate == networkLongest && dist_[i] == networkLongest &&
                              (farSettled_.empty() || !farSettled_[std::size_t(i)]);
      if (!shorter && !farAndOpen) continue;
      dist_[i] = std::int32_t(candidate);
      buckets_[(d + n.weight) % bucketCount].push_back(q);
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

  const std::uint8_t* pixels_;
  std::int32_t* dist_;
  std::int64_t rows_;
  std::int64_t cols_;
  std::array<std::vector<Pixel>, bucketCount> buckets_;
  std::int64_t pushedSinceLastBucket_ = 0;
  std::vector<bool> farSettled_;
  Count objectCount_ = 0;
  Count settledTotal_ = 0;
};

}  // namespace

NetworkResult analyseReseau(const Image8& image, double startCol, double startRow, const Control* control) {
  const std::int64_t col0 = startIndex0(startCol, image.cols(), "column", startCol, startRow, image);
  const std::int64_t row0 = startIndex0(startRow, image.rows(), "row", startCol, startRow, image);

  NetworkResult result;
  result.distances.resize(image.rows(), image.cols());
  preferHugePages(result.distances.data(), std::size_t(result.distances.size()) * sizeof(std::int32_t));
  result.distances.setConstant(networkUnreached);
  if (image(row0, col0) == 0) return result;

  DialSearch search(image, result.distances);
  if (control != nullptr && control->progress) search.setObjectCount((image != 0).count());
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
