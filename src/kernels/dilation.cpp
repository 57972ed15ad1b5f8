#include "kernels/dilation.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "kernels/bitRows.h"
#include "kernels/dilationRows.h"
#include "kernels/labelling.h"

namespace kernels {

namespace {

using dilation_rows::Row;
using dilation_rows::RowShape;
using dilation_rows::RowStore;
using dilation_rows::RowSums;

// Columns of guard words kept empty on each side of the canvas rows, so that the word loops read the
// words on both sides of every word they visit without bounds checks.
constexpr Count guardCols = 64;

// Bytes of stored rows a band keeps for the steps of a pass: every one is touched for each row, so they
// should stay in the core's own cache.
constexpr Count bandStoreBytes = Count{512} << 10;

// The packed canvas: the input sits `pad` rows down and guardCols + pad columns in.
struct Canvas {
  Count rows = 0;
  Count words = 0;  // per row, guard words included
  Count pad = 0;
  Count outCols = 0;  // columns of the byte image: the canvas less its guard columns
};

// Where a pass takes its first step from and where it puts its last.
struct PassEnds {
  const Image8* image = nullptr;     // the input, packed row by row as it is read...
  const BitImage* canvas = nullptr;  // ...or a canvas of packed rows
  Image8* outImage = nullptr;        // 0/1 bytes of the canvas less its guard columns...
  BitImage* outCanvas = nullptr;     // ...or packed rows
};

struct PassPlan {
  Count levels = 0;       // steps the pass makes
  Count measureFrom = 0;  // first step measured: 0, or 1 when an earlier pass measured the source
  bool measure = true;
  bool withBorder = false;
};

// Rows [row0, row1) of a pass. A band keeps three rows of every step in a ring and walks down the
// canvas: reading row t makes row t - 1 of step 1, row t - 2 of step 2, and so on, each from the three
// rows around it one step before, so the canvas is read and written once for all the steps of the pass.
// To make its rows of the last step, a band makes `levels - j` rows more above and below its rows at
// step j (rows shared with its neighbours, which make them too); only its own rows are measured and
// written.
class Band {
 public:
  Band(const Canvas& canvas, const RowShape& shape, const PassEnds& ends, const PassPlan& plan)
      : canvas_(canvas), shape_(shape), ends_(ends), plan_(plan), store_(shape, 3 * (plan.levels + 1)) {
    if (ends.image != nullptr) packed_.resize((ends.image->cols() + 63) / 64);
  }

  // False when a stop request ended the band. `progress` (may be null) hears the fraction done.
  bool run(Count row0, Count row1, std::vector<RowSums>& sums, const Control* control,
           const std::function<void(double)>* progress) {
    const Count levels = plan_.levels;
    const Count t0 = row0 - 1 - levels;
    const Count t1 = row1 + 1 + levels;
    // Stored row of step j for canvas row r: 3 j + (r mod 3).
    int slotOfT = static_cast<int>(((t0 % 3) + 3) % 3);
    for (Count t = t0; t < t1; ++t, slotOfT = slotOfT == 2 ? 0 : slotOfT + 1) {
      if ((t - t0) % stopBand == stopBand - 1) {
        if (stopAsked(control)) return false;
        if (progress != nullptr) (*progress)(double(t - t0) / double(t1 - t0));
      }
      load(t, store_.row(slotOfT));
      // Slots of rows r + 1, r and r - 1 at step j, r = t - j.
      int above = slotOfT;
      int on = above == 0 ? 2 : above - 1;
      int below = on == 0 ? 2 : on - 1;
      for (Count j = 1; j <= levels && t >= t0 + 2 * j; ++j) {
        const Count r = t - j;
        const bool measured = isMeasured(j - 1, r, row0, row1);
        const Count before = 3 * (j - 1);
        const RowSums s = dilation_rows::dilateRow(shape_, store_.row(before + below),
                                                   store_.row(before + on), store_.row(before + above),
                                                   &store_.row(before + 3 + on), measured, plan_.withBorder);
        if (measured) sums[j - 1] += s;
        above = on;
        on = below;
        below = below == 0 ? 2 : below - 1;
      }
      const Count r = t - levels - 1;
      if (r < row0 || r >= row1) continue;
      // Rows r + 1, r, r - 1 of the last step.
      const int last = static_cast<int>(3 * levels);
      const int next = static_cast<int>((slotOfT - levels % 3 + 3) % 3);
      const int mid = next == 0 ? 2 : next - 1;
      const int prev = mid == 0 ? 2 : mid - 1;
      if (isMeasured(levels, r, row0, row1))
        sums[levels] += dilation_rows::dilateRow(shape_, store_.row(last + prev), store_.row(last + mid),
                                                 store_.row(last + next), nullptr, true, plan_.withBorder);
      emit(r, store_.row(last + mid));
    }
    return true;
  }

