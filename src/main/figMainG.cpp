/*
 * Registers figMainG: every operation of the table is declared with its input and output counts
 * and the line its argument-count messages quote. Then the ones defined in this program replace
 * their declarations: the three menu operations through the adapters below, doneAnalyse, the
 * raster-line operations and the preference functions. Callers reach each of them by name through
 * the module.
 */
#include "main/figMainG.h"

#include <string>

#include "main/AppState.h"
#include "main/doneAnalyse.h"
#include "main/menus.h"
#include "main/preferences.h"
#include "main/rasterLines.h"
#include "runtime/modules.h"

namespace app {

namespace {

// The operations in the order of the module's table, with their declared counts and the line their
// argument-count messages quote; each subsystem defines its own operations under these declarations.
struct Operation {
  const char* name;
  int inputs;
  int outputs;
  int line;
};

// The line field is not a position in this file; it is only the number the argument-count messages
// quote.
constexpr Operation operations[] = {
    {"resizeCarte", 1, 0, 26},      {"resizeSerie", 1, 0, 94},     {"bloque", 1, 1, 111},
    {"changeRectangle", 1, 0, 145}, {"affSelection", 1, 0, 170},   {"getPosImg", 1, 2, 198},
    {"getPosCourbe", 1, 2, 220},    {"getIndPoint", 1, 1, 245},    {"affMenu", 1, 0, 270},
    {"afficheMenu", 3, 0, 289},     {"menuAffichage", 1, 0, 351},  {"trace", 5, 0, 410},
    {"tracexy", 5, 0, 418},         {"efface", 1, 0, 424},         {"traceSerie", 0, 0, 431},
    {"traceCourbe", 0, 0, 443},     {"traceSerieConv", 0, 0, 465}, {"traceCourbeConv", 0, 0, 482},
    {"doneAnalyse", 0, 1, 506},     {"affichDilat", 1, 0, 597},    {"img2serie", 0, 0, 618},
    {"serie2img", 0, 0, 634},       {"ecritLigne", 3, 1, 650},     {"rect", 5, 0, 706},
    {"savePtLim", 2, 0, 726},       {"loadPrefs", 0, 0, 741},      {"savePrefs", 0, 0, 757},
    {"deplaceImage", 2, 0, 773},    {"zoomIn", 0, 0, 808},         {"zoomOut", 0, 0, 820},
};

// The runtime hands numbers over as doubles; the adapter truncates them to int, so 2.0 reaches
// afficheMenu as display type 2.
void afficheMenuOp(double affType, double dataType, const rt::Record& h) {
  afficheMenu(static_cast<int>(affType), static_cast<int>(dataType), h);
}

void menuAffichageOp(double analyse) {
  menuAffichage(static_cast<int>(analyse));
}

void affMenuOp(const std::string& type) {
  affMenu(type);
}

}  // namespace

void registerFigMainG() {
  rt::Module& module = rt::modules().add("figMainG");
  for (const Operation& op : operations)
    module.declareLocal(op.name, op.inputs, op.outputs, op.line);
  rt::replaceLocal(module, "afficheMenu", &afficheMenuOp);
  rt::replaceLocal(module, "menuAffichage", &menuAffichageOp);
  rt::replaceLocal(module, "affMenu", &affMenuOp);
  registerDoneAnalyse(module);
  registerRasterLines(module);
  addPreferenceFunctions(module);
}

}  // namespace app
