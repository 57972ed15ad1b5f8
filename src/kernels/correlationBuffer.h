// correlationBuffer.h — large scratch arrays of the correlation kernels, backed by huge pages.
//
// Touching a fresh page costs far more than writing it: on a 4 KiB-page system the first write
// to a transform-sized array (hundreds of MiB) takes longer than the transform itself. Arrays are
// aligned to 2 MiB and, on Linux, marked for transparent huge pages, which cuts those faults by 512.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>  // madvise
#endif

namespace kernels {

template <typename T>
class LargeBuffer {
  static_assert(std::is_trivial_v<T>);

 public:
  LargeBuffer() = default;
  // n elements, uninitialised.
  explicit LargeBuffer(std::size_t n) : size_(n) {
    constexpr std::size_t hugePage = std::size_t(1) << 21, line = 64;
    const std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
    // Small arrays stay on ordinary pages: a huge page would be cleared whole for a few bytes.
    const std::size_t alignment = bytes >= 2 * hugePage ? hugePage : line;
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    data_ = static_cast<T*>(std::aligned_alloc(alignment, rounded));
    if (data_ == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (alignment == hugePage) madvise(data_, rounded, MADV_HUGEPAGE);  // a hint: refusal leaves small pages
#endif
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  LargeBuffer(LargeBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~LargeBuffer() {
    std::free(data_);
  }

  T* data() {
    return data_;
  }
  const T* data() const {
    return data_;
  }
  std::size_t size() const {
    return size_;
  }
  T& operator[](std::size_t i) {
    return data_[i];
  }
  const T& operator[](std::size_t i) const {
    return data_[i];
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kernels
