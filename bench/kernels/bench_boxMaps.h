// bench_boxMaps.h — fractal maps for the box-family benchmarks, generated once per size.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernels/parallel.h"
#include "runtime/Value.h"

namespace benchmaps {

// Mandelbrot's fractal percolation: every kept square is split 2×2 and each quarter kept with
// probability p (dimension log2(4p), 1.77 for p = 0.85): clustered and lacunar, like urban maps.
// Deterministic (a counter-based hash), side a power of two.
inline rt::Image8 fractalPercolation(int side, double p, std::uint64_t seed) {
  auto hash = [seed](std::uint64_t x) {
    x += seed * 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  const auto threshold = static_cast<std::uint64_t>(p * 18446744073709551615.0);
  rt::Image8 level = rt::Image8::Ones(1, 1);
  for (int n = 1; n < side; n *= 2) {
    rt::Image8 next(2 * n, 2 * n);
    for (int y = 0; y < 2 * n; ++y)
      for (int x = 0; x < 2 * n; ++x) {
        const std::uint64_t id = (std::uint64_t(n) << 40) ^ (std::uint64_t(y) << 20) ^ std::uint64_t(x);
        next(y, x) = level(y / 2, x / 2) != 0 && hash(id) < threshold ? 1 : 0;
      }
    level = std::move(next);
  }
  return level;
}

// The benchmark map of a given side (4096 or 16384), made on first use.
inline const rt::Image8& fractalMap(int side) {
  static std::map<int, rt::Image8> maps;
  auto it = maps.find(side);
  if (it == maps.end()) it = maps.emplace(side, fractalPercolation(side, 0.85, 42)).first;
  return it->second;
}

// Sierpinski gasket (Pascal's triangle mod 2), side a power of two: 3^level object pixels, made on
// first use.
inline const rt::Image8& gasketMap(int side) {
  static std::map<int, rt::Image8> maps;
  auto it = maps.find(side);
  if (it == maps.end()) {
    rt::Image8 m(side, side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        m(y, x) = (x & y) == 0 ? 1 : 0;
    it = maps.emplace(side, std::move(m)).first;
  }
  return it->second;
}

// A dense random map, each pixel an object pixel with probability 0.59 (deterministic), made on first
// use.
inline const rt::Image8& denseRandomMap(int side) {
  static std::map<int, rt::Image8> maps;
  auto it = maps.find(side);
  if (it == maps.end()) {
    rt::Image8 m(side, side);
    std::uint64_t x = 0x2545f4914f6cdd1dULL;
    for (std::int64_t i = 0; i < m.size(); ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      m.data()[i] = (x >> 11) < std::uint64_t(0.59 * double(1ULL << 53)) ? 1 : 0;
    }
    it = maps.emplace(side, std::move(m)).first;
  }
  return it->second;
}

// The maps of the correlation benchmarks by number: 0 fractal percolation, 1 gasket, 2 dense random.
inline const rt::Image8& mapOfKind(int kind, int side) {
  return kind == 0 ? fractalMap(side) : kind == 1 ? gasketMap(side) : denseRandomMap(side);
}

// Resident memory in megabytes, now or at its peak ("VmRSS:", "VmHWM:"); 0 when unknown.
inline double statusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return 0;
}

// The memory a run adds at its peak: made at the start of the run, read at its end.
class PeakMemory {
 public:
  PeakMemory() : before_(statusMegabytes("VmRSS:")) { std::ofstream("/proc/self/clear_refs") << "5"; }
  double addedMegabytes() const { return statusMegabytes("VmHWM:") - before_; }

 private:
  double before_;
};

// run(map, r, &control) on the map of arguments (side, kind, threads). Beside: the memory the run adds
// at its peak, and how far, in points, the progress the run reports strays from the fraction of its
// time gone by.
template <typename Run>
void atRadius(benchmark::State& state, int r, Run run) {
  using Clock = std::chrono::steady_clock;
  const int side = int(state.range(0));
  const auto& map = mapOfKind(int(state.range(1)), side);
  kernels::setThreadCount(int(state.range(2)));
  double peak = 0, stray = 0;
  for (auto _ : state) {
    std::vector<std::pair<Clock::time_point, double>> reports;
    kernels::Control control;
    control.progress = [&](double f) { reports.emplace_back(Clock::now(), f); };
    const PeakMemory memory;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(run(map, r, &control));
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    peak = std::max(peak, memory.addedMegabytes());
    for (const auto& [when, f] : reports)
      stray = std::max(stray, std::abs(f - std::chrono::duration<double>(when - start).count() / total));
  }
  state.counters["peakMB"] = peak;
  state.counters["progressStrayPoints"] = 100 * stray;
  kernels::setThreadCount(0);
}

// The maps at the distance the commands propose for a selection of the whole map (it starts at the
// first column): radius side / 8.
template <typename Run>
void atProposedDistance(benchmark::State& state, Run run) {
  atRadius(state, int(state.range(0)) / 8, run);
}

}  // namespace benchmaps
