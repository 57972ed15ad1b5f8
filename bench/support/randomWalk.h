// randomWalk.h — the series the smoothing benchmarks run on: a seeded walk of steps in [-1, 1].
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace benchSupport {

inline std::vector<double> randomWalk(std::size_t n) {
  std::mt19937 engine(99);
  std::vector<double> y(n);
  double level = 0;
  for (double& v : y)
    v = level += double(engine() % 2001) / 1000.0 - 1.0;
  return y;
}

}  // namespace benchSupport
