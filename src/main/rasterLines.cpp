#include "main/rasterLines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "main/AppState.h"
#include "main/imageAxes.h"
#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/imageFiles.h"

namespace app {

namespace {

// Writes one pixel given 1-based rounded coordinates; a pixel off the image is skipped.
void burnPixel(rt::Image8& img, double x, double y, int mode) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  const double col = std::round(x), row = std::round(y);
  if (col < 1 || row < 1 || col > static_cast<double>(img.cols()) || row > static_cast<double>(img.rows()))
    return;
  std::uint8_t& p = img(static_cast<Eigen::Index>(row) - 1, static_cast<Eigen::Index>(col) - 1);
  p = mode == 2 ? (p == 0 ? 1 : 0) : static_cast<std::uint8_t>(mode);
}

struct Point {
  double x, y;
};

// The part of the segment from a to b inside the box [lo.x, hi.x] x [lo.y, hi.y], its ends moved onto
// the box (Liang & Barsky 1984, ACM Trans. Graphics 3:1-22); false when no part is.
bool clipSegment(Point& a, Point& b, Point lo, Point hi) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    // Ends so far apart that their difference passes the largest double: the same segment is clipped
    // at half scale, where halving and doubling back are exact and the difference of finite ends holds.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
      return false;
    const auto half = [](Point p) { return Point{p.x / 2, p.y / 2}; };
    Point ha = half(a), hb = half(b);
    if (!clipSegment(ha, hb, half(lo), half(hi))) return false;
    a = {2 * ha.x, 2 * ha.y};
    b = {2 * hb.x, 2 * hb.y};
    return true;
  }
  // Each side of the box: the segment enters where p * t < q turns into p * t >= q.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - lo.x, hi.x - a.x, a.y - lo.y, hi.y - a.y};
  const double side[4] = {lo.x, hi.x, lo.y, hi.y};
  double t0 = 0, t1 = 1;
  int in = -1, out = -1;  // the sides crossed, -1 for an end inside the box
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0 && t > t0) {
      t0 = t;
      in = k;
    } else if (p[k] > 0 && t < t1) {
      t1 = t;
      out = k;
    }
  }
  if (t0 > t1) return false;
  // The end on a side takes that side's coordinate exactly: with ends far out, a + t * d loses it. For
  // the same reason its other coordinate may land far off the box; it is held to the box, so the walk
  // between the ends never leaves it.
  const auto onSide = [&](double t, int k) {
    Point at{a.x + t * dx, a.y + t * dy};
    (k < 2 ? at.x : at.y) = side[k];
    return Point{std::clamp(at.x, lo.x, hi.x), std::clamp(at.y, lo.y, hi.y)};
  };
  // b first: both are measured from a as it was.
  if (out >= 0) b = onSide(t1, out);
  if (in >= 0) a = onSide(t0, in);
  return true;
}

// The pixels of the segment between two rounded points, each once, from the first to the second.
void burnSegment(rt::Image8& img, double x0, double y0, double x1, double y1, int mode) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    burnPixel(img, x0, y0, mode);
    burnPixel(img, x1, y1, mode);
    return;
  }
  Point a{std::round(x0), std::round(y0)}, b{std::round(x1), std::round(y1)};
  // A segment reaching far past the image is walked only where it can meet the image: the walk would
  // be long, and its coordinates could pass what a pixel index holds.
  const double reach = 4.0 * static_cast<double>(img.rows() + img.cols()) + 8;
  const auto huge = [](Point p) { return std::max(std::abs(p.x), std::abs(p.y)) > 1e15; };
  if (std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) > reach || huge(a) || huge(b)) {
    const Point lo{0, 0}, hi{static_cast<double>(img.cols()) + 1, static_cast<double>(img.rows()) + 1};
    if (!clipSegment(a, b, lo, hi)) return;
  }
  long long c = std::llround(a.x), r = std::llround(a.y);
  const long long c1 = std::llround(b.x), r1 = std::llround(b.y);
  const long long dc = std::llabs(c1 - c), dr = -std::llabs(r1 - r);
  const long long sc = c < c1 ? 1 : -1, sr = r < r1 ? 1 : -1;
  long long err = dc + dr;
  while (true) {
    burnPixel(img, static_cast<double>(c), static_cast<double>(r), mode);
    if (c == c1 && r == r1) break;
    const long long e2 = 2 * err;
    if (e2 >= dr) {
      err += dr;
      c += sc;
    }
    if (e2 <= dc) {
      err += dc;
      r += sr;
    }
  }
}

