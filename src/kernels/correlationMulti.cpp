// Squares of side 2k+1 around each object pixel of R, reaching into the image; M = (1/N)·Σ (n/N)^q.
#include "kernels/correlationMulti.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "kernels/correlation.h"
#include "kernels/correlationBuffer.h"
#include "kernels/memoryBudget.h"

namespace kernels {

namespace {

constexpr std::int64_t maxQCount = 10001;

// Windows counted in one pass at most. More would share more reads of the table, but their arrays of
// counts, touched for the first time, cost more than that saves.
constexpr int maxGroup = 8;
constexpr int leastRangeShift = 6;  // masses counted in ranges of 64 at the least
constexpr std::size_t momentChunk = 2048;

// The large buffers held at once: each added when allocated, taken off when freed.
class Held {
 public:
  explicit Held(MomentsMemory* out) : out_(out) {}
  void add(std::uint64_t bytes) {
    tally_.take(bytes);
    if (out_ != nullptr) out_->heldAtMost = tally_.peak();
  }
  void release(std::uint64_t bytes) { tally_.give(bytes); }

 private:
  MomentsMemory* out_;
  ByteTally tally_;
};

template <typename T>
std::uint64_t capacityBytes(const std::vector<T>& v) {
  return std::uint64_t(v.capacity()) * sizeof(T);
}

// The centres, object pixels of the selection, one bit each in rows of 64-bit words; the selection's
// row i is the summed-area table's row i + rowOffset, its column j the table's column j + colOffset.
struct Centres {
  std::int64_t rows = 0, words = 0, rowOffset = 0, colOffset = 0;
  std::vector<std::uint64_t> bits;
  Count count = 0;
  const std::uint64_t* row(std::int64_t i) const { return bits.data() + i * words; }
};

// Masses per distinct value, ascending: (mass, number of centres).
using MassHistogram = std::vector<std::pair<std::uint64_t, Count>>;

template <typename Sum>
class MassCounter {
 public:
  // The summed-area table of `img` over the frame [top, top + rows) x [left, left + cols), zero
  // outside the image. A stop request leaves it unfinished (the caller then gives no result).
  MassCounter(const Image8& img, std::int64_t top, std::int64_t left, std::int64_t rows, std::int64_t cols,
              Held& held, const Control* control)
      : rows_(rows), stride_(cols + 1), table_(std::size_t(rows + 1) * (cols + 1)) {
    held.add(table_.size() * sizeof(Sum));
    auto stopped = [control] { return control != nullptr && control->stopRequested(); };
    std::fill(table_.data(), table_.data() + stride_, Sum(0));
    // The image's columns within the frame; the rest of each row is background.
    const std::int64_t from = std::clamp<std::int64_t>(-left, 0, cols);
    const std::int64_t to = std::clamp<std::int64_t>(img.cols() - left, from, cols);
    // Each stripe of rows sums from zero; the stripes' totals are then carried down in order.
    std::vector<std::int64_t> stripeEnd(threadCount(), -1);
    parallelRows(0, rows, [&](int stripe, std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end && !stopped(); ++i) {
        const std::int64_t y = top + i;
        const Sum* previous = table_.data() + i * stride_;
        Sum* current = table_.data() + (i + 1) * stride_;
        current[0] = 0;
        Sum rowSum = 0;
        const std::uint8_t* line = y >= 0 && y < img.rows() ? img.data() + y * img.cols() : nullptr;
        for (std::int64_t j = 0; j < cols; ++j) {
          if (line != nullptr && j >= from && j < to && line[left + j] != 0) ++rowSum;
          current[j + 1] = (i == begin ? Sum(0) : previous[j + 1]) + rowSum;
        }
      }
      stripeEnd[stripe] = end;
    });
    std::vector<std::pair<std::int64_t, std::vector<Sum>>> carries;  // (first row, carried sums)
    std::vector<Sum> carry(stride_, 0);
    for (std::size_t s = 0; s + 1 < stripeEnd.size() && stripeEnd[s + 1] >= 0; ++s) {
      const Sum* last = table_.data() + stripeEnd[s] * stride_;
      for (std::int64_t j = 0; j < stride_; ++j)
        carry[j] += last[j];
      carries.emplace_back(stripeEnd[s], carry);
    }
    const std::uint64_t carried = (carries.size() + 1) * stride_ * sizeof(Sum);
    held.add(carried);
    parallelStripes(0, std::int64_t(carries.size()), std::int64_t(carries.size()),
                    [&](int, std::int64_t begin, std::int64_t) {
                      const auto& [first, sums] = carries[begin];
                      const std::int64_t last =
                          begin + 1 < std::int64_t(carries.size()) ? carries[begin + 1].first : rows;
                      for (std::int64_t i = first; i < last && !stopped(); ++i) {
                        Sum* current = table_.data() + (i + 1) * stride_;
                        for (std::int64_t j = 0; j < stride_; ++j)
                          current[j] += sums[j];
                      }
                    });
    held.release(carried);
    total_ = table_[std::size_t(rows) * stride_ + cols];
  }

