// The multifractal computations the window repeats: the spectra after a change of the fitting range or
// of the q range (21 q over 14 scales, the information dimension included), and the moments of box
// masses, on the box masses of the 16384 x 16384 fractal map and on sizes with many distinct masses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernels/bench_boxMaps.h"
#include "kernels/multiFracBox.h"
#include "multifractal/multiCore.h"

namespace {

// What a box analysis leaves for the window: its fields and its moments.
struct Analysis {
  app::MultiAttr attr;
  rt::Matrix Mq;
};

// The analysis of box sizes 1, 2, 4, ..., 8192 over these masses: the moments of q -10 .. 10.
Analysis analysisOf(std::shared_ptr<app::BoxMasses> quad, app::Mass nbPt) {
  Analysis a;
  a.attr.pas.resize(14);
  for (int k = 0; k < 14; ++k)
    a.attr.pas(k) = std::ldexp(1.0, k);
  a.attr.type = 1;
  a.attr.qMin = -10;
  a.attr.qMax = 10;
  a.attr.nbPt = nbPt;
  a.attr.quad = quad;
  a.Mq = multifractal::moments(*quad, nbPt, -10, 10);
  return a;
}

// Box sizes 2, 4, ..., 8192 over a 16384 x 16384 selection with `distinct` masses per size (at most as
// many as the size's boxes), each mass held by a few boxes; nbPt is the mass of the smallest boxes.
Analysis boxAnalysis(app::Mass distinct) {
  auto quad = std::make_shared<app::BoxMasses>();
  app::Mass nbPt = 0;
  for (int k = 1; k <= 13; ++k) {
    const app::Mass size = app::Mass{1} << k, boxes = (app::Mass{16384} / size) * (app::Mass{16384} / size);
    const app::Mass n = std::min(distinct, boxes), perMass = boxes / n;
    app::MassHistogram& h = quad->emplace_back();
    for (app::Mass m = 0; m < n; ++m)
      h.push_back({1 + m * (size * size - 1) / n, perMass});
    if (k == 1)
      for (const app::MassCount& c : h)
        nbPt += c.mass * c.count;
  }
  return analysisOf(quad, nbPt);
}

// The box masses of the fractal map of side 16384 with the sizes 2 .. 8192 (automatic grids), once.
const Analysis& mapAnalysis() {
  static const Analysis a = [] {
    std::vector<double> sizes;
    for (int k = 1; k <= 13; ++k)
      sizes.push_back(std::ldexp(1.0, k));
    const kernels::MultiFracHistogramResult r =
        kernels::multiFracBoxHistogram(benchmaps::fractalMap(16384), sizes, -1);
    auto quad = std::make_shared<app::BoxMasses>();
    for (const kernels::MassHistogram& h : r.histograms) {
      app::MassHistogram& out = quad->emplace_back();
      for (std::size_t i = 0; i < h.mass.size(); ++i)
        out.push_back({h.mass[i], h.boxes[i]});
    }
    return analysisOf(quad, r.objectPixels);
  }();
  return a;
}

// A new fitting range on every run, as a typed or picked bound gives it.
void spectraAfterRangeChanges(benchmark::State& state, const Analysis& a) {
  int imin = 1;
  for (auto _ : state) {
    imin = imin % 5 + 1;
    benchmark::DoNotOptimize(multifractal::calcSpectra(a.Mq, a.attr.pas, a.attr, {imin, 14, -10, 10}));
  }
}

void BM_SpectraAfterARangeChange_FractalMap(benchmark::State& state) {
  spectraAfterRangeChanges(state, mapAnalysis());
  std::size_t masses = 0;
  for (const app::MassHistogram& h : *mapAnalysis().attr.quad)
    masses += h.size();
  state.counters["distinctMasses"] = static_cast<double>(masses);
}
BENCHMARK(BM_SpectraAfterARangeChange_FractalMap)->Unit(benchmark::kMicrosecond);

void BM_SpectraAfterARangeChange_4096MassesPerSize(benchmark::State& state) {
  spectraAfterRangeChanges(state, boxAnalysis(4096));
}
BENCHMARK(BM_SpectraAfterARangeChange_4096MassesPerSize)->Unit(benchmark::kMicrosecond);

void BM_MomentsOfBoxMasses_FractalMap(benchmark::State& state) {
  const Analysis& a = mapAnalysis();
  for (auto _ : state)
    benchmark::DoNotOptimize(multifractal::moments(*a.attr.quad, *a.attr.nbPt, -10, 10));
}
BENCHMARK(BM_MomentsOfBoxMasses_FractalMap)->Unit(benchmark::kMillisecond);

void BM_MomentsOfBoxMasses_DistinctMassesPerSize(benchmark::State& state) {
  const Analysis a = boxAnalysis(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(multifractal::moments(*a.attr.quad, *a.attr.nbPt, -10, 10));
}
BENCHMARK(BM_MomentsOfBoxMasses_DistinctMassesPerSize)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
