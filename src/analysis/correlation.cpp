/*
 * Implements the correlation command. It copies the selection, asks figCorDlg for a distance and
 * an edge treatment, and turns the distance into a pixel radius. It then checks the memory that
 * radius needs before any image is built. Next it builds the working image: the whole document,
 * the selection in a mirror frame, or the cut selection. It runs correlationOptim, or a test
 * replacement, behind the progress window. correlationPlace gives the size and origin that
 * correlationInput's image will have, which is what lets the memory check come first. A result
 * records ANALYSE 7 with its attributes and opens the estimation window on the curve.
 */
#include "analysis/correlation.h"

#include <cmath>
#include <cstring>

#include "analysis/commandFrame.h"
#include "estimation_window/figEstim.h"
#include "kernels/parallel.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "view/view.h"

namespace analysis {

namespace {

using app::state;
using rt::Value;

// The source of a frame index t (0-based, -r ≤ t < n + r) in a side of n pixels mirrored on its edges.
Eigen::Index mirrored(Eigen::Index t, Eigen::Index n) {
  // Reflects about each edge so that the edge pixel repeats. With n = 5: t = -1 gives 0, t = -2
  // gives 1, t = 5 gives 4, t = 6 gives 3.
  if (t < 0) return -t - 1;
  if (t >= n) return 2 * n - 1 - t;
  return t;
}

CorrelationKernel& kernelInUse() {
  // Function-local statics keep their value across runs; only the test setters change them.
  static CorrelationKernel kernel;
  return kernel;
}

kernels::PairCountOptions& countOptions() {
  static kernels::PairCountOptions options;
  return options;
}

// Codes other than 0 to 3 count as 4.
kernels::CorrelationType typeOf(double bord) {
  // Codes 0, 1 and 2 count as unchanged, 3 as internal, and every other value as compensated.
  if (bord == 0 || bord == 1 || bord == 2) return kernels::CorrelationType::unchanged;
  return bord == 3 ? kernels::CorrelationType::internal : kernels::CorrelationType::compensated;
}

}  // namespace

void setCorrelationKernelForTests(CorrelationKernel kernel) {
  kernelInUse() = std::move(kernel);
}

void setCorrelationMemoryBudgetForTests(double bytes) {
  countOptions().memoryBudget = bytes;
}

double proposedHalfWindow(double w, double h, bool startsAtFirstColumn) {
  const double c = startsAtFirstColumn ? 8 : 5;
  // For example, a 100 x 60 selection starting at column 0 proposes floor(60 / 8) = 7; elsewhere
  // it proposes floor(60 / 5) = 12.
  return std::floor((w < h ? w : h) / c);
}

CorrelationSelection correlationSelection() {
  const rt::SharedImage& img = state().IMG;
  CorrelationSelection run;
  run.selection = selectionCopy();
  run.px = view::selectedPixels(run.selection, static_cast<int>(img.rows()), static_cast<int>(img.cols()));
  run.w = run.px.col1 - run.px.col0 + 1;
  run.h = run.px.row1 - run.px.row0 + 1;
  run.proposed = proposedHalfWindow(run.w, run.h, run.px.col0 == 0);
  return run;
}

double correlationRadius(double max, double resolution) {
  // For example, max 21 with resolution 1 gives floor(20 / 2) = 10, a window of 21 pixels. Max 0.5
  // gives floor(-0.25) = -1, a negative radius, for which the command skips its memory check.
  return std::floor((max / resolution - 1) / 2);
}

rt::Image8 mirrorFrame(const rt::Image8& selection, int r) {
  const Eigen::Index h = selection.rows(), w = selection.cols(), cols = w + 2 * r;
  rt::Image8 frame(h + 2 * r, cols);
  kernels::parallelRows(0, frame.rows(), [&](int, std::int64_t first, std::int64_t last) {
    for (std::int64_t row = first; row < last; ++row) {
      // Frame row `row` is selection row row - r, mirrored when it falls outside the selection.
      const std::uint8_t* source = selection.data() + mirrored(row - r, h) * w;
      std::uint8_t* out = frame.data() + row * cols;
      std::memcpy(out + r, source, static_cast<std::size_t>(w));
      // With r = 2, w = 5 and a row a b c d e, the frame row reads b a a b c d e e d.
      for (int l = 1; l <= r; ++l) {
        out[r - l] = source[l - 1];
        out[r + w - 1 + l] = source[w - l];
      }
    }
  });
  return frame;
}

CorrelationPlace correlationPlace(double bord, const app::Selection& selection, int r) {
  const rt::SharedImage& document = state().IMG;
  const view::PixelRect px =
      view::selectedPixels(selection, static_cast<int>(document.rows()), static_cast<int>(document.cols()));
  const std::int64_t h = px.row1 - px.row0 + 1, w = px.col1 - px.col0 + 1;
  CorrelationPlace place;
  place.type = typeOf(bord);
  // Bord 0 keeps the whole document, with the selection's origin 1-based in it. Bord 1 widens the
  // image by r on each side, so the selection starts at r + 1. Other codes use the cut selection
  // alone, with the default origin 1, 1.
  if (bord == 0) {
    place.rows = document.rows();
    place.cols = document.cols();
    place.x0 = px.col0 + 1;
    place.y0 = px.row0 + 1;
  } else if (bord == 1) {
    place.rows = h + 2 * std::int64_t(r);
    place.cols = w + 2 * std::int64_t(r);
    place.x0 = place.y0 = r + 1;
  } else {
    place.rows = h;
    place.cols = w;
  }
  return place;
}

CorrelationInput correlationInput(double bord, const app::Selection& selection, int r) {
  const CorrelationPlace place = correlationPlace(bord, selection, r);
  CorrelationInput in;
  in.x0 = place.x0;
  in.y0 = place.y0;
  in.type = place.type;
  if (bord == 0) {
    // The whole document is used as it is, with no cut.
    in.image = state().IMG;
    return in;
  }
  const rt::SharedImage cut = cutSelection(selection);
  in.image = bord == 1 ? rt::SharedImage(mirrorFrame(cut.pixels(), r)) : cut;
  return in;
}

std::string memoryRefusalText(double max, const kernels::MemoryRefusal& refusal, double resolution) {
  std::string text = "The distance " + rt::numberToText(max) + " needs " +
                     rt::bytesText(refusal.needed, rt::Rounding::up) + " of memory, more than the " +
                     rt::bytesText(refusal.budget, rt::Rounding::down) +
                     " an analysis may take on this computer. ";
  // A negative largestRadius means that even the smallest window does not fit.
  if (refusal.largestRadius < 0) return text + "No distance fits on this map.";
  // Turns the radius back into map units. For example, largestRadius 4 at resolution 2 gives (2·4
  // + 1)·2 = 18.
  return text + "The largest distance that fits on this map is " +
         rt::numberToText((2.0 * refusal.largestRadius + 1) * resolution) + ".";
}

void correlationCommand(const rt::CallbackArgs&) {
  // This close comes before the selection is read. askParameters asks again if another analysis
  // opened while the dialog was up.
  if (!closeOpenAnalysis()) return;
  app::AppState& s = state();
  // The selection is copied before the dialog, so the run uses it even if the windows change
  // SELECT meanwhile.
  const CorrelationSelection run = correlationSelection();
  const app::Selection& selection = run.selection;
  const double w = run.w, h = run.h;
  const rt::Record at = askParameters("figCorDlg", {Value(run.proposed)});
  if (app::isCancelled(at)) return;
  showSourceIfNotShown();
  const double max = at.at("max").toDouble(), bord = at.at("bord").toDouble();
  const double circ = at.at("circ").toDouble();
  const double resolution = s.RESOLUTION.value_or(1);
  const int r = static_cast<int>(correlationRadius(max, resolution));
  // Refused before the working image or any of the kernel's buffers is made.
  if (r >= 0) {
    const CorrelationPlace place = correlationPlace(bord, selection, r);
    if (const auto refusal = kernels::correlationMemoryRefusal(place.rows, place.cols, place.x0, place.y0, w,
                                                               h, r, place.type, countOptions()))
      throw rt::KernelRefusal(memoryRefusalText(max, *refusal, resolution));
  }

  kernels::CorrelationCurve curve;
  CorrelationInput in;
  {
    // The progress window lives only in this block, so it closes before the state changes below.
    // `in` is declared outside it because its image moves into ATTR afterwards.
    ProgressWindow progress(false);
    in = correlationInput(bord, selection, r);
    const kernels::WindowShape shape =
        circ != 0 ? kernels::WindowShape::circle : kernels::WindowShape::square;
    curve = runKernel(progress, "the correlation", [&](const kernels::Control& control) {
      // A non-empty test kernel takes the place of correlationOptim.
      if (const CorrelationKernel& replaced = kernelInUse()) return replaced(in, w, h, r, shape, control);
      return kernels::correlationOptim(in.image.pixels(), in.x0, in.y0, w, h, r, in.type, shape,
                                       countOptions(), true, &control);
    });
  }
  // With no result (no centre, or stopped), ATTR and ANALYSE are left as they were.
  if (curve.noResult()) return;

  // A fresh Attr replaces every field left by the previous analysis before the correlation's own
  // are set.
  s.ATTR = app::Attr{};
  s.ATTR->select = selection;
  s.ATTR->correlation = app::CorrelationAttr{max, bord, std::move(in.image)};
  s.ANALYSE = 7;
  estimation_window::open({Value::column(curve.sizes), Value::column(curve.values)});
  recordCode(7);
  showSelectionState();
}

}  // namespace analysis
