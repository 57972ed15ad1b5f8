// radial.h — radial mass: object pixels in growing circles or squares around one centre.
//
// Method: one pass over the window of the largest radius; each object pixel is binned by the
//   smallest radius whose window holds it, then a prefix sum gives the mass of every radius.
// Choices: object pixel = non-zero; outside the image = background; the centre is the pixel
//   (round(x), round(y)), halves away from zero; radii are the whole numbers 0..floor(nc); the
//   circle of radius k is dx² + dy² ≤ k² (centre included), the square is max(|dx|, |dy|) ≤ k.
//   The centre must lie in the image; windows reaching past it count the outside as background.
#pragma once

#include <string>
#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

enum class WindowShape { square = 0, circle = 1 };

struct RadialMass {
  std::vector<double> radii;  // 0, 1, ..., floor(nc), in pixels
  std::vector<Count> mass;    // object pixels within each radius
};

// The mass around the centre (x, y), 1-based column and row (may be fractional), for every radius
// up to nc (≥ 0, may be fractional). When `massWanted` is false only the radii are returned.
RadialMass analyseRadialeOptim(const Image8& img, double x, double y, WindowShape shape, double nc,
                               bool massWanted = true);

// For a row dy of a window centred on the origin: the smallest radius k whose window holds the pixel
// (dx, dy), for |dx| = 0..limit; entries beyond the largest radius hold largest + 1.
std::vector<int> radiusOfColumn(WindowShape shape, int dy, int limit, int largest);

}  // namespace kernels
