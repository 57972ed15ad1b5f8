#include "files/objectImage.h"

#include <algorithm>

#include "main/AppState.h"
#include "runtime/modules.h"
#include "view/view.h"

namespace files {

namespace {

constexpr int runBegins = 128;
constexpr int runEnds = 8;

bool isRunEnd(const BorderPoint& p) {
  return (p.dil & runBegins) != 0 || (p.dil & runEnds) != 0;
}

rt::List rowPoints(const rt::Value& row) {
  if (row.isList()) return row.list();
  if (row.isRecord()) return {row};
  return {};
}

}  // namespace

BorderRows borderRows(const rt::Value& ptLim) {
  BorderRows rows;
  if (ptLim.isEmpty()) return rows;
  for (const rt::Value& row : ptLim.list()) {
    std::vector<BorderPoint>& points = rows.emplace_back();
    for (const rt::Value& p : rowPoints(row)) {
      const rt::Record& r = p.record();
      points.push_back({r.at("x").toDouble(), r.at("y").toDouble(), r.at("numObj").toDouble(),
                        static_cast<int>(r.at("dil").toDouble())});
    }
  }
  return rows;
}

ObjectRef objectRef(const rt::Value& obj) {
  const rt::Record& r = obj.record();
  const rt::Record& top = r.at("ptLimHD").record();
  return {top.at("x").toDouble(), top.at("y").toDouble(), r.at("type").toDouble()};
}

rt::Image8 objectImage(const BorderRows& ptLim, const ObjectRef& obj, double num, const rt::Image8& source,
                       int margin) {
  const auto rowCount = static_cast<double>(ptLim.size());
  const double d = margin;
  // Bounds: the rows from the top border point down while they hold points of the object.
  double y1 = obj.topY, y2 = y1, x1 = obj.topX, x2 = x1;
  bool found = true;
  while (y2 <= rowCount && found) {
    found = false;
    if (y2 >= 1)
      for (const BorderPoint& p : ptLim[static_cast<std::size_t>(y2) - 1]) {
        if (p.numObj != num) continue;
        if (p.x < x1)
          x1 = p.x;
        else if (p.x > x2)
          x2 = p.x;
        found = true;
      }
    ++y2;
  }
  --y2;
  if (!found) --y2;

  // Rows of the object in the margin, above or below the source, are left out.
  const double srcRows = static_cast<double>(source.rows()), srcCols = static_cast<double>(source.cols());
  y1 = std::max(y1, d + 1);
  y2 = std::min(y2, srcRows + d);
  const auto outRows = static_cast<Eigen::Index>(std::max(0.0, y2 - y1 + 1));
  const auto outCols = static_cast<Eigen::Index>(x2 - x1 + 1);
  rt::Image8 result = rt::Image8::Zero(outRows, outCols);

  // Copies the source columns from..to (1-based, dilated positions) of row i into the result.
  auto copy = [&](double i, double from, double to) {
    from = std::max({from, x1, d + 1});
    to = std::min({to, x2, srcCols + d});
    for (double c = from; c <= to; ++c)
      result(static_cast<Eigen::Index>(i - y1), static_cast<Eigen::Index>(c - x1)) =
          source(static_cast<Eigen::Index>(i - d - 1), static_cast<Eigen::Index>(c - d - 1));
  };

  const bool cluster = obj.type == 0;
  // The opening run end waiting for its pair, 0 for none (positions start at 1); carried from one row
  // to the next.
  double pending = 0;
  for (double i = y1; i <= y2; ++i) {
    for (const BorderPoint& p : ptLim[static_cast<std::size_t>(i) - 1]) {
      if (p.numObj != num || !isRunEnd(p)) continue;
      if (pending == 0 && (p.dil & runBegins) != 0 && (p.dil & runEnds) != 0) {
        // A run of one pixel: both its ends in one point.
        if (cluster) copy(i, p.x, p.x);
        continue;
      }
      if (pending == 0) {
        pending = std::min(p.x, srcCols + d);
        continue;
      }
      const double start = std::max(p.x, d + 1);
      if (cluster)
        copy(i, start, pending);
      else
        copy(i, start + 1, pending - 1);
      pending = 0;
    }
  }
  return result;
}

rt::Image8 getImgObj(const rt::Value& ptLim, const rt::Value& obj, double num, double orig) {
  const app::AppState& s = app::state();
  rt::Image8 source = s.IMGDILAT;
  int margin = 0;
  if (orig != 0) {
    // The dilation ran on the selection kept in ATTR.select: the source is that part of IMG.
    source = s.IMG;
    if (s.ATTR && s.ATTR->select) {
      const view::PixelRect r = view::selectedPixels(*s.ATTR->select, static_cast<int>(s.IMG.rows()),
                                                     static_cast<int>(s.IMG.cols()));
      source = s.IMG.block(r.row0, r.col0, r.row1 - r.row0 + 1, r.col1 - r.col0 + 1);
    }
    const Eigen::Index excess = s.IMGDILAT.rows() - source.rows();
    if (excess < 0 || excess % 2 != 0) throw rt::RuntimeError(rt::indexErrorText());
    margin = static_cast<int>(excess / 2);
  }
  return objectImage(borderRows(ptLim), objectRef(obj), num, source, margin);
}

}  // namespace files
