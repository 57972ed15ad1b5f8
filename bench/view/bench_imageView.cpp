// Redrawing the image view of a very large map: the work follows the size of the view, not the map.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <random>

#include "runtime/axes.h"

namespace {

rt::Image8 largeMap(int side) {
  rt::Image8 map(side, side);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> bit(0, 1);
  for (Eigen::Index i = 0; i < map.size(); ++i) map.data()[i] = static_cast<std::uint8_t>(bit(random));
  return map;
}

// Arg: the zoom in percent (screen pixels per image pixel x 100).
void BM_RedrawImageView(benchmark::State& state) {
  static const rt::Image8 map = largeMap(16384);
  QWidget area;
  area.resize(1280, 1024);
  rt::setColormap(&area, {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(179, 179, 179), qRgb(204, 204, 204)});
  auto* axes = new rt::Axes(&area);  // owned by the area
  axes->setImageAxes(true);
  axes->setPosition(40, 20, 1200, 960);
  axes->addImage(map);
  const double zoom = state.range(0) / 100.0;
  axes->setXLim(1000, 1000 + 1200 / zoom - 1);
  axes->setYLim(1000, 1000 + 960 / zoom - 1);
  QImage target(axes->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    axes->render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
}
BENCHMARK(BM_RedrawImageView)->Arg(7)->Arg(50)->Arg(100)->Arg(480)->Unit(benchmark::kMillisecond);

}  // namespace
