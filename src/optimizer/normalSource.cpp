/*
 * Hands out standard normal numbers: injected samples first, then the spare of the last drawn
 * pair, then a fresh pair from the engine by the polar method.
 */
#include "optimizer/normalSource.h"

#include <bit>
#include <cmath>

namespace opt {

void NormalSource::seed(double seedValue) {
  const auto bits = std::bit_cast<std::uint64_t>(seedValue);
  // The double's 64 bits go in as two 32-bit halves; clearing the spare below means a reseed never
  // returns half a pair from before.
  std::seed_seq sequence{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  engine_.seed(sequence);
  injected_.clear();
  hasSpare_ = false;
}

void NormalSource::inject(const std::vector<double>& samples) {
  injected_.insert(injected_.end(), samples.begin(), samples.end());
}

double NormalSource::next() {
  if (!injected_.empty()) {
    const double sample = injected_.front();
    injected_.pop_front();
    return sample;
  }
  if (hasSpare_) {
    hasSpare_ = false;
    return spare_;
  }
  // 53 random bits mapped to (-1, 1); the polar method rejects points outside the unit disc and 0.
  auto uniform = [this] { return 2.0 * (static_cast<double>(engine_() >> 11) * 0x1.0p-53) - 1.0; };
  double u, v, s;
  do {
    u = uniform();
    v = uniform();
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double factor = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * factor;
  hasSpare_ = true;
  return u * factor;
}

}  // namespace opt
