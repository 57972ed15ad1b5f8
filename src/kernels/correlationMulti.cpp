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
#include <span>

#include "kernels/correlation.h"
#include "kernels/correlationBuffer.h"
#include "kernels/massMoments.h"
#include "kernels/memoryBudget.h"

namespace kernels {

namespace {

constexpr std::int64_t maxQCount = 10001;

// Windows counted in one pass at most. More would share more reads of the table, but their arrays of
// counts, touched for the first time, cost more than that saves.
constexpr int maxGroup = 8;
constexpr int leastRangeShift = 6;  // masses counted in ranges of 64 at the least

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

// At least 16 of the 64 bits set. (Without a population count instruction in the baseline instruction
// set, std::popcount is a library call.)
inline bool manyBits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return (bits * 0x0101010101010101ULL) >> 56 >= 16;
}

// The centres, object pixels of the selection, one bit each in rows of 64-bit words; the selection's
// row i is the summed-area table's row i + rowOffset, its column j the table's column j + colOffset.
struct Centres {
  std::int64_t rows = 0, words = 0, rowOffset = 0, colOffset = 0;
  std::vector<std::uint64_t> bits;
  Count count = 0;
  const std::uint64_t* row(std::int64_t i) const { return bits.data() + i * words; }
};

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

  // The words of the centres' rows (64 columns each) whose windows of half side k all lie within the
  // frame's columns: [first, last). The windows of the other words are cut at the frame's edges.
  std::pair<std::int64_t, std::int64_t> wholeWords(const Centres& c, int k) const {
    const std::int64_t xFrom = -c.colOffset + k, xTo = stride_ - 1 - c.colOffset - k - 1;
    const std::int64_t first = std::max<std::int64_t>(0, xFrom + 63) / 64;
    const std::int64_t last = std::clamp<std::int64_t>((xTo + 1) / 64, 0, c.words);
    return {std::min(first, last), last};
  }

  // sink(mass) for each centre of row i in the words [first, last) of wholeWords, left to right. The
  // table stops at the image's edges, beyond which there is only background: a window reaching past
  // the top or bottom is cut there. Unsigned wrap-around keeps every box sum exact while a box holds
  // fewer than 2^bits pixels.
  template <typename Sink>
  void wholeMasses(const Centres& c, std::int64_t i, int k, std::int64_t first, std::int64_t last,
                   Sink& sink) const {
    const Sum* above = rowAt(c, i - k);
    const Sum* below = rowAt(c, i + k + 1);
    const std::uint64_t* words = c.row(i);
    for (std::int64_t w = first; w < last; ++w) {
      std::uint64_t bits = words[w];
      if (bits == 0) continue;
      const std::int64_t x0 = 64 * w;
      if (manyBits(bits)) {
        // Dense words: all 64 masses at once, which the compiler vectorises, then those of the centres.
        alignas(64) Sum mass[64];
        const Sum *b1 = below + x0 + k + 1, *b0 = below + x0 - k, *a1 = above + x0 + k + 1,
                  *a0 = above + x0 - k;
        for (int t = 0; t < 64; ++t)
          mass[t] = Sum(b1[t] - b0[t] - a1[t] + a0[t]);
        for (; bits != 0; bits &= bits - 1)
          sink(std::uint64_t(mass[std::countr_zero(bits)]));
      } else {
        for (; bits != 0; bits &= bits - 1) {
          const std::int64_t x = x0 + std::countr_zero(bits);
          sink(std::uint64_t(Sum(below[x + k + 1] - below[x - k] - above[x + k + 1] + above[x - k])));
        }
      }
    }
  }

  // sink(mass) for each centre of row i in word w, its windows cut at the frame's left and right edges.
  template <typename Sink>
  void cutMasses(const Centres& c, std::int64_t i, int k, std::int64_t w, Sink& sink) const {
    std::uint64_t bits = c.row(i)[w];
    if (bits == 0) return;
    const Sum* above = rowAt(c, i - k);
    const Sum* below = rowAt(c, i + k + 1);
    const std::int64_t lowest = -c.colOffset, highest = stride_ - 1 - c.colOffset;
    for (; bits != 0; bits &= bits - 1) {
      const std::int64_t x = 64 * w + std::countr_zero(bits);
      const std::int64_t l = std::max(x - k, lowest), r = std::min(x + k + 1, highest);
      sink(std::uint64_t(Sum(below[r] - below[l] - above[r] + above[l])));
    }
  }

