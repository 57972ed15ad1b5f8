// roadMap.h — a large map of one-pixel roads, made in memory for the view benchmarks.
#pragma once

#include <random>
#include <vector>

#include "runtime/Value.h"

namespace bench_view {

// Objects (1) on background (0): straight roads across and down a random 32 to 480 pixels apart, a
// section between two crossings missing now and then, and diagonals every 4096 columns.
inline rt::Image8 roadMap(int side) {
  rt::Image8 map = rt::Image8::Zero(side, side);
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> gap(32, 480);
  std::bernoulli_distribution missing(0.1);
  auto positions = [&] {
    std::vector<int> at;
    for (int p = gap(random) / 2; p < side; p += gap(random))
      at.push_back(p);
    return at;
  };
  const std::vector<int> across = positions(), down = positions();
  // Each road between consecutive crossings (and the map's edges) is drawn unless that section is missing.
  auto sections = [&](const std::vector<int>& crossings, auto draw) {
    int from = 0;
    for (std::size_t j = 0; j <= crossings.size(); ++j) {
      const int to = j < crossings.size() ? crossings[j] : side;
      if (!missing(random)) draw(from, to);
      from = to;
    }
  };
  for (int r : across)
    sections(down, [&](int from, int to) { map.row(r).segment(from, to - from).setOnes(); });
  for (int c : down)
    sections(across, [&](int from, int to) { map.col(c).segment(from, to - from).setOnes(); });
  for (int r = 0; r < side; ++r) {
    for (int c = r % 4096; c < side; c += 4096)
      map(r, c) = 1;
    map(r, side - 1 - r) = 1;
  }
  return map;
}

}  // namespace bench_view
