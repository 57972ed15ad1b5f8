#include "main/rasterLines.h"

#include <cmath>
#include <cstdlib>

#include "main/AppState.h"
#include "main/imageAxes.h"
#include "runtime/axes.h"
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

// The pixels of the segment between two rounded points, each once, from the first to the second.
void burnSegment(rt::Image8& img, double x0, double y0, double x1, double y1, int mode) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    burnPixel(img, x0, y0, mode);
    burnPixel(img, x1, y1, mode);
    return;
  }
  long long c = std::llround(x0), r = std::llround(y0);
  const long long c1 = std::llround(x1), r1 = std::llround(y1);
  const long long dc = std::llabs(c1 - c), dr = -std::llabs(r1 - r);
  const long long sc = c < c1 ? 1 : -1, sr = r < r1 ? 1 : -1;
  // Coordinates far outside the image would only walk through skipped pixels.
  if (std::max(dc, -dr) > 4 * (img.rows() + img.cols()) + 8) return;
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
    throw rt::RuntimeError("Invalid handle.");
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
    if (item == nullptr || item->kind != rt::ItemKind::Line) throw rt::RuntimeError("Invalid handle.");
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
      throw rt::RuntimeError(rt::indexErrorText());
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
