// stopMidRun.h — a kernel run stopped from another thread, as the progress window's Stop button does
// it: the run goes on a thread of its own, the stop flag is raised from the calling thread once the run
// is under way, and the time the kernel takes to return after that is measured.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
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
};

// Runs `run(control)` on a thread of its own and raises the stop flag once the run has reported its
// first progress or `under way` after its start, whichever comes first.
template <typename Run>
auto stopMidRun(Run run, std::chrono::milliseconds underWay = std::chrono::milliseconds(40)) {
  using Result = std::invoke_result_t<Run, const kernels::Control&>;
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::atomic<bool> reported{false};
  std::atomic<bool> finished{false};
  const kernels::Control control{[&](double) { reported = true; }, &stop};
  StoppedRun<Result> out;
  Clock::time_point returned;
  std::thread worker([&] {
    try {
      out.result.emplace(run(control));
    } catch (const rt::RuntimeError& e) {
      out.error = e.what();
    }
    returned = Clock::now();
    finished = true;
  });
  const Clock::time_point start = Clock::now();
  while (!reported && !finished && Clock::now() - start < underWay)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const Clock::time_point asked = Clock::now();
  out.endedBeforeTheStop = finished;
  stop = true;
  worker.join();
  out.secondsToReturn = std::chrono::duration<double>(returned - asked).count();
  return out;
}

}  // namespace stop_mid_run