 private:
  bool isMeasured(Count level, Count r, Count row0, Count row1) const {
    return plan_.measure && level >= plan_.measureFrom && r >= row0 && r < row1;
  }

  // Row t of the source into a stored row; rows beyond the canvas are clear.
  void load(Count t, const Row& row) {
    if (ends_.canvas != nullptr) {
      if (t < 0 || t >= canvas_.rows) return dilation_rows::clearRow(shape_, row);
      std::memcpy(row.bits, ends_.canvas->row(t), static_cast<std::size_t>(canvas_.words) * 8);
      return dilation_rows::scanRow(shape_, row);
    }
    const Image8& image = *ends_.image;
    const Count i = t - canvas_.pad;
    dilation_rows::clearRow(shape_, row);
    if (i < 0 || i >= image.rows()) return;
    packRow(image.data() + i * image.cols(), image.cols(), packed_.data());
    const Count first = guardCols + canvas_.pad;
    orShifted(packed_.data(), Count(packed_.size()), static_cast<int>(first & 63), row.bits + (first >> 6),
              canvas_.words - (first >> 6));
    dilation_rows::scanRow(shape_, row);
  }

  void emit(Count r, const Row& row) {
    if (ends_.outImage != nullptr)
      unpackRow(row.bits + guardCols / 64, canvas_.outCols, ends_.outImage->data() + r * canvas_.outCols);
    else
      std::memcpy(ends_.outCanvas->row(r), row.bits, static_cast<std::size_t>(canvas_.words) * 8);
  }

