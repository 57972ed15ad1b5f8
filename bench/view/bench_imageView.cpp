// Redrawing the image view of a very large road map: the work follows the size of the view, not the map,
// and below zoom 1 every screen pixel holding a road pixel must show it. Also the bit planes the view
// draws from, rebuilt whenever the image changes; and maps of every shape drawn whole, from one row or
// one column to the ordinary squares.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>

#include "kernels/parallel.h"
#include "roadMap.h"
#include "runtime/axes.h"
#include "runtime/imageRaster.h"
#include "runtime/rasterReference.h"

namespace {

constexpr int mapSide = 16384;

const rt::Image8& largeRoadMap() {
  static const rt::Image8 map = bench_view::roadMap(mapSide);
  return map;
}

const std::vector<QRgb> viewColours = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(179, 179, 179),
                                       qRgb(204, 204, 204)};

// Screen pixels of the drawn view that disagree with the reference: road pixels not shown black, and
// black pixels where no road lies. The axes' frame is left out.
std::pair<std::int64_t, std::int64_t> wrongPixels(const rt::Axes& axes, const QImage& shot) {
  const auto [x1, x2] = axes.xLim();
  const auto [y1, y2] = axes.yLim();
  const rt::raster::AxisMap x{x1 - 0.5, x2 + 0.5, static_cast<double>(shot.width())},
      y{y1 - 0.5, y2 + 0.5, static_cast<double>(shot.height())};
  const rt::Image8 expected =
      raster_reference::shown(largeRoadMap(), x, y, {0, 0, shot.width(), shot.height()});
  std::int64_t missed = 0, extra = 0;
  for (int j = 1; j + 1 < shot.height(); ++j)
    for (int i = 1; i + 1 < shot.width(); ++i) {
      const bool road = expected(j, i) == 1, black = shot.pixel(i, j) == viewColours[1];
      missed += road && !black;
      extra += black && !road;
    }
  return {missed, extra};
}

// Arg: the zoom in percent (screen pixels per image pixel x 100), the map's top-left corner in view.
void BM_RedrawImageView(benchmark::State& state) {
  QWidget area;
  area.resize(1280, 1024);
  rt::setColormap(&area, viewColours);
  auto* axes = new rt::Axes(&area);  // owned by the area
  axes->setImageAxes(true);
  axes->setPosition(40, 20, 1200, 960);
  axes->addImage(largeRoadMap());
  const double zoom = static_cast<double>(state.range(0)) / 100.0;
  axes->setXLim(1, 1200 / zoom);
  axes->setYLim(1, 960 / zoom);
  QImage target(axes->size(), QImage::Format_RGB32);
  axes->render(&target);  // the first drawing builds the bit planes, timed on their own below
  for (auto _ : state) {
    axes->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
  if (zoom >= 1) return;  // each screen pixel shows the image pixel under its centre, which is never lost
  const auto [missed, extra] = wrongPixels(*axes, target);
  state.counters["missedRoadPixels"] = static_cast<double>(missed);
  state.counters["extraBlackPixels"] = static_cast<double>(extra);
}
BENCHMARK(BM_RedrawImageView)
    ->ArgName("zoomPercent")
    ->Arg(5)
    ->Arg(25)
    ->Arg(50)
    ->Arg(95)
    ->Arg(100)
    ->Arg(480)
    ->Unit(benchmark::kMillisecond);

// The bit planes of `map`, built in each iteration. Counters: their size, and per byte of the map.
void measurePlanes(benchmark::State& state, const rt::Image8& map) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const rt::raster::CodePlanes planes = rt::raster::codePlanes(map.data(), map.rows(), map.cols());
    bytes = planes.bytes();
    benchmark::DoNotOptimize(planes.planes[0].data());
  }
  state.SetItemsProcessed(state.iterations() * map.size());
  state.counters["planesMB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["planesPerImageByte"] = static_cast<double>(bytes) / static_cast<double>(map.size());
}

