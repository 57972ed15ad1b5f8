// common.h — types and argument checks shared by every kernel family.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/Value.h"

namespace kernels {

using rt::Image8;
using rt::Matrix;
using rt::MatrixI32;

// Counts and sums of pixels, boxes or pairs: pair counts pass 2^31 on modest images.
using Count = std::int64_t;

// Checks an argument at a kernel's entry; the message names the argument, its value and the rule.
inline void require(bool condition, const std::string& message) {
  if (!condition) throw std::invalid_argument(message);
}

}  // namespace kernels