std::vector<rt::Handle> handlesIn(const rt::Value& lines) {
  std::vector<rt::Handle> out;
  if (lines.isList()) {
    for (const rt::Value& v : lines.list())
      out.push_back(v.handle());
  } else if (lines.kind() == rt::Value::Kind::Handle) {
    out.push_back(lines.handle());
  } else if (lines.isNumeric()) {
    for (double id : lines.toDoubles())
      out.push_back(rt::Handle{static_cast<std::int64_t>(id)});
  } else if (!lines.isEmpty()) {
    throw rt::RuntimeError(rt::notHandleOfText("a line"));
  }
  return out;
}

rt::Image8 imageFrom(const rt::Value& img) {
  if (img.kind() == rt::Value::Kind::Image8) return img.image();
  const rt::Matrix m = img.toMatrix();
  return m.max(0).min(255).round().cast<std::uint8_t>();
}

}  // namespace

void burnLines(rt::Image8& img, const std::vector<BurntLine>& lines, int mode) {
  for (const BurntLine& line : lines) {
    const std::size_t n = std::min(line.x.size(), line.y.size());
    if (n == 2 && line.joined) {
      burnSegment(img, line.x[0], line.y[0], line.x[1], line.y[1], mode);
      continue;
    }
    for (std::size_t k = 0; k < n; ++k)
      burnPixel(img, line.x[k], line.y[k], mode);
  }
}

rt::Image8 ecritLigne(const rt::Value& img, const rt::Value& lines, double mode) {
  rt::Image8 res = imageFrom(img);
  std::vector<BurntLine> burnt;
  for (const rt::Handle h : handlesIn(lines)) {
    const rt::Item* item = rt::findItem(h);
    if (item == nullptr || item->kind != rt::ItemKind::Line)
      throw rt::RuntimeError(rt::notHandleOfText("a line"));
    burnt.push_back({item->xData, item->yData, item->lineStyle != "none"});
  }
  burnLines(res, burnt, static_cast<int>(mode));
  return res;
}

void savePtLim(const rt::Value& ptLim, const std::string& fileName) {
  const rt::Image8& dilated = state().IMGDILAT;
  rt::Image8 img = rt::Image8::Ones(dilated.rows(), dilated.cols());
  const rt::List points = ptLim.isList() ? ptLim.list() : rt::List{};
  if (!ptLim.isList() && !ptLim.isEmpty()) throw rt::RuntimeError("Invalid border point list.");
  for (const rt::Value& p : points) {
    const double x = p.record().at("x").toDouble(), y = p.record().at("y").toDouble();
    if (!(x >= 1 && y >= 1 && x <= static_cast<double>(img.cols()) && y <= static_cast<double>(img.rows())) ||
        x != std::floor(x) || y != std::floor(y))
      throw rt::RuntimeError("The border point (" + rt::numberToText(x) + ", " + rt::numberToText(y) +
                             ") is not a pixel of the " + std::to_string(img.cols()) + " x " +
                             std::to_string(img.rows()) + " dilated image.");
    img(static_cast<Eigen::Index>(y) - 1, static_cast<Eigen::Index>(x) - 1) = 0;
  }
  rt::writeBilevelImage(fileName, img);
}

std::vector<rt::Handle> lineChildren(const rt::Value& axe, const std::optional<QColor>& colour) {
  std::vector<rt::Handle> out;
  for (const rt::Handle h : axesFrom(axe)->children()) {
    const rt::Item* item = rt::findItem(h);
    if (item != nullptr && item->kind == rt::ItemKind::Line && (!colour || item->color == *colour))
      out.push_back(h);
  }
  return out;
}

void registerRasterLines(rt::Module& figMainG) {
  rt::replaceLocal(figMainG, "ecritLigne", &ecritLigne);
  rt::replaceLocal(figMainG, "savePtLim", &savePtLim);
}

}  // namespace app