  // Object pixels of the whole frame: no window holds more.
  std::uint64_t total() const { return total_; }

 private:
  // The table's row for the centres' row i + d, clamped to the frame, from the centres' first column.
  const Sum* rowAt(const Centres& c, std::int64_t row) const {
    return table_.data() + std::clamp<std::int64_t>(row + c.rowOffset, 0, rows_) * stride_ + c.colOffset;
  }

  std::int64_t rows_, stride_;
  LargeBuffer<Sum> table_;
  Sum total_ = 0;
};

// Sorts n masses ascending by their 11-bit digits, least significant first, between v and scratch;
// `largest` bounds them. Returns where the sorted masses lie, or nullptr when stopped.
template <typename T>
const T* radixSort(T* v, T* scratch, std::size_t n, std::uint64_t largest, const Control* control) {
  if (n < 64) {
    std::sort(v, v + n);
    return v;
  }
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 11) {
    if (control && control->stopRequested()) return nullptr;
    std::array<std::size_t, 2049> start{};
    for (std::size_t i = 0; i < n; ++i)
      ++start[((v[i] >> shift) & 2047) + 1];
    if (start[((v[0] >> shift) & 2047) + 1] == n) continue;  // one digit throughout: order kept
    for (int d = 0; d < 2048; ++d)
      start[d + 1] += start[d];
    for (std::size_t i = 0; i < n; ++i)
      scratch[start[(v[i] >> shift) & 2047]++] = v[i];
    std::swap(v, scratch);
  }
  return v;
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

// Masses a list of the masses met can hold: never more than an array spans, nor than there are centres,
// and one more, where each mass is written before the list counts it.
std::uint64_t metListCapacity(const MomentsProblem& p, const MomentsLayout& l) {
  return std::min<std::uint64_t>(l.span, std::uint64_t(p.centres)) + 1;
}

