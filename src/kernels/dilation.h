// dilation.h — dilation of a binary image step by step, with the area and border length of each step.
//
// Method: dilation by the 3x3 square on bit-packed rows (the OR of three rows, then of the word shifted
//   one column either way), several steps per pass over the canvas: a band of rows keeps three rows of
//   every step of the pass in a ring held in cache and walks down the canvas, so that each row read makes
//   the next row of every step (time skewing, Wonnacott 2000, IPDPS); the canvas
//   crosses memory once per pass instead of once per step. Bands run on the kernel threads, each making
//   again the few rows of its neighbours it needs. The same walk measures every step: area by popcount,
//   border by popcount of the set less its 4-neighbour erosion. Rows are dilated and measured by
//   dilationRows.h, which skips full and empty stretches and keeps rows that are one run as their ends.
//   Dilation by the square is Minkowski's (Serra 1982, Image Analysis and Mathematical Morphology, ch. 2).
// Choices: object = nonzero pixel. Structuring element: the 3x3 square, so s steps give every pixel
//   within chessboard distance s of an object pixel and a single pixel grows to (2s+1)^2. Nothing is
//   clipped: the output is the input padded by `steps` pixels on every side plus a one-pixel frame that
//   is always 0, the input sitting at offset steps + 1. A border pixel is one with a 4-neighbour outside
//   the set, counted once. The output may be fed back as input (its frame and padding are background).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "kernels/common.h"
#include "kernels/labelling.h"
#include "kernels/parallel.h"
#include "kernels/transcription.h"

namespace kernels {

struct DilationResult {
  std::vector<Count> area;    // steps + 1 values: object pixels after 0, 1, ..., steps steps
  std::vector<Count> border;  // the same length when asked for, else empty
  Image8 image;               // (rows + 2 steps + 2) x (cols + 2 steps + 2), 0/1
};

// Largest output, in pixels, that a dilation may make: beyond it the step count is refused.
constexpr Count maxDilatedPixels = Count{1} << 31;

// Dilates `steps` (>= 0) times. Progress is reported after each step (and within long passes). A stop
// request ends the steps early: the columns then hold the steps reported and the image the last of
// them, still of the full padded size.
DilationResult dilate(const Image8& image, Count steps, bool withBorder, const Control* control = nullptr);

// The clusters loop kept on packed rows: one dilation step at a time, each step counted, bytes made only
// for what is asked. Step for step it equals feeding dilate(image, 1) its own output and counting each
// output with countObjects: there the frames accumulate, so after k steps the image has 2k more pixels
// on every side than the input.
class DilationSteps {
 public:
  // `maxSteps` sizes the packed canvas once; the same limit on the image size as dilate() applies.
  DilationSteps(const Image8& image, Count maxSteps);

  Count stepsDone() const { return done_; }
  void dilateOnce();
  // Goes back to the image before the last dilateOnce(), which the other canvas still holds.
  void undoStep();
  // A stop request may end the count: it is then flagged stopped.
  StepCounts counts(bool withBorderImage, bool withMass, const Control* control = nullptr) const;
  // The current image in the accumulated-frame geometry described above.
  Image8 image() const;

 private:
  Image8 window(const Image8& canvas) const;

  Count rows_ = 0;
  Count cols_ = 0;
  Count maxSteps_ = 0;
  Count done_ = 0;
  BitImage cur_;
  BitImage next_;
  // The labelling of the counts, its arrays reused from step to step; a count made while another is
  // running (on another thread) labels in memory of its own.
  struct Scratch {
    std::mutex busy;
    Labelling labelling;
  };
  std::unique_ptr<Scratch> scratch_ = std::make_unique<Scratch>();
};

}  // namespace kernels
