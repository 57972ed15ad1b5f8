// dilation.h — dilation and erosion of the selection from the Analysis menu, and one more dilation step
// of an open dilation: the dilated image shown in place of the document, the dilation curve fitted.
#pragma once

#include <vector>

#include "kernels/common.h"
#include "main/AppState.h"
#include "main/dilationState.h"
#include "runtime/modules.h"

namespace analysis {

// The dilation curve of steps 1 to n: sizes 2s + 1 and values area(s) / (2s + 1)², or with the border
// correction (area(s) - s·border(s)) / (2s + 1)². `area` (and `border` when corrected) hold steps 0 to n.
struct DilationCurve {
  std::vector<double> fx;
  std::vector<double> fy;
};
DilationCurve dilationCurve(const std::vector<kernels::Count>& area,
                            const std::vector<kernels::Count>& border, bool corrected);

// The value of the curve at step s from the area and border length of that step.
double dilationValue(kernels::Count s, kernels::Count area, kernels::Count border, bool corrected);

// Whether an image of rows x cols grown by `perSide` pixels on every side would pass the 2^31 pixels a
// dilated image may have. `perSide` may be huge: the test is made in floating point.
bool dilatedTooLarge(double rows, double cols, double perSide);

// The image less its outermost row and column on every side, copied in parallel bands.
rt::Image8 withoutFrame(const rt::Image8& image);

// The refusal of a step count whose image would be too large.
inline constexpr const char* tooLargeText = "Number of dilation is too large for this selection.";

// Opens the analysis of a dilation (code 6) or a clusters run (code 10) of `steps` steps on `selection`:
// ATTR from nothing else, with the area before the first step and where IMGDILAT lies in IMG.
void recordDilation(int code, const app::Selection& selection, kernels::Count steps, kernels::Count nbPt,
                    bool mod, app::PixelOffset offset);

// Hides the dilation menu's items that read the last transcription (its counts, its border points and
// their save, the object pick): once IMGDILAT is another image they would read lists of the one before.
void withdrawTranscription(const rt::Record& h);

// Shows IMGDILAT in the image axes after the selection state, the display items of the open analysis
// (none after an erosion, `code` 0) and "Step : n" in the comment.
void showDilatedImage(const rt::Value& handles, int code, kernels::Count steps);

// figMain_mnuDilatation_Callback: closes the open analysis and asks figDilatDlg. A number of steps of 0
// or more dilates the selection (ANALYSE 6) and opens the estimation window on the curve when it has two
// points or more; a negative number erodes the selection and opens no analysis. The dilated or eroded
// image becomes IMGDILAT and is shown; ATTR keeps where it lies in IMG.
void dilationCommand(const rt::CallbackArgs& args);

// figMain_mnuDilatPas_Callback: dilates the open dilation's image by one more step, shows it, selects it
// whole and adds the step's point to the estimation window, border-corrected when the dilation was.
void oneMoreStepCommand(const rt::CallbackArgs& args);

// Puts dilation, one more step and clusters in figMain's table.
void registerDilationCommands(rt::Module& figMain);

}  // namespace analysis
