/*
 * Adds to a dialog module the callbacks that set a centre: typed into edX and edY, picked on the
 * main window, or computed as the barycentre of the selection. Each of these draws a cross on the
 * map through affCarte. A CentreChooser holds what differs between dialogs: the window's tag,
 * whether picks are floored, whether a busy pointer shows, and the no-object message, which when
 * empty leaves out the barycentre button. The remaining helpers build a centre dialog definition
 * whose checks require both fields to be filled and inside the stored WIDTH and HEIGHT, and whose
 * Cancel erases the cross.
 */
#include "dialogs/centreChooser.h"

#include <QPointer>
#include <QWidget>
#include <cmath>
#include <utility>

#include "kernels/barycentre.h"
#include "main/AppState.h"
#include "runtime/busyPointer.h"
#include "runtime/dialogs.h"
#include "runtime/format.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "view/view.h"

namespace dialogs {

namespace {

using rt::Value;

std::optional<double> fieldNumber(const rt::Record& handles, const std::string& tag) {
  return rt::textToNumber(app::editText(handles, tag));
}

void centreTyped(const CentreChooser& chooser, const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  // Typing draws only while the dialog is waited on; an edit at any other time leaves the map
  // alone.
  if (!isAnswering(h, chooser.window)) return;
  // Both fields must hold numbers, so a single empty field draws nothing.
  if (const auto centre = typedCentre(h)) drawCross(*centre);
}

// Shows the dialog again however the pick ends: its wait goes on underneath, and a dialog left hidden
// could never be answered.
class HiddenDuringPick {
 public:
  explicit HiddenDuringPick(QWidget* dialog) : dialog_(dialog) { rt::setVisible(dialog, false); }
  ~HiddenDuringPick() {
    // The QPointer becomes null if the dialog was destroyed during the pick, so a destroyed widget
    // is never shown.
    if (!dialog_.isNull()) rt::setVisible(dialog_, true);
  }
  HiddenDuringPick(const HiddenDuringPick&) = delete;
  HiddenDuringPick& operator=(const HiddenDuringPick&) = delete;

