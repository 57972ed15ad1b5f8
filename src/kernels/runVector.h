// runVector.h — vectors for the large arrays a kernel builds as it goes, on huge pages.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "kernels/common.h"  // preferHugePages

namespace kernels {

// Allocator of large arrays built while a kernel runs (runs of pixels, stretches of roads). Elements
// of types without a constructor are left uninitialised by resize (they are always written before being
// read), and blocks of 2 MiB or more are aligned to and advised for huge pages before their first
// touch: on a fresh large image most of the time would otherwise go to zeroing and to page faults,
// which cost far more on some virtual machines than the memory they map.
template <class T>
struct RunAllocator {
  using value_type = T;
  static constexpr std::size_t hugePage = hugePageBytes;
  RunAllocator() = default;
  template <class U>
  RunAllocator(const RunAllocator<U>&) {}  // NOLINT(google-explicit-constructor): allocator rebinding
  T* allocate(std::size_t n) {
    if (n > (std::size_t{1} << 62) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < hugePage) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* p = std::aligned_alloc(hugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    preferHugePages(p, rounded);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < hugePage)
      ::operator delete(p);
    else
      std::free(p);
  }
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const RunAllocator&, const RunAllocator&) { return true; }
};

template <class T>
using RunVector = std::vector<T, RunAllocator<T>>;

// Gives v n elements whose values need not be kept, reusing its memory when large enough and not more
// than twice the need. Otherwise the old block is freed before the new one is taken, without copying
// the old elements: never two blocks at once, and a loop whose arrays shrink does not keep the largest.
template <class T>
void resizeUnkept(RunVector<T>& v, std::size_t n) {
  if (v.capacity() < n || v.capacity() / 2 > n) RunVector<T>().swap(v);
  v.resize(n);
}

}  // namespace kernels
