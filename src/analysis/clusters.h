// clusters.h — the clusters analysis from the Analysis menu: the selection dilated step by step, its
// area, border length, objects, clusters and gaps counted at every step, the report and one image of
// the border points per step saved on request, and the estimation window on the counts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"
#include "kernels/transcription.h"
#include "runtime/modules.h"

namespace analysis {

// ---- the report and image files, as text --------------------------------------------------------------

// The report's name for the dialog's file text: the text itself when ".txt" appears in it in any case,
// else the text less its trailing blanks followed by ".txt".
std::string clustersReportName(const std::string& file);
// The image of step k: the file text unchanged, then k on at least three digits, then ".tif".
std::string clustersImageName(const std::string& file, kernels::Count step);

std::string clustersReportHeader();
std::string clustersReportLine(kernels::Count step, const kernels::DilatInfo& info);
// The mass distribution table that ends the report: a blank line, its title, its header, then one line
// per area that some cluster has, by increasing area.
std::string clustersMassTable(const std::vector<kernels::MassClass>& mass);

// Writes `text` to the file, created or emptied first when `create`, else appended; the file is closed
// again before returning, so what was written stays whatever follows. A runtime error when it cannot be
// opened or written.
void writeReportText(const std::string& path, const std::string& text, bool create);

// ---- the loop ---------------------------------------------------------------------------------------

struct ClustersRun {
  std::vector<kernels::DilatInfo> steps;  // the counts of steps 0, 1, ... done
  rt::Image8 image;                      // the last step's image, with the frames of every step
  bool stopped = false;                  // a stop request ended the run before its last step
};

// Counts the selection, then dilates it `nb` times and counts each step. Before every dilation a stop
// request ends the run; one that stops a step's count ends it as if it had come before that step. With a
// file text, each step's border-point image is written and then its report line appended (the report's
// header is the caller's), and the mass table follows the last step.
ClustersRun runClusters(const rt::Image8& selection, kernels::Count nb, const std::optional<std::string>& file,
                        const kernels::Control& control);

// Called on the loop's thread after each step is counted and saved; tests act there. Empty: nothing.
void setClustersStepHookForTests(std::function<void(kernels::Count step)> hook);

// figMain_mnuAgregat_Callback: closes the open analysis, asks figAgregDlg, runs the steps behind the
// progress window (its button stops between steps, keeping the files of the steps done), then records
// the analysis (ANALYSE 10), shows the dilated image and opens the estimation window on the four counting
// curves when there are three steps or more.
void clustersCommand(const rt::CallbackArgs& args);

}  // namespace analysis