  // visit(mass) for each centre of row i in the window of half side k, left to right. The table stops
  // at the image's edges, beyond which there is only background: a window reaching past them is cut
  // there. Unsigned wrap-around keeps every box sum exact while a box holds fewer than 2^bits pixels.
  template <typename Visit>
  void rowMasses(const Centres& c, std::int64_t i, int k, Visit&& visit) const {
    const std::int64_t lastRow = rows_, lastCol = stride_ - 1;
    const Sum* above = table_.data() + std::clamp<std::int64_t>(i + c.rowOffset - k, 0, lastRow) * stride_ + c.colOffset;
    const Sum* below =
        table_.data() + std::clamp<std::int64_t>(i + c.rowOffset + k + 1, 0, lastRow) * stride_ + c.colOffset;
    // Columns x + d of the centres' row are the table's within [lowest, highest]; the windows of the
    // centres from xFrom to xTo lie within them.
    const std::int64_t lowest = -c.colOffset, highest = lastCol - c.colOffset;
    const std::int64_t xFrom = lowest + k, xTo = highest - k - 1;
    const std::uint64_t* words = c.row(i);
    for (std::int64_t w = 0; w < c.words; ++w) {
      std::uint64_t bits = words[w];
      if (64 * w >= xFrom && 64 * w + 63 <= xTo) {
        for (; bits != 0; bits &= bits - 1) {
          const std::int64_t x = 64 * w + std::countr_zero(bits);
          visit(std::uint64_t(Sum(below[x + k + 1] - below[x - k] - above[x + k + 1] + above[x - k])));
        }
      } else {
        for (; bits != 0; bits &= bits - 1) {
          const std::int64_t x = 64 * w + std::countr_zero(bits);
          const std::int64_t l = std::max(x - k, lowest), r = std::min(x + k + 1, highest);
          visit(std::uint64_t(Sum(below[r] - below[l] - above[r] + above[l])));
        }
      }
    }
  }

  // Object pixels of the whole frame: no window holds more.
  std::uint64_t total() const { return total_; }

 private:
  std::int64_t rows_, stride_;
  LargeBuffer<Sum> table_;
  Sum total_ = 0;
};

// Sorts masses ascending by their 11-bit digits, least significant first; `largest` bounds them.
template <typename T>
bool radixSort(std::vector<T>& v, std::vector<T>& scratch, std::uint64_t largest, const Control* control) {
  if (v.size() < 64) {
    std::sort(v.begin(), v.end());
    return true;
  }
  scratch.resize(v.size());
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 11) {
    if (control && control->stopRequested()) return false;
    std::array<std::size_t, 2049> start{};
    for (T m : v)
      ++start[((m >> shift) & 2047) + 1];
    if (start[((v[0] >> shift) & 2047) + 1] == v.size()) continue;  // one digit throughout: order kept
    for (int d = 0; d < 2048; ++d)
      start[d + 1] += start[d];
    for (T m : v)
      scratch[start[(m >> shift) & 2047]++] = m;
    v.swap(scratch);
  }
  return true;
}

// The sizes of a run that its memory depends on.
struct MomentsProblem {
  // The summed-area table covers the frame: the selection widened by the half window, cut to the image.
  std::int64_t frameTop = 0, frameLeft = 0, frameRows = 0, frameCols = 0;
  std::int64_t centreRows = 0, centreCols = 0;
  Count centres = 0;
  std::uint64_t largest = 0;  // no window holds a larger mass
  int half = 0;
  Eigen::Index qCount = 0;
  int threads = 1;
  std::uint64_t sumBytes = 4, tallyBytes = 4;

  std::uint64_t centreWords() const { return std::uint64_t(centreCols + 63) / 64; }
  // Distinct masses of one window at most.
  std::uint64_t distinct() const { return std::min<std::uint64_t>(largest + 1, std::uint64_t(centres)); }
  std::uint64_t momentBatch() const {
    return std::max<std::uint64_t>(4 * std::uint64_t(threads), 8192 / std::uint64_t(qCount));
  }
};

// How the masses are counted: `group` windows per pass over the centres, each thread's array of counts
// spanning `span` masses. When the span does not reach the largest mass, the masses are counted in
// ranges of span = 2^shift, a pass for each range met. A group of 0 is no layout.
struct MomentsLayout {
  int group = 0;
  int shift = 0;
  std::uint64_t span = 0;
  bool inRanges(const MomentsProblem& p) const { return span <= p.largest; }
};

