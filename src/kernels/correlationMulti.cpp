// Squares of side 2k+1 around each object pixel of R, reaching into the image; M = (1/N)·Σ (n/N)^q.
#include "kernels/correlationMulti.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "kernels/correlation.h"
#include "kernels/correlationBuffer.h"
#include "kernels/correlationMultiPlan.h"
#include "kernels/massMoments.h"
#include "kernels/memoryBudget.h"

namespace kernels {

namespace {

constexpr std::int64_t maxQCount = 10001;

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

template <typename T, typename A>
std::uint64_t capacityBytes(const std::vector<T, A>& v) {
  return std::uint64_t(v.capacity()) * sizeof(T);
}

// Columns of centres whose windows are cut at the frame's sides, counted down the rows together.
constexpr int cutColumns = 16;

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
  // outside the image, in `stripes` stripes of rows (the carried sums are counted for as many). A stop
  // request leaves it unfinished (the caller then gives no result).
  MassCounter(const Image8& img, std::int64_t top, std::int64_t left, std::int64_t rows, std::int64_t cols,
              int stripes, Held& held, const Control* control)
      : rows_(rows), stride_(cols + 1), table_(std::size_t(rows + 1) * (cols + 1)) {
    held.add(LargeBuffer<Sum>::bytesFor(table_.size()));
    auto stopped = [control] { return control != nullptr && control->stopRequested(); };
    std::fill(table_.data(), table_.data() + stride_, Sum(0));
    // The image's columns within the frame; the rest of each row is background.
    const std::int64_t from = std::clamp<std::int64_t>(-left, 0, cols);
    const std::int64_t to = std::clamp<std::int64_t>(img.cols() - left, from, cols);
    // Each stripe of rows sums from zero; the stripes' totals are then carried down in order.
    std::vector<std::int64_t> stripeEnd(std::size_t(stripes), -1);
    parallelStripes(0, rows, stripes, [&](int stripe, std::int64_t begin, std::int64_t end) {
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

  // sink(mass) for each centre of row i in the columns [part, part + cutColumns) of word w, its windows
  // cut at the frame's left and right edges.
  template <typename Sink>
  void cutMasses(const Centres& c, std::int64_t i, int k, std::int64_t w, int part, Sink& sink) const {
    std::uint64_t bits = c.row(i)[w] & (((std::uint64_t(1) << cutColumns) - 1) << part);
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
               const MomentsLayout& layout, const MomentsBuffers& sizes, Held& held)
      : counter_(counter),
        centres_(centres),
        largest_(problem.largest),
        distinct_(sizes.histogramEntries),
        buckets_(sizes.bucketEntries),
        stripes_(problem.passStripes()),
        group_(layout.group),
        shift_(layout.shift),
        span_(sizes.countEntries),
        held_(held) {
    slots_.resize(problem.threads);
    for (std::size_t t = 0; t < slots_.size(); ++t) {
      slots_[t].windows.resize(group_);
      for (auto& w : slots_[t].windows) {
        w.counts = ZeroedBuffer<Tally>(span_);
        held.add(ZeroedBuffer<Tally>::bytesFor(span_));
        w.met = listOf(sizes.metEntries);
        if (t == 0) w.scratch = listOf(sizes.metEntries);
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
      held_.release(std::uint64_t(group_) *
                    (ZeroedBuffer<Tally>::bytesFor(span_) + listBytes_ * (t == 0 ? 2 : 1)));
    for (const auto& h : hists_)
      held_.release(capacityBytes(h));
  }
  WindowCounts(const WindowCounts&) = delete;
  WindowCounts& operator=(const WindowCounts&) = delete;

  int group() const { return group_; }

  // The histograms of the windows k0 .. k0 + count - 1, valid until the next call; none on a stop
  // request.
  std::span<const MassCounts> histograms(int k0, int count, const Control* control) {
    const std::span<MassCounts> out(hists_.data(), std::size_t(count));
    for (auto& h : out)
      h.clear();
    std::vector<std::uint64_t> ranges{0};
    if (span_ <= largest_) {
      // Which ranges of masses hold any: a count by the high bits of the masses.
      const std::size_t buckets = buckets_;
      std::vector<std::vector<Count>> perSlot(slots_.size(), std::vector<Count>(buckets));
      const std::uint64_t bucketBytes = perSlot.size() * buckets * sizeof(Count);
      held_.add(bucketBytes);
      pass(k0, count, phaseOf(control, 0, 1.0 / 8), [&](int slot, Slot&, int) {
        return BucketSink{perSlot[slot].data(), shift_};
      });
      ranges.clear();
      for (std::size_t b = 0; b < buckets; ++b) {
        Count n = 0;
        for (const auto& part : perSlot)
          n += part.empty() ? 0 : part[b];
        if (n != 0) ranges.push_back(std::uint64_t(b) << shift_);
      }
      perSlot = {};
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
    ZeroedBuffer<Tally> counts{0};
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

  std::unique_ptr<Sum[]> listOf(std::size_t capacity) {
    std::unique_ptr<Sum[]> list(new Sum[capacity]);
    listBytes_ = capacity * sizeof(Sum);
    preferHugePages(list.get(), listBytes_);
    held_.add(listBytes_);
    return list;
  }

  // One pass over the centres for the windows k0 .. k0 + count - 1: each stripe of centre rows takes a
  // free slot of arrays and gives each window's masses to the sink that makeSink(slot number, slot, window in
  // the group) returns.
  template <typename MakeSink>
  void pass(int k0, int count, const Control& control, MakeSink&& makeSink) {
    std::array<std::pair<std::int64_t, std::int64_t>, maxMomentsGroup> whole;
    std::int64_t sharedFirst = 0, sharedLast = centres_.words;  // whole words of every window
    for (int g = 0; g < count; ++g) {
      whole[g] = counter_.wholeWords(centres_, k0 + g);
      sharedFirst = std::max(sharedFirst, whole[g].first);
      sharedLast = std::min(sharedLast, whole[g].second);
    }
    if (sharedLast < sharedFirst) sharedFirst = sharedLast = 0;
    parallelStripes(
        0, centres_.rows, stripes_,
        [&](int, std::int64_t begin, std::int64_t end) {
          int t;
          {
            // The slots are as many as the plan's threads; should more run (the thread count changed
            // since the plan), the extra stripes wait for a slot.
            std::unique_lock lock(mutex_);
            slotFreed_.wait(lock, [&] { return !freeSlots_.empty(); });
            t = freeSlots_.back();
            freeSlots_.pop_back();
          }
          std::vector<decltype(makeSink(t, slots_[t], 0))> sinks;
          sinks.reserve(count);
          for (int g = 0; g < count; ++g)
            sinks.push_back(makeSink(t, slots_[t], g));
          // The windows of a group read the same table rows for neighbouring centre rows: one pass over
          // the centres serves them all while those rows are in the cache. Stop is heeded row by row.
          for (std::int64_t i = begin; i < end && !control.stopRequested(); ++i)
            for (int g = 0; g < count; ++g)
              counter_.wholeMasses(centres_, i, k0 + g, whole[g].first, whole[g].second, sinks[g]);
          // A window cut by the frame's side holds masses from all over the range, a window's height
          // apart from one column to the next: along a row each would touch another part of the counts.
          // Down the rows they wander only by the window mass's spread, so these words are taken
          // down the rows, a few columns at a time so that the counts they touch stay in the cache.
          for (std::int64_t w = 0; w < centres_.words && !control.stopRequested(); ++w) {
            if (w == sharedFirst) w = sharedLast;
            if (w >= centres_.words) break;
            for (int part = 0; part < 64; part += cutColumns)
              for (std::int64_t i = begin; i < end; ++i)
                for (int g = 0; g < count; ++g)
                  if (w < whole[g].first || w >= whole[g].second)
                    counter_.cutMasses(centres_, i, k0 + g, w, part, sinks[g]);
          }
          for (auto& sink : sinks)
            sink.done();
          {
            std::lock_guard lock(mutex_);
            freeSlots_.push_back(t);
          }
          slotFreed_.notify_one();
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
  bool gather(int count, std::uint64_t lo, std::span<MassCounts> out, const Control& control) {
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
  void gatherLists(int g, std::uint64_t lo, MassCounts& out, const Control* control) {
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
      out.push_back({sorted[n], Count(first.counts[at])});
      first.counts[at] = 0;
    }
    first.metSize = 0;
  }

  const MassCounter<Sum>& counter_;
  const Centres& centres_;
  std::uint64_t largest_, distinct_, buckets_;
  int stripes_, group_, shift_;
  std::uint64_t span_;  // masses one array counts
  Held& held_;
  std::uint64_t listBytes_ = 0;
  std::vector<Slot> slots_;
  std::vector<MassCounts> hists_;
  std::vector<int> freeSlots_;
  std::mutex mutex_;
  std::condition_variable slotFreed_;
};

template <typename Sum, typename Tally>
Matrix momentsOfMasses(const MassCounter<Sum>& counter, const Centres& centres, const MomentsProblem& problem,
                       const MomentsLayout& layout, double qMin, Held& held, const Control* control) {
  const int half = problem.half;
  const Eigen::Index qCount = problem.qCount;
  WindowCounts<Sum, Tally> counts(counter, centres, problem, layout, momentsBuffers(problem, layout), held);
  Matrix mq(half + 1, qCount);
  held.add(std::uint64_t(mq.size()) * sizeof(double));
  const std::vector<WindowGroup> groups = windowGroups(half, counts.group());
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
    const std::uint64_t sumBytes =
        massMomentsBytes(hists.size(), qMin, std::size_t(qCount), problem.momentBatch(), problem.threads);
    held.add(sumBytes);
    // The result is row-major: the group's rows are one run of its values.
    const std::span<double> groupRows(mq.data() + std::ptrdiff_t(k0) * qCount, std::size_t(count * qCount));
    const bool done = massMoments(hists, centres.count, qMin, problem.momentBatch(), problem.threads,
                                  groupRows, phaseOf(control, split, reported));
    held.release(sumBytes);
    if (!done) return Matrix(0, 0);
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
                                 problem.frameCols, problem.threads, held, control);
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
  std::vector<std::pair<std::uint64_t, Count>> perStripe(std::size_t(threadCount()), {0, 0});
  parallelStripes(
      top, bottom, int(perStripe.size()),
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
  const MomentsProblem problem =
      momentsProblem(img.rows(), img.cols(), rect, half, frameObjects, centres, qMin, qCount);
  const MomentsLayout layout = chooseMomentsLayout(problem, budget, options.countMemory);
  if (layout.group == 0)
    require(false, momentsMemoryRefusal(problem, budget, [&](int k) {
              return momentsProblem(img.rows(), img.cols(), rect, k, frameObjects, centres, qMin, qCount);
            }));
  if (options.memory != nullptr) *options.memory = MomentsMemory{momentsBuffers(problem, layout).peak(), 0};
  Held held(options.memory);
  if (problem.sumBytes == sizeof(std::uint32_t))
    return momentsOfWindows<std::uint32_t>(img, rect, problem, layout, qMin, held, control);
  return momentsOfWindows<std::uint64_t>(img, rect, problem, layout, qMin, held, control);
}

}  // namespace kernels
