#include "runtime/workerWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"

namespace rt {

namespace {

bool running = false;

std::function<void(bool)>& watcher() {
  static std::function<void(bool)> w;
  return w;
}

// What the worker hands to the GUI thread. Shared, so that a report still queued when the wait is over
// finds it alive.
struct Exchange {
  std::atomic<double> latest{0};
  std::atomic<bool> reportQueued{false};
  std::atomic<bool> finished{false};
  std::exception_ptr error;
};

class RunningFlag {
 public:
  RunningFlag() {
    if (running) throw RuntimeError("A computation is already running.");
    running = true;
    try {
      if (watcher()) watcher()(true);
    } catch (...) {
      running = false;
      throw;
    }
  }
  ~RunningFlag() {
    running = false;
    try {
      if (watcher()) watcher()(false);
    } catch (...) {
      // What the watcher shows must not end the program as a job ends.
    }
  }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
};

// The errors of a kernel called directly, worded as when it is called by name.
[[noreturn]] void rethrowAsRuntimeError(const std::exception_ptr& error, const std::string& what) {
  try {
    std::rethrow_exception(error);
  } catch (const std::invalid_argument& e) {
    throw KernelRefusal(refusalText(e.what()));
  } catch (const std::bad_alloc&) {
    throw RuntimeError(outOfMemoryText(what));
  }
}

}  // namespace

void runOnWorker(const std::function<void(const kernels::Control&)>& job,
                 const std::function<void(double)>& progressOnGui, std::atomic<bool>& stop,
                 const std::string& what) {
  const RunningFlag flag;
  const auto exchange = std::make_shared<Exchange>();
  // Queued calls to an object that is gone are dropped: no report reaches the caller after the return.
  QObject receiver;
  QEventLoop loop;

  kernels::Control control;
  control.stop = &stop;
  control.progress = [exchange, &receiver, &progressOnGui](double fraction) {
    exchange->latest.store(fraction);
    // A slow GUI sees the newest fraction; the worker never waits for it.
    if (exchange->reportQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        &receiver,
        [exchange, &progressOnGui] {
          exchange->reportQueued.store(false);
          if (progressOnGui) progressOnGui(exchange->latest.load());
        },
        Qt::QueuedConnection);
  };

  std::thread worker([&job, &control, exchange, &receiver, &loop] {
    try {
      job(control);
    } catch (...) {
      exchange->error = std::current_exception();
    }
    exchange->finished.store(true);
    QMetaObject::invokeMethod(
        &receiver, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  // Another quit (the application's) may end the loop early: wait on until the job has ended.
  while (!exchange->finished.load())
    loop.exec();
  worker.join();
  if (exchange->error) rethrowAsRuntimeError(exchange->error, what);
}

bool workerWaitRunning() {
  return running;
}

void setWorkerWaitWatcher(std::function<void(bool)> w) {
  watcher() = std::move(w);
}

}  // namespace rt