// The threads' arrays of counts and lists of the masses met, as the option countMemory bounds them.
std::uint64_t countBytes(const MomentsProblem& p, const MomentsLayout& l) {
  return std::uint64_t(p.threads) * std::uint64_t(l.group) * l.span * (p.tallyBytes + p.sumBytes);
}

// Every large buffer of a run, in bytes, at its peak: the centres, the summed-area table and, while the
// table is summed, the stripes' carried sums; then, while the masses are counted, each thread's array of
// counts and list of masses met for each window of the group, the first thread's scratch for sorting,
// the group's histograms, and either the counts by high bits (masses in ranges) or the partial moments.
std::uint64_t layoutBytes(const MomentsProblem& p, const MomentsLayout& l) {
  const std::uint64_t stride = std::uint64_t(p.frameCols) + 1;
  const std::uint64_t g = std::uint64_t(l.group), q = std::uint64_t(p.qCount);
  const std::uint64_t metCapacity = std::min<std::uint64_t>(l.span, std::uint64_t(p.centres));
  const std::uint64_t fixed = std::uint64_t(p.frameRows + 1) * stride * p.sumBytes +
                              std::uint64_t(p.centreRows) * p.centreWords() * 8 +
                              std::uint64_t(p.half + 1) * q * sizeof(double);
  const std::uint64_t carries = std::uint64_t(p.threads) * stride * p.sumBytes;
  const std::uint64_t counting = std::uint64_t(p.threads) * g * (l.span * p.tallyBytes + metCapacity * p.sumBytes) +
                                 g * metCapacity * p.sumBytes +
                                 g * p.distinct() * sizeof(std::pair<std::uint64_t, Count>);
  const std::uint64_t buckets =
      l.inRanges(p) ? 4 * std::uint64_t(p.threads) * ((p.largest >> l.shift) + 1) * sizeof(Count) : 0;
  const std::uint64_t moments = p.momentBatch() * q * sizeof(long double) + g * q * sizeof(long double) +
                                g * q * sizeof(double);
  return fixed + std::max(carries, counting + std::max(buckets, moments));
}

// The windows 0..half in groups of at most `most` windows: the largest first, then the others from the
// smallest, in groups that grow with the windows. The time of a window grows with its size by an amount
// that depends on the map; timing both ends first tells the progress how. A group rather than a window
// alone opens, since a window counted alone reads the table from memory where a group shares its rows
// in the cache.
struct Group {
  int first = 0, count = 0;
};
std::vector<Group> groupsOf(int half, int most) {
  const int top = std::min(most, half + 1);
  std::vector<Group> out{{half + 1 - top, top}};
  for (int k0 = 0, count = 0; k0 <= half - top; k0 += count) {
    count = std::min({most, half + 1 - top - k0, 1 + k0 / 4});
    out.push_back({k0, count});
  }
  return out;
}
// One window per pass, its masses in ranges of 64 (or all of them when fewer).
MomentsLayout leastLayout(const MomentsProblem& p) {
  return p.largest < (std::uint64_t(1) << leastRangeShift)
             ? MomentsLayout{1, 0, p.largest + 1}
             : MomentsLayout{1, leastRangeShift, std::uint64_t(1) << leastRangeShift};
}

// The layout of most windows per pass, then of widest ranges, within the budget (and the count memory
// when given); the least layout (one window, ranges of 64 masses) whenever it is within the budget.
MomentsLayout chooseLayout(const MomentsProblem& p, std::uint64_t budget, std::uint64_t countMemory) {
  auto fits = [&](const MomentsLayout& l) {
    return layoutBytes(p, l) <= budget && (countMemory == 0 || countBytes(p, l) <= countMemory);
  };
  for (int g = std::min(maxGroup, p.half + 1); g >= 1; --g)
    if (const MomentsLayout l{g, 0, p.largest + 1}; fits(l)) return l;
  for (int shift = std::bit_width(p.largest) - 1; shift > leastRangeShift; --shift)
    if (const MomentsLayout l{1, shift, std::uint64_t(1) << shift}; fits(l)) return l;
  const MomentsLayout least = leastLayout(p);
  return layoutBytes(p, least) <= budget ? least : MomentsLayout{};
}