// Every large buffer of a run, in bytes, at its peak: the centres, the summed-area table and, while the
// table is summed, the stripes' carried sums; then, while the masses are counted, each thread's array of
// counts and list of masses met for each window of the group, the first thread's scratch for sorting,
// the group's histograms, and either the counts by high bits (masses in ranges) or the partial moments.
std::uint64_t layoutBytes(const MomentsProblem& p, const MomentsLayout& l) {
  const std::uint64_t stride = std::uint64_t(p.frameCols) + 1;
  const std::uint64_t g = std::uint64_t(l.group), q = std::uint64_t(p.qCount);
  const std::uint64_t metCapacity = metListCapacity(p, l);
  const std::uint64_t fixed = std::uint64_t(p.frameRows + 1) * stride * p.sumBytes +
                              std::uint64_t(p.centreRows) * p.centreWords() * 8 +
                              std::uint64_t(p.half + 1) * q * sizeof(double);
  const std::uint64_t carries = std::uint64_t(p.threads) * stride * p.sumBytes;
  const std::uint64_t counting =
      std::uint64_t(p.threads) * g * (l.span * p.tallyBytes + metCapacity * p.sumBytes) +
      g * metCapacity * p.sumBytes + g * p.distinct() * sizeof(std::pair<std::uint64_t, Count>);
  const std::uint64_t buckets =
      l.inRanges(p) ? 4 * std::uint64_t(p.threads) * ((p.largest >> l.shift) + 1) * sizeof(Count) : 0;
  const std::uint64_t moments = massMomentsBytes(g, q, p.momentBatch()) + g * q * sizeof(double);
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
// pages cost nothing) and cleared only where they were written, with a list of the masses met. The
// threads' counts of a window are then gathered in ascending order of mass: where the masses met fill
// most of their range, by adding up the threads' arrays over parts of the range, all threads at once;
// where they are sparse, by adding the lists into the first thread's array and sorting the list by
// digits. Where the arrays for every possible mass would pass the memory allowed, a first pass counts
// the masses by their high bits and each range of masses met is counted in a pass of its own.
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
    const std::size_t metCapacity = metListCapacity(problem, layout);
    slots_.resize(problem.threads);
    for (std::size_t t = 0; t < slots_.size(); ++t) {
      slots_[t].windows.resize(group_);
      for (auto& w : slots_[t].windows) {
        w.counts.reset(static_cast<Tally*>(std::calloc(span_, sizeof(Tally))));
        if (!w.counts) throw std::bad_alloc();
        preferHugePages(w.counts.get(), span_ * sizeof(Tally));
        held.add(span_ * sizeof(Tally));
        w.met = listOf(metCapacity);
        if (t == 0) w.scratch = listOf(metCapacity);
      }
    }
    // The histograms, kept from group to group: fresh pages for each would cost more than their use.
    hists_.resize(group_);
    for (auto& h : hists_) {
      h.reserve(distinct_);
      preferHugePages(h.data(), capacityBytes(h));
      held_.add(capacityBytes(h));
    }
    for (int t = 0; t < problem.threads; ++t)
      freeSlots_.push_back(t);
  }

  ~WindowCounts() {
    for (std::size_t t = 0; t < slots_.size(); ++t)
      held_.release(std::uint64_t(group_) * (span_ * sizeof(Tally) + listBytes_ * (t == 0 ? 2 : 1)));
    for (const auto& h : hists_)
      held_.release(capacityBytes(h));
  }
  WindowCounts(const WindowCounts&) = delete;
  WindowCounts& operator=(const WindowCounts&) = delete;

  int group() const { return group_; }

  // The histograms of the windows k0 .. k0 + count - 1, valid until the next call; none on a stop
  // request.
  std::span<const MassHistogram> histograms(int k0, int count, const Control* control) {
    const std::span<MassHistogram> out(hists_.data(), std::size_t(count));
    for (auto& h : out)
      h.clear();
    std::vector<std::uint64_t> ranges{0};
    if (span_ <= largest_) {
      // Which ranges of masses hold any: a count by the high bits of the masses.
      const std::size_t buckets = std::size_t(largest_ >> shift_) + 1;
      std::vector<std::vector<Count>> perStripe(stripes(), std::vector<Count>(buckets));
      const std::uint64_t bucketBytes = perStripe.size() * buckets * sizeof(Count);
      held_.add(bucketBytes);
      pass(k0, count, phaseOf(control, 0, 1.0 / 8), [&](int stripe, Slot&, int) {
        return BucketSink{perStripe[stripe].data(), shift_};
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
      const Control counting = phaseOf(control, from, from + 0.9 * (to - from));
      if (span_ <= largest_)
        pass(k0, count, counting,
             [&](int, Slot& slot, int g) { return CountSink<true>(slot.windows[g], lo, span_); });
      else
        pass(k0, count, counting,
             [&](int, Slot& slot, int g) { return CountSink<false>(slot.windows[g], lo, span_); });
      if (control && control->stopRequested()) return {};
      if (!gather(count, lo, out, phaseOf(control, from + 0.9 * (to - from), to))) return {};
    }
    return out;
  }

 private:
  struct Window {
    std::unique_ptr<Tally[], decltype(&std::free)> counts{nullptr, &std::free};
    std::unique_ptr<Sum[]> met, scratch;
    std::size_t metSize = 0;
  };
  struct Slot {
    std::vector<Window> windows;
  };

  // One window's masses counted in one slot's arrays, from `lo`; when the masses are counted in ranges,
  // only those below lo + span. Each mass is also written at the end of the list of masses met, which
  // grows only when its count was 0: no branch to mispredict.
  template <bool ranged>
  class CountSink {
   public:
    CountSink(Window& w, std::uint64_t lo, std::uint64_t span)
        : window_(w), counts_(w.counts.get()), met_(w.met.get()), size_(w.metSize), lo_(lo), span_(span) {}
    void operator()(std::uint64_t m) {
      const std::uint64_t at = ranged ? m - lo_ : m;  // one range, from 0, when not in ranges
      if constexpr (ranged) {
        if (at >= span_) return;
      }
      const Tally seen = counts_[at];
      counts_[at] = seen + 1;
      met_[size_] = Sum(m);
      size_ += seen == 0;
    }
    void done() { window_.metSize = size_; }

   private:
    Window& window_;
    Tally* counts_;
    Sum* met_;
    std::size_t size_;
    std::uint64_t lo_, span_;
  };

  // Masses counted by their high bits.
  struct BucketSink {
    Count* bucket;
    int shift;
    void operator()(std::uint64_t m) { ++bucket[m >> shift]; }
    void done() {}
  };

  int stripes() const { return 4 * threadCount(); }

  std::unique_ptr<Sum[]> listOf(std::size_t capacity) {
    std::unique_ptr<Sum[]> list(new Sum[capacity]);
    listBytes_ = capacity * sizeof(Sum);
    preferHugePages(list.get(), listBytes_);
    held_.add(listBytes_);
    return list;
  }

  // One pass over the centres for the windows k0 .. k0 + count - 1: each stripe of centre rows takes a
  // free slot of arrays and gives each window's masses to the sink that makeSink(stripe, slot, window in
  // the group) returns.
  template <typename MakeSink>
  void pass(int k0, int count, const Control& control, MakeSink&& makeSink) {
    std::array<std::pair<std::int64_t, std::int64_t>, maxGroup> whole;
    std::int64_t sharedFirst = 0, sharedLast = centres_.words;  // whole words of every window
    for (int g = 0; g < count; ++g) {
      whole[g] = counter_.wholeWords(centres_, k0 + g);
      sharedFirst = std::max(sharedFirst, whole[g].first);
      sharedLast = std::min(sharedLast, whole[g].second);
    }
    if (sharedLast < sharedFirst) sharedFirst = sharedLast = 0;
    parallelStripes(
        0, centres_.rows, stripes(),
        [&](int stripe, std::int64_t begin, std::int64_t end) {
          int t;
          {
            std::lock_guard lock(mutex_);
            t = freeSlots_.back();
            freeSlots_.pop_back();
          }
          std::vector<decltype(makeSink(stripe, slots_[t], 0))> sinks;
          sinks.reserve(count);
          for (int g = 0; g < count; ++g)
            sinks.push_back(makeSink(stripe, slots_[t], g));
          // The windows of a group read the same table rows for neighbouring centre rows: one pass over
          // the centres serves them all while those rows are in the cache. Stop is heeded row by row.
          for (std::int64_t i = begin; i < end && !control.stopRequested(); ++i)
            for (int g = 0; g < count; ++g)
              counter_.wholeMasses(centres_, i, k0 + g, whole[g].first, whole[g].second, sinks[g]);
          // A window cut by the frame's side holds masses from all over the range, a window's height
          // apart from one column to the next: along a row each would touch another part of the counts.
          // Down the rows they change little, so these words are taken a column of words at a time.
          for (std::int64_t w = 0; w < centres_.words && !control.stopRequested(); ++w) {
            if (w == sharedFirst) w = sharedLast;
            if (w >= centres_.words) break;
            for (std::int64_t i = begin; i < end; ++i)
              for (int g = 0; g < count; ++g)
                if (w < whole[g].first || w >= whole[g].second)
                  counter_.cutMasses(centres_, i, k0 + g, w, sinks[g]);
          }
          for (auto& sink : sinks)
            sink.done();
          std::lock_guard lock(mutex_);
          freeSlots_.push_back(t);
        },
        &control);
  }

  // The masses met by each thread for window g, as offsets from lo: the smallest and the largest.
  struct Met {
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max(), most = 0;
    bool any() const { return least <= most; }
  };

  // Appends the counts of the group's windows, masses from lo, to `out` in ascending order of mass and
  // clears the arrays. False when stopped.
  bool gather(int count, std::uint64_t lo, std::span<MassHistogram> out, const Control& control) {
    const int threads = int(slots_.size());
    std::vector<Met> met(std::size_t(threads) * count);
    const Control bounds = phaseOf(&control, 0, 0.1);
    parallelStripes(
        0, std::int64_t(met.size()), int(met.size()),
        [&](int, std::int64_t j, std::int64_t) {
          const Window& w = slots_[j / count].windows[j % count];
          Met m;
          for (std::size_t n = 0; n < w.metSize; ++n) {
            m.least = std::min<std::uint64_t>(m.least, w.met[n] - lo);
            m.most = std::max<std::uint64_t>(m.most, w.met[n] - lo);
          }
          met[j] = m;
        },
        &bounds);
    if (control.stopRequested()) return false;
    // Scanning the arrays costs about an eighth of what adding and sorting a list costs per mass.
    std::vector<int> sparse;
    std::vector<Piece> pieces;
    for (int g = 0; g < count; ++g) {
      std::uint64_t listed = 0, scanned = 0;
      Met all;
      for (int t = 0; t < threads; ++t) {
        const Met& m = met[std::size_t(t) * count + g];
        if (!m.any()) continue;
        listed += slots_[t].windows[g].metSize;
        scanned += m.most - m.least + 1;
        all.least = std::min(all.least, m.least);
        all.most = std::max(all.most, m.most);
      }
      if (!all.any()) continue;
      if (scanned > 8 * listed) {
        sparse.push_back(g);
        continue;
      }
      const std::uint64_t parts =
          std::clamp<std::uint64_t>((all.most - all.least + 1) / 4096, 1, 2 * std::uint64_t(threads));
      for (std::uint64_t p = 0; p < parts; ++p)
        pieces.push_back({g, all.least + (all.most - all.least + 1) * p / parts,
                          all.least + (all.most - all.least + 1) * (p + 1) / parts, 0});
    }
    const Control scan = phaseOf(&control, 0.1, 0.5);
    parallelStripes(
        0, std::int64_t(pieces.size()), int(pieces.size()),
        [&](int, std::int64_t j, std::int64_t) { addUp(pieces[j], met, count); }, &scan);
    if (control.stopRequested()) return false;
    std::vector<std::size_t> sizes(count);
    for (int g = 0; g < count; ++g)
      sizes[g] = out[g].size();
    for (Piece& p : pieces)
      std::swap(p.found, sizes[p.g]), sizes[p.g] += p.found;  // found becomes the piece's first entry
    for (int g = 0; g < count; ++g)
      out[g].resize(sizes[g]);
    const Control write = phaseOf(&control, 0.5, 0.75);
    parallelStripes(
        0, std::int64_t(pieces.size()), int(pieces.size()),
        [&](int, std::int64_t j, std::int64_t) {
          const Piece& p = pieces[j];
          Tally* counts = slots_[0].windows[p.g].counts.get();
          auto* entry = out[p.g].data() + p.found;
          for (std::uint64_t x = p.from; x < p.to; ++x)
            if (counts[x] != 0) {
              *entry++ = {lo + x, Count(counts[x])};
              counts[x] = 0;
            }
        },
        &write);
    for (auto& slot : slots_)
      for (int g = 0; g < count; ++g)
        if (std::find(sparse.begin(), sparse.end(), g) == sparse.end()) slot.windows[g].metSize = 0;
    if (control.stopRequested()) return false;
    const Control lists = phaseOf(&control, 0.75, 1);
    parallelStripes(
        0, std::int64_t(sparse.size()), int(sparse.size()),
        [&](int, std::int64_t j, std::int64_t) { gatherLists(sparse[j], lo, out[sparse[j]], &lists); },
        &lists);
    return !control.stopRequested();
  }

  // A part [from, to) of one window's range of masses (offsets from lo) and, once added up, the number
  // of masses found in it.
  struct Piece {
    int g;
    std::uint64_t from, to;
    std::size_t found;
  };

  // Adds every thread's counts of the piece into the first thread's array, clearing theirs, and counts
  // the masses found.
  void addUp(Piece& p, const std::vector<Met>& met, int count) {
    Tally* first = slots_[0].windows[p.g].counts.get();
    for (std::size_t t = 1; t < slots_.size(); ++t) {
      const Met& m = met[t * count + p.g];
      if (!m.any()) continue;
      const std::uint64_t from = std::max(p.from, m.least), to = std::min(p.to, m.most + 1);
      Tally* other = slots_[t].windows[p.g].counts.get();
      for (std::uint64_t x = from; x < to; ++x) {
        first[x] += other[x];
        other[x] = 0;
      }
    }
    std::size_t found = 0;
    for (std::uint64_t x = p.from; x < p.to; ++x)
      found += first[x] != 0;
    p.found = found;
  }

  // Adds every thread's counts of window g (masses from lo) into the first thread's array by their lists,
  // then appends them to `out` in ascending order of mass, clearing each array where it was written.
  void gatherLists(int g, std::uint64_t lo, MassHistogram& out, const Control* control) {
    Window& first = slots_[0].windows[g];
    for (std::size_t t = 1; t < slots_.size(); ++t) {
      Window& other = slots_[t].windows[g];
      for (std::size_t n = 0; n < other.metSize; ++n) {
        if (n % 65536 == 0 && control && control->stopRequested()) return;
        const std::uint64_t at = other.met[n] - lo;
        first.met[first.metSize] = other.met[n];
        first.metSize += first.counts[at] == 0;
        first.counts[at] += other.counts[at];
        other.counts[at] = 0;
      }
      other.metSize = 0;
    }
    const Sum* sorted = radixSort(first.met.get(), first.scratch.get(), first.metSize, largest_, control);
    if (sorted == nullptr) return;
    for (std::size_t n = 0; n < first.metSize; ++n) {
      if (n % 65536 == 0 && control && control->stopRequested()) return;
      const std::uint64_t at = sorted[n] - lo;
      out.emplace_back(sorted[n], Count(first.counts[at]));
      first.counts[at] = 0;
    }
    first.metSize = 0;
  }

  const MassCounter<Sum>& counter_;
  const Centres& centres_;
  std::uint64_t largest_, distinct_;
  int group_, shift_;
  std::uint64_t span_;  // masses one array counts
  Held& held_;
  std::uint64_t listBytes_ = 0;
  std::vector<Slot> slots_;
  std::vector<MassHistogram> hists_;
  std::vector<int> freeSlots_;
  std::mutex mutex_;
};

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
    const double momentsShare =
        countingSeconds + momentsSeconds > 0 ? momentsSeconds / (countingSeconds + momentsSeconds) : 0.0;
    const double split = reported - momentsShare * (reported - from);
    const Control countControl = phaseOf(control, from, split);
    const double groupStart = elapsed;
    const auto hists = counts.histograms(k0, count, &countControl);
    if (control && control->stopRequested()) return Matrix(0, 0);
    const double countedAt = times.elapsed();
    std::vector<Eigen::ArrayXd> rows(count, Eigen::ArrayXd(qCount));
    const std::uint64_t rowBytes = std::uint64_t(count) * std::uint64_t(qCount) * sizeof(double);
    held.add(rowBytes);
    const std::uint64_t sumBytes = massMomentsBytes(hists.size(), std::size_t(qCount), problem.momentBatch());
    held.add(sumBytes);
    const bool done = massMoments(hists, centres.count, qMin, problem.momentBatch(), rows,
                                  phaseOf(control, split, reported));
    held.release(sumBytes);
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

  const MassCounter<Sum> counter(img, problem.frameTop, problem.frameLeft, problem.frameRows,
                                 problem.frameCols, held, control);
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
  const int half = wholeRadius(max, "max", img.rows(), img.cols());
  require(std::isfinite(qMin), "qMin = " + numberText(qMin) + ": must be finite");
  require(std::isfinite(qMax) && qMax >= qMin,
          "qMax = " + numberText(qMax) + ": must be finite and at least qMin");
  require(std::floor(qMax - qMin) < double(maxQCount), "qMin = " + numberText(qMin) +
                                                           ", qMax = " + numberText(qMax) + ": at most " +
                                                           std::to_string(maxQCount) + " values of q");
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
