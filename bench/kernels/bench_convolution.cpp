// Gaussian smoothing of a 10^6-sample series at 50 widths, per extension, one thread; the direct sum
// beside it on a shorter series.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "kernels/convolution.h"
#include "kernels/parallel.h"
#include "support/randomWalk.h"
#include "support/runCounters.h"

namespace {

using benchSupport::laterMedian;
using benchSupport::randomWalk;

// Args: points, extension code, variance in millionths (σ_k = sqrt(k · var · t)), method, threads.
void BM_ConvolveSeries(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(4)));
  const std::vector<double> y = randomWalk(std::size_t(state.range(0)));
  const auto extension = kernels::Extension(state.range(1));
  const double variance = double(state.range(2)) * 1e-6;
  const auto method = kernels::SmoothingMethod(state.range(3));
  for (auto _ : state) {
    const kernels::SeriesConvolution r = kernels::convolveSeries(y, 50, variance, extension, nullptr, method);
    benchmark::DoNotOptimize(r.conv.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
  kernels::setThreadCount(0);
}
// σ from 1 to 7.07 (var 1e-6), the narrow kernels summed directly, symmetric extension, 1 and 8 threads.
BENCHMARK(BM_ConvolveSeries)
    ->ArgNames({"t", "ext", "var_ppm", "method", "threads"})
    ->ArgsProduct({{1'000'000}, {2}, {1}, {0}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// σ from 14 to 100 (var 2e-4) and from 224 to 1581 (var 0.05), t = 10^6.
BENCHMARK(BM_ConvolveSeries)
    ->ArgNames({"t", "ext", "var_ppm", "method", "threads"})
    ->ArgsProduct({{1'000'000}, {1, 2, 3}, {200, 50'000}, {0}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvolveSeries)
    ->ArgNames({"t", "ext", "var_ppm", "method", "threads"})
    ->ArgsProduct({{1'000'000}, {3}, {200}, {0}, {8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvolveSeries)
    ->ArgNames({"t", "ext", "var_ppm", "method", "threads"})
    ->ArgsProduct({{10'000}, {3}, {20'000}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor this machine sets: a fresh t × 50 result written once (page faults and zeroing included).
void BM_FirstTouchOfResult(benchmark::State& state) {
  for (auto _ : state) {
    Eigen::MatrixXd conv(state.range(0), 50);
    kernels::preferHugePages(conv.data(), std::size_t(conv.size()) * sizeof(double));
    conv.setConstant(1.0);
    benchmark::DoNotOptimize(conv.data());
  }
}
BENCHMARK(BM_FirstTouchOfResult)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10^6-point curve at 50 widths, cyclic, on the kernel threads (threads 0: the default count): σ from
// 1 to 7.07 (var 1e-6) and from 10 to 70.7 (var 1e-4), the measurement of each step's scale included.
void BM_ConvolveCurve(benchmark::State& state) {
  kernels::setThreadCount(int(state.range(2)));
  const std::size_t t = std::size_t(state.range(0));
  const std::vector<double> x = randomWalk(t), y = randomWalk(t + 1);
  const std::vector<double> yy(y.begin() + 1, y.end());
  const double variance = double(state.range(1)) * 1e-6;
  for (auto _ : state) {
    const kernels::CurveConvolution r =
        kernels::convolveCurve(x, yy, kernels::Extension::cyclic, 50, variance, false);
    benchmark::DoNotOptimize(r.fx.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
  kernels::setThreadCount(0);
}
BENCHMARK(BM_ConvolveCurve)
    ->ArgNames({"t", "var_ppm", "threads"})
    ->ArgsProduct({{1'000'000}, {1, 100}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ConvolveCurveWithInflections(benchmark::State& state) {
  kernels::setThreadCount(1);
  const std::size_t t = std::size_t(state.range(0));
  const std::vector<double> x = randomWalk(t), y = randomWalk(t + 1);
  const std::vector<double> yy(y.begin() + 1, y.end());
  for (auto _ : state) {
    const kernels::CurveConvolution r =
        kernels::convolveCurve(x, yy, kernels::Extension::cyclic, 50, 2e-4, true);
    benchmark::DoNotOptimize(r.ptInflex.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
  kernels::setThreadCount(0);
}
BENCHMARK(BM_ConvolveCurveWithInflections)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Smoothing called again and again on one signal with the dialog's defaults (10 steps, variance
// 0.001), as the command runs when the user runs it again on the same document: the first call apart,
// which plans its lengths and touches fresh work arrays, then the later ones, with what a caller keeps
// from one call to the next. Args: points, threads (0: all). Counters: the first call and the median of
// the later ones, in wall and calling-thread CPU time, and the later calls' minor page faults.
template <class Call>
void callAgain(benchmark::State& state, Call call) {
  kernels::setThreadCount(int(state.range(1)));
  kernels::SmoothingCache cache;
  std::vector<double> wall, cpu, faults;
  for (auto _ : state) {
    const double faults0 = benchSupport::minorFaults(RUSAGE_SELF), cpu0 = benchSupport::threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    call(cache);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu.push_back((benchSupport::threadCpuSeconds() - cpu0) * 1e3);
    faults.push_back(benchSupport::minorFaults(RUSAGE_SELF) - faults0);
    state.SetIterationTime(seconds);
    wall.push_back(seconds * 1e3);
  }
  state.counters["firstMs"] = wall.front();
  state.counters["laterMs"] = laterMedian(wall);
  state.counters["firstCpuMs"] = cpu.front();
  state.counters["laterCpuMs"] = laterMedian(cpu);
  state.counters["firstFaults"] = faults.front();
  state.counters["laterFaults"] = laterMedian(faults);
  kernels::setThreadCount(0);
}

void BM_ConvolveCurveAgain(benchmark::State& state) {
  const std::size_t t = std::size_t(state.range(0));
  const std::vector<double> x = randomWalk(t), y = randomWalk(t + 1);
  const std::vector<double> yy(y.begin() + 1, y.end());
  callAgain(state, [&](kernels::SmoothingCache& cache) {
    const kernels::CurveConvolution r =
        kernels::convolveCurve(x, yy, kernels::Extension::cyclic, 10, 1e-3, false, nullptr,
                               kernels::SmoothingMethod::automatic, &cache);
    benchmark::DoNotOptimize(r.fx.data());
  });
}
BENCHMARK(BM_ConvolveCurveAgain)
    ->ArgNames({"t", "threads"})
    ->ArgsProduct({{100'000, 1'000'000, 2'100'000}, {1, 0}})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ConvolveSeriesAgain(benchmark::State& state) {
  const std::vector<double> y = randomWalk(std::size_t(state.range(0)));
  callAgain(state, [&](kernels::SmoothingCache& cache) {
    const kernels::SeriesConvolution r = kernels::convolveSeries(
        y, 10, 1e-3, kernels::Extension::symmetric, nullptr, kernels::SmoothingMethod::automatic, &cache);
    benchmark::DoNotOptimize(r.conv.data());
  });
}
BENCHMARK(BM_ConvolveSeriesAgain)
    ->ArgNames({"t", "threads"})
    ->ArgsProduct({{100'000, 1'000'000, 2'100'000}, {1, 0}})
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
