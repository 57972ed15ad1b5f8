#include "kernels/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kernels {

namespace {
std::atomic<int> forcedThreads{0};
}

int threadCount() {
  const int forced = forcedThreads.load();
  if (forced > 0) return forced;
  return std::max(1u, std::thread::hardware_concurrency());
}

void setThreadCount(int count) { forcedThreads.store(std::max(0, count)); }

int parallelStripes(std::int64_t begin, std::int64_t end, int stripes,
                    const std::function<void(int, std::int64_t, std::int64_t)>& body,
                    const Control* control) {
  const std::int64_t rows = end - begin;
  if (rows <= 0) return 0;
  const int count = static_cast<int>(std::clamp<std::int64_t>(stripes, 1, rows));
  auto stripeBegin = [&](int s) { return begin + rows * s / count; };

  const int workers = std::min(count, threadCount());
  if (workers <= 1) {
    for (int s = 0; s < count; ++s) {
      if (control && control->stopRequested()) break;
      body(s, stripeBegin(s), stripeBegin(s + 1));
      if (control) control->report(double(s + 1) / count);
    }
    return count;
  }

  // Workers take stripes in order; the calling thread reports progress as stripes finish.
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    for (int s; (s = next.fetch_add(1)) < count;) {
      if (control && control->stopRequested()) break;
      try {
        body(s, stripeBegin(s), stripeBegin(s + 1));
      } catch (...) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next.store(count);
      }
      done.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (int t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  if (control) control->report(double(done.load()) / count);
  return count;
}

std::mutex& fftwPlannerMutex() {
  static std::mutex planner;
  return planner;
}

}  // namespace kernels
