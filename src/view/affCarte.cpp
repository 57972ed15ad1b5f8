/*
 * Draws and erases marks over the main image as line objects whose UserData holds the text of
 * their kind, and registers the module affCarte, whose nine operations reach them by name. Each
 * drawing operation first erases the earlier marks of its kind and then draws. Frames and boxes go
 * through the module's own rect entry, so their arguments are counted as for a call by name. The
 * axes are read from the application state at each call, and nothing is kept between calls.
 */
#include "view/affCarte.h"

#include <cmath>
#include <functional>

#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/modules.h"
#include "view/view.h"

namespace view {

namespace {

using rt::Args;
using rt::Results;
using rt::Value;

// Rows of red, green and blue fractions: blue for crosses and frames, magenta for boxes.
const Value blue = Value::row({0, 0, 1});
const Value magenta = Value::row({1, 0, 1});

// An argument read when the operation first needs it: a missing one fails only then, after the erase.
double number(const Args& args, std::size_t i) {
  return rt::detail::argAt<double>(args, i);
}

// One segment from (xa, ya) to (xb, yb), tagged with the kind text that eraseMarks matches.
void line(rt::Axes* axe, double xa, double xb, double ya, double yb, const QColor& colour, const char* kind) {
  axe->addLine({xa, xb}, {ya, yb}, colour, Value(kind));
}

// Two segments 20 units long that cross at (x, y): for x = 50 the horizontal one runs from 40 to
// 60.
void croix(const Args& args) {
  eraseMarks(crossKind);
  const double x = number(args, 0), y = number(args, 1);
  rt::Axes* axe = imageAxes();
  const QColor colour = colorFrom(blue);
  line(axe, x - 10, x + 10, y, y, colour, crossKind);
  line(axe, x, x, y - 10, y + 10, colour, crossKind);
}

void cadre(const Args& args) {
  eraseMarks(frameKind);
  const double cx = number(args, 0), cy = number(args, 1), taille = number(args, 2);
  // For an even size the centre pixel is the first one after the middle.
  const double h = std::floor(taille / 2);
  // The corners run from cx - h to cx - h + taille - 1, so the frame spans taille pixels. Centre
  // 10 with size 4 gives h = 2 and corners 8 to 11; size 5 gives 8 to 12, centred.
  drawRect(app::state().H.at("axe"), cx - h, cy - h, cx - h + taille - 1, cy - h + taille - 1, blue,
           frameKind);
}

void boite(const Args& args) {
  eraseMarks(boxKind);
  drawRect(app::state().H.at("axe"), number(args, 0), number(args, 1), number(args, 2), number(args, 3),
           magenta, boxKind);
}

// The sides join the centres of the corner pixels, in the order left, top, bottom, right; corners are
// neither sorted nor rounded.
void rect(const Args& args) {
  rt::Axes* axe = axesFrom(rt::detail::argAt<Value>(args, 0));
  const double x1 = number(args, 1), y1 = number(args, 2), x2 = number(args, 3), y2 = number(args, 4);
  const QColor colour = colorFrom(rt::detail::argAt<Value>(args, 5));
  const std::string kind = rt::detail::argAt<std::string>(args, 6);
  const char* k = kind.c_str();
  line(axe, x1, x1, y1, y2, colour, k);
  line(axe, x1, x2, y1, y1, colour, k);
  line(axe, x1, x2, y2, y2, colour, k);
  line(axe, x2, x2, y1, y2, colour, k);
}

// One operation of the module: its name, the count of arguments it declares, and a body that
// returns nothing.
struct Operation {
  const char* name;
  int inputs;
  int line;  // quoted by the argument-count errors
  std::function<void(const Args&)> body;
};

const Operation operations[] = {
    {"bornes", 2, 15,
     [](const Args& a) { bornes(rt::detail::argAt<Value>(a, 0), rt::detail::argAt<Value>(a, 1)); }},
    {"effaceBornes", 0, 78, [](const Args&) { eraseMarks(rangeKind); }},
    {"croix", 2, 91, croix},
    {"effaceCroix", 0, 102, [](const Args&) { eraseMarks(crossKind); }},
    {"cadre", 3, 115, cadre},
    {"effaceCadre", 0, 125, [](const Args&) { eraseMarks(frameKind); }},
    {"rect", 7, 138, rect},
    {"boite", 4, 147, boite},
    {"effaceBoite", 0, 157, [](const Args&) { eraseMarks(boxKind); }},
};

// Null until registerAffCarte has added the module; drawRect turns that case into an error.
const rt::Module* affCarteModule() {
  return rt::modules().find("affCarte");
}

}  // namespace

rt::Axes* imageAxes() {
  return axesFrom(app::state().H.at("axe"));
}

// A child that is not an item, or whose UserData is not text, is kept; only an exact text match is
// removed.
void eraseMarks(const char* kind) {
  rt::Axes* axe = imageAxes();
  for (const rt::Handle child : axe->children()) {
    const rt::Item* item = axe->item(child);
    if (item != nullptr && item->userData.isText() && item->userData.text() == kind) axe->remove(child);
  }
}

void drawRect(const Value& axe, double x1, double y1, double x2, double y2, const Value& colour,
              const char* kind) {
  const rt::Module* module = affCarteModule();
  if (module == nullptr) throw rt::RuntimeError(rt::noFunctionText("affCarte"));
  rt::CurrentModuleScope scope(module);
  // The rect entry runs in affCarte's scope with seven arguments and no output requested.
  rt::callEntry(*module->findLocal("rect"), {axe, x1, y1, x2, y2, colour, Value(kind)}, 0);
}

void registerAffCarte() {
  rt::Module& module = rt::modules().add("affCarte");
  for (const Operation& op : operations)
    module.addLocal(op.name, op.inputs, 0, op.line, [body = op.body](const Args& args, int) {
      body(args);
      return Results{};
    });
}

}  // namespace view
