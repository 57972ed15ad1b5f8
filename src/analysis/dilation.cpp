/*
 * Implements the dilation menu. A positive step count dilates the cut selection and opens the
 * estimation window on the normalised curve. A negative count erodes it instead, and "one more
 * step" extends an open dilation by a single step. Each path stores its image in IMGDILAT and
 * where that image lies in IMG in ATTR's dilation record, shows it with the step in the comment
 * line, and offers a new transcription. The clusters command is registered here alongside the two
 * dilation commands.
 */
#include "analysis/dilation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "analysis/clusters.h"
#include "analysis/commandFrame.h"
#include "estimation_window/figEstim.h"
#include "kernels/dilation.h"
#include "kernels/erosion.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/dialogs.h"
#include "runtime/objects.h"
#include "view/affCarte.h"
#include "view/view.h"

namespace analysis {

namespace {

using app::state;
using rt::Value;

double side(kernels::Count s) {
  // The window side at step s, e.g. step 3 gives 7.
  return 2.0 * static_cast<double>(s) + 1.0;
}

// The menu items of the dilation menu for a new image: transcribe it; what read the last transcription
// waits for the next one.
void offerTranscription(const rt::Record& h) {
  rt::setVisible(rt::taggedObject(h, "mnuDilat"), true);
  rt::setVisible(rt::taggedObject(h, "mnuTranscription"), true);
  // Hides the items that read a transcription until the new image is transcribed.
  withdrawTranscription(h);
}

void showComment(const rt::Record& h, kernels::Count steps) {
  rt::setLabel(rt::taggedObject(h, "txtComment"), "Step : " + std::to_string(steps));
}

void erosion(const rt::CallbackArgs& a, const app::Selection& selection, kernels::Count steps) {
  app::AppState& s = state();
  const view::PixelRect r =
      view::selectedPixels(selection, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  rt::Image8 eroded;
  {
    // The cut lives only in this block, so its pixels are dropped once the kernel returns.
    const rt::SharedImage cut = cutSelection(selection);
    eroded = runUnderPointer("the erosion", [&](const kernels::Control& control) {
      return kernels::erode(cut.pixels(), steps, &control);
    });
  }
  s.IMGDILAT = std::move(eroded);
  // No analysis opens, but the eroded image's lists must not pass for another image's: ATTR holds only
  // where the image lies until a transcription adds its lists.
  s.ATTR = app::Attr{};
  // Only the offset of the selection's top-left pixel is set. nbDilat stays empty, and
  // oneMoreStepCommand uses that to refuse to extend an erosion.
  app::DilationAttr attr;
  attr.offset = {r.col0, r.row0};
  s.ATTR->dilation = attr;
  showDilatedImage(a.handles, 0, steps);
  offerTranscription(a.handles.record());
}

void dilation(const rt::CallbackArgs& a, const app::Selection& selection, kernels::Count steps, bool mod) {
  app::AppState& s = state();
  const view::PixelRect r =
      view::selectedPixels(selection, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  // Checks the selection grown by steps + 1 pixels on each side: the dilation plus the one-pixel
  // frame that withoutFrame strips below.
  if (dilatedTooLarge(r.row1 - r.row0 + 1, r.col1 - r.col0 + 1, static_cast<double>(steps) + 1)) {
    rt::dialogs().warning(tooLargeText, "Warning");
    return;
  }
  kernels::DilationResult result;
  {
    const rt::SharedImage cut = cutSelection(selection);
    result = runUnderPointer("the dilation", [&](const kernels::Control& control) {
      return kernels::dilate(cut.pixels(), steps, mod, &control);
    });
  }
  // No object pixel: every value would be divided by an area of 0.
  if (result.area.empty() || result.area.front() == 0) {
    rt::dialogs().warning("No object in selection.", "Warning");
    return;
  }
  // The frame is stripped, and the framed image is then replaced by an empty one rather than kept
  // alongside the copy.
  s.IMGDILAT = withoutFrame(result.image);
  result.image = rt::Image8();

  const int margin = static_cast<int>(steps);
  // The dilated image starts `steps` pixels above and left of the selection. For example, a
  // selection at column 10 with 3 steps gives x = 7; the value may be negative.
  recordDilation(6, selection, steps, result.area.front(), mod, {r.col0 - margin, r.row0 - margin});
  const DilationCurve curve = dilationCurve(result.area, result.border, mod);
  showDilatedImage(a.handles, 6, steps);
  offerTranscription(a.handles.record());
  // The curve holds one point per step after step 0, so fewer than two steps open no estimation
  // window.
  if (curve.fx.size() < 2) return;
  const auto n = static_cast<Eigen::Index>(curve.fx.size());
  const estimation_window::Column fx = Eigen::Map<const Eigen::VectorXd>(curve.fx.data(), n);
  const estimation_window::Column fy = Eigen::Map<const Eigen::VectorXd>(curve.fy.data(), n);
  const double nbPt = static_cast<double>(result.area.front());
  // The second curve divides each value by the area at step 0, which is also passed as nbPt.
  estimation_window::openNormalised(fx, fy, fx, fy / nbPt, nbPt);
}

}  // namespace

void recordDilation(int code, const app::Selection& selection, kernels::Count steps, kernels::Count nbPt,
                    bool mod, app::PixelOffset offset) {
  app::AppState& s = state();
  s.ATTR = app::Attr{};
  app::DilationAttr attr;
  attr.nbDilat = static_cast<int>(steps);
  attr.nbPt = nbPt;
  attr.mod = mod;
  attr.offset = offset;
  s.ATTR->dilation = attr;
  s.ATTR->select = selection;
  s.ANALYSE = code;
}

void withdrawTranscription(const rt::Record& h) {
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj", "mnuSaveBord"})
    rt::setVisible(rt::taggedObject(h, tag), false);
}

void showDilatedImage(const rt::Value& handles, int code, kernels::Count steps) {
  showSelectionState();
  rt::callByName("figMainG", {Value("affichDilat"), handles}, 0);
  // Code 0 (an erosion) leaves the display items as they are.
  if (code != 0) rt::callByName("figMainG", {Value("menuAffichage"), Value(static_cast<double>(code))}, 0);
  showComment(handles.record(), steps);
}

double dilationValue(kernels::Count s, kernels::Count area, kernels::Count border, bool corrected) {
  const double a = static_cast<double>(area);
  // The corrected value takes s border lengths off the area. For example, s = 2, area 50 and
  // border 10 give (50 − 20) / 25 = 1.2 corrected, and 50 / 25 = 2 otherwise.
  const double v = corrected ? a - static_cast<double>(s) * static_cast<double>(border) : a;
  return v / (side(s) * side(s));
}

DilationCurve dilationCurve(const std::vector<kernels::Count>& area,
                            const std::vector<kernels::Count>& border, bool corrected) {
  DilationCurve c;
  // Starts at step 1: step 0, a side of 1, is the area the curve is normalised by.
  for (std::size_t s = 1; s < area.size(); ++s) {
    const auto step = static_cast<kernels::Count>(s);
    c.fx.push_back(side(step));
    // border is read only when corrected, and at() throws if it is shorter than area.
    c.fy.push_back(dilationValue(step, area[s], corrected ? border.at(s) : 0, corrected));
  }
  return c;
}

rt::Image8 withoutFrame(const rt::Image8& image) {
  const Eigen::Index rows = image.rows() - 2, cols = image.cols() - 2, width = image.cols();
  // An image of two rows or columns or fewer gives an empty image, clamped at 0.
  if (rows <= 0 || cols <= 0)
    return rt::Image8(std::max<Eigen::Index>(rows, 0), std::max<Eigen::Index>(cols, 0));
  rt::Image8 out(rows, cols);
  kernels::preferHugePages(out.data(), static_cast<std::size_t>(out.size()));
  // Starts at row 1, column 1, skipping the frame's first row and column.
  const std::uint8_t* source = image.data() + width + 1;
  kernels::parallelRows(0, rows, [&](int, std::int64_t begin, std::int64_t end) {
    for (std::int64_t row = begin; row < end; ++row)
      std::memcpy(out.data() + row * cols, source + row * width, static_cast<std::size_t>(cols));
  });
  return out;
}

bool dilatedTooLarge(double rows, double cols, double perSide) {
  // For example, 100 x 100 pixels grown by 11 on each side is 122 · 122 = 14884 pixels, compared
  // with maxDilatedPixels.
  return (rows + 2 * perSide) * (cols + 2 * perSide) > static_cast<double>(kernels::maxDilatedPixels);
}

void dilationCommand(const rt::CallbackArgs& a) {
  if (!closeOpenAnalysis()) return;
  const rt::Record choice = askParameters("figDilatDlg");
  if (app::isCancelled(choice)) return;
  showSourceIfNotShown();
  // The count is rounded down: 2.7 gives 2 and −2.3 gives −3, so a negative count erodes by its
  // magnitude.
  const double nb = std::floor(choice.at("nb").toDouble());
  const bool mod = choice.at("mod").toDouble() != 0;
  const app::Selection selection = selectionCopy();
  // A count no image could hold: the same refusal as a dilation too large for the selection.
  if (std::abs(nb) > static_cast<double>(kernels::maxDilatedPixels)) {
    rt::dialogs().warning(tooLargeText, "Warning");
    return;
  }
  if (nb < 0)
    erosion(a, selection, static_cast<kernels::Count>(-nb));
  else
    dilation(a, selection, static_cast<kernels::Count>(nb), mod);
}

void oneMoreStepCommand(const rt::CallbackArgs& a) {
  app::AppState& s = state();
  // After an erosion, or with another analysis open, there is no dilation curve to extend.
  if (s.ANALYSE != 6 || !s.ATTR || !s.ATTR->dilation || !s.ATTR->dilation->nbDilat) {
    rt::dialogs().warning("No dilation analysis is open.", "Warning");
    return;
  }
  const bool mod = s.ATTR->dilation->mod;
  // Two pixels per side: the one new step plus the kernel's frame.
  if (dilatedTooLarge(static_cast<double>(s.IMGDILAT.rows()), static_cast<double>(s.IMGDILAT.cols()), 2)) {
    rt::dialogs().warning(tooLargeText, "Warning");
    return;
  }
  kernels::DilationResult result = runUnderPointer("the dilation", [&](const kernels::Control& control) {
    return kernels::dilate(s.IMGDILAT, 1, mod, &control);
  });
  // Unlike the first dilation, the framed image is stored as it is, so IMGDILAT grows by 2 pixels
  // on each side at every step.
  s.IMGDILAT = std::move(result.image);
  const rt::Record& h = a.handles.record();
  rt::callByName("figMainG", {Value("efface"), h.at("axe")}, 0);
  s.IMGAFF = s.IMGDILAT;
  rt::Axes* axe = view::imageAxes();
  axe->addImage(s.IMGAFF);
  axe->changed();
  // Forwards this callback's own source, event, handles and any further arguments to figMain's
  // select-all callback.
  rt::Args selectAll{Value("figMain_mnuSelectTout_Callback"), a.source, a.event, a.handles};
  selectAll.insert(selectAll.end(), a.rest.begin(), a.rest.end());
  rt::callByName("figMain", selectAll, 0);
  offerTranscription(h);

  app::DilationAttr& attr = *s.ATTR->dilation;
  const int n = *attr.nbDilat + 1;
  attr.nbDilat = n;
  // The kernel's image holds the step and a frame around its input.
  attr.offset.x -= 2;
  attr.offset.y -= 2;
  try {
    // Step 1 of this one-step run is step n overall. Its value is divided by nbPt, the area at
    // step 0 of the first run. For example, n = 4 adds the point at side 9.
    const double y = dilationValue(n, result.area.at(1), mod ? result.border.at(1) : 0, mod) /
                     static_cast<double>(attr.nbPt);
    rt::callByName("figEstim", {Value("addPoint"), Value(side(n)), Value(y)}, 0);
  } catch (const std::exception&) {
    // The point is an addition to the curve: the step stands without it.
  }
  showComment(h, n);
}

void registerDilationCommands(rt::Module& figMain) {
  // Every command registered here is refused while a run works on the document, the default of
  // addCommand.
  addCommand(figMain, "figMain_mnuDilatation_Callback", dilationCommand);
  addCommand(figMain, "figMain_mnuDilatPas_Callback", oneMoreStepCommand);
  addCommand(figMain, "figMain_mnuAgregat_Callback", clustersCommand);
}

}  // namespace analysis
