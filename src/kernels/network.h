// network.h — distances along a network of object pixels from one start pixel, and the mass of the
// network within each distance.
//
// Method: Dijkstra's shortest paths with Dial's bucket queue (Dial 1969, Commun. ACM 12:632), a ring of
//   4096 buckets and a heap beyond it; runs of pixels with at most two object neighbours are walked
//   whole instead of queued pixel by pixel, their straight stretches read from the bits of whole rows
//   and columns at once, and the stretches that go down columns written after the search, row by row;
//   O(reached pixels + largest distance).
// Choices: object = non-zero; the graph links 8-connected object pixels, a diagonal step allowed even
//   between two background pixels; steps weigh 100 (axial) and 141 (diagonal), an integer chamfer
//   length in hundredths of a pixel; the distance image holds 100 × distance, 2147483647 where the
//   network does not reach; distances beyond 2147483646 are stored as 2147483646 (the curve keeps the
//   true ones); a start on background reaches nothing and gives an empty curve.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// Value of the distance image for a pixel the network does not reach.
inline constexpr std::int32_t networkUnreached = 2147483647;
// Largest distance the image stores; longer distances are clipped to it.
inline constexpr std::int32_t networkLongest = 2147483646;
inline constexpr int networkAxialStep = 100;
inline constexpr int networkDiagonalStep = 141;

struct NetworkResult {
  // Curve sizes 2d + 1 for the network radii d = 0 .. ceil(largest distance / 100), in pixels.
  std::vector<double> sizes;
  // Reached pixels whose distance is at most d (the start pixel counts at d = 0).
  std::vector<Count> counts;
  // 100 × network distance from the start, per pixel of the image; networkUnreached elsewhere.
  MatrixI32 distances;
};

// When the distances of the stretches of runs that go down columns are written: `automatic` picks by
// the size of the image, `atOnce` as each run is walked, `afterSearch` in one pass row by row after the
// search (see network.cpp). The results are the same. For tests.
enum class ColumnWrites { automatic, atOnce, afterSearch };

// Distances along the object pixels of `image` from the pixel at column `startCol`, row `startRow`
// (1-based, rounded to the nearest pixel). A start outside the image is refused. Stopping through the
// control keeps the pixels settled so far (every distance below the one reached) and marks the others
// unreached.
NetworkResult analyseReseau(const Image8& image, double startCol, double startRow,
                            const Control* control = nullptr, ColumnWrites columns = ColumnWrites::automatic);

// 1 where the distance image holds a distance (0 included), 0 where the network did not reach.
Image8 networkReached(const MatrixI32& distances);

// The distance image coded against a range of distances (in the image's hundredths of a pixel): 1 for
// a value v with low ≤ v ≤ high, 3 for a reached pixel outside that range, else 0. The comparisons are
// those of doubles: with a NaN bound no pixel is coded 1 and only the pixels beyond the other bound 3,
// and a high bound from networkUnreached on codes the unreached pixels 1 as well.
Image8 networkBand(const MatrixI32& distances, double low, double high);

}  // namespace kernels
