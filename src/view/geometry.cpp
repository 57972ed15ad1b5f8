#include "view/geometry.h"

#include <algorithm>
#include <cmath>

#include "runtime/format.h"
#include "runtime/imageRaster.h"

namespace view {

double roundHalfAway(double x) {
  return std::round(x);
}

ImageLayout layoutImage(double w, double h, double pw, double ph, bool automatic, double zoom,
                        const app::VisibleArea& visible) {
  ImageLayout out;
  out.visible = visible;
  double width = 0;
  double height = 0;
  double bottom = 0;
  if (automatic) {
    if (pw > w + 40 && ph > h + 35) {
      width = w;
      height = h;
      bottom = ph - h - 15;
      zoom = 1;
    } else {
      if (pw <= w + 40) {
        width = pw - 40;
        zoom = width / w;
        height = h * zoom;
        bottom = ph - height - 15;
      } else {
        height = ph - 35;
      }
      if (ph <= height + 35) {
        bottom = 20;
        height = ph - 35;
        zoom = height / h;
        width = w * zoom;
      }
    }
    out.xLim[0] = 1;
    out.xLim[1] = w;
    out.yLim[0] = 1;
    out.yLim[1] = h;
  } else {
    if (pw > w * zoom + 40) {
      width = w * zoom;
      out.visible.x1 = 1;
      out.visible.x2 = w;
    } else {
      width = pw - 40;
      out.visible.x2 = out.visible.x1 + width / zoom - 1;
    }
    if (ph > h * zoom + 35) {
      height = h * zoom;
      bottom = ph - height - 15;
      out.visible.y1 = 1;
      out.visible.y2 = h;
    } else {
      height = ph - 35;
      bottom = 20;
      out.visible.y2 = out.visible.y1 + height / zoom - 1;
    }
    out.xLim[0] = out.visible.x1;
    out.xLim[1] = out.visible.x2;
    out.yLim[0] = out.visible.y1;
    out.yLim[1] = out.visible.y2;
  }
  // A drawing area too small for the view (or a zoom that leaves less than one pixel) must not give
  // limits that decrease: the axes then show their first pixel.
  out.xLim[1] = std::max(out.xLim[1], out.xLim[0]);
  out.yLim[1] = std::max(out.yLim[1], out.yLim[0]);
  // Axes of less than the frame's two lines and a pixel between them would show the frame alone, or
  // nothing: a map one pixel wide or high, or shrunk below a pixel across, keeps a line of its pixels
  // inside the frame. The top edge stays where it was laid.
  constexpr double leastSide = 3;
  if (width > 0) width = std::max(width, leastSide);
  if (height > 0 && height < leastSide) {
    bottom -= leastSide - height;
    height = leastSide;
  }
  out.position = {40, bottom, std::max(width, 0.0), std::max(height, 0.0)};
  out.zoom = zoom;
  out.scaleText = rt::format("Scale : %d%%", static_cast<int>(roundHalfAway(100 * zoom)));
  return out;
}

Position layoutSeries(double pw, double ph) {
  return {40, 40, pw - 50, ph - 50};
}

double zoomInStep(double zoom, double maxZoom) {
  return std::min(std::ceil(12 * zoom) / 10, std::max(maxZoom, zoom));
}

double zoomOutStep(double zoom) {
  return std::max(std::floor(zoom / 0.12) / 10, 0.1);
}

app::VisibleArea pan(app::VisibleArea v, double dx, double dy, double w, double h) {
  v.x1 += dx;
  v.x2 += dx;
  v.y1 += dy;
  v.y2 += dy;
  if (v.x1 < 1) {
    v.x2 += 1 - v.x1;
    v.x1 = 1;
  }
  if (v.y1 < 1) {
    v.y2 += 1 - v.y1;
    v.y1 = 1;
  }
  if (v.x2 > w) {
    v.x1 += w - v.x2;
    v.x2 = w;
  }
  if (v.y2 > h) {
    v.y1 += h - v.y2;
    v.y2 = h;
  }
  // A visible part larger than the image would now start before its first pixel: it shows the image.
  v.x1 = std::max(v.x1, 1.0);
  v.y1 = std::max(v.y1, 1.0);
  return v;
}

bool overAxes(double px, double py, const Position& a) {
  return !(px <= a[0] || px > a[0] + a[2] || py < a[1] - 1 || py >= a[1] + a[3] - 1);
}

std::array<double, 2> pixelUnder(double px, double py, const Position& a, double firstColumn, double firstRow,
                                 double zoom) {
  return {firstColumn + std::floor((px - a[0]) / zoom),
          firstRow + std::floor((a[3] - (py - a[1]) - 1) / zoom)};
}

std::array<double, 2> dataUnderExact(double px, double py, const Position& a, const double xLim[2],
                                     const double yLim[2], bool logScale) {
  double xl[2] = {xLim[0], xLim[1]};
  double yl[2] = {yLim[0], yLim[1]};
  if (logScale)
    for (double* v : {&xl[0], &xl[1], &yl[0], &yl[1]})
      *v = std::log10(*v);
  // The axes' own mapping: limits further apart than the largest double still give a finite position.
  double x = rt::raster::AxisMap{xl[0], xl[1], a[2]}.toData(px - a[0]);
  double y = rt::raster::AxisMap{yl[0], yl[1], a[3]}.toData(py - a[1] + 1);
  if (logScale) {
    x = std::pow(10.0, x);
    y = std::pow(10.0, y);
  }
  return {x, y};
}

std::array<double, 2> dataUnder(double px, double py, const Position& a, const double xLim[2],
                                const double yLim[2], bool logScale) {
  const auto [x, y] = dataUnderExact(px, py, a, xLim, yLim, logScale);
  return {roundHalfAway(x), roundHalfAway(y)};
}

int nearestPoint(const std::vector<double>& columns, const std::vector<double>& rows, double x, double y) {
  double best = 9999999;
  int index = 0;
  const std::size_t n = std::min(columns.size(), rows.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double d = (rows[i] - y) * (rows[i] - y) + (columns[i] - x) * (columns[i] - x);
    if (d < best) {
      best = d;
      index = static_cast<int>(i) + 1;
    }
  }
  return index;
}

}  // namespace view
