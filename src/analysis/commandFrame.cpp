/*
 * Implements the steps that analysis commands share: closing the open analysis through figMainG,
 * running a dialog, showing the source image, copying the selection and cutting its pixels out of
 * IMG, a progress window tied to a stop flag, and registering a command. askParameters asks to
 * close an open analysis only after the dialog returns without a cancel. ProgressWindow opens
 * figTraite when built and closes it in done or in its destructor. Each command registered through
 * addCommand first drops what another command kept for its next run, then turns a KernelRefusal
 * into a warning box before passing it on.
 */
#include "analysis/commandFrame.h"

#include <QWidget>
#include <cstring>

#include "kernels/common.h"

#include "analysis/figTraite.h"
#include "main/dialogBase.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/systemMemory.h"
#include "runtime/windows.h"
#include "view/view.h"

namespace analysis {

using app::state;
using rt::Value;

bool closeOpenAnalysis() {
  const rt::Results r = rt::callByName("figMainG", {Value("doneAnalyse")}, 1);
  // The analysis counts as closed only when figMainG answers with a first value equal to 1; an
  // empty answer counts as a refusal.
  return !r.empty() && r[0].toDouble() == 1;
}

rt::Record askParameters(const std::string& module, const rt::Args& inputs) {
  rt::Record answer = app::runDialog(module, inputs);
  // A refusal to close the analysis is turned into a cancel record (annul set to waitCancelled),
  // so the caller's isCancelled test ends the command.
  if (!app::isCancelled(answer) && state().ANALYSE != 0 && !closeOpenAnalysis())
    return rt::Record{{"annul", Value(rt::waitCancelled)}};
  return answer;
}

void showSourceIfNotShown() {
  const app::AppState& s = state();
  // Nothing is done when there is no image, or when the shown image already shares IMG's pixels.
  if (s.IMG.size() == 0 || s.IMGAFF.sharesPixelsWith(s.IMG)) return;
  const rt::Record h = s.H;
  rt::callByName(
      "figMain",
      {Value("figMain_mnuAffImgSrc_Callback"), h.at("mnuImgSource"), Value(0.0), Value(h), Value(0.0)}, 0);
}

app::Selection selectionCopy() {
  if (!state().SELECT) throw rt::RuntimeError("No selection.");
  return *state().SELECT;
}

rt::SharedImage cutSelection(const app::Selection& selection) {
  const rt::SharedImage& img = state().IMG;
  const view::PixelRect r =
      view::selectedPixels(selection, static_cast<int>(img.rows()), static_cast<int>(img.cols()));
  const Eigen::Index rows = r.row1 - r.row0 + 1, cols = r.col1 - r.col0 + 1, width = img.cols();
  // A selection that covers every row and column returns IMG itself.
  if (rows == img.rows() && cols == width) return img;
  rt::Image8 cut(rows, cols);
  kernels::preferHugePages(cut.data(), static_cast<std::size_t>(cut.size()));
  // Points at the selection's top-left pixel. Rows lie `width` apart in IMG and `cols` apart in
  // the cut. For example, a cut at row 2, column 5 of an image 10 wide copies from offsets 25, 35,
  // 45 and so on.
  const std::uint8_t* source = img.pixels().data() + Eigen::Index(r.row0) * width + r.col0;
  kernels::parallelRows(0, rows, [&](int, std::int64_t begin, std::int64_t end) {
    for (std::int64_t row = begin; row < end; ++row)
      std::memcpy(cut.data() + row * cols, source + row * width, static_cast<std::size_t>(cols));
  });
  return cut;
}

ProgressWindow::ProgressWindow(bool stopLabel) {
  const rt::Results r = rt::callByName("figTraite", {}, 1);
  window_ = r.at(0).handle();
  handles_ = rt::storedHandles(rt::objectAs<QWidget>(*window_));
  if (stopLabel) rt::setLabel(rt::taggedObject(handles_, "cmdAnnul"), "Stop");
  // done passes nullptr back to setStopFlag, so the stop flag's address is never left behind once
  // this object is gone.
  setStopFlag(&stop_);
}

ProgressWindow::~ProgressWindow() {
  // An exception must not leave a destructor, which may run during unwinding, so it is only
  // printed.
  try {
    done();
  } catch (const std::exception& e) {
    rt::printLine(e.what());
  }
}

void ProgressWindow::done() {
  setStopFlag(nullptr);
  // done can run twice, first explicitly and then from the destructor. The reset of window_ below
  // makes the second call stop here, after the flag has been cleared.
  if (!window_) return;
  const bool open = rt::isValid(*window_);
  window_.reset();
  // The window closed by other means would make done print its error.
  if (open) rt::callByName("figTraite", {Value("done")}, 0);
}

void ProgressWindow::showProgress(double fraction) {
  // Does nothing after done, or once the window has been closed.
  if (!window_ || !rt::isValid(*window_)) return;
  rt::setLabel(rt::taggedObject(handles_, "txt"), percentText(fraction, 1));
}

QWidget* mainWindow() {
  const rt::Record& h = state().H;
  return h.has("figMain") ? qobject_cast<QWidget*>(rt::taggedObject(h, "figMain")) : nullptr;
}

namespace {

// The user turns from the analysis that kept something for its next run: what it kept goes, and the
// memory it held goes back to the system.
void dropWhatAnotherCommandKept(const std::string& name) {
  app::KeptForNextRun& kept = state().keptForNextRun;
  // Nothing happens when nothing is kept, or when the same command runs again and can use what it
  // kept.
  if (kept.command.empty() || kept.command == name) return;
  kept = {};
  rt::returnFreedMemory();
}

}  // namespace

void addCommand(rt::Module& figMain, const std::string& name, void (*command)(const rt::CallbackArgs&),
                rt::DuringRun duringRun) {
  rt::addCallback(
      figMain, name, 13,
      [command, name](const rt::CallbackArgs& a) {
        // Runs before the command, so memory kept by another command is returned before this one
        // allocates.
        dropWhatAnotherCommandKept(name);
        try {
          command(a);
        } catch (const rt::KernelRefusal& refusal) {
          rt::dialogs().warning(refusal.what(), "Warning");
          throw;  // the console keeps its line, as for every error of a command
        }
      },
      duringRun);
}

void recordCode(int code) {
  // ANALYSE is set before figMainG adjusts the display items for the code.
  state().ANALYSE = code;
  rt::callByName("figMainG", {Value("menuAffichage"), Value(double(code))}, 0);
}

void showSelectionState() {
  rt::callByName("figMainG", {Value("affSelection"), state().H.at("axe")}, 0);
}

}  // namespace analysis
