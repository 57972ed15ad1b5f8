// The worker wait: the job runs off the GUI thread while the windows answer, its progress and errors
// come back to the GUI thread, and Stop reaches it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/Value.h"
#include "runtime/windows.h"
#include "runtime/workerWait.h"
#include "support/eventWaits.h"

namespace {

namespace ts = testing_support;

using kernels::Control;

// A job that runs until it is told to stop, reporting as it goes.
void untilStopped(const Control& control) {
  ts::reportUntilStopped(control);
}

TEST(WorkerWait, GuiEventsRunAndStopEndsTheJob) {
  std::atomic<bool> stop{false};
  bool runningSeen = false;
  std::vector<double> reports;
  bool reportsOnGui = true;
  const QThread* gui = QThread::currentThread();
  // A timer of the GUI thread fires during the wait: the windows keep answering. Stop comes with the
  // first report after it.
  bool timerFired = false;
  QTimer::singleShot(0, [&] {
    runningSeen = rt::workerWaitRunning();
    timerFired = true;
  });
  rt::runOnWorker(
      untilStopped,
      [&](double f) {
        reports.push_back(f);
        reportsOnGui = reportsOnGui && QThread::currentThread() == gui;
        if (timerFired) stop = true;
      },
      stop);
  EXPECT_TRUE(runningSeen);
  EXPECT_FALSE(rt::workerWaitRunning());
  EXPECT_FALSE(reports.empty());
  EXPECT_TRUE(reportsOnGui);
}

TEST(WorkerWait, TheJobRunsOnAnotherThread) {
  std::atomic<bool> stop{false};
  std::thread::id jobThread;
  rt::runOnWorker([&](const Control&) { jobThread = std::this_thread::get_id(); }, {}, stop);
  EXPECT_NE(jobThread, std::this_thread::get_id());
}

TEST(WorkerWait, NoReportArrivesAfterTheWait) {
  std::atomic<bool> stop{false};
  int reports = 0;
  rt::runOnWorker([](const Control& c) { c.report(1); }, [&](double) { ++reports; }, stop);
  const int atReturn = reports;
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, atReturn);
}

TEST(WorkerWait, ErrorsReachTheGuiThreadAsRuntimeErrors) {
  struct Case {
    const char* name;
    std::function<void(const Control&)> job;
    const char* text;
  };
  const Case cases[] = {
      // The kernel's words become a sentence of their own for the box that shows them.
      {"refused argument", [](const Control&) { throw std::invalid_argument("sizes must be whole"); },
       "Sizes must be whole."},
      {"refused argument ending a sentence",
       [](const Control&) { throw std::invalid_argument("the window is too large."); },
       "The window is too large."},
      {"no memory", [](const Control&) { throw std::bad_alloc(); },
       "Not enough memory for the box counting: the system cannot give what it needs."},
      {"runtime error", [](const Control&) { throw rt::RuntimeError("kernel failed"); }, "kernel failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    try {
      rt::runOnWorker(c.job, {}, stop, "the box counting");
      ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_FALSE(rt::workerWaitRunning());
  }
}

TEST(WorkerWait, ASecondJobWhileOneRunsIsRefused) {
  std::atomic<bool> stop{false};
  std::string refusal;
  QTimer::singleShot(10, [&] {
    std::atomic<bool> other{false};
    try {
      rt::runOnWorker([](const Control&) {}, {}, other);
    } catch (const rt::RuntimeError& e) {
      refusal = e.what();
    }
    stop = true;
  });
  rt::runOnWorker(untilStopped, {}, stop);
  EXPECT_EQ(refusal, "A computation is already running.");
}

}  // namespace
