// Burning a two-point line into an image, as the save commands do with the lines drawn over a map: a line
// across the image from ends inside it, from ends far outside, and from ends so far apart that their
// difference passes the largest double. Each should take time in proportion to the pixels it crosses.
#include <benchmark/benchmark.h>

#include <string>

#include "main/rasterLines.h"

namespace {

enum Ends { inside = 0, farOut = 1, overflowing = 2 };

void BM_BurnTwoPointLine(benchmark::State& state) {
  const auto side = static_cast<Eigen::Index>(state.range(0));
  const auto ends = static_cast<Ends>(state.range(1));
  const double s = static_cast<double>(side);
  app::BurntLine line;
  switch (ends) {
    case inside:
      line = {{1, s}, {1, s}};
      break;
    case farOut:
      line = {{-1e12, 1e12}, {-1e12, 1e12}};
      break;
    case overflowing:
      line = {{-1e308, 1e308}, {s / 2, s / 2}};
      break;
  }
  rt::Image8 img = rt::Image8::Zero(side, side);
  for (auto _ : state) {
    app::burnLines(img, {line}, 2);
    benchmark::DoNotOptimize(img.data());
  }
  state.SetItemsProcessed(state.iterations() * side);  // pixels crossed per pass
  state.SetLabel(ends == inside   ? "ends inside"
                 : ends == farOut ? "ends at 1e12"
                                  : "ends at -1e308 and 1e308");
}
BENCHMARK(BM_BurnTwoPointLine)->ArgsProduct({{1024, 8192}, {inside, farOut, overflowing}});

}  // namespace