// The histograms of the masses of every window, a group of windows at a time. Each thread counts the
// masses of its centre rows in its own arrays, one per window of the group, allocated once (untouched
// pages cost nothing) and cleared only at the masses met; a list of those masses, sorted by digits,
// gives each window's masses in ascending order. The threads' counts of a window are then added into
// the first thread's array, the windows of a group spread over the threads. Where the arrays for
// every possible mass would pass the memory allowed, a first pass counts the masses by their high bits
// and each range of masses met is counted in a pass of its own.
template <typename Sum, typename Tally>
class WindowCounts {
 public:
  WindowCounts(const MassCounter<Sum>& counter, const Centres& centres, const MomentsProblem& problem,
               const MomentsLayout& layout, Held& held)
      : counter_(counter),
        centres_(centres),
        largest_(problem.largest),
        distinct_(problem.distinct()),
        group_(layout.group),
        shift_(layout.shift),
        span_(layout.span),
        held_(held) {
    const std::size_t metCapacity = std::min<std::uint64_t>(span_, std::uint64_t(centres.count));
    slots_.resize(problem.threads);
    for (std::size_t t = 0; t < slots_.size(); ++t) {
      slots_[t].windows.resize(group_);
      for (auto& w : slots_[t].windows) {
        w.counts.reset(static_cast<Tally*>(std::calloc(span_, sizeof(Tally))));
        if (!w.counts) throw std::bad_alloc();
        preferHugePages(w.counts.get(), span_ * sizeof(Tally));
        held.add(span_ * sizeof(Tally));
        // Never more masses than the array spans, nor than there are centres: the lists never grow.
        w.met.reserve(metCapacity);
        preferHugePages(w.met.data(), capacityBytes(w.met));
        held.add(capacityBytes(w.met));
        if (t == 0) {
          w.scratch.reserve(metCapacity);
          preferHugePages(w.scratch.data(), capacityBytes(w.scratch));
          held.add(capacityBytes(w.scratch));
        }
      }
    }
    for (int t = 0; t < problem.threads; ++t)
      freeSlots_.push_back(t);
  }

  int group() const { return group_; }

  // The histograms of the windows k0 .. k0 + count - 1; empty on a stop request.
  std::vector<MassHistogram> histograms(int k0, int count, const Control* control) {
    std::vector<MassHistogram> out(count);
    for (auto& h : out) {
      h.reserve(distinct_);
      preferHugePages(h.data(), capacityBytes(h));
      held_.add(capacityBytes(h));
    }
    std::vector<std::uint64_t> ranges{0};
    if (span_ <= largest_) {
      // Which ranges of masses hold any: a count by the high bits of the masses.
      const std::size_t buckets = std::size_t(largest_ >> shift_) + 1;
      std::vector<std::vector<Count>> perStripe(stripes(), std::vector<Count>(buckets));
      const std::uint64_t bucketBytes = perStripe.size() * buckets * sizeof(Count);
      held_.add(bucketBytes);
      pass(k0, count, phaseOf(control, 0, 1.0 / 8), [&](int stripe, Slot&) {
        return [bucket = perStripe[stripe].data(), s = shift_](int, std::uint64_t m) { ++bucket[m >> s]; };
      });
      ranges.clear();
      for (std::size_t b = 0; b < buckets; ++b) {
        Count n = 0;
        for (const auto& part : perStripe)
          n += part.empty() ? 0 : part[b];
        if (n != 0) ranges.push_back(std::uint64_t(b) << shift_);
      }
      perStripe = {};
      held_.release(bucketBytes);
    }
    for (std::size_t r = 0; r < ranges.size(); ++r) {
      const std::uint64_t lo = ranges[r];
      const double from = ranges.size() == 1 ? 0.0 : 1.0 / 8 + 7.0 / 8 * double(r) / double(ranges.size());
      const double to = ranges.size() == 1 ? 1.0 : 1.0 / 8 + 7.0 / 8 * double(r + 1) / double(ranges.size());
      pass(k0, count, phaseOf(control, from, from + 0.9 * (to - from)), [&](int, Slot& slot) {
        return [&slot, lo, span = span_](int g, std::uint64_t m) {
          const std::uint64_t at = m - lo;
          if (at >= span) return;
          Window& w = slot.windows[g];
          if (w.counts[at]++ == 0) w.met.push_back(Sum(m));
        };
      });
      if (control && control->stopRequested()) return {};
      const Control merge = phaseOf(control, from + 0.9 * (to - from), to);
      // Each window's counts gathered by one thread, the windows spread over the threads.
      parallelStripes(
          0, count, count, [&](int, std::int64_t g, std::int64_t) { gather(int(g), lo, out[g], control); },
          &merge);
      if (control && control->stopRequested()) return {};
    }
    return out;
  }

 private:
  struct Window {
    std::unique_ptr<Tally[], decltype(&std::free)> counts{nullptr, &std::free};
    std::vector<Sum> met, scratch;
  };
  struct Slot {
    std::vector<Window> windows;
  };

