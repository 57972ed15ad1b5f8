#include "display/figAffConv.h"

#include <array>
#include <cmath>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"

namespace display {

namespace {

constexpr std::array<const char*, 3> buttons{"rbTout", "rbAucun", "rbEtape"};
const std::string fillMessage = "You must fill the field Step.";
const std::string rangeMessage = "Step is between 1 and total number of steps.";

void enableStep(const rt::Record& h, bool enabled) {
  rt::setEnabled(rt::taggedObject(h, "edEtape"), enabled);
}

// The buttons are not exclusive by themselves: the clicked one stays on, also when the click took its
// mark away, the two others go off, and the step field is open only for one step.
void choose(const char* chosen, const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  rt::setChecked(rt::objectOf(a.source.handle()), true);
  for (const char* other : buttons)
    if (std::string(other) != chosen) app::setSelected(h, other, false);
  enableStep(h, std::string(chosen) == "rbEtape");
}

// Only the button of the code is set: the layout starts with none on and the field open.
void fill(const rt::Record& h, const rt::Args& inputs) {
  const double code = inputs[0].toDouble();
  if (code == noStep) {
    app::setSelected(h, "rbAucun", true);
    enableStep(h, false);
  } else if (code == allSteps) {
    enableStep(h, false);
    app::setSelected(h, "rbTout", true);
  } else {
    app::setSelected(h, "rbEtape", true);
    app::setEditText(h, "edEtape", rt::numberToText(code));
  }
  app::state().MAXETAPE = inputs[1].toDouble();
}

bool oneStep(const rt::Record& h) {
  return app::isSelected(h, "rbEtape");
}

std::optional<std::string> refusal(const rt::Record& h) {
  if (!oneStep(h)) return std::nullopt;
  return stepRefusal(app::editText(h, "edEtape"), app::state().MAXETAPE.value_or(0));
}

// No step first, then all steps, then the step typed: the order in which the buttons are read.
void readFields(const rt::Record& h, rt::Record& result) {
  if (app::isSelected(h, "rbAucun"))
    result.set("val", noStep);
  else if (app::isSelected(h, "rbTout"))
    result.set("val", allSteps);
  else
    result.set("val", rt::textToNumber(app::editText(h, "edEtape")).value());
}

}  // namespace

std::optional<std::string> stepRefusal(const std::string& typed, double total) {
  const std::optional<double> step = rt::textToNumber(typed);
  if (!step) return fillMessage;
  if (*step < 1 || *step > std::floor(total) || *step != std::floor(*step)) return rangeMessage;
  return std::nullopt;
}

void registerFigAffConv() {
  app::DialogDefinition definition;
  definition.module = "figAffConv";
  definition.keyHandler = "figAffConv_KeyPressFcn";
  definition.setsBackground = true;
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 2; };
  definition.fill = fill;
  definition.checks = {
      {[](const rt::Record& h) { return refusal(h) != fillMessage; }, fillMessage},
      {[](const rt::Record& h) { return refusal(h) != rangeMessage; }, rangeMessage},
  };
  definition.readFields = readFields;
  rt::Module& module = app::registerDialog(std::move(definition));
  int line = 60;
  for (const char* name : buttons)
    rt::addCallback(module, std::string(name) + "_Callback", line++,
                    [name](const rt::CallbackArgs& a) { choose(name, a); });
}

}  // namespace display
