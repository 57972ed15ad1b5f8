// workerWait.h — a long kernel run on a worker thread while every window keeps answering.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "kernels/parallel.h"  // Control: the progress and stop channel of the kernels
#include "runtime/Value.h"

namespace rt {

// A kernel's refusal of its arguments: values a dialog let through but the kernel cannot take. Its text
// is the kernel's, worded for the user.
class KernelRefusal : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

// Runs `job` on a worker thread and the events of every window on this (the GUI) thread until the job
// has ended. The job's progress reports reach `progressOnGui` on this thread, the latest first and at
// most one waiting at a time; setting `stop` asks the job to stop through Control::stop. An error of the
// job is raised here once the worker is joined: a refused argument (as a KernelRefusal) or a lack of
// memory as a runtime error naming `what` the job computes, as the menus name it ("the correlation").
// Only one job runs at a time: a second call while one runs raises a runtime error.
void runOnWorker(const std::function<void(const kernels::Control&)>& job,
                 const std::function<void(double)>& progressOnGui, std::atomic<bool>& stop,
                 const std::string& what = "the computation");

// True while runOnWorker waits for its job.
bool workerWaitRunning();

// Called on this thread with true as a job starts and with false once it has ended, however it ends: the
// program shows there what it refuses meanwhile. One watcher; an empty function removes it.
void setWorkerWaitWatcher(std::function<void(bool running)> watcher);

}  // namespace rt