  int stripes() const { return 4 * threadCount(); }

  // One pass over the centres for the windows k0 .. k0 + count - 1: each stripe of centre rows takes a
  // free slot of arrays and calls visit(window in the group, mass) from what makeVisit gives it.
  template <typename MakeVisit>
  void pass(int k0, int count, const Control& control, MakeVisit&& makeVisit) {
    parallelStripes(
        0, centres_.rows, stripes(),
        [&](int stripe, std::int64_t begin, std::int64_t end) {
          int t;
          {
            std::lock_guard lock(mutex_);
            t = freeSlots_.back();
            freeSlots_.pop_back();
          }
          auto visit = makeVisit(stripe, slots_[t]);
          // The windows of a group read the same table rows for neighbouring centre rows: one pass over
          // the centres serves them all while those rows are in the cache. Stop is heeded row by row.
          for (std::int64_t i = begin; i < end && !control.stopRequested(); ++i)
            for (int g = 0; g < count; ++g)
              counter_.rowMasses(centres_, i, k0 + g, [&](std::uint64_t m) { visit(g, m); });
          std::lock_guard lock(mutex_);
          freeSlots_.push_back(t);
        },
        &control);
  }

  // Adds every thread's counts of window g (masses from lo) into the first thread's array, then appends
  // them to `out` in ascending order of mass, clearing each array where it was written.
  void gather(int g, std::uint64_t lo, MassHistogram& out, const Control* control) {
    Window& first = slots_[0].windows[g];
    for (std::size_t t = 1; t < slots_.size(); ++t) {
      Window& other = slots_[t].windows[g];
      for (std::size_t n = 0; n < other.met.size(); ++n) {
        if (n % 65536 == 0 && control && control->stopRequested()) return;
        const std::uint64_t at = other.met[n] - lo;
        if (first.counts[at] == 0) first.met.push_back(other.met[n]);
        first.counts[at] += other.counts[at];
        other.counts[at] = 0;
      }
      other.met.clear();
    }
    if (!radixSort(first.met, first.scratch, largest_, control)) return;
    for (std::size_t n = 0; n < first.met.size(); ++n) {
      if (n % 65536 == 0 && control && control->stopRequested()) return;
      const std::uint64_t at = first.met[n] - lo;
      out.emplace_back(first.met[n], Count(first.counts[at]));
      first.counts[at] = 0;
    }
    first.met.clear();
  }

  const MassCounter<Sum>& counter_;
  const Centres& centres_;
  std::uint64_t largest_, distinct_;
  int group_, shift_;
  std::uint64_t span_;  // masses one array counts
  Held& held_;
  std::vector<Slot> slots_;
  std::vector<int> freeSlots_;
  std::mutex mutex_;
};

