// common.h — types and argument checks shared by every kernel family.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/Value.h"

#ifdef __linux__
#include <sys/mman.h>  // madvise: transparent huge pages for large results
#endif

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

// A large result is written once, right after its allocation: asking for huge pages first makes that
// first touch cost one page fault per 2 MiB instead of one per 4 KiB. A hint only; no effect elsewhere.
inline void preferHugePages(void* data, std::size_t bytes) {
#ifdef __linux__
  constexpr std::uintptr_t page = 4096;
  if (bytes < (std::size_t{4} << 20)) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kernels
