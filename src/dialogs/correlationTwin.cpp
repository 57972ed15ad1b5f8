/*
 * Builds the shared part of the two correlation dialogs around one distance field, edMax. Every
 * reader converts its text to pixels anew through pixelDistance, using the resolution held in the
 * application state, so the box, the checks and getMax all follow the current text. The box is
 * drawn through affCarte when the dialog fills and at each edit of the field, and erased on OK or
 * Cancel. The margin rule the caller picks turns the distance into the half window.
 */
#include "dialogs/correlationTwin.h"

#include <algorithm>

#include "dialogs/correlationParameters.h"
#include "main/AppState.h"
#include "runtime/modules.h"

namespace dialogs {

namespace {

const app::Selection& selection() {
  // Throws instead of returning an empty selection, so with no selection the dialog's first draw
  // or check raises this error.
  if (!app::state().SELECT) throw rt::RuntimeError("No selection.");
  return *app::state().SELECT;
}

double resolution() {
  if (!app::state().RESOLUTION) throw rt::RuntimeError("No resolution.");
  return *app::state().RESOLUTION;
}

void drawBox(const rt::Record& handles, MarginRule margin) {
  const std::optional<double> d = pixelDistance(handles);
  // A field that holds no distance keeps the box of the last one.
  if (!d) return;
  const app::Selection& s = selection();
  const BoxCorners box = analysisBox({s.x1, s.y1, s.x2, s.y2}, margin(*d));
  rt::callByName("affCarte", {rt::Value("boite"), box.x1, box.y1, box.x2, box.y2}, 0);
}

void eraseBox() {
  rt::callByName("affCarte", {rt::Value("effaceBoite")}, 0);
}

bool distanceFilled(const rt::Record& h) {
  return pixelDistance(h).has_value();
}

bool atLeastOnePixel(const rt::Record& h) {
  // Dereferences without a test because distanceFilled runs before it in the check list.
  return *pixelDistance(h) >= 1;
}

// The whole distance, not the half window, is held against the smaller side.
bool withinSelection(const rt::Record& h) {
  const app::Selection& s = selection();
  // A 21 × 11 selection allows at most 11 pixels.
  return *pixelDistance(h) <= std::min(s.x2 - s.x1 + 1, s.y2 - s.y1 + 1);
}

rt::Value getMax(const rt::Record& handles) {
  const std::optional<double> d = pixelDistance(handles);
  // A field that does not hold one number gives an empty value rather than an error.
  return d ? rt::Value(*d) : rt::Value();
}

}  // namespace

std::optional<double> pixelDistance(const rt::Record& handles) {
  return distanceInPixels(app::editText(handles, "edMax"), resolution());
}

app::DialogDefinition correlationTwin(const std::string& module, MarginRule margin) {
  app::DialogDefinition definition;
  definition.module = module;
  definition.opensWith = [](const rt::Args& inputs) {
    return !inputs.empty() && inputs[0].isNumeric() && !inputs[0].isEmpty();
  };
  definition.fill = [margin](const rt::Record& h, const rt::Args& inputs) {
    // The box follows the text as shown, which may be shorter than the exact product.
    app::setEditText(h, "edMax", suggestedDistance(inputs[0].toDouble(), resolution()));
    drawBox(h, margin);
  };
  definition.checks = {
      {distanceFilled, "Distance Max. must be filled."},
      {atLeastOnePixel, "Distance Max. must be greater than one pixel."},
      {withinSelection, "Distance Max. cannot overflow the selection size."},
  };
  definition.onCancel = eraseBox;
  definition.onConfirm = eraseBox;
  return definition;
}

void addDistanceCallbacks(rt::Module& module, MarginRule margin) {
  rt::addCallback(module, "edMax_Callback", 300,
                  [margin](const rt::CallbackArgs& a) { drawBox(a.handles.record(), margin); });
  rt::addLocal(module, "getMax", 310, &getMax);
}

}  // namespace dialogs
