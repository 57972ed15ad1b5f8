// referenceMorphology.h — slow, obvious versions of the dilation, erosion and transcription kernels.
//
// Pixel loops and flood fills only, written from the kernels' stated rules and sharing no code with
// them, so that the fast kernels can be compared with them exactly on small random images.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <queue>
#include <vector>

#include "kernels/labelling.h"
#include "kernels/parallel.h"
#include "kernels/transcription.h"

namespace reference {

using kernels::Count;
using rt::Image8;

// Runs the kernels on `threads` threads with every pass striped, even on tiny images; restores the
// defaults on leaving, so that both the one-stripe and the striped paths meet the references.
struct Striped {
  explicit Striped(int threads) {
    kernels::setThreadCount(threads);
    kernels::setMinimumParallelWork(1);
  }
  ~Striped() {
    kernels::setThreadCount(0);
    kernels::setMinimumParallelWork(0);
  }
  Striped(const Striped&) = delete;
  Striped& operator=(const Striped&) = delete;
};

// One 3x3 dilation step with the image grown by one pixel on every side.
inline Image8 dilateOnce(const Image8& in) {
  Image8 out = Image8::Zero(in.rows() + 2, in.cols() + 2);
  for (Count y = 0; y < in.rows(); ++y)
    for (Count x = 0; x < in.cols(); ++x)
      if (in(y, x) != 0) out.block(y, x, 3, 3).setOnes();
  return out;
}

inline bool isSet(const Image8& img, Count y, Count x) {
  return y >= 0 && x >= 0 && y < img.rows() && x < img.cols() && img(y, x) != 0;
}

inline Count area(const Image8& img) {
  return (img != 0).count();
}

// Object pixels with a 4-neighbour outside the set (outside the image counts as outside).
inline Count borderLength(const Image8& img) {
  Count n = 0;
  for (Count y = 0; y < img.rows(); ++y)
    for (Count x = 0; x < img.cols(); ++x)
      if (img(y, x) != 0 &&
          !(isSet(img, y - 1, x) && isSet(img, y + 1, x) && isSet(img, y, x - 1) && isSet(img, y, x + 1)))
        ++n;
  return n;
}

struct Dilation {
  std::vector<Count> area, border;
  Image8 image;  // padded by the steps plus a one-pixel frame
};

// Per-step dilation, measuring each step.
inline Dilation dilate(const Image8& in, Count steps) {
  Dilation d;
  Image8 cur = in;
  for (Count s = 0;; ++s) {
    d.area.push_back(area(cur));
    d.border.push_back(borderLength(cur));
    if (s == steps) break;
    cur = dilateOnce(cur);
  }
  d.image = Image8::Zero(cur.rows() + 2, cur.cols() + 2);
  d.image.block(1, 1, cur.rows(), cur.cols()) = (cur != 0).cast<std::uint8_t>();
  return d;
}

// Erosion: a pixel stays when its whole (2n+1)^2 square lies on object pixels inside the image.
inline Image8 erode(const Image8& in, Count n) {
  Image8 out = Image8::Zero(in.rows(), in.cols());
  for (Count y = 0; y < in.rows(); ++y)
    for (Count x = 0; x < in.cols(); ++x) {
      bool keep = true;
      for (Count dy = -n; dy <= n && keep; ++dy)
        for (Count dx = -n; dx <= n && keep; ++dx)
          keep = isSet(in, y + dy, x + dx);
      out(y, x) = keep ? 1 : 0;
    }
  return out;
}

// Components by flood fill: clusters 8-connected, background 4-connected, outside = universe.
struct Components {
  // Per pixel: for object pixels the object number of their cluster, for background pixels the object
  // number of their gap, or 0 for the universe.
  std::vector<std::vector<std::int32_t>> object;
  std::vector<kernels::ObjectRecord> obj;
};

inline Components components(const Image8& img) {
  const Count rows = img.rows();
  const Count cols = img.cols();
  Components c;
  c.object.assign(rows, std::vector<std::int32_t>(cols, -1));
  // First pass: flood fill each component from its first pixel in raster order, so numbers follow it.
  // Background components touching the edge are flooded together first as the universe (0).
  const auto flood = [&](Count y0, Count x0, std::int32_t label, bool object) {
    std::queue<std::pair<Count, Count>> q;
    q.push({y0, x0});
    c.object[y0][x0] = label;
    while (!q.empty()) {
      const auto [y, x] = q.front();
      q.pop();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          if ((dy == 0 && dx == 0) || (!object && dy != 0 && dx != 0)) continue;
          const Count ny = y + dy, nx = x + dx;
          if (ny < 0 || nx < 0 || ny >= rows || nx >= cols || c.object[ny][nx] != -1) continue;
          if ((img(ny, nx) != 0) != object) continue;
          c.object[ny][nx] = label;
          q.push({ny, nx});
        }
    }
  };
  for (Count y = 0; y < rows; ++y)
    for (Count x = 0; x < cols; ++x)
      if ((y == 0 || x == 0 || y == rows - 1 || x == cols - 1) && img(y, x) == 0 && c.object[y][x] == -1)
        flood(y, x, 0, false);
  std::int32_t next = 1;
  for (Count y = 0; y < rows; ++y)
    for (Count x = 0; x < cols; ++x) {
      if (c.object[y][x] != -1) continue;
      const bool object = img(y, x) != 0;
      kernels::ObjectRecord rec;
      rec.type = object ? 0 : 1;
      // The pixel above the first pixel lies in the parent (or outside: the universe).
      rec.objPere = y == 0 ? 0 : c.object[y - 1][x];
      c.obj.push_back(rec);
      flood(y, x, next++, object);
    }
  for (Count y = 0; y < rows; ++y)
    for (Count x = 0; x < cols; ++x)
      if (c.object[y][x] > 0) ++c.obj[c.object[y][x] - 1].nbPointP;
  return c;
}

