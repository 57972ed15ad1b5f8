// stopMidRun.h — a kernel run stopped from another thread, as the progress window's Stop button does
// it: the run goes on a thread of its own, the stop flag is raised from the calling thread once the run
// is under way, and what the kernel does after that is recorded: the pieces of work it still enters
// (stripes, and rows, windows or steps it goes on with after asking whether to stop: a measure the
// machine's load does not change), the progress reports it still makes, and the time it takes to
// return (for the benchmarks only: a test never bounds it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "kernels/parallel.h"
#include "runtime/Value.h"

namespace stop_mid_run {

template <typename Result>
struct StoppedRun {
  std::optional<Result> result;  // empty when the kernel ended with an error
  std::string error;             // the error's text
  double secondsToReturn = 0;    // from raising the stop flag to the kernel's return
  bool endedBeforeTheStop = false;
  int reportsAfterTheStop = 0;    // progress reports made once the kernel could see the flag
  std::int64_t piecesBefore = 0;  // pieces of work entered before the flag went up
  std::int64_t piecesAfter = 0;   // pieces of work entered once the flag was up, seen by the kernel or not
};

// When the stop flag is raised: once `underWay` has passed since the run's start or, with
// `orAtTheFirstReport`, at its first progress report of at least `fromProgress` if that comes sooner.
// With `holdAtTheReport`, the kernel's thread waits in that report until the flag is up, so that a
// kernel that reports early is stopped there however the threads are scheduled.
struct StopAt {
  std::chrono::milliseconds underWay;
  bool holdAtTheReport;
  bool orAtTheFirstReport = true;
  double fromProgress = 0;
};

// The tests' stop: at the first report, the kernel held there, or 40 ms after the start for a kernel
// that reports late or not at all.
inline constexpr StopAt atTheFirstReport{std::chrono::milliseconds(40), true};

// A stop at the first report of at least `progress`, the kernel held there, however long it takes to
// come: for a kernel whose progress tells in which of its phases it is.
inline constexpr StopAt atProgress(double progress) {
  return {std::chrono::hours(1), true, true, progress};
}

// Runs `run(control)` on a thread of its own and raises the stop flag from this thread as `when` says.
template <typename Run>
auto stopMidRun(Run run, StopAt when) {
  using Result = std::invoke_result_t<Run, const kernels::Control&>;
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::atomic<int> reportsAfter{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool reported = false;
  bool finished = false;
  bool raised = false;
  const auto report = [&](double fraction) {
    if (stop.load()) {
      ++reportsAfter;
      return;
    }
    if (fraction < when.fromProgress) return;
    std::unique_lock lock(mutex);
    if (raised) {
      ++reportsAfter;
      return;
    }
    reported = true;
    changed.notify_all();
    if (when.holdAtTheReport) changed.wait(lock, [&] { return raised; });
  };
  const kernels::Control control{report, &stop};
  // Pieces entered before the flag are counted against a flag that is always up, then the tally
  // moves to the stop flag itself.
  const std::atomic<bool> alwaysUp{true};
  kernels::WorkAfterFlag before, after;
  before.flag = &alwaysUp;
  after.flag = &stop;
  kernels::countWorkAfterFlag(&before);
  StoppedRun<Result> out;
  Clock::time_point returned;
  std::thread worker([&] {
    try {
      out.result.emplace(run(control));
    } catch (const rt::RuntimeError& e) {
      out.error = e.what();
    }
    returned = Clock::now();
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  });
  Clock::time_point asked;
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, when.underWay,
                     [&] { return (when.orAtTheFirstReport && reported) || finished; });
    out.endedBeforeTheStop = finished;
    asked = Clock::now();
    kernels::countWorkAfterFlag(&after);
    stop = true;
    raised = true;
    changed.notify_all();
  }
  worker.join();
  kernels::countWorkAfterFlag(nullptr);
  out.piecesBefore = before.pieces();
  out.piecesAfter = after.pieces();
  out.secondsToReturn = std::chrono::duration<double>(returned - asked).count();
  out.reportsAfterTheStop = reportsAfter.load();
  return out;
}

}  // namespace stop_mid_run
