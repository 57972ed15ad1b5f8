/*
 * Registers the radial dialog on the shared centre dialog. Opening it with two inputs stores them
 * and ticks the square button, and each shape button unticks the other. Reading the dialog gives
 * circ from the circle button, followed by the centre.
 */
#include "dialogs/figRadiale.h"

#include "dialogs/centreChooser.h"
#include "main/dialogBase.h"
#include "runtime/modules.h"

namespace dialogs {

namespace {

const char* const module = "figRadiale";

void fill(const rt::Record& handles, const rt::Args& inputs) {
  storeImageSize(inputs);
  // Squares are the choice when the dialog opens.
  app::setSelected(handles, "rdQuad", true);
}

// Each shape button only switches its partner off: the clicked one keeps what the click gave it, so
// both may end off (squares).
void radiobutton3_Callback(const rt::CallbackArgs& a) {
  app::setSelected(a.handles.record(), "rdQuad", false);
}

void radiobutton4_Callback(const rt::CallbackArgs& a) {
  app::setSelected(a.handles.record(), "rdCirc", false);
}

void readFields(const rt::Record& h, rt::Record& result) {
  // Only rdCirc decides here: with both buttons off, circ reads 0, as for squares.
  result.set("circ", app::isSelected(h, "rdCirc") ? 1.0 : 0.0);
  readCentre(h, result);
}

}  // namespace

void registerFigRadiale() {
  app::DialogDefinition definition = centreDialog(module, "Centre coordinate are out of image.");
  definition.setsBackground = true;
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 2; };
  definition.fill = fill;
  definition.readFields = readFields;
  rt::Module& m = app::registerDialog(std::move(definition));
  rt::addCallback(m, "radiobutton3_Callback", 30, radiobutton3_Callback);
  rt::addCallback(m, "radiobutton4_Callback", 35, radiobutton4_Callback);
  addCentreChooser(m, {module, "No point in selected area.", true, false}, 40);
}

}  // namespace dialogs
