#include "dialogs/figReseau.h"

#include <cmath>

#include "dialogs/centreChooser.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/modules.h"
#include "view/view.h"

namespace dialogs {

namespace {

const char* const module = "figReseau";

// The bounds of the image open now, whatever another centre dialog stored before.
void fill(const rt::Record& /*handles*/, const rt::Args& /*inputs*/) {
  app::AppState& s = app::state();
  s.WIDTH = static_cast<double>(s.IMG.cols());
  s.HEIGHT = static_cast<double>(s.IMG.rows());
}

// The network starts from a whole pixel: a typed start is rounded down as a picked one is, shown so and
// marked there, before it is checked.
bool startFilled(const rt::Record& h) {
  const auto typed = typedCentre(h);
  if (!typed) return false;
  const Centre start{std::floor(typed->x), std::floor(typed->y)};
  writeCentre(h, start);
  drawCross(start);
  return true;
}

bool insideSelection(const rt::Record& h) {
  const app::AppState& s = app::state();
  if (!s.SELECT) return true;
  const Centre start = typedCentre(h).value();
  const view::PixelRect r =
      view::selectedPixels(*s.SELECT, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  return start.x >= r.col0 + 1 && start.x <= r.col1 + 1 && start.y >= r.row0 + 1 && start.y <= r.row1 + 1;
}

}  // namespace

void registerFigReseau() {
  app::DialogDefinition definition = centreDialog(module, "Centre coordinate are out of image.");
  definition.fill = fill;
  definition.checks.front().passes = startFilled;
  definition.checks.push_back({insideSelection, "Start point is out of selection."});
  rt::Module& m = app::registerDialog(std::move(definition));
  addCentreChooser(m, {module, "", false, true}, 40);
}

}  // namespace dialogs
