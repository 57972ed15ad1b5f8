#include "convolution/figEtend.h"

#include <array>
#include <string>

#include "main/dialogBase.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"

namespace convolution {

namespace {

constexpr std::array<const char*, 3> buttons{"rbCycle", "rbSym", "rbConst"};

// The buttons are not exclusive by themselves: the clicked one is set on, even when the click took its
// mark away, and the two others off.
void choose(const char* chosen, const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  rt::setChecked(rt::objectOf(a.source.handle()), true);
  for (const char* other : buttons)
    if (std::string(other) != chosen) app::setSelected(h, other, false);
}

void fill(const rt::Record& h, const rt::Args& inputs) {
  const double code =
      inputs[0].isNumeric() && inputs[0].numel() == 1 ? inputs[0].toDouble() : double(notChosen);
  app::setSelected(h, code == cyclic ? "rbCycle" : code == symmetric ? "rbSym" : "rbConst", true);
}

// The first button on in the order cyclic, symmetric wins; constant when neither is on, whatever its
// own button shows.
void readFields(const rt::Record& h, rt::Record& result) {
  const int type = app::isSelected(h, "rbCycle") ? cyclic
                   : app::isSelected(h, "rbSym") ? symmetric
                                                 : constant;
  result.set("type", type);
}

}  // namespace

void registerFigEtend() {
  app::DialogDefinition definition;
  definition.module = "figEtend";
  definition.keyHandler = "figEtend_KeyPressFcn";
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 1; };
  definition.fill = fill;
  definition.readFields = readFields;
  rt::Module& module = app::registerDialog(std::move(definition));
  int line = 40;
  for (const char* name : {"rbConst", "rbCycle", "rbSym"})
    rt::addCallback(module, std::string(name) + "_Callback", line++,
                    [name](const rt::CallbackArgs& a) { choose(name, a); });
}

}  // namespace convolution