// Row g of `rows` = (1/N)·Σ count·(m/N)^q over hists[g], q = qMin + i: one logarithm and one exponential
// per distinct mass, then products for the following q; long double keeps p^q for |q| in the hundreds
// finite. Each window's masses are summed in fixed chunks, each alone, then the chunks in order: the
// same sums for any thread count. The chunks of all the windows are the stripes of one loop, a batch at a
// time so that few partial sums are kept; Stop is heeded between the stripes and, since a stripe holds
// 2048 masses times every q (up to 10001 of them), between masses too. False when stopped.
bool moments(const std::vector<MassHistogram>& hists, Count centres, double qMin, std::uint64_t batch,
             std::vector<Eigen::ArrayXd>& rows, Held& held, const Control& control) {
  const std::size_t qCount = std::size_t(rows.empty() ? 0 : rows[0].size());
  const long double n = centres;
  // The chunks of window g are numbered from firstChunk[g].
  std::vector<std::size_t> firstChunk(hists.size() + 1, 0);
  for (std::size_t g = 0; g < hists.size(); ++g)
    firstChunk[g + 1] = firstChunk[g] + (hists[g].size() + momentChunk - 1) / momentChunk;
  const std::size_t chunks = firstChunk.back();
  std::vector<long double> total(hists.size() * qCount, 0.0L), partial(batch * qCount);
  const std::uint64_t sums = capacityBytes(total) + capacityBytes(partial);
  held.add(sums);
  const std::size_t massesBetweenChecks = std::max<std::size_t>(1, 16384 / qCount);
  bool stopped = false;
  for (std::size_t b0 = 0; b0 < chunks && !stopped; b0 += batch) {
    const std::size_t b1 = std::min(chunks, b0 + batch);
    const Control part = phaseOf(&control, double(b0) / double(chunks), double(b1) / double(chunks));
    parallelStripes(
        std::int64_t(b0), std::int64_t(b1), int(b1 - b0),
        [&](int, std::int64_t c, std::int64_t) {
          const std::size_t g = std::size_t(std::upper_bound(firstChunk.begin(), firstChunk.end(), c) -
                                            firstChunk.begin()) - 1;
          const MassHistogram& hist = hists[g];
          // Summed apart from the other chunks' sums, which share cache lines with this one's.
          std::vector<long double> acc(qCount, 0.0L);
          const std::size_t first = (c - firstChunk[g]) * momentChunk;
          const std::size_t last = std::min(hist.size(), first + momentChunk);
          std::size_t untilCheck = 0;
          for (std::size_t h = first; h < last; ++h) {
            if (untilCheck-- == 0) {
              if (control.stopRequested()) return;
              untilCheck = massesBetweenChecks - 1;
            }
            const auto [mass, count] = hist[h];
            const long double p = static_cast<long double>(mass) / n;
            const long double logP = std::log(p);
            long double power = std::exp(static_cast<long double>(qMin) * logP);
            for (std::size_t i = 0; i < qCount; ++i) {
              if (!std::isnormal(power) && power != 0.0L) power = std::exp((qMin + double(i)) * logP);
              acc[i] += static_cast<long double>(count) * power;
              power *= p;
            }
          }
          std::copy(acc.begin(), acc.end(), partial.begin() + std::ptrdiff_t((c - b0) * qCount));
        },
        &part);
    stopped = control.stopRequested();
    for (std::size_t c = b0; c < b1 && !stopped; ++c) {
      const std::size_t g = std::size_t(std::upper_bound(firstChunk.begin(), firstChunk.end(), c) -
                                        firstChunk.begin()) - 1;
      for (std::size_t i = 0; i < qCount; ++i)
        total[g * qCount + i] += partial[(c - b0) * qCount + i];
    }
  }
  if (!stopped)
    for (std::size_t g = 0; g < hists.size(); ++g)
      for (std::size_t i = 0; i < qCount; ++i)
        rows[g][Eigen::Index(i)] = static_cast<double>(total[g * qCount + i] / n);
  held.release(sums);
  return !stopped;
}

// Seconds per window measured on the groups done, fitted as a + b·k² (least squares, b ≥ 0, each group
// weighing as many windows as it holds). The first group, of the largest windows, also first touches
// the memory of the counts, which makes it look slower than it is: it stands for the largest windows
// only until windows of half its size are timed.
class WindowTimes {
 public:
  double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  void add(double k, double seconds, double windows) {
    if (!anchored_) {
      anchored_ = true, anchorK_ = k, anchorSeconds_ = seconds, anchorWindows_ = windows;
      return;
    }
    reach_ = std::max(reach_, k);
    const double x = k * k, w = windows;
    n_ += w, sx_ += w * x, sy_ += w * seconds, sxx_ += w * x * x, sxy_ += w * x * seconds;
  }
  // Before any group is done every window counts alike.
  double expected(int k) const {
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

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
  bool anchored_ = false;
  double anchorK_ = 0, anchorSeconds_ = 0, anchorWindows_ = 0, reach_ = 0;
  double n_ = 0, sx_ = 0, sy_ = 0, sxx_ = 0, sxy_ = 0;
};

template <typename Sum, typename Tally>
Matrix momentsOfMasses(const MassCounter<Sum>& counter, const Centres& centres, const MomentsProblem& problem,
                       const MomentsLayout& layout, double qMin, Held& held, const Control* control) {
  const int half = problem.half;
  const Eigen::Index qCount = problem.qCount;
  WindowCounts<Sum, Tally> counts(counter, centres, problem, layout, held);
  Matrix mq(half + 1, qCount);
  held.add(std::uint64_t(mq.size()) * sizeof(double));
  const std::vector<Group> groups = groupsOf(half, counts.group());
  WindowTimes times;
  double reported = 0, countingSeconds = 0, momentsSeconds = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int k0 = groups[i].first, count = groups[i].count;
    // A window's work grows with its size, by how much depends on the map: each group's share of the
    // progress is its share of the time the windows left are expected to take, from the groups done.
    const double elapsed = times.elapsed();
    double left = 0, mine = 0;
    for (std::size_t j = i; j < groups.size(); ++j)
      for (int k = groups[j].first; k < groups[j].first + groups[j].count; ++k)
        (j == i ? mine : left) += times.expected(k);
    left += mine;
    const double from = std::max(reported, elapsed / (elapsed + left));
    reported = std::max(from, (elapsed + mine) / (elapsed + left));
    // The moments take the share of the group's progress that they took of the groups done.
    const double momentsShare = countingSeconds + momentsSeconds > 0
                                    ? momentsSeconds / (countingSeconds + momentsSeconds)
                                    : 0.0;
    const double split = reported - momentsShare * (reported - from);
    const Control countControl = phaseOf(control, from, split);
    const double groupStart = elapsed;
    const auto hists = counts.histograms(k0, count, &countControl);
    if (control && control->stopRequested()) return Matrix(0, 0);
    const double countedAt = times.elapsed();
    std::vector<Eigen::ArrayXd> rows(count, Eigen::ArrayXd(qCount));
    const std::uint64_t rowBytes = std::uint64_t(count) * std::uint64_t(qCount) * sizeof(double);
    held.add(rowBytes);
    const bool done =
        moments(hists, centres.count, qMin, problem.momentBatch(), rows, held, phaseOf(control, split, reported));
    for (const auto& h : hists)
      held.release(capacityBytes(h));
    held.release(rowBytes);
    if (!done) return Matrix(0, 0);
    for (int g = 0; g < count; ++g)
      mq.row(k0 + g) = rows[g].transpose();
    const double groupEnd = times.elapsed();
    countingSeconds += countedAt - groupStart;
    momentsSeconds += groupEnd - countedAt;
    times.add(k0 + (count - 1) / 2.0, (groupEnd - groupStart) / count, count);
  }
  if (control) control->report(1.0);
  return mq;
}

