/*
 * Builds the correlation dialog from the shared distance dialog, adding an edge-treatment group
 * and a window-shape group of radio buttons. Each button's callback forces its own mark on and
 * clears its partners, so each group keeps one choice by code. On OK the distance is read in map
 * units as typed, the shape becomes circ, and edgeTreatment reduces the edge buttons to one code.
 */
#include "dialogs/figCorDlg.h"

#include <string>
#include <vector>

#include "dialogs/correlationParameters.h"
#include "dialogs/correlationTwin.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"

namespace dialogs {

namespace {

// A radio button and the buttons of its group that its callback switches off, in that order. The
// buttons are not exclusive by themselves.
struct RadioGroupMember {
  const char* name;
  std::vector<const char*> partners;
};

const std::vector<RadioGroupMember>& radioButtons() {
  static const std::vector<RadioGroupMember> buttons{
      {"rbInchange", {"rbSym", "rbBlanc", "rbInterne", "rbCompens"}},
      {"rbSym", {"rbInchange", "rbBlanc", "rbInterne", "rbCompens"}},
      {"rbBlanc", {"rbSym", "rbInchange", "rbInterne", "rbCompens"}},
      {"rbInterne", {"rbSym", "rbInchange", "rbBlanc", "rbCompens"}},
      {"rbCompens", {"rbSym", "rbInchange", "rbInterne", "rbBlanc"}},
      {"rbCirc", {"rbQuad"}},
      {"rbQuad", {"rbCirc"}},
  };
  return buttons;
}

void choose(const RadioGroupMember& button, const rt::CallbackArgs& a) {
  // The source stays on, even when the click took its mark away.
  rt::setChecked(rt::objectOf(a.source.handle()), true);
  for (const char* partner : button.partners)
    app::setSelected(a.handles.record(), partner, false);
}

void readFields(const rt::Record& h, rt::Record& result) {
  // This is the typed text, not the pixel distance, so max is returned in map units. The shared
  // checks have already made sure it reads as a number.
  result.set("max", rt::textToNumber(app::editText(h, "edMax")).value());
  result.set("circ", app::isSelected(h, "rbCirc") ? 1.0 : 0.0);
  const EdgeButtons on{app::isSelected(h, "rbSym"), app::isSelected(h, "rbBlanc"),
                       app::isSelected(h, "rbInterne"), app::isSelected(h, "rbCompens")};
  result.set("bord", static_cast<double>(edgeTreatment(on)));
}

}  // namespace

void registerFigCorDlg() {
  app::DialogDefinition definition = correlationTwin("figCorDlg", correlationMargin);
  // Sets the default buttons first, then runs the shared fill, which proposes the distance and
  // draws the box.
  definition.fill = [twinFill = definition.fill](const rt::Record& h, const rt::Args& inputs) {
    app::setSelected(h, "rbInchange", true);
    app::setSelected(h, "rbQuad", true);
    twinFill(h, inputs);
  };
  definition.readFields = readFields;
  rt::Module& module = app::registerDialog(std::move(definition));
  addDistanceCallbacks(module, correlationMargin);
  int line = 100;
  // Each callback captures a reference into the static vector, which lives until the program ends.
  for (const RadioGroupMember& button : radioButtons())
    rt::addCallback(module, std::string(button.name) + "_Callback", line++,
                    [&button](const rt::CallbackArgs& a) { choose(button, a); });
}

}  // namespace dialogs