  const Canvas& canvas_;
  const RowShape& shape_;
  const PassEnds& ends_;
  const PassPlan& plan_;
  RowStore store_;
  std::vector<std::uint64_t> packed_;
};

// Operations of a pass of `levels` steps, for the choice of threads: every pixel of the canvas is read,
// written and, for each step, dilated.
Count passWork(const Canvas& canvas, Count levels) {
  return 64 * canvas.rows * canvas.words * (levels + 1);
}

// Steps of the next pass, at most `remaining`: as many as the rows of a band keep in cache, and on
// several bands no more than a quarter of a band's height, so that the rows each band makes again for
// its neighbours stay a small part of its work.
Count passLevels(const Canvas& canvas, Count remaining, int stripes) {
  const RowShape shape(canvas.words);
  const Count levelBytes = 3 * 8 * (shape.stride + 4 * shape.maskWords);
  Count levels = std::min(remaining, std::max<Count>(1, bandStoreBytes / levelBytes - 1));
  if (stripes > 1) levels = std::min(levels, std::max<Count>(1, canvas.rows / stripes / 4));
  return levels;
}

// Runs a pass on `stripes` bands. Empty when a stop request ended it before every band was done.
std::optional<std::vector<RowSums>> runPass(const Canvas& canvas, const PassEnds& ends, const PassPlan& plan,
                                            int stripes, const Control* control = nullptr,
                                            const std::function<void(double)>& progress = {}) {
  const RowShape shape(canvas.words);
  std::vector<std::vector<RowSums>> parts(static_cast<std::size_t>(stripes),
                                          std::vector<RowSums>(static_cast<std::size_t>(plan.levels + 1)));
  std::vector<char> done(static_cast<std::size_t>(stripes), 0);
  const std::thread::id caller = std::this_thread::get_id();
  const int used =
      parallelStripes(0, canvas.rows, stripes, [&](int stripe, std::int64_t r0, std::int64_t r1) {
        Band band(canvas, shape, ends, plan);
        const bool onCaller = progress && std::this_thread::get_id() == caller;
        done[stripe] = band.run(r0, r1, parts[stripe], control, onCaller ? &progress : nullptr) ? 1 : 0;
      });
  if (std::count(done.begin(), done.begin() + used, 1) != used) return std::nullopt;
  std::vector<RowSums> total(static_cast<std::size_t>(plan.levels + 1));
  for (int s = 0; s < used; ++s)
    for (std::size_t level = 0; level < total.size(); ++level)
      total[level] += parts[s][level];
  return total;
}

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

}  // namespace

DilationResult dilate(const Image8& image, Count steps, bool withBorder, const Control* control) {
  checkSize(image.rows(), image.cols(), steps);
  Canvas canvas;
  canvas.pad = steps + 1;
  canvas.rows = image.rows() + 2 * canvas.pad;
  canvas.outCols = image.cols() + 2 * canvas.pad;
  canvas.words = (canvas.outCols + 2 * guardCols + 63) / 64;
  DilationResult result;
  // Every row is written by the last pass.
  result.image.resize(canvas.rows, canvas.outCols);
  preferHugePages(result.image.data(), static_cast<std::size_t>(result.image.size()));
  BitImage canvases[2];
  int nextCanvas = 0;
  PassEnds source;
  source.image = &image;
  // Makes the image `levels` steps on from the source, when a stop ends the steps.
  const auto finish = [&](Count levels) {
    PassEnds ends = source;
    ends.outImage = &result.image;
    runPass(canvas, ends, {levels, 0, false, false}, stripesFor(passWork(canvas, levels)));
  };
  double reported = 0;
  // Fractions of the steps, never going back; no steps, nothing to report.
  const auto report = [&](double fraction) {
    if (control == nullptr || steps == 0 || fraction <= reported) return;
    reported = fraction;
    control->report(fraction);
  };
  for (Count done = 0;;) {
    if (done > 0 && stopAsked(control)) {
      finish(0);
      return result;
    }
    const Count remaining = steps - done;
    const int stripes = stripesFor(passWork(canvas, passLevels(canvas, remaining, 1)));
    const Count levels = passLevels(canvas, remaining, stripes);
    const bool last = levels == remaining;
    PassEnds ends = source;
    if (last) {
      ends.outImage = &result.image;
    } else {
      if (canvases[nextCanvas].rows() == 0) canvases[nextCanvas] = BitImage(canvas.rows, 64 * canvas.words);
      ends.outCanvas = &canvases[nextCanvas];
    }
    const Count measureFrom = done == 0 ? 0 : 1;
    const std::optional<std::vector<RowSums>> sums =
        runPass(canvas, ends, {levels, measureFrom, true, withBorder}, stripes, control,
                [&](double f) { report((double(done) + double(levels) * f) / double(steps)); });
    if (!sums) {
      finish(0);
      return result;
    }
    for (Count level = measureFrom; level <= levels; ++level) {
      result.area.push_back((*sums)[level].area);
      if (withBorder) result.border.push_back((*sums)[level].border);
    }
    // Each step is reported in turn; a stop asked meanwhile keeps the steps reported.
    for (Count i = 1; i <= levels; ++i) {
      if (stopAsked(control)) {
        result.area.resize(done + i);
        if (withBorder) result.border.resize(done + i);
        finish(i - 1);
        return result;
      }
      report(double(done + i) / double(steps));
    }
    done += levels;
    if (last) return result;
    source = PassEnds{};
    source.canvas = &canvases[nextCanvas];
    nextCanvas ^= 1;
  }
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
  if (rows_ > 0 && cols_ > 0) {
    // One step needs no pass of many steps: the rows and words where the set can be after it, made from
    // the current canvas. The other canvas holds an earlier or the undone step, whose set lies within.
    const Count reach = done_ + 1;
    const Count row0 = maxSteps_ + 1 - reach;
    const Count row1 = maxSteps_ + rows_ + reach;
    const Count k0 = (guardCols + maxSteps_ + 1 - reach) >> 6;
    const Count k1 = (guardCols + maxSteps_ + cols_ + reach) >> 6;
    const int stripes = stripesFor(64 * (row1 - row0 + 1) * (k1 - k0 + 1));
    parallelStripes(row0, row1 + 1, stripes, [&](int, std::int64_t r0, std::int64_t r1) {
      for (Count r = r0; r < r1; ++r)
        dilation_rows::dilateWords(cur_.row(r - 1), cur_.row(r), cur_.row(r + 1), next_.row(r), k0, k1);
    });
  }
  std::swap(cur_, next_);
  ++done_;
}

void DilationSteps::undoStep() {
  require(done_ > 0, "dilatationOptim: no step to undo");
  std::swap(cur_, next_);
  --done_;
}

StepCounts DilationSteps::counts(bool withBorderImage, bool withMass, const Control* control) const {
  std::unique_lock mine(scratch_->busy, std::try_to_lock);
  StepCounts c = countObjects(cur_, withBorderImage, withMass, control,
                              mine.owns_lock() ? &scratch_->labelling : nullptr);
  mine = {};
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
