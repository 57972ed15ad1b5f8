// The fitting range of the open analysis drawn on the main image: circles or squares around the centre
// of a radial analysis, two bars near the last row of the selection, or the network recoloured by
// distance. Bounds arrive as sizes of the counting curve in map units.
#include <cmath>
#include <cstdint>

#include "kernels/network.h"
#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "view/affCarte.h"
#include "view/view.h"

namespace view {

namespace {

using app::state;
using rt::Value;

const Value magenta = Value::row({1, 0, 1});

// The UserData of the network band image, so that the next one replaces it.
constexpr const char* bandKind = "bande";

const app::RadialAttr& radialAttr() {
  const auto& attr = state().ATTR;
  if (!attr || !attr->radial) throw rt::RuntimeError(rt::notOpenText("radial analysis", "Radial analysis"));
  return *attr->radial;
}

void rangeLine(rt::Axes* axe, std::vector<double> x, std::vector<double> y) {
  axe->addLine(std::move(x), std::move(y), colorFrom(magenta), Value(rangeKind));
}

// One line through 64 angles 0, 0.1, ..., 6.3: it passes a full turn, so it closes with a short overlap.
// A negative radius is used as it is: its points lie opposite the centre.
void circle(rt::Axes* axe, double cx, double cy, double r) {
  std::vector<double> x, y;
  for (int k = 0; k <= 63; ++k) {
    const double t = 0.1 * k;
    x.push_back(cx + r * std::cos(t));
    y.push_back(cy + r * std::sin(t));
  }
  rangeLine(axe, std::move(x), std::move(y));
}

void circles(double lower, double upper, double cx, double cy) {
  rt::Axes* axe = imageAxes();
  if (lower > 1) circle(axe, cx, cy, lower / 2 - 1);
  circle(axe, cx, cy, upper / 2 + 1);
}

// The outer square becomes the selection. Typed bounds can put it beyond the image, give it fractional
// or reversed corners; the analyses index the image with SELECT, so it is rounded, ordered and clamped
// to the image before it is stored, and drawn as stored.
void squares(double lower, double upper, double cx, double cy) {
  app::AppState& s = state();
  const Value axe = s.H.at("axe");
  const double inner = (lower - 1) / 2, outer = (upper - 1) / 2;
  if (inner > 1) drawRect(axe, cx - inner, cy - inner, cx + inner, cy + inner, magenta, rangeKind);
  app::Selection square = s.SELECT.value();
  square.x1 = cx - outer;
  square.x2 = cx + outer;
  square.y1 = cy - outer;
  square.y2 = cy + outer;
  const PixelRect px = selectedPixels(square, static_cast<int>(s.IMG.rows()), static_cast<int>(s.IMG.cols()));
  app::Selection& sel = *s.SELECT;
  sel.x1 = px.col0 + 1;
  sel.x2 = px.col1 + 1;
  sel.y1 = px.row0 + 1;
  sel.y2 = px.row1 + 1;
  drawRect(axe, sel.x1, sel.y1, sel.x2, sel.y2, magenta, rangeKind);
}

// A bar for each bound with a tick at each end, both above the selection's last row.
void bars(double lower, double upper) {
  const app::AppState& s = state();
  const app::Selection& sel = s.SELECT.value();
  const double cx = s.ANALYSE == 6 ? s.IMGAFF.cols() / 2.0 : sel.x1 + (sel.x2 - sel.x1 + 1) / 2;
  const double a = std::floor(lower / 2), b = std::floor(upper / 2), y2 = sel.y2;
  rt::Axes* axe = imageAxes();
  rangeLine(axe, {cx - a, cx + a}, {y2 - 15, y2 - 15});
  rangeLine(axe, {cx - a, cx - a}, {y2 - 17, y2 - 12});
  rangeLine(axe, {cx + a, cx + a}, {y2 - 17, y2 - 12});
  rangeLine(axe, {cx - b, cx + b}, {y2 - 7, y2 - 7});
  rangeLine(axe, {cx - b, cx - b}, {y2 - 9, y2 - 4});
  rangeLine(axe, {cx + b, cx + b}, {y2 - 9, y2 - 4});
}

// Reached pixels within the range black (1), the other reached pixels grey (3), the rest white (0).
// The band image of the previous bounds is replaced, not stacked under the new one.
void networkBand(double lower, double upper) {
  app::AppState& s = state();
  // A curve size s stands for the network distance (s - 1)/2; IMGRES holds 100 times the distance.
  const double low = 100 * (lower - 1) / 2, high = 100 * (upper - 1) / 2;
  s.IMGAFF = kernels::networkBand(s.IMGRES, low, high);
  eraseMarks(bandKind);
  rt::Axes* axe = imageAxes();
  const rt::Handle band = axe->addImage(s.IMGAFF);
  axe->item(band)->userData = Value(bandKind);
  axe->changed();
}

}  // namespace

void bornes(const Value& lowerArg, const Value& upperArg) {
  // A bound field that holds no number gives an empty bound: nothing to draw.
  if (!lowerArg.isNumeric() || lowerArg.isEmpty() || !upperArg.isNumeric() || upperArg.isEmpty()) return;
  const app::AppState& s = state();
  const double resolution = s.RESOLUTION.value_or(1);
  const double lower = lowerArg.toDouble() / resolution, upper = upperArg.toDouble() / resolution;
  switch (s.ANALYSE) {
    case 1: {
      const app::RadialAttr& radial = radialAttr();
      const double cx = radial.x, cy = radial.y;
      eraseMarks(rangeKind);
      if (radial.circ != 0)
        circles(lower, upper, cx, cy);
      else
        squares(lower, upper, cx, cy);
      break;
    }
    case 2:
    case 6:
    case 7:
    case 9:
      eraseMarks(rangeKind);
      bars(lower, upper);
      break;
    case 11:
      networkBand(lower, upper);
      break;
    default:
      break;
  }
}

}  // namespace view
