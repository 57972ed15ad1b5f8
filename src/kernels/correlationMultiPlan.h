// correlationMultiPlan.h — how the sandbox moments lay out their work before they allocate anything:
// the sizes of a run, the windows counted per pass, the large buffers a layout holds, the refusal when
// none fits the budget, and the model of the time left that the progress follows.
//
// Memory: the run holds the centres (a bit per pixel of the selection), the summed-area table of the
// frame and the moments throughout; while the table is summed, the stripes' carried sums; then, while a
// group of windows is counted, each thread's array of counts and list of masses met per window, the
// first thread's scratch for sorting, the group's histograms, and either the counts by high bits (masses
// in ranges) or the sums of the moments (the windows' totals, a batch's chunk sums and each thread's
// chunk under way). The table and the arrays of counts take whole huge pages from 4 MiB on, and are
// counted so. The run allocates every one of them from the sizes below, and counts what it holds as it
// allocates.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/common.h"
#include "kernels/correlation.h"  // PixelRect
#include "runtime/format.h"       // Rounding

namespace kernels {

// The sizes of a run that its memory depends on.
struct MomentsProblem {
  // The summed-area table covers the frame: the selection widened by the half window, cut to the image.
  std::int64_t frameTop = 0, frameLeft = 0, frameRows = 0, frameCols = 0;
  std::int64_t centreRows = 0, centreCols = 0;
  Count centres = 0;
  std::uint64_t largest = 0;  // no window holds a larger mass
  int half = 0;
  double qMin = 0;
  Eigen::Index qCount = 0;
  int threads = 1;
  std::uint64_t sumBytes = 4, tallyBytes = 4;  // a table entry, a count

  std::uint64_t centreWords() const { return std::uint64_t(centreCols + 63) / 64; }
  // Distinct masses of one window at most.
  std::uint64_t distinct() const { return std::min<std::uint64_t>(largest + 1, std::uint64_t(centres)); }
  // Chunks of masses whose moments are taken at a time.
  std::uint64_t momentBatch() const {
    return std::max<std::uint64_t>(4 * std::uint64_t(threads), 8192 / std::uint64_t(qCount));
  }
  // Stripes of centre rows in a pass over the centres: many, since the rows near the frame's top and
  // bottom take longer than the others, and a pass waits for its last stripe.
  int passStripes() const { return 16 * threads; }
};

// The problem of the selection `rect` of an image of rows x cols up to the half window, the object
// pixels of its frame and of the selection given, for qCount values of q from qMin.
MomentsProblem momentsProblem(std::int64_t rows, std::int64_t cols, const PixelRect& rect, int half,
                              std::uint64_t frameObjects, Count centres, double qMin, Eigen::Index qCount);

// How the masses are counted: `group` windows per pass over the centres, each thread's array of counts
// spanning `span` masses. When the span does not reach the largest mass, the masses are counted in
// ranges of span = 2^shift, a pass for each range met. A group of 0 is no layout.
struct MomentsLayout {
  int group = 0;
  int shift = 0;
  std::uint64_t span = 0;
  bool inRanges(const MomentsProblem& p) const { return span <= p.largest; }
};

// Windows counted in one pass at most. More would share more reads of the table, but their arrays of
// counts, touched for the first time, cost more than that saves.
inline constexpr int maxMomentsGroup = 8;

// The sizes the run allocates its large buffers with, and the bytes each takes.
struct MomentsBuffers {
  // Elements.
  std::uint64_t centreWords = 0;       // the centres' bits, in 64-bit words
  std::uint64_t tableEntries = 0;      // the summed-area table
  std::uint64_t carriedEntries = 0;    // the carried sums of all stripes at most
  std::uint64_t countEntries = 0;      // one array of counts
  std::uint64_t metEntries = 0;        // one list of masses met, or the scratch to sort it
  std::uint64_t histogramEntries = 0;  // one window's histogram
  std::uint64_t bucketEntries = 0;     // one stripe's counts by high bits; 0 when not in ranges
  // Bytes.
  std::uint64_t centres = 0, table = 0, carried = 0, result = 0;  // held throughout (carried: at first)
  std::uint64_t counts = 0, lists = 0, histograms = 0;            // for a whole group, every thread
  std::uint64_t buckets = 0, moments = 0;                         // for a pass, a group

  // The most held at once.
  std::uint64_t peak() const;
};
MomentsBuffers momentsBuffers(const MomentsProblem& p, const MomentsLayout& l);

// The threads' arrays of counts and lists of masses met, which the option countMemory bounds.
std::uint64_t countBytes(const MomentsProblem& p, const MomentsLayout& l);

// One window per pass, its masses in ranges of 64 (or all of them when fewer): the least memory.
MomentsLayout leastMomentsLayout(const MomentsProblem& p);

// The layout of most windows per pass, then of widest ranges, within the budget (and the count memory
// when not 0); the least layout whenever it is within the budget; none (group 0) otherwise.
MomentsLayout chooseMomentsLayout(const MomentsProblem& p, std::uint64_t budget, std::uint64_t countMemory);

// When no layout of the problem fits the budget: the refusal, naming what the half window needs and the
// largest half window that fits, found with `problemAt(half)`.
template <typename ProblemAt>
std::string momentsMemoryRefusal(const MomentsProblem& p, std::uint64_t budget, ProblemAt&& problemAt);

// The windows 0..half in groups of at most `most` windows, in the order they are counted.
struct WindowGroup {
  int first = 0, count = 0;
};
std::vector<WindowGroup> windowGroups(int half, int most);

// Seconds per window measured on the groups done, fitted as a + b·k² (least squares, b ≥ 0, each group
// weighing as many windows as it holds). The first group, of the largest windows, also first touches
// the memory of the counts, which makes it look slower than it is: it stands for the largest windows
// only until windows of half its size are timed.
class WindowTimes {
 public:
  double elapsed() const;
  void add(double k, double seconds, double windows);
  // Before any group is done every window counts alike.
  double expected(int k) const;

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
  bool anchored_ = false;
  double anchorK_ = 0, anchorSeconds_ = 0, anchorWindows_ = 0, reach_ = 0;
  double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
};

// "6 GB", "1.2 GB", "350 MB": three figures at most, rounded as asked.
std::string momentsBytesText(std::uint64_t bytes, rt::Rounding rounding);

template <typename ProblemAt>
std::string momentsMemoryRefusal(const MomentsProblem& p, std::uint64_t budget, ProblemAt&& problemAt) {
  // The least memory grows with the half window: the largest that fits, found by halving.
  auto fits = [&](int k) { return chooseMomentsLayout(problemAt(k), budget, 0).group > 0; };
  int below = -1, above = p.half;  // fits(below) (or below < 0), !fits(above)
  while (above - below > 1) {
    const int k = below + (above - below) / 2;
    (fits(k) ? below : above) = k;
  }
  const std::string need =
      "Distance max. gives windows of half side " + std::to_string(p.half) + " pixels, which need " +
      momentsBytesText(momentsBuffers(p, leastMomentsLayout(p)).peak(), rt::Rounding::up) +
      " of memory at the least, more than the " + momentsBytesText(budget, rt::Rounding::down) +
      " an analysis may take on this computer";
  return below >= 0 ? need + "; the largest half side that fits is " + std::to_string(below) + " pixels."
                    : need + ", whatever the half side: the selection is too large.";
}

}  // namespace kernels
