#include "dialogs/figBoxCounting.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/boxSizeSeries.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"

namespace dialogs {

namespace {

std::optional<double> fieldNumber(const rt::Record& h, const char* tag) {
  return rt::textToNumber(app::editText(h, tag));
}

bool isWhole(double v) {
  return v == std::floor(v);
}

// The checks refuse anything the box sizes and the kernel could not use, not only what their messages
// name: a field must hold one finite number, whole where the message says "integer".
bool factorAccepted(const rt::Record& h) {
  if (!app::isSelected(h, "rbHomo")) return true;
  const auto b = fieldNumber(h, "edHomo");
  return b && *b >= 1;
}

bool stepAccepted(const rt::Record& h) {
  if (!app::isSelected(h, "rbLin")) return true;
  const auto b = fieldNumber(h, "edLin");
  return b && *b > 0 && isWhole(*b);
}

bool countAccepted(const rt::Record& h) {
  if (!app::isSelected(h, "rbFixe")) return true;
  const auto n = fieldNumber(h, "edFixe");
  return n && *n >= 0 && isWhole(*n);
}

bool largestAccepted(const rt::Record& h) {
  const auto m = fieldNumber(h, "edMax");
  return m && *m >= 1 && isWhole(*m);
}

bool exponential(const rt::Record& h) {
  return app::isSelected(h, "rbHomo");
}

// The factor or step of the selected series (checked before it is read).
double seriesNumber(const rt::Record& h) {
  return fieldNumber(h, exponential(h) ? "edHomo" : "edLin").value();
}

bool fewEnoughSizes(const rt::Record& h) {
  return rawBoxSizeCount(fieldNumber(h, "edMax").value(), exponential(h), seriesNumber(h)) <= maxBoxSizes;
}

void setIterationEnabled(const rt::Record& handles, const std::string& state) {
  const bool on = rt::onOff(state);
  for (const char* tag : {"rbAuto", "rbFixe", "rbManuel", "edFixe"})
    rt::setEnabled(rt::taggedObject(handles, tag), on);
  // The count can be typed only for fixed iterations.
  if (!app::isSelected(handles, "rbFixe") && on) rt::setEnabled(rt::taggedObject(handles, "edFixe"), false);
}

// What a radio button's callback does: its group is kept to one choice by code (the buttons are not
// exclusive by themselves), then the fields of the choice are enabled.
struct RadioChoice {
  const char* name;
  std::vector<const char*> partners;
  std::vector<std::pair<const char*, bool>> enables;
  std::function<void(const rt::Record& handles)> further;
};

void choose(const RadioChoice& choice, const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  // The source is selected, even when the click took its mark away.
  rt::setChecked(rt::objectOf(a.source.handle()), true);
  for (const char* partner : choice.partners)
    app::setSelected(h, partner, false);
  for (const auto& [tag, on] : choice.enables)
    rt::setEnabled(rt::taggedObject(h, tag), on);
  if (choice.further) choice.further(h);
}

// The dialog's own call of a callback: the control as source, 0 as event, the handles and a further 0.
void callAs(const RadioChoice& choice, const rt::Record& h) {
  choose(choice, rt::CallbackArgs{h.at(choice.name), rt::Value(0.0), rt::Value(h), {rt::Value(0.0)}});
}

const RadioChoice rbAuto{"rbAuto", {"rbManuel", "rbFixe"}, {{"edFixe", false}}, {}};
const RadioChoice rbFixe{"rbFixe", {"rbManuel", "rbAuto"}, {{"edFixe", true}}, {}};
const RadioChoice rbManuel{"rbManuel", {"rbAuto", "rbFixe"}, {{"edFixe", false}}, {}};

const std::vector<RadioChoice>& radioChoices() {
  static const std::vector<RadioChoice> choices{
      {"rbHomo", {"rbLin"}, {{"edHomo", true}, {"edLin", false}}, {}},
      {"rbLin", {"rbHomo"}, {{"edHomo", false}, {"edLin", true}}, {}},
      rbAuto,
      rbFixe,
      rbManuel,
      {"rbGrid",
       {"rbFreeBox"},
       {},
       [](const rt::Record& h) {
         callAs(rbFixe, h);
         app::setEditText(h, "edFixe", "0");
         setIterationEnabled(h, "off");
       }},
      {"rbFreeBox",
       {"rbGrid"},
       {},
       [](const rt::Record& h) {
         callAs(rbAuto, h);
         setIterationEnabled(h, "on");
       }},
  };
  return choices;
}

const RadioChoice& radioChoice(const std::string& name) {
  const auto& all = radioChoices();
  return *std::find_if(all.begin(), all.end(), [&](const RadioChoice& c) { return c.name == name; });
}

void fill(const rt::Record& h, const rt::Args& /*inputs*/) {
  if (!app::state().SELECT) throw rt::RuntimeError("No selection.");
  const app::Selection& s = *app::state().SELECT;
  app::setEditText(h, "edMax", rt::numberToText(std::max(s.y2 - s.y1 + 1, s.x2 - s.x1 + 1)));
  callAs(radioChoice("rbHomo"), h);
  callAs(radioChoice("rbGrid"), h);
}

void readFields(const rt::Record& h, rt::Record& result) {
  result.set("max", fieldNumber(h, "edMax").value());
  result.set("homo", exponential(h) ? 1.0 : 0.0);
  result.set("nb", seriesNumber(h));
  const double iter = app::isSelected(h, "rbAuto") ? 1 : app::isSelected(h, "rbFixe") ? 2 : 3;
  result.set("iter", iter);
  if (iter == 2) result.set("nbIter", fieldNumber(h, "edFixe").value());
}

}  // namespace

void registerFigBoxCounting() {
  app::DialogDefinition definition;
  definition.module = "figBoxCounting";
  definition.fill = fill;
  definition.checks = {
      {factorAccepted, "Exponential must be greater than one."},
      {stepAccepted, "Linear must be a positive integer."},
      {countAccepted, "Fixed must be a positive integer."},
      {largestAccepted, "Maximum must be a positive integer."},
      {fewEnoughSizes, "Too many box sizes."},
  };
  definition.readFields = readFields;
  rt::Module& module = app::registerDialog(std::move(definition));
  int line = 100;
  for (const RadioChoice& choice : radioChoices()) {
    rt::addCallback(module, std::string(choice.name) + "_Callback", line++,
                    [&choice](const rt::CallbackArgs& a) { choose(choice, a); });
  }
  rt::addLocal(module, "setIterationEnabled", 200, &setIterationEnabled);
}

std::optional<BoxCountingChoice> boxCountingChoice(const rt::Record& result) {
  if (app::isCancelled(result)) return std::nullopt;
  BoxCountingChoice choice;
  choice.max = result.at("max").toDouble();
  choice.homo = result.at("homo").toDouble() != 0;
  choice.nb = result.at("nb").toDouble();
  choice.iter = static_cast<int>(result.at("iter").toDouble());
  if (result.has("nbIter")) choice.nbIter = result.at("nbIter").toDouble();
  return choice;
}

}  // namespace dialogs
