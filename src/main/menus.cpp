#include "main/menus.h"

#include <map>
#include <vector>

#include "main/AppState.h"
#include "runtime/objects.h"

namespace app {

namespace {

// One change of one menu item. The steps of a state run in order: a tag missing from the layout stops
// them there, and the items already changed keep their new state.
enum class Op { Show, Hide, Label, Check, DisplayItems };

struct Step {
  Op op;
  const char* tag = nullptr;
  const char* text = nullptr;
};

using Steps = std::vector<Step>;

Step show(const char* tag) {
  return {Op::Show, tag};
}
Step hide(const char* tag) {
  return {Op::Hide, tag};
}

// --- afficheMenu ---------------------------------------------------------------------------------

const Steps& resultAndAnalysisItems() {
  static const Steps steps = {hide("mnuDilat"),       hide("mnuBox"),       hide("mnuSaveBord"),
                              hide("mnuAffichage"),   hide("mnuConvGauss"), hide("mnuDilatation"),
                              hide("mnuCorrelation"), hide("mnuRadiale"),   hide("mnuMultiFractale"),
                              hide("mnuBoxCounting"), hide("mnuLacune"),    hide("mnuAgregat"),
                              hide("mnuReseau")};
  return steps;
}

// By what the window shows; an unknown code changes nothing more.
const std::map<int, Steps>& byView() {
  static const std::map<int, Steps> steps = {
      {0, {hide("mnuAnalyse"), hide("mnuSelection"), hide("mnuSave"), hide("mnuPropriete")}},
      {1,
       {show("mnuAnalyse"),
        show("mnuSave"),
        {Op::Label, "mnuSave", "&Save image..."},
        show("mnuPropriete"),
        show("mnuAffichage"),
        {Op::DisplayItems}}},
      {2,
       {show("mnuSave"),
        {Op::Label, "mnuSave", "&Save curves..."},
        show("mnuAnalyse"),
        hide("mnuSelection"),
        show("mnuConvGauss")}},
  };
  return steps;
}

// With an image view, by the kind of document; any other kind shows the convolution and selection.
const std::map<int, Steps>& byDocument() {
  static const std::map<int, Steps> steps = {
      {1,
       {show("mnuConvGauss"), hide("mnuSelection"), show("mnuDilatation"), show("mnuCorrelation"),
        show("mnuRadiale"), show("mnuBoxCounting")}},
      {2,
       {show("mnuSelection"), show("mnuDilatation"), show("mnuCorrelation"), show("mnuMultiFractale"),
        show("mnuRadiale"), show("mnuBoxCounting"), show("mnuLacune"), show("mnuAgregat"),
        show("mnuReseau")}},
  };
  return steps;
}

const Steps& otherDocument() {
  static const Steps steps = {show("mnuConvGauss"), show("mnuSelection")};
  return steps;
}

// --- menuAffichage --------------------------------------------------------------------------------

// The X and Y signal items are hidden too: only a curve convolution has signals to show, and once it is
// closed they would only print an error and blank the view.
const Steps& displayReset() {
  static const Steps steps = {show("mnuAffichage"),   hide("mnuImgSource"),   hide("mnuAffichDilat"),
                              hide("mnuCourbeConv"),  hide("mnuAffichEtend"), hide("mnuAffichCourbe"),
                              hide("mnuAffichBoite"), hide("mnuAffCouv"),     hide("mnuAffichX"),
                              hide("mnuAffichY")};
  return steps;
}

// By analysis code; any other code (none, radial, multifractal, network) shows nothing more.
const std::map<int, Steps>& byAnalysis() {
  static const Step checkCurve{Op::Check, "mnuAffichCourbe"};
  static const std::map<int, Steps> steps = {
      {3,
       {show("mnuCourbeConv"), show("mnuAffichCourbe"), checkCurve, show("mnuAffichEtend"),
        hide("mnuAffichX"), hide("mnuAffichY")}},
      {4,
       {show("mnuCourbeConv"), show("mnuAffichCourbe"), checkCurve, show("mnuAffichEtend"),
        show("mnuAffichX"), show("mnuAffichY")}},
      {6, {show("mnuImgSource"), show("mnuAffichDilat")}},
      {7, {show("mnuImgSource"), show("mnuAffichEtend"), hide("mnuAffichX"), hide("mnuAffichY")}},
      {9, {show("mnuAffichBoite"), show("mnuAffCouv")}},
      {10, {show("mnuImgSource"), show("mnuAffichDilat")}},
  };
  return steps;
}

void run(const Steps& steps, const rt::Record& h) {
  for (const Step& step : steps) {
    if (step.op == Op::DisplayItems) {
      menuAffichage(state().ANALYSE);
      continue;
    }
    QObject* item = rt::taggedObject(h, step.tag);
    switch (step.op) {
      case Op::Show:
      case Op::Hide:
        rt::setVisible(item, step.op == Op::Show);
        break;
      case Op::Label:
        rt::setLabel(item, step.text);
        break;
      case Op::Check:
        rt::setChecked(item, true);
        break;
      case Op::DisplayItems:
        break;
    }
  }
}

void runFound(const std::map<int, Steps>& table, int code, const rt::Record& h) {
  const auto it = table.find(code);
  if (it != table.end()) run(it->second, h);
}

}  // namespace

void afficheMenu(int affType, int dataType, const rt::Record& h) {
  run(resultAndAnalysisItems(), h);
  runFound(byView(), affType, h);
  if (affType != 1) return;
  if (byDocument().count(dataType) != 0)
    runFound(byDocument(), dataType, h);
  else
    run(otherDocument(), h);
}

void menuAffichage(int analyse) {
  const rt::Record& h = state().H;
  run(displayReset(), h);
  runFound(byAnalysis(), analyse, h);
}

void affMenu(const std::string& type) {
  const bool visible = rt::onOff(type);
  const rt::Record& h = state().H;
  for (const char* tag : {"mnuFichier", "mnuAnalyse", "mnuHelp"})
    rt::setVisible(rt::taggedObject(h, tag), visible);
  if (state().DATATYPE == 2) rt::setVisible(rt::taggedObject(h, "mnuSelection"), visible);
  if (state().ANALYSE == 6)
    for (const char* tag : {"mnuAffichage", "mnuDilat"})
      rt::setVisible(rt::taggedObject(h, tag), visible);
}

}  // namespace app