template <typename Sum>
Matrix momentsOfWindows(const Image8& img, const PixelRect& rect, const MomentsProblem& problem,
                        const MomentsLayout& layout, double qMin, Held& held, const Control* control) {
  auto stopped = [control] { return control != nullptr && control->stopRequested(); };
  Centres centres;
  centres.rows = rect.rows;
  centres.words = std::int64_t(problem.centreWords());
  centres.rowOffset = rect.row0 - problem.frameTop;
  centres.colOffset = rect.col0 - problem.frameLeft;
  centres.bits.assign(std::size_t(centres.rows * centres.words), 0);
  held.add(capacityBytes(centres.bits));
  for (std::int64_t i = 0; i < rect.rows && !stopped(); ++i) {
    const std::uint8_t* line = img.data() + (rect.row0 + i) * img.cols() + rect.col0;
    std::uint64_t* words = centres.bits.data() + i * centres.words;
    for (std::int64_t j = 0; j < rect.cols; ++j)
      if (line[j] != 0) {
        words[j / 64] |= std::uint64_t(1) << (j % 64);
        ++centres.count;
      }
  }
  if (stopped()) return Matrix(0, 0);

  const MassCounter<Sum> counter(img, problem.frameTop, problem.frameLeft, problem.frameRows, problem.frameCols,
                                 held, control);
  if (stopped()) return Matrix(0, 0);
  if (problem.tallyBytes == sizeof(std::uint32_t))
    return momentsOfMasses<Sum, std::uint32_t>(counter, centres, problem, layout, qMin, held, control);
  return momentsOfMasses<Sum, std::uint64_t>(counter, centres, problem, layout, qMin, held, control);
}

// The object pixels of the frame around the selection (within the image) and of the selection.
std::pair<std::uint64_t, Count> objectPixels(const Image8& img, const PixelRect& rect, int half,
                                             const Control* control) {
  const std::int64_t top = std::max<std::int64_t>(0, rect.row0 - half);
  const std::int64_t bottom = std::min<std::int64_t>(img.rows(), rect.row0 + rect.rows + half);
  const std::int64_t left = std::max<std::int64_t>(0, rect.col0 - half);
  const std::int64_t right = std::min<std::int64_t>(img.cols(), rect.col0 + rect.cols + half);
  std::vector<std::pair<std::uint64_t, Count>> perStripe(threadCount(), {0, 0});
  parallelRows(
      top, bottom,
      [&](int stripe, std::int64_t begin, std::int64_t end) {
        auto& [frame, selection] = perStripe[stripe];
        for (std::int64_t y = begin; y < end; ++y) {
          const std::uint8_t* line = img.data() + y * img.cols();
          for (std::int64_t x = left; x < right; ++x) {
            const bool object = line[x] != 0;
            frame += object;
            selection += object && y >= rect.row0 && y < rect.row0 + rect.rows && x >= rect.col0 &&
                         x < rect.col0 + rect.cols;
          }
        }
      },
      control);
  std::pair<std::uint64_t, Count> total{0, 0};
  for (const auto& [frame, selection] : perStripe) {
    total.first += frame;
    total.second += selection;
  }
  return total;
}

