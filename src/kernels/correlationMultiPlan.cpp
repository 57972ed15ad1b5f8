// The sandbox moments' layout, buffers, refusal and time model.
#include "kernels/correlationMultiPlan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "kernels/correlationBuffer.h"  // the large buffers' sizes
#include "kernels/massMoments.h"
#include "kernels/parallel.h"

namespace kernels {

namespace {
constexpr int leastRangeShift = 6;  // masses counted in ranges of 64 at the least
}  // namespace

MomentsProblem momentsProblem(std::int64_t rows, std::int64_t cols, const PixelRect& rect, int half,
                              std::uint64_t frameObjects, Count centres, double qMin, Eigen::Index qCount) {
  MomentsProblem p;
  p.frameTop = std::max<std::int64_t>(0, rect.row0 - half);
  p.frameLeft = std::max<std::int64_t>(0, rect.col0 - half);
  p.frameRows = std::min<std::int64_t>(rows, rect.row0 + rect.rows + half) - p.frameTop;
  p.frameCols = std::min<std::int64_t>(cols, rect.col0 + rect.cols + half) - p.frameLeft;
  p.centreRows = rect.rows;
  p.centreCols = rect.cols;
  p.centres = centres;
  const std::uint64_t side = 2 * std::uint64_t(half) + 1;
  p.largest = std::min(side * side, frameObjects);
  p.half = half;
  p.qMin = qMin;
  p.qCount = qCount;
  p.threads = threadCount();
  // Unsigned wrap-around keeps the table's box sums exact while a box holds fewer than 2^32 pixels.
  const std::uint64_t box = std::min(side * side, std::uint64_t(p.frameRows) * std::uint64_t(p.frameCols));
  p.sumBytes = box < (std::uint64_t(1) << 32) ? 4 : 8;
  p.tallyBytes = centres <= Count(std::numeric_limits<std::uint32_t>::max()) ? 4 : 8;
  return p;
}

MomentsBuffers momentsBuffers(const MomentsProblem& p, const MomentsLayout& l) {
  const std::uint64_t threads = std::uint64_t(p.threads), g = std::uint64_t(l.group);
  const std::uint64_t q = std::uint64_t(p.qCount), stride = std::uint64_t(p.frameCols) + 1;
  MomentsBuffers b;
  b.centreWords = std::uint64_t(p.centreRows) * p.centreWords();
  b.tableEntries = std::uint64_t(p.frameRows + 1) * stride;
  b.carriedEntries = threads * stride;
  b.countEntries = l.span;
  // Never more masses than an array spans, nor than there are centres, and one more, where each mass
  // is written before the list counts it.
  b.metEntries = std::min<std::uint64_t>(l.span, std::uint64_t(p.centres)) + 1;
  b.histogramEntries = p.distinct();
  b.bucketEntries = l.inRanges(p) ? (p.largest >> l.shift) + 1 : 0;

  b.centres = b.centreWords * sizeof(std::uint64_t);
  // The large buffers take whole huge pages from 4 MiB on.
  b.table = largeBufferSize(b.tableEntries * p.sumBytes).rounded;
  b.carried = b.carriedEntries * p.sumBytes;
  b.result = std::uint64_t(p.half + 1) * q * sizeof(double);
  b.counts = threads * g * zeroedBufferSize(b.countEntries * p.tallyBytes).rounded;
  b.lists = (threads + 1) * g * b.metEntries * p.sumBytes;  // the first thread's scratch too
  b.histograms = g * b.histogramEntries * sizeof(MassCount);
  b.buckets = threads * b.bucketEntries * sizeof(Count);
  b.moments = massMomentsBytes(g, p.qMin, q, p.momentBatch(), p.threads);
  return b;
}

std::uint64_t MomentsBuffers::peak() const {
  return centres + table + result +
         std::max(carried, counts + lists + histograms + std::max(buckets, moments));
}

std::uint64_t countBytes(const MomentsProblem& p, const MomentsLayout& l) {
  return std::uint64_t(p.threads) * std::uint64_t(l.group) * l.span * (p.tallyBytes + p.sumBytes);
}

MomentsLayout leastMomentsLayout(const MomentsProblem& p) {
  return p.largest < (std::uint64_t(1) << leastRangeShift)
             ? MomentsLayout{1, 0, p.largest + 1}
             : MomentsLayout{1, leastRangeShift, std::uint64_t(1) << leastRangeShift};
}

MomentsLayout chooseMomentsLayout(const MomentsProblem& p, std::uint64_t budget, std::uint64_t countMemory) {
  auto fits = [&](const MomentsLayout& l) {
    return momentsBuffers(p, l).peak() <= budget && (countMemory == 0 || countBytes(p, l) <= countMemory);
  };
  for (int g = std::min(maxMomentsGroup, p.half + 1); g >= 1; --g)
    if (const MomentsLayout l{g, 0, p.largest + 1}; fits(l)) return l;
  for (int shift = std::bit_width(p.largest) - 1; shift > leastRangeShift; --shift)
    if (const MomentsLayout l{1, shift, std::uint64_t(1) << shift}; fits(l)) return l;
  const MomentsLayout least = leastMomentsLayout(p);
  return momentsBuffers(p, least).peak() <= budget ? least : MomentsLayout{};
}

// The largest first, then the others from the smallest, in groups that grow with the windows. The time
// of a window grows with its size by an amount that depends on the map; timing both ends first tells
// the progress how. A group rather than a window alone opens, since a window counted alone reads the
// table from memory where a group shares its rows in the cache.
std::vector<WindowGroup> windowGroups(int half, int most) {
  const int top = std::min(most, half + 1);
  std::vector<WindowGroup> out{{half + 1 - top, top}};
  for (int k0 = 0, count = 0; k0 <= half - top; k0 += count) {
    count = std::min({most, half + 1 - top - k0, 1 + k0 / 4});
    out.push_back({k0, count});
  }
  return out;
}

double WindowTimes::elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

void WindowTimes::add(double k, double seconds, double windows) {
  if (!anchored_) {
    anchored_ = true, anchorK_ = k, anchorSeconds_ = seconds, anchorWindows_ = windows;
    return;
  }
  reach_ = std::max(reach_, k);
  const double x = k * k, w = windows;
  n_ += w, sx_ += w * x, sy_ += w * seconds, sxx_ += w * x * x, sxy_ += w * x * seconds;
}

double WindowTimes::expected(int k) const {
  const double w = anchorK_ > 0 ? anchorWindows_ * std::max(0.0, 1 - 2 * reach_ / anchorK_) : 0.0;
  const double x0 = anchorK_ * anchorK_;
  const double n = n_ + w, sx = sx_ + w * x0, sy = sy_ + w * anchorSeconds_, sxx = sxx_ + w * x0 * x0,
               sxy = sxy_ + w * x0 * anchorSeconds_;
  if (n == 0) return anchored_ ? anchorSeconds_ : 1;
  const double d = n * sxx - sx * sx;
  const double b = d > 0 ? std::max(0.0, (n * sxy - sx * sy) / d) : 0.0;
  const double a = (sy - b * sx) / n;
  return std::max(a + b * double(k) * k, 1e-9);
}

std::string momentsBytesText(std::uint64_t bytes, rt::Rounding rounding) {
  // The figures kept, and how many make one unit; the unit is taken after the rounding, so that
  // 999.6 MB rounded up reads "1 GB".
  const auto inUnit = [&](std::uint64_t unit) {
    const std::uint64_t step = bytes >= 100 * unit ? unit : bytes >= 10 * unit ? unit / 10 : unit / 100;
    return std::pair{rt::dividedRounding(bytes, step, rounding), unit / step};
  };
  if (const auto [n, perUnit] = inUnit(1'000'000); n < 1000 * perUnit)
    return numberText(double(n) / double(perUnit)) + " MB";
  const auto [n, perUnit] = inUnit(1'000'000'000);
  return numberText(double(n) / double(perUnit)) + " GB";
}

}  // namespace kernels
