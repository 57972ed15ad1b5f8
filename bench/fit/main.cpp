// Entry of the fit benchmarks; each file of this folder registers its own.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