// Args: grey 0 the opened map (objects only), 1 the map during an analysis of its centre, the objects
// outside the selection grey, so that the rows through the selection mix two codes; the thread count.
void BM_BuildCodePlanes(benchmark::State& state) {
  kernels::setThreadCount(static_cast<int>(state.range(1)));
  rt::Image8 map = largeRoadMap();
  if (state.range(0) == 1) {
    map = (map == 1).select(std::uint8_t(2), map);
    auto inside = map.block(mapSide / 4, mapSide / 4, mapSide / 2, mapSide / 2);
    inside = (inside == 2).select(std::uint8_t(1), inside);
  }
  measurePlanes(state, map);
  kernels::setThreadCount(0);
}
BENCHMARK(BM_BuildCodePlanes)
    ->ArgNames({"grey", "threads"})
    ->ArgsProduct({{0, 1}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond);

// ---- Maps of every shape: the road maps of 8192² and 16384², and maps of as many pixels as the smaller one
// in one row, one column or 40 columns, of dashes of objects 50 pixels long every 100 along their length.
enum Shape { roads8192 = 0, roads16384 = 1, oneRow = 2, oneColumn = 3, fortyColumns = 4 };

const rt::Image8& shapedMap(int shape) {
  if (shape == roads16384) return largeRoadMap();
  static std::map<int, rt::Image8> made;
  auto it = made.find(shape);
  if (it != made.end()) return it->second;
  constexpr std::int64_t pixels = std::int64_t(8192) * 8192;
  rt::Image8 map;
  if (shape == roads8192) {
    map = bench_view::roadMap(8192);
  } else {
    const std::int64_t across = shape == fortyColumns ? 40 : 1, along = pixels / across;
    map = shape == oneRow ? rt::Image8(1, along) : rt::Image8(along, across);
    for (std::int64_t k = 0; k < along; ++k)
      for (std::int64_t c = 0; c < across; ++c)
        map.data()[k * across + c] = static_cast<std::uint8_t>((k + c) / 50 % 2 == 0);
  }
  return made.emplace(shape, std::move(map)).first->second;
}

// Args: shape, view (0 the whole map fitted into 1200 x 960 pixels as the view fits it, keeping its
// aspect and never narrower than 3 pixels; 1 the whole map stretched over the 1200 x 960 axes, its narrow
// side zoomed in). The first drawing, which builds the planes, is counted apart (firstDrawMs).
void BM_RedrawMapShape(benchmark::State& state) {
  const rt::Image8& map = shapedMap(static_cast<int>(state.range(0)));
  QWidget area;
  area.resize(1280, 1024);
  rt::setColormap(&area, viewColours);
  auto* axes = new rt::Axes(&area);  // owned by the area
  axes->setImageAxes(true);
  int width = 1200, height = 960;
  if (state.range(1) == 0) {
    const double scale =
        std::min(1200.0 / static_cast<double>(map.cols()), 960.0 / static_cast<double>(map.rows()));
    width = std::max(3, static_cast<int>(std::lround(static_cast<double>(map.cols()) * scale)));
    height = std::max(3, static_cast<int>(std::lround(static_cast<double>(map.rows()) * scale)));
  }
  axes->setPosition(40, 20, width, height);
  axes->addImage(map);
  axes->setXLim(1, static_cast<double>(map.cols()));
  axes->setYLim(1, static_cast<double>(map.rows()));
  QImage target(axes->size(), QImage::Format_RGB32);
  QElapsedTimer first;
  first.start();
  axes->render(&target);
  const double firstMs = static_cast<double>(first.nsecsElapsed()) * 1e-6;
  for (auto _ : state) {
    axes->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
  state.counters["firstDrawMs"] = firstMs;
  state.counters["viewWidth"] = width;
  state.counters["viewHeight"] = height;
}
BENCHMARK(BM_RedrawMapShape)
    ->ArgNames({"shape", "stretched"})
    ->ArgsProduct({{roads8192, roads16384, oneRow, oneColumn, fortyColumns}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The planes of each shape, with every thread.
void BM_BuildShapePlanes(benchmark::State& state) {
  const rt::Image8& map = shapedMap(static_cast<int>(state.range(0)));
  measurePlanes(state, map);
}
BENCHMARK(BM_BuildShapePlanes)
    ->ArgName("shape")
    ->DenseRange(roads8192, fortyColumns)
    ->Unit(benchmark::kMillisecond);

}  // namespace
