// borderFixtures.h — border point lists as the transcription of a dilated image gives them, made from
// small images: one element per image row, the run ends of each row listed right to left.
#pragma once

#include <vector>

#include "files/objectImage.h"
#include "runtime/Value.h"

namespace border_fixtures {

constexpr int runBegins = 128;  // the pixel left of the point is not the object's
constexpr int runEnds = 8;      // the pixel right of the point is not the object's

// Adds to `rows` the run ends of the pixels of `mask` (1-based positions shifted by `offset`) as
// points of object `num`: per run its right end (8) then its left end (128); one pixel carries both.
inline void addClusterRuns(files::BorderRows& rows, const rt::Image8& mask, double num, int offset = 0) {
  for (Eigen::Index r = 0; r < mask.rows(); ++r) {
    auto& row = rows.at(static_cast<std::size_t>(r + offset));
    for (Eigen::Index c = mask.cols() - 1; c >= 0; --c) {
      if (!mask(r, c)) continue;
      const bool right = c + 1 == mask.cols() || !mask(r, c + 1);
      const bool left = c == 0 || !mask(r, c - 1);
      const double x = static_cast<double>(c + 1 + offset), y = static_cast<double>(r + 1 + offset);
      if (right && left)
        row.push_back({x, y, num, runBegins | runEnds});
      else if (right)
        row.push_back({x, y, num, runEnds});
      else if (left)
        row.push_back({x, y, num, runBegins});
    }
  }
}

// The points bounding each run of `hole` (background pixels) as points of gap `num`: the pixel right
// of the hole (128) then the pixel left of it (8).
inline void addGapRuns(files::BorderRows& rows, const rt::Image8& hole, double num) {
  for (Eigen::Index r = 0; r < hole.rows(); ++r)
    for (Eigen::Index c = hole.cols() - 1; c >= 0; --c) {
      if (!hole(r, c)) continue;
      const double y = static_cast<double>(r + 1);
      if (c + 1 < hole.cols() && !hole(r, c + 1))
        rows.at(r).push_back({static_cast<double>(c + 2), y, num, runBegins});
      if (c > 0 && !hole(r, c - 1)) rows.at(r).push_back({static_cast<double>(c), y, num, runEnds});
    }
}

// The top border point of object `num`: its first point on its first row.
inline files::ObjectRef topOf(const files::BorderRows& rows, double num, double type) {
  for (const auto& row : rows)
    for (const auto& p : row)
      if (p.numObj == num) return {p.x, p.y, type};
  return {};
}

// The list as the transcription kernel hands it over: one list of point records per row.
inline rt::Value asValue(const files::BorderRows& rows) {
  rt::List out;
  for (const auto& row : rows) {
    rt::List points;
    for (const auto& p : row)
      points.emplace_back(rt::Record{{"x", p.x}, {"y", p.y}, {"numObj", p.numObj}, {"dil", p.dil}});
    out.emplace_back(std::move(points));
  }
  return rt::Value(std::move(out));
}

inline rt::Value objectValue(const files::ObjectRef& o) {
  return rt::Value(rt::Record{{"type", o.type}, {"ptLimHD", rt::Record{{"x", o.topX}, {"y", o.topY}}}});
}

}  // namespace border_fixtures
