// network.h — the network analysis from the Analysis menu: distances along the object pixels of the
// selection from a start pixel, and the mass of the network within each distance.
#pragma once

#include <functional>

#include "kernels/network.h"
#include "main/AppState.h"
#include "runtime/modules.h"

namespace analysis {

// A start pixel of the document (column x, row y) in the coordinates of the selection's pixels, 1-based:
// the selection's top-left pixel becomes (1, 1).
struct StartInSelection {
  double col = 1, row = 1;
  friend bool operator==(const StartInSelection&, const StartInSelection&) = default;
};
StartInSelection startInSelection(double x, double y, const app::Selection& selection, int rows, int cols);

// The kernel as the command calls it; tests put one of their own in its place (an empty function brings
// kernels::analyseReseau back).
using NetworkKernel = std::function<kernels::NetworkResult(const rt::Image8& part, double startCol,
                                                           double startRow, const kernels::Control& control)>;
void setNetworkKernelForTests(NetworkKernel kernel);

// mnuReseau_Callback: closes the open analysis, asks figReseau for the start pixel, measures the network
// from it under the busy pointer, keeps the distance image in IMGRES, records the analysis (ANALYSE 11),
// opens the estimation window on the curve and shows the pixels the network reaches. A start on the
// background opens no analysis.
void networkCommand(const rt::CallbackArgs& args);

}  // namespace analysis