MomentsProblem problemAt(const Image8& img, const PixelRect& rect, int half, std::uint64_t frameObjects,
                         Count centres, Eigen::Index qCount) {
  MomentsProblem p;
  p.frameTop = std::max<std::int64_t>(0, rect.row0 - half);
  p.frameLeft = std::max<std::int64_t>(0, rect.col0 - half);
  p.frameRows = std::min<std::int64_t>(img.rows(), rect.row0 + rect.rows + half) - p.frameTop;
  p.frameCols = std::min<std::int64_t>(img.cols(), rect.col0 + rect.cols + half) - p.frameLeft;
  p.centreRows = rect.rows;
  p.centreCols = rect.cols;
  p.centres = centres;
  const std::uint64_t side = 2 * std::uint64_t(half) + 1;
  p.largest = std::min(side * side, frameObjects);
  p.half = half;
  p.qCount = qCount;
  p.threads = threadCount();
  // Unsigned wrap-around keeps the table's box sums exact while a box holds fewer than 2^32 pixels.
  const std::uint64_t box = std::min(side * side, std::uint64_t(p.frameRows) * std::uint64_t(p.frameCols));
  p.sumBytes = box < (std::uint64_t(1) << 32) ? 4 : 8;
  p.tallyBytes = centres <= Count(std::numeric_limits<std::uint32_t>::max()) ? 4 : 8;
  return p;
}

// "6 GB", "1.2 GB", "350 MB": three figures at most.
std::string bytesText(std::uint64_t bytes) {
  const bool giga = bytes >= 1'000'000'000;
  const double v = double(bytes) / (giga ? 1e9 : 1e6);
  const double unit = v >= 100 ? 1 : v >= 10 ? 0.1 : 0.01;
  return numberText(std::round(v / unit) * unit) + (giga ? " GB" : " MB");
}

}  // namespace

Matrix correlationMulti(const Image8& img, double x1, double y1, double w, double h, double max, double qMin,
                        double qMax, const CorrelationMultiOptions& options, const Control* control) {
  const PixelRect rect = selectionRect(x1, y1, w, h, img.rows(), img.cols());
  const int half = wholeRadius(max, "Distance max.", img.rows(), img.cols());
  require(std::isfinite(qMin), "QMin must be a finite number");
  require(std::isfinite(qMax) && qMax >= qMin,
          "QMax = " + numberText(qMax) + " must be a finite number no less than QMin = " + numberText(qMin));
  require(std::floor(qMax - qMin) < double(maxQCount),
          "QMin = " + numberText(qMin) + " and QMax = " + numberText(qMax) + " give more than " +
              std::to_string(maxQCount) + " values of q: QMax - QMin must be less than " +
              std::to_string(maxQCount));
  const Eigen::Index qCount = static_cast<Eigen::Index>(std::floor(qMax - qMin)) + 1;
  if (control && control->stopRequested()) return Matrix(0, 0);

  const Control counting = phaseOf(control, 0, 0);  // quick: no progress of its own
  // Named members rather than a structured binding: the lambda below captures them.
  const auto pixels = objectPixels(img, rect, half, &counting);
  const std::uint64_t frameObjects = pixels.first;
  const Count centres = pixels.second;
  if ((control && control->stopRequested()) || centres == 0) return Matrix(0, 0);
  const std::uint64_t budget = options.memoryBudget > 0 ? options.memoryBudget : memoryBudgetBytes();
  const MomentsProblem problem = problemAt(img, rect, half, frameObjects, centres, qCount);
  const MomentsLayout layout = chooseLayout(problem, budget, options.countMemory);
  if (layout.group == 0) {
    // The least memory grows with the half window: the largest that fits, found by halving.
    auto fits = [&](int k) {
      return chooseLayout(problemAt(img, rect, k, frameObjects, centres, qCount), budget, 0).group > 0;
    };
    int below = -1, above = half;  // fits(below) (or below < 0), !fits(above)
    while (above - below > 1) {
      const int k = below + (above - below) / 2;
      (fits(k) ? below : above) = k;
    }
    const std::string need = "the half window " + std::to_string(half) + " needs " +
                             bytesText(layoutBytes(problem, leastLayout(problem))) +
                             " of memory at the least, more than the " + bytesText(budget) +
                             " an analysis may take on this computer";
    require(false, below >= 0 ? need + "; the largest half window that fits is " + std::to_string(below) + "."
                              : need + ", whatever the half window: the selection is too large.");
  }
  if (options.memory != nullptr) *options.memory = MomentsMemory{layoutBytes(problem, layout), 0};
  Held held(options.memory);
  if (problem.sumBytes == sizeof(std::uint32_t))
    return momentsOfWindows<std::uint32_t>(img, rect, problem, layout, qMin, held, control);
  return momentsOfWindows<std::uint64_t>(img, rect, problem, layout, qMin, held, control);
}

}  // namespace kernels