 private:
  QPointer<QWidget> dialog_;
};

void pick(const CentreChooser& chooser, const rt::CallbackArgs& a) {
  const rt::Record& handles = a.handles.record();
  Centre centre;
  {
    // The scope ends the hiding before the cross is drawn, and the early returns below also show
    // the dialog again.
    const HiddenDuringPick hidden(app::control(handles, chooser.window));
    const rt::Results picked = view::callMainG("bloque", {Value(1.0)}, 1);
    // An empty answer: figMainG has printed why the pick ended.
    if (picked.empty()) return;
    const std::vector<double> xy = picked[0].toDoubles();
    // Anything other than an x, y pair is ignored, and the fields keep their values.
    if (xy.size() != 2) return;
    centre = {xy[0], xy[1]};
    // Flooring gives whole pixel coordinates; for example, 12.7, 3.2 becomes 12, 3.
    if (chooser.floorsPick) centre = {std::floor(centre.x), std::floor(centre.y)};
    writeCentre(handles, centre);
  }
  drawCross(centre);
}

kernels::Centre centreOfObjects(const CentreChooser& chooser, const rt::Record& handles) {
  const app::AppState& s = app::state();
  if (!s.SELECT) throw rt::RuntimeError("No selection.");
  // The barycentre is taken over SELECT's rectangle, x1..x2 by y1..y2 inclusive; for example, x1 3
  // and x2 7 give a width of 5.
  const app::Selection& r = *s.SELECT;
  std::optional<rt::BusyPointer> busy;
  // The busy pointer, when asked for, lasts until the kernel returns and the optional is
  // destroyed.
  if (chooser.busyPointer) busy.emplace(app::control(handles, chooser.window));
  // The document's own pixels: the kernel reads them in place.
  return kernels::barycentre(s.IMG.pixels(), r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
}

void objectsCentre(const CentreChooser& chooser, const rt::CallbackArgs& a) {
  const rt::Record& handles = a.handles.record();
  const kernels::Centre c = centreOfObjects(chooser, handles);
  // A result at 0, 0 is read as no object found, and the fields keep their values.
  if (c.x == 0 && c.y == 0) {
    rt::dialogs().warning(chooser.noObjectMessage, "Warning");
    return;
  }
  writeCentre(handles, {c.x, c.y});
  drawCross({c.x, c.y});
}

}  // namespace

void addCentreChooser(rt::Module& module, const CentreChooser& chooser, int firstLine) {
  const auto typed = [chooser](const rt::CallbackArgs& a) { centreTyped(chooser, a); };
  rt::addCallback(module, "edX_Callback", firstLine, typed);
  rt::addCallback(module, "edY_Callback", firstLine + 1, typed);
  rt::addCallback(module, "cmdPointeur_Callback", firstLine + 2,
                  [chooser](const rt::CallbackArgs& a) { pick(chooser, a); });
  // An empty message leaves the barycentre callback unregistered.
  if (!chooser.noObjectMessage.empty())
    rt::addCallback(module, "cmdBarycentre_Callback", firstLine + 3,
                    [chooser](const rt::CallbackArgs& a) { objectsCentre(chooser, a); });
}

bool isAnswering(const rt::Record& handles, const std::string& window) {
  return rt::isWaitedOn(app::control(handles, window));
}

std::optional<Centre> typedCentre(const rt::Record& handles) {
  const auto x = fieldNumber(handles, "edX");
  const auto y = fieldNumber(handles, "edY");
  if (!x || !y) return std::nullopt;
  return Centre{*x, *y};
}

bool insideImage(Centre centre, double width, double height) {
  // Coordinates are 1-based, with both 1 and the width or height included.
  return centre.x >= 1 && centre.x <= width && centre.y >= 1 && centre.y <= height;
}

void writeCentre(const rt::Record& handles, Centre centre) {
  app::setEditText(handles, "edX", rt::numberToText(centre.x));
  app::setEditText(handles, "edY", rt::numberToText(centre.y));
}

void drawCross(Centre centre) {
  rt::callByName("affCarte", {Value("croix"), Value(centre.x), Value(centre.y)}, 0);
}

void eraseCross() {
  rt::callByName("affCarte", {Value("effaceCroix")}, 0);
}

app::DialogCheck centreFilledCheck() {
  return {[](const rt::Record& h) { return typedCentre(h).has_value(); },
          "Fields Centre x and y must be filled."};
}

app::DialogCheck centreInsideCheck(std::string message) {
  return {[](const rt::Record& h) {
            const app::AppState& s = app::state();
            // The check fails while WIDTH or HEIGHT has no value; value() throws if the fields
            // hold no centre.
            return s.WIDTH && s.HEIGHT && insideImage(typedCentre(h).value(), *s.WIDTH, *s.HEIGHT);
          },
          std::move(message)};
}

app::DialogDefinition centreDialog(const std::string& module, std::string outsideMessage) {
  app::DialogDefinition definition;
  definition.module = module;
  definition.keyHandler = module + "_KeyPressFcn";
  definition.checks = {centreFilledCheck(), centreInsideCheck(std::move(outsideMessage))};
  definition.readFields = readCentre;
  definition.onCancel = eraseCross;
  return definition;
}

void storeImageSize(const rt::Args& inputs) {
  app::AppState& s = app::state();
  // The first two inputs are taken as width and height, which the inside check reads later.
  s.WIDTH = inputs.at(0).toDouble();
  s.HEIGHT = inputs.at(1).toDouble();
}

void readCentre(const rt::Record& handles, rt::Record& result) {
  result.set("x", fieldValue(handles, "edX"));
  result.set("y", fieldValue(handles, "edY"));
}

rt::Value fieldValue(const rt::Record& handles, const std::string& tag) {
  const auto v = fieldNumber(handles, tag);
  // A field without a number gives an empty Value.
  return v ? Value(*v) : Value();
}

}  // namespace dialogs
