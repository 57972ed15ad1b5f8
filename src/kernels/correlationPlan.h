// correlationPlan.h — how the correlation kernel lays out its work before it allocates anything: the
// pairs it counts, the way it counts them (direct window sums, or transforms of the whole rectangle or
// of tiles of it), the estimated work of each stage, and the memory that every large buffer of a
// layout takes.
//
// Memory: a layout holds at once its transforms (one array, or two when centres and counted pixels
// differ, of ny x 2(nx/2 + 1) doubles), the column blocks each running thread gathers, the pair count
// per displacement ((2r + 1)² 32-bit counts) and, for direct sums, one such array per stripe and a
// padded 0/1 copy of the counted pixels. No layout above the budget is chosen; when even the smallest
// exceeds it the kernel refuses, naming the largest radius that fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kernels/correlation.h"

namespace kernels {

// Rows and columns of an image, 0-based.
struct Region {
  std::int64_t row0 = 0, col0 = 0, rows = 0, cols = 0;
};

// Pair counts A(δ) = Σ_c centre(c)·counted(c + δ) for |δx|, |δy| ≤ r: the centres are the object
// pixels of one region of the image, the counted pixels those of another that contains it; `same`
// when the two regions are one.
struct PairGeometry {
  Region centres, counted;
  bool same = false;
  std::int64_t offRow() const { return centres.row0 - counted.row0; }
  std::int64_t offCol() const { return centres.col0 - counted.col0; }
};

// The pairs a counting type asks for the rectangle `rect` of an image of rows x cols, up to the radius.
PairGeometry pairGeometry(std::int64_t rows, std::int64_t cols, const PixelRect& rect, int radius,
                          CorrelationType type);

// A part of the problem: the centres of rows [row0, row0 + rows) and columns [col0, col0 + cols) of the
// problem's centres, against the counted pixels within reach of them.
PairGeometry partOf(const PairGeometry& p, int r, std::int64_t row0, std::int64_t rows, std::int64_t col0,
                    std::int64_t cols);

// The transform of one problem: its sizes and the real arrays it holds at once.
struct TransformShape {
  std::int64_t ny = 0, nx = 0;
  int arrays = 1;
  std::int64_t stride() const { return 2 * (nx / 2 + 1); }
};
TransformShape transformShape(const PairGeometry& p, int r);

// The estimated work of one transform by stage, in units of one butterfly.
struct TransformWork {
  double clearing = 0;     // the first touch of the arrays' fresh pages
  double filling = 0;      // the object pixels written as 1.0
  double firstRows = 0;    // forward row transforms of the centres' rows
  double secondRows = 0;   // and of the counted rows, when they are another array
  double columns = 0;      // forward column transforms, product, inverse column transforms
  double inverseRows = 0;  // inverse row transforms of the displacement rows
  double readout = 0;      // the counts added to the pair counts
  double total() const {
    return clearing + filling + firstRows + secondRows + columns + inverseRows + readout;
  }
};
TransformWork transformWork(const PairGeometry& part, int r);

// The work of clearing the pair counts at the start and of summing them by window at the end.
double countsClearingWork(int r);
double summingWork(int r);

// Bytes of every large buffer a layout holds at its peak.
struct LayoutMemory {
  std::uint64_t transforms = 0;    // the largest tile's arrays
  std::uint64_t columnBlocks = 0;  // gathered by the threads running at once
  std::uint64_t pairCounts = 0;    // per displacement, the total and (direct sums) one per stripe
  std::uint64_t paddedPixels = 0;  // direct sums: the counted pixels with a margin of r
  std::uint64_t total() const { return transforms + columnBlocks + pairCounts + paddedPixels; }
};

// How the pairs are counted: by direct sums, or by transforms of tiles of so many centre rows and
// columns (the whole problem when they cover it).
struct CorrelationLayout {
  PairCountMethod method = PairCountMethod::fft;
  std::int64_t tileRows = 0, tileCols = 0;
  double work = 0;  // estimated, transforms only
  LayoutMemory memory;
};

// The budget of the options in bytes: their own, or the program's memory budget.
std::uint64_t budgetOf(const PairCountOptions& options);

// The layout the options ask for, of least estimated work within the budget (see PairCountOptions);
// none when even the smallest exceeds it.
std::optional<CorrelationLayout> planCorrelation(const PairGeometry& p, int r,
                                                 const PairCountOptions& options);

// Counting pairs up to a radius that no layout fits in the budget: the least memory a layout takes,
// the budget, and the largest radius whose layout fits (-1 when none, not even 0).
struct MemoryRefusal {
  std::uint64_t needed = 0, budget = 0;
  int largestRadius = -1;
};

// The refusal for the rectangle (as correlationOptim takes it) of an image of rows x cols counted up
// to the radius r, or none when a layout fits.
std::optional<MemoryRefusal> correlationMemoryRefusal(std::int64_t rows, std::int64_t cols, double x0,
                                                      double y0, double w, double h, int r,
                                                      CorrelationType type,
                                                      const PairCountOptions& options = {});

}  // namespace kernels
