// labelling.h — bit-packed binary images, their runs, and the labelling of objects and background.
//
// Method: run-based two-pass union-find labelling (Wu, Otoo & Suzuki 2009, Pattern Anal. Appl.
//   12:117–135, applied to runs as in He, Chao & Suzuki 2008, IEEE Trans. Image Process. 17:749–756).
//   Rows are packed 64 pixels a word; runs come from word transitions, so the cost is the number of
//   words plus the number of runs, not the number of pixels. One pass per stripe of rows writes a row's
//   object and background runs and joins them at once with the row above, still in cache. On rows of
//   short runs (noise), where a merge of the two rows' runs branches at random, the runs above that a
//   run touches are found by counting run starts (bits, with a running count per word) up to its
//   first and last reachable columns, and the first two contacts are looked up whatever their number;
//   rows of long runs merge. The numbering to raster order chooses by masks rather than branches, and
//   runs on several threads on large images.
// Choices: object = nonzero pixel, background = 0. Objects are 8-connected, background 4-connected
//   (the pairing for which clusters − holes is the Euler number). Everything outside the image is one
//   background component, the universe, joined by every background run that touches the image edge.
//   Components are numbered from 0 in raster order of their first pixel (topmost, then leftmost).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"
#include "kernels/runVector.h"

namespace kernels {

// Word loops that count bits get a clone for processors with popcnt and AVX2, chosen at load time
// (not under ThreadSanitizer, whose instrumented chooser would run before the sanitizer is set up).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define KERNELS_WORD_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KERNELS_WORD_LOOP
#endif

// Stripes for a pass of about `operations` simple operations: threads only where the pass is long enough
// to repay starting them (by default 2^23 operations, a few milliseconds).
int stripesFor(Count operations);
// Changes that threshold; 0 restores the default. Tests lower it to run the striped paths on small images.
void setMinimumParallelWork(Count operations);

// Set bits of n words.
Count countSetBits(const std::uint64_t* words, Count n);

// A binary image packed 64 pixels per word: bit i of word k of a row is column 64k + i. Bits past the
// last column are always 0.
class BitImage {
 public:
  BitImage() = default;
  BitImage(Count rows, Count cols);  // all background

  // The image's object pixels (nonzero) placed `padRows` rows and `padCols` columns in from every side
  // of a larger canvas.
  static BitImage pack(const Image8& image, Count padRows = 0, Count padCols = 0);
  // 0/1 bytes of columns [firstCol, firstCol + cols) (firstCol a multiple of 64), or of the whole width.
  // A stop request leaves rows unwritten (the caller looks at the flag).
  Image8 unpack() const { return unpack(0, cols_); }
  Image8 unpack(Count firstCol, Count cols, const Control* control = nullptr) const;

  Count rows() const { return rows_; }
  Count cols() const { return cols_; }
  Count wordsPerRow() const { return words_; }
  std::uint64_t* row(Count r) { return bits_.data() + r * words_; }
  const std::uint64_t* row(Count r) const { return bits_.data() + r * words_; }
  bool test(Count r, Count c) const { return (row(r)[c >> 6] >> (c & 63)) & 1U; }
  Count count() const;  // object pixels

 private:
  Count rows_ = 0;
  Count cols_ = 0;
  Count words_ = 0;
  RunVector<std::uint64_t> bits_;
};

// A horizontal run of equal pixels, columns 0-based and inclusive.
struct Run {
  std::int32_t start;
  std::int32_t end;
};

// The runs of every row, row after row: the runs of row r are runs[rowBegin[r] .. rowBegin[r + 1]).
struct RowRuns {
  RunVector<Run> runs;
  std::vector<std::int64_t> rowBegin;
  const Run* begin(Count r) const { return runs.data() + rowBegin[r]; }
  const Run* end(Count r) const { return runs.data() + rowBegin[r + 1]; }
};

// Object runs (8-connected components) and background runs (4-connected components) of an image, each
// run with its component. Background component 0 is the universe; holes are numbered from 1.
struct Labelling {
  Count rows = 0;
  Count cols = 0;
  RowRuns objectRuns;
  RowRuns backgroundRuns;
  RunVector<std::int32_t> objectLabel;        // per object run: its cluster, 0-based
  RunVector<std::int32_t> backgroundLabel;    // per background run: 0 universe, else hole number
  std::vector<std::int64_t> clusterFirstRun;  // per cluster: index of its first run
  std::vector<std::int64_t> holeFirstRun;     // per hole (index = hole number - 1): its first run
  Count objectPixels = 0;
  bool stopped = false;  // a stop request ended the labelling: nothing above is complete
  RunVector<std::int32_t> roots;  // working space, kept for a later labelling into this one

  Count clusters() const { return static_cast<Count>(clusterFirstRun.size()); }
  Count holes() const { return static_cast<Count>(holeFirstRun.size()); }
};

// Labels the object and background components of a packed image. The control is asked to stop once per
// band of rows or runs in each pass; a stopped labelling is only good for its flag.
Labelling labelComponents(const BitImage& image, const Control* control = nullptr);
// The same into `into`, whose arrays are reused: on a large image the fresh memory of a labelling costs
// a page fault and the zeroing of every page at its first touch, a fifth of the time on noise. A
// caller labelling many images (the clusters loop) keeps one labelling for all of them.
void labelComponents(const BitImage& image, Labelling& into, const Control* control = nullptr);

// Rows, and runs or components, between two looks at the stop flag in the long passes of the labelling
// and counting.
constexpr Count stopBand = 64;
constexpr std::size_t runsPerStopLook = std::size_t{1} << 18;
inline bool stopAsked(const Control* control) {
  return control != nullptr && control->stopRequested();
}
// Calls body(i0, i1) over [0, n) in chunks of runsPerStopLook, asking to stop before each chunk; false
// when stopped.
template <typename Body>
bool inChunks(std::size_t n, const Control* control, Body body) {
  for (std::size_t i0 = 0; i0 < n; i0 += runsPerStopLook) {
    if (stopAsked(control)) return false;
    body(i0, std::min(n, i0 + runsPerStopLook));
  }
  return true;
}

}  // namespace kernels
