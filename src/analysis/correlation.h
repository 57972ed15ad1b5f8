// correlation.h — the correlation analysis from the Analysis menu: the mean mass in growing windows
// around the object pixels of the selection, with the chosen treatment of the selection's edges.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kernels/correlation.h"
#include "kernels/correlationPlan.h"
#include "main/AppState.h"
#include "runtime/modules.h"
#include "runtime/sharedImage.h"
#include "view/view.h"

namespace analysis {

// The half window the dialog proposes for a selection of w x h pixels: the smaller side over 8 when the
// selection starts at the image's first column, over 5 otherwise, rounded down.
double proposedHalfWindow(double w, double h, bool startsAtFirstColumn);

// The selection a correlation runs on, taken when it starts: its pixels in IMG, their width and height,
// and the half window the dialog proposes for them.
struct CorrelationSelection {
  app::Selection selection;
  view::PixelRect px;
  double w = 0, h = 0;
  double proposed = 0;
};
CorrelationSelection correlationSelection();

// The largest radius in pixels for a distance typed in map units: floor((max / resolution - 1) / 2), so
// that the largest window of 2r + 1 pixels spans at most the distance.
double correlationRadius(double max, double resolution);

// The selection framed by its mirror image, r pixels wide on every side: each edge row and column is
// repeated once next to itself. r is below both sides of the selection.
rt::Image8 mirrorFrame(const rt::Image8& selection, int r);

// The image the kernel works on, made of IMG, where the selection's top-left pixel lies in it (1-based) and
// how the kernel counts, for an edge treatment: 0 the whole document, 1 the mirror frame, 2 the selection
// alone, 3 the selection with a guard area, 4 (and any other code) the selection with the translation
// correction.
struct CorrelationInput {
  rt::SharedImage image;
  double x0 = 1, y0 = 1;
  kernels::CorrelationType type = kernels::CorrelationType::unchanged;
};
CorrelationInput correlationInput(double bord, const app::Selection& selection, int r);

// What correlationInput gives, but for the image its size alone: known before the image is made.
struct CorrelationPlace {
  std::int64_t rows = 0, cols = 0;
  double x0 = 1, y0 = 1;
  kernels::CorrelationType type = kernels::CorrelationType::unchanged;
};
CorrelationPlace correlationPlace(double bord, const app::Selection& selection, int r);

// The sentence that refuses a distance whose pairs do not fit the memory budget, in map units (the
// typed distance `max`, the largest that fits as 2r + 1 pixels times the resolution).
std::string memoryRefusalText(double max, const kernels::MemoryRefusal& refusal, double resolution);

// The memory budget of the command's runs in bytes, for tests (0 brings the program's budget back).
void setCorrelationMemoryBudgetForTests(double bytes);

// The kernel as the command calls it; tests put one of their own in its place (an empty function brings
// kernels::correlationOptim back).
using CorrelationKernel =
    std::function<kernels::CorrelationCurve(const CorrelationInput& in, double w, double h, double r,
                                            kernels::WindowShape shape, const kernels::Control& control)>;
void setCorrelationKernelForTests(CorrelationKernel kernel);

// figMain_mnuCorrelation_Callback: closes the open analysis, asks figCorDlg, computes the correlation
// curve behind the progress window, records the analysis (ANALYSE 7) and opens the estimation window on
// the curve. No result (no centre, or stopped) ends without an analysis.
void correlationCommand(const rt::CallbackArgs& args);

}  // namespace analysis
