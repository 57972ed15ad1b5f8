#include "analysis/clusters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "analysis/commandFrame.h"
#include "analysis/dilation.h"
#include "estimation_window/figEstim.h"
#include "kernels/dilation.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/fileDialogs.h"
#include "runtime/dialogs.h"
#include "runtime/fileReplace.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "view/view.h"

namespace analysis {

namespace {

using app::state;
using kernels::Count;
using rt::Value;

std::function<void(Count)>& stepHook() {
  static std::function<void(Count)> hook;
  return hook;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The four counting curves of the estimation window, one value per step.
std::vector<double> column(const std::vector<kernels::DilatInfo>& steps, Count kernels::DilatInfo::*field) {
  std::vector<double> out;
  out.reserve(steps.size());
  for (const kernels::DilatInfo& info : steps)
    out.push_back(static_cast<double>(info.*field));
  return out;
}

}  // namespace

std::string clustersReportName(const std::string& file) {
  if (lowered(file).find(".txt") != std::string::npos) return file;
  const std::size_t end = file.find_last_not_of(" \t\n\v\f\r");
  return (end == std::string::npos ? std::string() : file.substr(0, end + 1)) + ".txt";
}

std::string clustersImageName(const std::string& file, Count step) {
  char number[32];
  std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(step));
  return file + number + ".tif";
}

std::string clustersReportHeader() {
  return "Step\tArea\tBorder length\tObjects\tClusters\tGaps\n";
}

std::string clustersReportLine(Count step, const kernels::DilatInfo& info) {
  std::string line = std::to_string(step);
  for (const Count v : {info.nbPt, info.nbPtLim, info.nbObj, info.nbMasse, info.nbIlot})
    line.append("\t").append(std::to_string(v));  // not "\t" + ...: a false -Wrestrict of GCC 12
  return line + "\n";
}

std::string clustersMassTable(const std::vector<kernels::MassClass>& mass) {
  std::string text = "\nMass distribution\nArea\tNb\n";
  for (const kernels::MassClass& m : mass)
    if (m.clusters != 0) text += std::to_string(m.area) + "\t" + std::to_string(m.clusters) + "\n";
  return text;
}

void writeReportText(const std::string& path, const std::string& text, bool create) {
  app::writeNamed(path, [&] { rt::writeTextFile(path, text, create); });
}

ClustersRun runClusters(const rt::Image8& selection, Count nb, const std::optional<std::string>& file,
                        const kernels::Control& control) {
  const bool save = file.has_value();
  const std::string report = save ? clustersReportName(*file) : std::string();
  ClustersRun run;
  run.steps.reserve(static_cast<std::size_t>(nb) + 1);
  kernels::DilationSteps loop(selection, nb);
  for (Count k = 0; k <= nb; ++k) {
    control.report(static_cast<double>(k) / static_cast<double>(nb + 1));
    if (k > 0) {
      if (control.stopRequested()) {
        run.stopped = true;
        break;
      }
      loop.dilateOnce();
    }
    const bool last = k == nb;
    kernels::StepCounts counts = loop.counts(save, save && last, &control);
    if (counts.stopped) {
      // The step stopped while counted is not done: the run ends as a stop before it would.
      if (k > 0) loop.undoStep();
      run.stopped = true;
      break;
    }
    run.steps.push_back(counts.info);
    if (save) {
      const std::string image = clustersImageName(*file, k);
      app::writeNamed(image, [&] { rt::writeBilevelTiff(image, counts.borderImage, ""); });
      writeReportText(report, clustersReportLine(k, counts.info), false);
      if (last) writeReportText(report, clustersMassTable(counts.mass), false);
    }
    if (const auto& hook = stepHook()) hook(k);
  }
  run.image = loop.image();
  return run;
}

void setClustersStepHookForTests(std::function<void(Count)> hook) {
  stepHook() = std::move(hook);
}

void clustersCommand(const rt::CallbackArgs& a) {
  if (!closeOpenAnalysis()) return;
  const rt::Record choice = askParameters("figAgregDlg");
  if (app::isCancelled(choice)) return;
  // The dialog lets fractions through: the whole steps are done.
  const double nb = std::floor(choice.at("nb").toDouble());
  const std::optional<std::string> file =
      choice.at("save").toDouble() != 0 ? std::optional<std::string>(choice.at("file").text()) : std::nullopt;
  const app::Selection selection = selectionCopy();
  app::AppState& s = state();
  const view::PixelRect r =
      view::selectedPixels(selection, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  // Each step adds a pixel of growth and one of frame on every side.
  if (dilatedTooLarge(r.row1 - r.row0 + 1, r.col1 - r.col0 + 1, 2 * nb)) {
    rt::dialogs().warning(tooLargeText, "Warning");
    return;
  }
  const auto steps = static_cast<Count>(nb);

  // Until the run ends well, nothing the user sees or the dilation menu reads changes: a report or an
  // image that cannot be written, a kernel's error or Stop leaves ATTR, IMGDILAT, the view and the menus
  // as they were, so an earlier transcription stays whole for Border points, Select object and Save
  // border, which read IMGDILAT: a stopped run's last step would be an image shown nowhere.
  ClustersRun run;
  {
    const rt::SharedImage cut = cutSelection(selection);
    if (!(cut.pixels() != 0).any()) {
      rt::dialogs().warning("No object in selection.", "Warning");
      return;
    }
    app::showingWriteFailure([&] {
      if (file) writeReportText(clustersReportName(*file), clustersReportHeader(), true);
      ProgressWindow progress(false);
      run = runKernel(progress, "the clusters run", [&](const kernels::Control& control) {
        return runClusters(cut.pixels(), steps, file, control);
      });
    });
  }
  if (run.stopped) return;
  s.IMGDILAT = std::move(run.image);
  // The outer ring is the last step's frame: there is none when no step ran.
  if (steps > 0) s.IMGDILAT = withoutFrame(s.IMGDILAT);
  showSourceIfNotShown();

  // Each step kept its frame; the crop took the last one off.
  const int margin = steps > 0 ? static_cast<int>(2 * steps - 1) : 0;
  recordDilation(10, selection, steps, run.steps.front().nbPt, false, {r.col0 - margin, r.row0 - margin});
  showDilatedImage(a.handles, 10, steps);
  // ATTR holds no transcription now: an erosion's, with its menu items, went with the image it described.
  withdrawTranscription(a.handles.record());
  if (steps < 2) return;
  std::vector<double> fx;
  for (Count k = 0; k <= steps; ++k)
    fx.push_back(2.0 * static_cast<double>(k) + 1.0);
  using Info = kernels::DilatInfo;
  estimation_window::open({Value::column(fx), Value::column(column(run.steps, &Info::nbPtLim)),
                           Value::column(column(run.steps, &Info::nbObj)),
                           Value::column(column(run.steps, &Info::nbMasse)),
                           Value::column(column(run.steps, &Info::nbIlot))});
}

}  // namespace analysis
