#include "kernels/dilation.h"

#include <algorithm>
#include <bit>
#include <string>

#include "kernels/labelling.h"

namespace kernels {

namespace {

struct StepSums {
  Count area = 0;
  Count border = 0;
};

// Where the set can be: rows and columns of the canvas, inclusive.
struct Extent {
  Count row0, row1, col0, col1;
  Extent grown() const { return {row0 - 1, row1 + 1, col0 - 1, col1 + 1}; }
};

// Columns of guard words kept empty on each side of the canvas rows, so that the word loops below read
// the words on both sides of every word they visit without bounds checks.
constexpr Count guardCols = 64;

// Rows [r0, r1] of `next` (the 3x3 dilation of `cur`, when next is given), measuring the same rows of
// `cur`, over words [k0, k1], which never include a row's first or last word.
KERNELS_WORD_LOOP StepSums dilateRows(const BitImage& cur, BitImage* next, Count r0, Count r1, Count k0,
                                      Count k1, bool withBorder) {
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  // Local sums and restrict pointers: stores into `next` must not force the sums back to memory.
  Count area = 0;
  Count border = 0;
  for (Count r = r0; r <= r1; ++r) {
    const std::uint64_t* __restrict up = cur.row(r - 1);
    const std::uint64_t* __restrict mid = cur.row(r);
    const std::uint64_t* __restrict down = cur.row(r + 1);
    std::uint64_t* __restrict out = next != nullptr ? next->row(r) : nullptr;
    for (Count k = k0; k <= k1; ++k) {
      const std::uint64_t a = up[k], b = mid[k], c = down[k];
      const std::uint64_t leftBit = mid[k - 1] >> 63;
      const std::uint64_t rightBit = mid[k + 1] << 63;
      if ((a & b & c) == ones) {
        // Inside a filled stretch (the common case after a few steps): only the end columns can be border.
        if (out != nullptr) out[k] = ones;
        area += 64;
        if (withBorder) border += Count(leftBit == 0) + Count(rightBit == 0);
        continue;
      }
      const std::uint64_t v = a | b | c;
      if (out != nullptr) {
        const std::uint64_t vLeft = (up[k - 1] | mid[k - 1] | down[k - 1]) >> 63;
        const std::uint64_t vRight = (up[k + 1] | mid[k + 1] | down[k + 1]) << 63;
        out[k] = v | (v << 1) | vLeft | (v >> 1) | vRight;
      }
      area += std::popcount(b);
      if (withBorder) border += std::popcount(b & ~(((b << 1) | leftBit) & ((b >> 1) | rightBit) & a & c));
    }
  }
  return {area, border};
}

// Measures `cur` over `extent` and, when `next` is given, writes its dilation over the grown extent.
StepSums step(const BitImage& cur, BitImage* next, const Extent& extent, bool withBorder) {
  const Extent out = next != nullptr ? extent.grown() : extent;
  const Count k0 = out.col0 >> 6;
  const Count k1 = out.col1 >> 6;
  std::vector<StepSums> parts(std::max(1, threadCount()));
  const int stripes = stripesFor(8 * (out.row1 - out.row0 + 1) * (k1 - k0 + 1));
  const int used =
      parallelStripes(out.row0, out.row1 + 1, stripes, [&](int stripe, std::int64_t r0, std::int64_t r1) {
        parts[stripe] = dilateRows(cur, next, r0, r1 - 1, k0, k1, withBorder);
      });
  StepSums total;
  for (int s = 0; s < used; ++s) {
    total.area += parts[s].area;
    total.border += parts[s].border;
  }
  return total;
}

}  // namespace

namespace {

// Refuses a step count whose padded canvas would pass the size limit.
void checkSize(Count rows, Count cols, Count steps) {
  require(steps >= 0, "dilatationOptim: steps = " + std::to_string(steps) + ": must not be negative");
  require(steps <= maxDilatedPixels, "dilatationOptim: steps = " + std::to_string(steps) + ": too many");
  const Count outRows = rows + 2 * steps + 2;
  const Count outCols = cols + 2 * steps + 2;
  require(outRows <= maxDilatedPixels / outCols,
          "dilatationOptim: " + std::to_string(steps) + " steps would make a " + std::to_string(outRows) +
              " x " + std::to_string(outCols) + " image, more than the " + std::to_string(maxDilatedPixels) +
              " pixels allowed");
}

// Where the set lies after `done` steps on a canvas padded for `steps`.
Extent extentAfter(Count rows, Count cols, Count steps, Count done) {
  if (rows == 0 || cols == 0) return {1, 0, 1, 0};
  return {steps + 1 - done, steps + rows + done, guardCols + steps + 1 - done,
          guardCols + steps + cols + done};
}

}  // namespace

DilationResult dilate(const Image8& image, Count steps, bool withBorder, const Control* control) {
  const Count rows = image.rows();
  const Count cols = image.cols();
  checkSize(rows, cols, steps);
  const Count outCols = cols + 2 * steps + 2;
  DilationResult result;
  BitImage cur = BitImage::pack(image, steps + 1, steps + 1 + guardCols);
  BitImage next(cur.rows(), cur.cols());
  Extent extent = extentAfter(rows, cols, steps, 0);
  for (Count s = 0; s <= steps; ++s) {
    const bool last = s == steps || (control != nullptr && control->stopRequested());
    // An empty input has an empty extent: it stays empty and measures zero.
    const StepSums sums =
        extent.row1 >= extent.row0 ? step(cur, last ? nullptr : &next, extent, withBorder) : StepSums{};
    result.area.push_back(sums.area);
    if (withBorder) result.border.push_back(sums.border);
    if (last) break;
    std::swap(cur, next);
    if (extent.row1 >= extent.row0) extent = extent.grown();
    if (control != nullptr) control->report(double(s + 1) / double(steps));
  }
  result.image = cur.unpack(guardCols, outCols);
  return result;
}

DilationSteps::DilationSteps(const Image8& image, Count maxSteps)
    : rows_(image.rows()), cols_(image.cols()), maxSteps_(maxSteps) {
  checkSize(rows_, cols_, maxSteps);
  cur_ = BitImage::pack(image, maxSteps + 1, maxSteps + 1 + guardCols);
  next_ = BitImage(cur_.rows(), cur_.cols());
}

void DilationSteps::dilateOnce() {
  require(done_ < maxSteps_,
          "dilatationOptim: more than the " + std::to_string(maxSteps_) + " steps announced");
  const Extent extent = extentAfter(rows_, cols_, maxSteps_, done_);
  if (extent.row1 >= extent.row0) step(cur_, &next_, extent, false);
  std::swap(cur_, next_);
  ++done_;
}

void DilationSteps::undoStep() {
  require(done_ > 0, "dilatationOptim: no step to undo");
  std::swap(cur_, next_);
  --done_;
}

StepCounts DilationSteps::counts(bool withBorderImage, bool withMass, const Control* control) const {
  StepCounts c = countObjects(cur_, withBorderImage, withMass, control);
  if (!withBorderImage || c.stopped) return c;
  // Framing the border image is a long copy on a large map: a stop asked during its making ends here.
  if (stopAsked(control)) {
    StepCounts stopped;
    stopped.stopped = true;
    return stopped;
  }
  c.borderImage = window(c.borderImage);
  return c;
}

Image8 DilationSteps::image() const {
  return window(cur_.unpack());
}

Image8 DilationSteps::window(const Image8& canvas) const {
  // After k chained one-step dilations the set reaches k pixels beyond the input, and k empty rings
  // (one frame per step) lie beyond that.
  const Count k = done_;
  Image8 out(rows_ + 4 * k, cols_ + 4 * k);
  preferHugePages(out.data(), static_cast<std::size_t>(out.size()));
  out.setZero();
  if (rows_ == 0 || cols_ == 0) return out;
  out.block(k, k, rows_ + 2 * k, cols_ + 2 * k) =
      canvas.block(maxSteps_ + 1 - k, guardCols + maxSteps_ + 1 - k, rows_ + 2 * k, cols_ + 2 * k);
  return out;
}

}  // namespace kernels
