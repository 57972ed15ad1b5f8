#include "kernels/boxMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>  // madvise(MADV_HUGEPAGE)
#endif

namespace kernels {

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;
// Below this the C library keeps freed blocks for reuse (its largest dynamic mmap threshold), so
// repeated calls fault no page; above it every block is fresh from the system.
constexpr std::size_t reusedBelow = std::size_t(32) << 20;

void* allocateZeroed(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes < reusedBelow) {
    void* p = std::calloc(bytes, 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
  void* p = std::aligned_alloc(hugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages are simply small
#endif
  std::memset(p, 0, bytes);
  return p;
}

}  // namespace

template <class T>
ZeroedArray<T>::ZeroedArray(std::size_t count)
    : data_(static_cast<T*>(allocateZeroed(count * sizeof(T)))), size_(count) {}

template <class T>
void ZeroedArray<T>::Free::operator()(T* p) const {
  std::free(p);
}

template class ZeroedArray<std::uint64_t>;
template class ZeroedArray<std::uint8_t>;

}  // namespace kernels
