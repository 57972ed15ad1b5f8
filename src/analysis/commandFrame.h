// commandFrame.h — the steps every analysis command shares: close the open analysis, ask, show the
// work going on, run the kernel, record the analysis.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "kernels/parallel.h"
#include "main/AppState.h"
#include "runtime/Value.h"
#include "runtime/busyPointer.h"
#include "runtime/modules.h"
#include "runtime/workerWait.h"

namespace analysis {

// Closes the open analysis as figMainG's doneAnalyse does; false when the user refused.
bool closeOpenAnalysis();

// Runs the analysis's dialog with its inputs; the caller tests app::isCancelled on the result. The wait
// lets every window act: an analysis that a command chosen meanwhile opened is closed after OK as at the
// start of every analysis command, and a "No" to that question cancels.
rt::Record askParameters(const std::string& module, const rt::Args& inputs = {});

// An analysis starts from the document's image: when the view shows another one (an eroded selection,
// the dilated image), the source image is shown first, or the grey view of the analysis would be made of
// that image and replace the document.
void showSourceIfNotShown();

// SELECT as it is now: the run keeps this copy whatever the windows do meanwhile.
app::Selection selectionCopy();

// The pixels of IMG inside a selection (rounded, ordered, clamped to the image); a runtime error when
// the selection holds no pixel of it. A selection of the whole image shares IMG's pixels: no copy.
rt::SharedImage cutSelection(const app::Selection& selection);

// The progress window around one computation, closed on every way out of the command, an error included.
class ProgressWindow {
 public:
  // Opens figTraite (ANNUL 0, HTRAITE); with `stopLabel` its button reads "Stop".
  explicit ProgressWindow(bool stopLabel);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Closes the window (figTraite's done) when it is still open.
  void done();
  // Set by the window's button and close box.
  std::atomic<bool>& stopFlag() { return stop_; }
  // The progress of the job in [0, 1], shown as a whole percentage ("42 %").
  void showProgress(double fraction);

 private:
  std::atomic<bool> stop_{false};
  std::optional<rt::Handle> window_;
  rt::Record handles_;
};

// Runs a kernel call on the worker thread behind the progress window and returns its result; the
// windows answer meanwhile and the window's Stop reaches the kernel. `what` names the computation as the
// menus do ("the correlation") for the error of a lack of memory.
template <typename Job>
auto runKernel(ProgressWindow& window, const std::string& what, Job job) {
  using Result = std::invoke_result_t<Job, const kernels::Control&>;
  std::optional<Result> result;
  rt::runOnWorker([&](const kernels::Control& control) { result.emplace(job(control)); },
                  [&](double fraction) { window.showProgress(fraction); }, window.stopFlag(), what);
  return std::move(*result);
}

// The main window, whose pointer shows that a command works.
QWidget* mainWindow();

// Runs a kernel call on the worker thread under the main window's watch pointer, for the commands that
// show no progress window, and returns its result; the pointer comes back however the call ends. `what`
// as for runKernel.
template <typename Job>
auto runUnderPointer(const std::string& what, Job job) {
  using Result = std::invoke_result_t<Job, const kernels::Control&>;
  std::optional<Result> result;
  const rt::BusyPointer busy(mainWindow());
  std::atomic<bool> stop{false};
  rt::runOnWorker([&](const kernels::Control& control) { result.emplace(job(control)); }, {}, stop, what);
  return std::move(*result);
}

// Registers an analysis command of figMain. Values its dialog let through but its kernel refuses end
// the command with the kernel's text in a warning box (and on the console), the state as the refusal
// left it: on the console alone the user would see nothing happen. Like every callback of the main
// window, it is refused while a run works on the document unless `duringRun` says otherwise.
void addCommand(rt::Module& figMain, const std::string& name, void (*command)(const rt::CallbackArgs&),
                rt::DuringRun duringRun = rt::DuringRun::refused);

// ANALYSE = code and the display items of that code.
void recordCode(int code);

// The selection as the view shows it with an analysis open: object pixels outside it in grey.
void showSelectionState();

}  // namespace analysis
