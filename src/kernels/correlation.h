// correlation.h — the correlation sum of a binary image over every radius up to r.
//
// Method: every value is a sum over displacements δ of the pair count A(δ) = #{c : c a centre and
//   c + δ an object pixel} (Grassberger & Procaccia 1983, Physica D 9:189–208). A(δ) for all
//   |δ| ≤ r comes from zero-padded FFT cross-correlations (Wiener–Khinchin, FFTW in double
//   precision, rounded back to exact integers) of the whole rectangle or of tiles of it, each with the
//   pixels within reach (overlap-add), or, for small r, from direct window sums; then each δ is binned
//   by the smallest radius whose window holds it and a prefix sum gives every radius.
// Choices: object pixel = non-zero; outside the image = background; the rectangle R is
//   (x0, y0, w, h) in 1-based columns and rows, x0 and y0 rounded, w, h and r floored; windows are
//   squares max(|dx|, |dy|) ≤ k or discs dx² + dy² ≤ k², k = 0..r, size 2k + 1;
//   the value is the mean number of object pixels in the window around a centre, by counting type:
//   - unchanged (0): centres = object pixels of R; the window counts every object pixel of the
//     image given (so the caller decides what surrounds R: the real image, a mirror frame, nothing);
//   - internal (1): centres = object pixels of R whose window of radius r lies inside R; the window
//     counts object pixels of R;
//   - compensated (2): the translation edge correction of Ohser (1983):
//     Σ_δ A_R(δ)·wh/((w − |δx|)(h − |δy|)) / (object pixels of R), with A_R the pair count inside R;
//     a filled R gives exactly the window area.
//   A rectangle reaching past the image keeps its given w and h; the part outside is background.
//   No centre, or a stop request, gives no result (empty curve).
#pragma once

#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"
#include "kernels/radial.h"

namespace kernels {

enum class CorrelationType { unchanged = 0, internal = 1, compensated = 2 };

// How the pair counts are computed; both give the same integers. Automatic picks the faster one.
enum class PairCountMethod { automatic, direct, fft };

struct PairCountOptions {
  PairCountMethod method = PairCountMethod::automatic;
  // Tests force small transforms: tiles whose transforms hold at most so many doubles, where one fits
  // the memory budget, else the fitting tiling that holds least (0: no such limit).
  double transformValues = 0;
  // Tiles of so many centre rows and columns instead (0: chosen), for tests.
  std::int64_t tileRows = 0, tileCols = 0;
  // Bytes that all the large buffers of a run may hold at once (0: the program's memory budget). The
  // centres are cut into tiles (bands of rows, or tiles of rows and columns), each transformed with the
  // pixels within reach of it, in the way of least estimated work within the budget; when even the
  // smallest way exceeds it, the kernel refuses before allocating.
  double memoryBudget = 0;
};

struct CorrelationCurve {
  std::vector<double> sizes;   // window sizes 2k + 1 in pixels, k = 0..r
  std::vector<double> values;  // mean object pixels per window around a centre
  bool noResult() const { return sizes.empty(); }
};

// The correlation curve of the rectangle (x0, y0, w, h) of `im` up to the radius r (pixels, ≥ 0 and at
// most the image's larger side). When `valuesWanted` is false only the sizes are returned (or no
// result), without counting pairs. A radius whose pair counts no layout holds within the memory budget
// is refused (std::invalid_argument) before anything large is allocated, naming the largest that fits.
CorrelationCurve correlationOptim(const Image8& im, double x0, double y0, double w, double h, double r,
                                  CorrelationType type, WindowShape shape,
                                  const PairCountOptions& options = {}, bool valuesWanted = true,
                                  const Control* control = nullptr);

// A rectangle of an image in 0-based rows and columns, clipped to the image, with the size the caller
// gave (for edge corrections that need it).
struct PixelRect {
  std::int64_t row0 = 0, col0 = 0, rows = 0, cols = 0;  // clipped to the image
  std::int64_t givenRow0 = 0, givenCol0 = 0, givenRows = 0, givenCols = 0;
};

// The rectangle (x, y, w, h), 1-based and as a caller passes it (fractional x and y rounded, w and h
// floored), clipped to an image of rows x cols pixels; the names are used in the error messages.
PixelRect selectionRect(double x, double y, double w, double h, std::int64_t rows, std::int64_t cols);

// A radius as a caller passes it: floored, and between 0 and the image's larger side.
int wholeRadius(double r, const std::string& name, std::int64_t rows, std::int64_t cols);

}  // namespace kernels
