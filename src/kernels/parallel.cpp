#include "kernels/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kernels {

namespace {

std::atomic<int> forcedThreads{0};

// Worker threads started once and kept: starting threads for every call costs more than the short
// passes that many kernels make per step.
class Pool {
 public:
  static Pool& instance() {
    static Pool pool;
    return pool;
  }

  // Runs `task` on up to `helpers` pool threads as they become free.
  void post(const std::function<void()>& task, int helpers) {
    {
      std::lock_guard lock(mutex_);
      grow(helpers);
      for (int i = 0; i < helpers; ++i)
        tasks_.push_back(task);
    }
    wake_.notify_all();
  }

  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
      t.join();
  }

 private:
  void grow(int wanted) {
    while (static_cast<int>(threads_.size()) < wanted)
      threads_.emplace_back([this] { run(); });
  }

  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool closing_ = false;
};

// One call's stripes, shared with the helpers that may start after the caller has finished.
struct Job {
  std::int64_t begin = 0;
  std::int64_t rows = 0;
  int count = 0;
  const std::function<void(int, std::int64_t, std::int64_t)>* body = nullptr;
  const Control* control = nullptr;
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable allDone;
  std::exception_ptr failure;

  std::int64_t stripeBegin(int s) const { return begin + rows * s / count; }

  // Takes stripes until none is left. Returns after each stripe on the calling thread so that it can
  // report progress.
  void work(bool caller) {
    for (int s; (s = next.fetch_add(1)) < count;) {
      // After a failure or a stop the remaining stripes are only counted off, and report no progress
      // they did not make.
      const bool countedOff = failed.load() || (control && control->stopRequested());
      if (!countedOff) {
        detail::notePiece(&WorkAfterFlag::stripes);
        try {
          (*body)(s, stripeBegin(s), stripeBegin(s + 1));
        } catch (...) {
          std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          failed.store(true);
        }
      }
      const int done = finished.fetch_add(1) + 1;
      if (caller && control && !countedOff) control->report(double(done) / count);
      if (done == count) {
        std::lock_guard lock(mutex);
        allDone.notify_all();
      }
    }
  }
};

}  // namespace

int threadCount() {
  const int forced = forcedThreads.load();
  if (forced > 0) return forced;
  return std::max(1u, std::thread::hardware_concurrency());
}

void setThreadCount(int count) {
  forcedThreads.store(std::max(0, count));
}

int parallelStripes(std::int64_t begin, std::int64_t end, int stripes,
                    const std::function<void(int, std::int64_t, std::int64_t)>& body,
                    const Control* control) {
  const std::int64_t rows = end - begin;
  if (rows <= 0) return 0;
  const int count = static_cast<int>(std::clamp<std::int64_t>(stripes, 1, rows));
  const int workers = std::min(count, threadCount());
  auto job = std::make_shared<Job>();
  job->begin = begin;
  job->rows = rows;
  job->count = count;
  job->body = &body;
  job->control = control;
  if (workers > 1) Pool::instance().post([job] { job->work(false); }, workers - 1);
  // The caller works too, so a stripe that itself splits its rows never waits for a busy pool.
  job->work(true);
  {
    std::unique_lock lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->finished.load() == count; });
  }
  if (job->failure) std::rethrow_exception(job->failure);
  // The helpers may have taken every stripe: the caller reports the end itself, unless stopped.
  if (control && !control->stopRequested()) control->report(1.0);
  return count;
}

void countWorkAfterFlag(WorkAfterFlag* tally) {
  detail::workAfterFlag.store(tally);
}

std::mutex& fftwPlannerMutex() {
  static std::mutex planner;
  return planner;
}

}  // namespace kernels
