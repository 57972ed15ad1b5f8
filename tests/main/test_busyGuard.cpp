// What the main window refuses while a run works on the document: each callback by its registration.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/modules.h"
#include "runtime/workerWait.h"
#include "support/eventWaits.h"
#include "support/mainWindowFixture.h"

namespace {

using rt::Value;

using BusyGuardTest = MainWindowTest;

// The callbacks that only show or save the document: all others change it, its selection or its
// analysis, or close the window a run reports to.
const std::set<std::string> usableDuringRun = {
    "figMain_mnuSave_Callback",  "figMain_mnuSaveBord_Callback",  "mnuAbout_Callback",
    "mnuZoomIn_Callback",        "mnuZoomOut_Callback",           "figMain_KeyPressFcn",
    "figMain_ResizeFcn",         "figMain_WindowButtonMotionFcn", "figMain_WindowButtonDownFcn",
    "figMain_WindowButtonUpFcn",
};

// Puts a probe in the place of every local function of a module, each keeping its counts and its flag;
// the real ones come back at the end.
class Probes {
 public:
  explicit Probes(rt::Module& module) : module_(module) {
    for (const std::string& name : module.localNames()) {
      const rt::FunctionEntry real = *module.findLocal(name);
      real_.emplace(name, real);
      module.addLocal(
          name, real.inputs, real.outputs, real.line,
          [this, name](const rt::Args&, int) {
            ++calls[name];
            return rt::Results{};
          },
          real.duringRun);
    }
  }
  ~Probes() {
    for (const auto& [name, real] : real_)
      module_.addLocal(name, real.inputs, real.outputs, real.line, real.body, real.duringRun);
  }
  Probes(const Probes&) = delete;
  Probes& operator=(const Probes&) = delete;

  std::map<std::string, int> calls;

 private:
  rt::Module& module_;
  std::map<std::string, rt::FunctionEntry> real_;
};

TEST_F(BusyGuardTest, ARunRefusesEveryCallbackButThoseRegisteredUsable) {
  rt::Module& figMain = *rt::modules().find("figMain");
  const std::vector<std::string> names = figMain.localNames();
  ASSERT_GT(names.size(), usableDuringRun.size());
  for (const std::string& usable : usableDuringRun)
    EXPECT_NE(figMain.findLocal(usable), nullptr) << usable;
  for (const std::string& name : names) {
    const bool usable = figMain.findLocal(name)->duringRun == rt::DuringRun::usable;
    EXPECT_EQ(usable, usableDuringRun.count(name) == 1) << name;
  }

  // Each one as its window calls it, through the module's entry, during a run and after it.
  Probes probes(figMain);
  const auto callAll = [&] {
    for (const std::string& name : names)
      rt::callByName("figMain", {Value(name), Value(), Value(), Value(app::state().H)}, 0);
  };
  std::atomic<bool> stop{false};
  QTimer::singleShot(0, [&] {
    callAll();
    stop = true;
  });
  rt::runOnWorker([](const kernels::Control& control) { testing_support::reportUntilStopped(control); }, {},
                  stop);
  for (const std::string& name : names)
    EXPECT_EQ(probes.calls[name], usableDuringRun.count(name)) << name << " during the run";
  callAll();
  for (const std::string& name : names)
    EXPECT_EQ(probes.calls[name], usableDuringRun.count(name) + 1) << name << " after the run";
}

}  // namespace
