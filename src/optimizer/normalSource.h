// normalSource.h — the optimiser's source of standard normal numbers.
//
// Method: Marsaglia's polar method (Marsaglia & Bray 1964, SIAM Review 6:260-264) over std::mt19937_64.
// Choices: the standard library's normal distribution differs between libraries, so the transform is
// ours and a seed gives the same sequence everywhere. A seed is a double (the default one is made from
// the clock, with a fraction); its bit pattern seeds the engine, so distinct seeds give distinct runs.
// Samples injected for a test are handed out first, in order, before the engine is used again.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace opt {

class NormalSource {
 public:
  NormalSource() { seed(0.0); }

  // Sets the whole state: equal seeds give equal sequences; injected samples are dropped.
  void seed(double seedValue);
  // Queues samples to be returned before any drawn one.
  void inject(const std::vector<double>& samples);
  double next();

 private:
  std::mt19937_64 engine_;
  std::deque<double> injected_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

}  // namespace opt
