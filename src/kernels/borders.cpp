#include "kernels/borders.h"

#include <algorithm>
#include <array>
#include <string>

namespace kernels {

namespace {

// Rows y1..y2 (1-based, inclusive) and columns x1..x2 spanned by the object's records, walking down from
// the row of its top point while rows hold records of the object.
struct Bounds {
  std::int32_t x1, x2, y1, y2;
};

Bounds objectBounds(const BorderPoints& ptLim, PointXY top, std::int32_t num) {
  const auto rows = static_cast<std::int32_t>(ptLim.size());
  require(top.y >= 1 && top.y <= rows, "object " + std::to_string(num) + ": its top border row " +
                                           std::to_string(top.y) + " is not a row of the border list");
  Bounds b{top.x, top.x, top.y, top.y - 1};
  for (std::int32_t y = top.y; y <= rows; ++y) {
    bool found = false;
    for (const BorderPoint& p : ptLim[y - 1]) {
      if (p.numObj != num) continue;
      b.x1 = std::min(b.x1, p.x);
      b.x2 = std::max(b.x2, p.x);
      found = true;
    }
    if (!found) break;
    b.y2 = y;
  }
  require(b.y2 >= b.y1,
          "object " + std::to_string(num) + " has no border point on row " + std::to_string(top.y));
  return b;
}

}  // namespace

Image8 objectImage(const BorderPoints& ptLim, const ObjectRecord& object, std::int32_t num,
                   const Image8& source, Count margin) {
  require(num >= 1, "object number " + std::to_string(num) + ": must be at least 1");
  require(margin >= 0, "margin = " + std::to_string(margin) + ": must not be negative");
  const Bounds b = objectBounds(ptLim, object.ptLimHD, num);
  const Count firstRow = std::max<Count>(b.y1, margin + 1);
  const Count lastRow = std::min<Count>(b.y2, source.rows() + margin);
  Image8 out = Image8::Zero(std::max<Count>(0, lastRow - firstRow + 1), b.x2 - b.x1 + 1);
  const Count firstCol = margin + 1;
  const Count lastCol = source.cols() + margin;
  const bool isGap = object.type != 0;
  for (Count y = firstRow; y <= lastRow; ++y) {
    const auto copy = [&](Count from, Count to) {
      for (Count x = std::max(from, firstCol); x <= std::min(to, lastCol); ++x)
        out(y - firstRow, x - b.x1) = source(y - margin - 1, x - margin - 1);
    };
    Count open = 0;  // x of the pending right end, 0 for none
    for (const BorderPoint& p : ptLim[y - 1]) {
      if (p.numObj != num) continue;
      const bool right = (p.dil & dilE) != 0;
      const bool left = (p.dil & dilW) != 0;
      if (isGap) {
        // A wall pixel with the hole on its right (128) opens a stretch that the next wall pixel with the
        // hole on its left (8) closes; a pixel with the hole on both sides does both.
        if (right && open != 0) {
          copy(p.x + 1, open - 1);
          open = 0;
        }
        if (left) open = p.x;
      } else {
        if (right) open = p.x;
        if (left && open != 0) {
          copy(p.x, open);
          open = 0;
        }
      }
    }
  }
  return out;
}

BorderCurve borderCurve(const BorderPoints& ptLim, std::int32_t num) {
  PointXY top{0, 0};
  for (const auto& line : ptLim) {
    const auto it =
        std::find_if(line.begin(), line.end(), [&](const BorderPoint& p) { return p.numObj == num; });
    if (it != line.end()) {
      top = {it->x, it->y};
      break;
    }
  }
  require(num >= 1 && top.y != 0, "object " + std::to_string(num) + " has no border point");
  const Bounds b = objectBounds(ptLim, top, num);
  const Count width = b.x2 - b.x1 + 3;  // one spare column and row on each side keeps lookups in range
  const Count height = b.y2 - b.y1 + 3;
  // 0 not a border pixel of the object, 1 not yet walked, 2 walked.
  std::vector<std::uint8_t> state(static_cast<std::size_t>(width * height), 0);
  const auto at = [&](Count x, Count y) -> std::uint8_t& {
    return state[(y - b.y1 + 1) * width + (x - b.x1 + 1)];
  };
  Count total = 0;
  for (std::int32_t y = b.y1; y <= b.y2; ++y)
    for (const BorderPoint& p : ptLim[y - 1])
      if (p.numObj == num && at(p.x, y) == 0) {
        at(p.x, y) = 1;
        ++total;
      }

  // Clockwise directions with rows growing downwards: E, SE, S, SW, W, NW, N, NE.
  static constexpr std::array<int, 8> dx{1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr std::array<int, 8> dy{0, 1, 1, 1, 0, -1, -1, -1};
  BorderCurve curve;
  Count x = top.x;
  Count y = top.y;
  int dir = 0;  // the top-right point is reached as if walking east along the top
  for (;;) {
    at(x, y) = 2;
    curve.x.push_back(double(x));
    curve.y.push_back(double(y));
    bool moved = false;
    // Search from the outside (left of the walk) towards the object, taking the first new border pixel.
    for (int i = 0; i < 8 && !moved; ++i) {
      const int d = (dir + 6 + i) % 8;
      if (at(x + dx[d], y + dy[d]) == 1) {
        x += dx[d];
        y += dy[d];
        dir = d;
        moved = true;
      }
    }
    if (!moved) break;
  }
  curve.unused = total - static_cast<Count>(curve.x.size());
  return curve;
}

}  // namespace kernels
