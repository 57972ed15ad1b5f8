// The multifractal computations the window repeats: the spectra after a change of the fitting range or
// of the q range (21 q over 14 scales, the information dimension included), and the moments of box
// masses with many distinct masses per size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "multifractal/multiCore.h"

namespace {

// Box sizes 2, 4, ..., 8192 over a 16384 x 16384 selection with `distinct` masses per size (at most as
// many as the size's boxes), each mass held by a few boxes; nbPt is the mass of the smallest boxes.
struct Analysis {
  app::MultiAttr attr;
  rt::Matrix Mq;
};

Analysis boxAnalysis(app::Mass distinct) {
  Analysis a;
  auto quad = std::make_shared<app::BoxMasses>();
  app::Mass nbPt = 0;
  a.attr.pas.resize(14);
  a.attr.pas(0) = 1;
  for (int k = 1; k <= 13; ++k) {
    const app::Mass size = app::Mass{1} << k, boxes = (app::Mass{16384} / size) * (app::Mass{16384} / size);
    const app::Mass n = std::min(distinct, boxes), perMass = boxes / n;
    app::MassHistogram h;
    for (app::Mass m = 0; m < n; ++m) h.push_back({1 + m * (size * size - 1) / n, perMass});
    a.attr.pas(k) = static_cast<double>(size);
    if (k == 1)
      for (const app::MassCount& c : h) nbPt += c.mass * c.count;
    quad->push_back(std::move(h));
  }
  a.attr.type = 1;
  a.attr.qMin = -10;
  a.attr.qMax = 10;
  a.attr.nbPt = nbPt;
  a.attr.quad = quad;
  a.Mq = multifractal::moments(*quad, nbPt, -10, 10);
  return a;
}

void BM_SpectraAfterARangeChange(benchmark::State& state) {
  const Analysis a = boxAnalysis(4096);
  int imin = 1;
  for (auto _ : state) {
    imin = imin % 5 + 1;  // a new fitting range every time
    benchmark::DoNotOptimize(multifractal::calcSpectra(a.Mq, a.attr.pas, a.attr, {imin, 14, -10, 10}));
  }
}
BENCHMARK(BM_SpectraAfterARangeChange)->Unit(benchmark::kMicrosecond);

void BM_MomentsOfBoxMasses(benchmark::State& state) {
  const Analysis a = boxAnalysis(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(multifractal::moments(*a.attr.quad, *a.attr.nbPt, -10, 10));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MomentsOfBoxMasses)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
