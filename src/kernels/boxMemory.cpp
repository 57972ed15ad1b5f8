#include "kernels/boxMemory.h"

#include <cstdlib>
#include <new>

namespace kernels {

namespace {

// Below this the C library keeps freed blocks for reuse (its largest dynamic mmap threshold), so
// repeated calls fault no page; above it every block is fresh from the system.
constexpr std::size_t reusedBelow = std::size_t(32) << 20;

// Large blocks come fresh from the system, zeroed and untouched: advised before the first write.
void* allocateZeroed(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = std::calloc(bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  if (bytes >= reusedBelow) preferHugePages(p, bytes);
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
