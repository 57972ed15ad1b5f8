#include "main/doneAnalyse.h"

#include <cstdint>
#include <string>

#include "main/AppState.h"
#include "main/imageAxes.h"
#include "runtime/axes.h"
#include "runtime/dialogs.h"
#include "runtime/errorTexts.h"
#include "runtime/objects.h"
#include "runtime/systemMemory.h"

namespace app {

namespace {

using rt::Value;

// figMainG's own operations are called as its local functions: an error ends the close at that step.
void mainG(const char* operation, rt::Args args = {}) {
  rt::CurrentModuleScope scope(rt::modules().find("figMainG"));
  rt::callByName(operation, args, 0);
}

// Other modules are called through their entry, which prints an error and lets the close go on.
void callThroughEntry(const char* module, const char* operation) {
  rt::callByName(module, {Value(operation)}, 0);
}

void hide(const char* tag) {
  rt::setVisible(rt::taggedObject(state().H, tag), false);
}

void clearComment() {
  rt::setLabel(rt::taggedObject(state().H, "txtComment"), "");
}

void showSourceImage() {
  const rt::Record h = state().H;
  rt::callByName(
      "figMain",
      {Value("figMain_mnuAffImgSrc_Callback"), h.at("mnuImgSource"), Value(0.0), Value(h), Value(0.0)}, 0);
}

// The label of the button pressed; "" when the box was closed without an answer.
std::string ask(const char* message, const char* title) {
  return rt::dialogs().question(message, title, {"Yes", "No"}, "Yes");
}

// A radial analysis with squares moved the selection with its fitting range: the user may keep it.
void closeRadial() {
  AppState& s = state();
  if (!s.ATTR || !s.ATTR->radial)
    throw rt::RuntimeError(rt::notOpenText("radial analysis", "Radial analysis"));
  if (s.ATTR->radial->circ == 0 && ask("Do you want to keep current selection ?", "Selection") == "Yes")
    s.ATTR->select = s.SELECT;
  for (const char* eraser : {"effaceCroix", "effaceCadre", "effaceBornes"})
    callThroughEntry("affCarte", eraser);
  showSourceImage();
}

// Undoes what the analysis of this code added to the main window.
void cleanUp(int analyse) {
  AppState& s = state();
  switch (analyse) {
    case 1:
      closeRadial();
      return;
    case 3:
      mainG("efface", {s.H.at("axeSerie")});
      s.CONV = rt::Matrix();
      mainG("traceSerie");
      return;
    case 4:
      s.CONVC = rt::Matrix();
      s.CONVL = rt::Matrix();
      break;
    case 6:
      hide("mnuDilat");
      hide("mnuSaveBord");
      clearComment();
      s.IMGDILAT = rt::Image8();
      break;
    case 9:
      hide("mnuBox");
      break;
    case 10:
      hide("mnuSaveBord");
      clearComment();
      s.IMGDILAT = rt::Image8();
      break;
    default:
      break;
  }
  showSourceImage();
}

// The selection of the analysis comes back and the grey pixels outside it become object pixels again.
void restoreImage() {
  AppState& s = state();
  if (!s.ATTR || !s.ATTR->select) throw rt::RuntimeError(rt::noAnalysisSelectionText());
  s.SELECT = s.ATTR->select;
  s.IMGAFF = mapRows(s.IMGAFF.pixels(),
                     [cols = s.IMGAFF.cols()](Eigen::Index, const std::uint8_t* in, std::uint8_t* out) {
                       replaceValue(in, out, cols, 2, 1);
                     });
  s.IMG = s.IMGAFF;
  const Value axe = s.H.at("axe");
  showImage(axesFrom(axe), s.IMG);
  mainG("affSelection", {axe});
  mainG("resizeCarte", {Value(s.H)});
}

}  // namespace

double doneAnalyse() {
  AppState& s = state();
  if (s.ANALYSE == 0) return 1;
  // While a point is picked the estimation window cannot close; closing the analysis under it would
  // leave that window working on an analysis that no longer exists.
  if (s.BLOQUE != 0) return 0;
  if (ask("Do you want to close current analyse ?", "Closing") == "No") return 0;
  const int analyse = s.ANALYSE;
  callThroughEntry(analyse == 8 ? "figEstimMulti" : "figEstim", "done");
  cleanUp(analyse);
  s.ANALYSE = 0;
  mainG("menuAffichage", {Value(0.0)});
  if (s.DATATYPE != 1 && s.DATATYPE != 4) restoreImage();
  s.ATTR.reset();
  // An analysis that keeps what its next run on the document reuses (the convolution) leaves the blocks
  // freed here to that run as well: given back to the system, they would be faulted in again page by
  // page. They go back when the user turns to something else (another analysis, another document).
  if (s.keptForNextRun.command.empty()) rt::returnFreedMemory();
  return 1;
}

void registerDoneAnalyse(rt::Module& figMainG) {
  rt::replaceLocal(figMainG, "doneAnalyse", &doneAnalyse);
}

}  // namespace app
