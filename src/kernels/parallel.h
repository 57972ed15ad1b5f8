// parallel.h — the one way kernels use threads: a row range split into stripes.
//
// Stripes run on at most threadCount() threads; results that a caller merges must be merged in
// stripe order so that the answer never depends on the thread count. Between stripes the optional
// control reports progress and is asked whether to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kernels {

// For tests: the pieces of work the kernels enter once a given flag is up. A piece is a stripe the
// shared loop starts, or a row, window or step a kernel goes on with after asking whether to stop.
// The flag is the test's own, not the one the kernel is given, so a kernel that cannot see the
// flag is counted as well as one that ignores it.
struct WorkAfterFlag {
  const std::atomic<bool>* flag = nullptr;
  std::atomic<std::int64_t> stripes{0};  // stripes entered once the flag was up
  std::atomic<std::int64_t> goOns{0};    // asks to stop answered "go on" once the flag was up
  // When set, raised by the ask answered "go on" that brings goOns to raiseAt: a stop that lands at a
  // chosen ask of a run on one thread, whatever the time each stretch takes.
  std::atomic<bool>* raise = nullptr;
  std::int64_t raiseAt = 0;

  std::int64_t pieces() const { return stripes.load() + goOns.load(); }
};

// Counts the work entered after tally->flag is raised, until called with nullptr. One tally at a time.
void countWorkAfterFlag(WorkAfterFlag* tally);

namespace detail {
inline std::atomic<WorkAfterFlag*> workAfterFlag{nullptr};
// Adds a piece of the given kind to the tally, once its flag is up.
inline void notePiece(std::atomic<std::int64_t> WorkAfterFlag::*kind) {
  WorkAfterFlag* tally = workAfterFlag.load(std::memory_order_relaxed);
  if (tally == nullptr || !tally->flag->load(std::memory_order_relaxed)) return;
  const std::int64_t counted = (tally->*kind).fetch_add(1, std::memory_order_relaxed) + 1;
  if (tally->raise != nullptr && kind == &WorkAfterFlag::goOns && counted == tally->raiseAt)
    tally->raise->store(true);
}
}  // namespace detail

// Progress in [0, 1] and a stop flag, both optional; the last parameter of every long kernel.
struct Control {
  std::function<void(double)> progress;   // called from the calling thread only
  const std::atomic<bool>* stop = nullptr;

  bool stopRequested() const {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return true;
    detail::notePiece(&WorkAfterFlag::goOns);
    return false;
  }
  void report(double fraction) const {
    if (progress) progress(fraction);
  }
};

// One phase of a kernel: its progress in [0, 1] mapped into [from, to] of the caller's, the same stop
// flag.
inline Control phaseOf(const Control* control, double from, double to) {
  Control c;
  if (control != nullptr) {
    c.stop = control->stop;
    if (control->progress)
      c.progress = [control, from, to](double f) { control->report(from + f * (to - from)); };
  }
  return c;
}

// Number of worker threads the kernels use (hardware concurrency unless set).
int threadCount();
// Forces the number of threads; 0 restores the default. Tests use 1 and several.
void setThreadCount(int count);

// Splits [begin, end) into `stripes` contiguous ranges of nearly equal size (at least one row each,
// never more stripes than rows) and calls body(stripe, rowBegin, rowEnd) for each, in parallel.
// Returns the number of stripes used. When the control asks to stop, stripes not yet started are
// skipped (the caller checks control->stopRequested() afterwards). The stripes run on threads kept
// from call to call, the calling thread among them; a stripe may itself split its rows.
int parallelStripes(std::int64_t begin, std::int64_t end, int stripes,
                    const std::function<void(int stripe, std::int64_t rowBegin, std::int64_t rowEnd)>& body,
                    const Control* control = nullptr);

// parallelStripes with one stripe per thread.
inline int parallelRows(std::int64_t begin, std::int64_t end,
                        const std::function<void(int stripe, std::int64_t rowBegin, std::int64_t rowEnd)>& body,
                        const Control* control = nullptr) {
  return parallelStripes(begin, end, threadCount(), body, control);
}

// FFTW's planner is not thread-safe: every kernel holds this lock while it creates or destroys a plan.
std::mutex& fftwPlannerMutex();

}  // namespace kernels
