// Centre of the objects of a whole map, as the centre dialogs ask for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "kernels/barycentre.h"
#include "kernels/parallel.h"

namespace {

// A square map whose pixels are objects with probability 1/2, each the low bit of a byte of a
// splitmix64 stream: fast enough to make 16384² once per run.
const rt::Image8& halfFullMap(int side) {
  static std::map<int, rt::Image8> maps;
  auto [it, added] = maps.try_emplace(side);
  if (!added) return it->second;
  rt::Image8& map = it->second;
  map.resize(side, side);
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::uint8_t* p = map.data();
  const std::int64_t n = map.size();
  for (std::int64_t i = 0; i < n; i += 8) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    const std::uint64_t bits = z & 0x0101010101010101ULL;
    std::memcpy(p + i, &bits, static_cast<std::size_t>(std::min<std::int64_t>(8, n - i)));
  }
  return map;
}

// args: side, threads.
void BM_Barycentre(benchmark::State& state) {
  const int side = int(state.range(0));
  const rt::Image8& map = halfFullMap(side);
  kernels::setThreadCount(int(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::barycentre(map, 1, 1, side, side));
  state.SetItemsProcessed(state.iterations() * map.size());
  kernels::setThreadCount(0);
}
BENCHMARK(BM_Barycentre)
    ->ArgNames({"side", "threads"})
    ->Args({4096, 1})
    ->Args({16384, 1})
    ->Args({16384, 2})
    ->Args({4096, 8})
    ->Args({16384, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
