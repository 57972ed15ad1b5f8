// Entry of the peer benchmarks; each file of this folder registers its own.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
