// common.h — types and argument checks shared by every kernel family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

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

// A number as the error messages of the kernels show it: shortest form ("3", "0.4", "1e-06");
// "NaN", "Inf" and "-Inf" for the special values.
std::string numberText(double v);

// Leaves the elements that a vector adds uninitialised, where an initialised element would be written
// twice.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Size of a transparent huge page on x86-64 Linux.
inline constexpr std::size_t hugePageBytes = std::size_t{1} << 21;

// A large result is written once, right after its allocation: asking for huge pages first makes that
// first touch cost one page fault per 2 MiB instead of one per 4 KiB. Hints only; no effect elsewhere.
//
// The pages before the first and after the last whole 2 MiB of the block stay small. A block too large
// for the C library to keep for reuse (beyond its largest dynamic mmap threshold, 32 MiB) is always
// fresh from the system, and a fault costs several microseconds on some virtual machines: a 64 MB
// image that starts just past a 2 MiB boundary would take 500 of them. Those ends are mapped at once,
// one call each. Smaller blocks are mostly reused, already mapped, and left alone.
inline void preferHugePages(void* data, std::size_t bytes) {
#ifdef __linux__
  constexpr std::uintptr_t page = 4096, hugePage = hugePageBytes;
  if (bytes < (std::size_t{4} << 20)) return;
  const auto first = reinterpret_cast<std::uintptr_t>(data), last = first + bytes;
  const auto begin = (first + page - 1) & ~(page - 1), end = last & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older systems refuse it, which is harmless
#endif
  if (bytes < (std::size_t{32} << 20)) return;
  const auto hugeBegin = (first + hugePage - 1) & ~(hugePage - 1), hugeEnd = last & ~(hugePage - 1);
  const auto head = first & ~(page - 1);
  if (hugeBegin > head) madvise(reinterpret_cast<void*>(head), hugeBegin - head, MADV_POPULATE_WRITE);
  if (last > hugeEnd) madvise(reinterpret_cast<void*>(hugeEnd), last - hugeEnd, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kernels
