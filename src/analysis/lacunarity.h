// lacunarity.h — lacunarity from the Analysis menu: how unevenly the objects fill a window around a
// centre, shown as one number in a box that leaves any open analysis alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernels/lacunarity.h"
#include "runtime/modules.h"

namespace analysis {

// The moments of the box masses of one size as real numbers: the number of boxes, Σv and Σv².
struct BoxMoments {
  long double boxes = 0;
  long double sum = 0;
  long double sumOfSquares = 0;
};

// The kernel's exact moments as reals.
std::vector<BoxMoments> realMoments(const std::vector<kernels::GlidingBoxMoments>& moments);

// The mean over the sizes minSize, minSize + 1, ... (one per element of `perSize`) of the root mean
// square of 1 − v/E, E = r² (taille² − tailleMin²) / taille² the mass a box of side r would hold if
// the objects filled the window evenly. The squares are summed from the moments, which can cancel to
// slightly below 0: those sums count as 0. No size, no box of a size or E = 0 give NaN or Inf (E = 0:
// Inf when a box holds a mass, NaN when all are empty).
double lacunarityOf(const std::vector<BoxMoments>& perSize, double minSize, double taille, double tailleMin);

// The box's text: "Lacunarity : 0.416667"; NaN and Inf spelt as the program spells them.
std::string lacunarityText(double lac);

// The sizes the dialog returned, each NaN when its field holds no number.
struct LacunaritySizes {
  double taille, tailleMin, min, max;
};

// Why the sizes cannot be measured as asked, if they cannot: the kernel works on whole sizes only, and
// a largest size below the smallest leaves nothing to measure. Sizes that are no number pass here.
std::optional<std::string> sizesRefusal(const LacunaritySizes& sizes);

// The kernel as the command calls it; tests put one of their own in its place.
using LacunarityKernel =
    std::function<kernels::LacunarityResult(const rt::Image8& img, double x, double y, double taille,
                                            double min, double max, const kernels::Control* control)>;
// Replaces the kernel; an empty function brings kernels::lacunarity back.
void setLacunarityKernelForTests(LacunarityKernel kernel);

// figMain_mnuLacune_Callback: asks figLacune, measures the gliding boxes of the window on the worker
// thread under the watch pointer, shows the lacunarity in a box without title and waits until it is
// closed, then erases every centre cross and window frame. ANALYSE, ATTR and an open estimation
// window stay as they were.
void lacunarityCommand(const rt::CallbackArgs& args);

}  // namespace analysis