// Whether object `o` is `ancestor` or nested in it.
inline bool within(const std::vector<kernels::ObjectRecord>& obj, std::int32_t o, std::int32_t ancestor) {
  for (; o != 0; o = obj[o - 1].objPere)
    if (o == ancestor) return true;
  return false;
}

inline kernels::Transcription transcribe(const Image8& img) {
  const Count rows = img.rows();
  const Count cols = img.cols();
  Components c = components(img);
  kernels::Transcription t;
  t.obj = c.obj;
  for (std::size_t i = 0; i < t.obj.size(); ++i) {
    t.obj[i].nbPoint = 0;
    for (Count y = 0; y < rows; ++y)
      for (Count x = 0; x < cols; ++x)
        if (c.object[y][x] > 0 && within(c.obj, c.object[y][x], std::int32_t(i + 1))) ++t.obj[i].nbPoint;
  }
  const auto compAt = [&](Count y, Count x) -> std::int32_t {
    if (y < 0 || x < 0 || y >= rows || x >= cols) return 0;
    return img(y, x) != 0 ? -1 : c.object[y][x];
  };
  t.ptLim.resize(rows);
  for (Count y = 0; y < rows; ++y)
    for (Count x = cols - 1; x >= 0; --x) {
      if (img(y, x) == 0) continue;
      std::vector<std::int32_t> comps;
      for (const auto& [dy, dx] : std::array<std::pair<int, int>, 4>{{{-1, 0}, {0, 1}, {1, 0}, {0, -1}}}) {
        const std::int32_t k = compAt(y + dy, x + dx);
        if (k != -1 && std::find(comps.begin(), comps.end(), k) == comps.end()) comps.push_back(k);
      }
      std::vector<kernels::BorderPoint> here;
      for (const std::int32_t k : comps) {
        const std::int32_t cluster = c.object[y][x];
        const std::int32_t num = (k != 0 && c.obj[k - 1].objPere == cluster) ? k : cluster;
        std::uint8_t dil = 0;
        const std::array<std::array<int, 3>, 8> around{{{-1, -1, 1},
                                                        {-1, 0, 2},
                                                        {-1, 1, 4},
                                                        {0, 1, 8},
                                                        {1, 1, 16},
                                                        {1, 0, 32},
                                                        {1, -1, 64},
                                                        {0, -1, 128}}};
        for (const auto& [dy, dx, bit] : around)
          if (compAt(y + dy, x + dx) == k) dil |= std::uint8_t(bit);
        here.push_back({std::int32_t(x + 1), std::int32_t(y + 1), num, dil});
      }
      std::sort(here.begin(), here.end(), [](auto& a, auto& b) { return a.numObj < b.numObj; });
      for (const auto& p : here) {
        auto& rec = t.obj[p.numObj - 1];
        if (rec.nbPtLim++ == 0) rec.ptLimHD = {p.x, p.y};
        t.ptLim[y].push_back(p);
      }
    }
  for (const auto& line : t.ptLim)
    t.info.nbPtLim += Count(line.size());
  t.info.nbPt = area(img);
  for (const auto& o : t.obj)
    (o.type == 0 ? t.info.nbMasse : t.info.nbIlot) += 1;
  t.info.nbObj = Count(t.obj.size());
  return t;
}

// The filled region of object o over the whole image: pixels of o and of everything nested in it.
inline std::vector<std::vector<bool>> filledRegion(const Image8& img, std::int32_t o) {
  const Components c = components(img);
  std::vector<std::vector<bool>> in(img.rows(), std::vector<bool>(img.cols(), false));
  for (Count y = 0; y < img.rows(); ++y)
    for (Count x = 0; x < img.cols(); ++x)
      in[y][x] = c.object[y][x] > 0 && within(c.obj, c.object[y][x], o);
  return in;
}

}  // namespace reference
