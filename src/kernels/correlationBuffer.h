// correlationBuffer.h — large scratch arrays of the correlation kernels, backed by huge pages.
//
// Touching a fresh page costs far more than writing it: on a 4 KiB-page system the first write
// to a transform-sized array (hundreds of MiB) takes longer than the transform itself. Arrays are
// aligned to 2 MiB and, on Linux, marked for transparent huge pages, which cuts those faults by 512.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>  // madvise
#endif

#include "kernels/common.h"  // hugePageBytes
#include "kernels/memoryBudget.h"

namespace kernels {

// The bytes that large buffers hold, now and at most since the last reset, over all threads: what the
// kernels count before choosing a layout is checked against it.
class BufferLedger {
 public:
  static std::uint64_t live() { return tally_.now(); }
  static std::uint64_t peak() { return tally_.peak(); }
  static void resetPeak() { tally_.resetPeak(); }
  static void taken(std::uint64_t bytes) { tally_.take(bytes); }
  static void given(std::uint64_t bytes) { tally_.give(bytes); }

 private:
  static inline ByteTally tally_;
};

// The alignment and the bytes actually allocated for an array of `bytes` bytes. Small arrays stay on
// ordinary pages: a huge page would be cleared whole for a few bytes.
struct BufferSize {
  std::size_t alignment, rounded;
  bool hugePages;
};
inline BufferSize largeBufferSize(std::size_t bytes) {
  constexpr std::size_t hugePage = hugePageBytes, line = 64;
  bytes = std::max<std::size_t>(bytes, 1);
  const std::size_t alignment = bytes >= 2 * hugePage ? hugePage : line;
  return {alignment, (bytes + alignment - 1) / alignment * alignment, alignment == hugePage};
}

template <typename T>
class LargeBuffer {
  static_assert(std::is_trivial_v<T>);

 public:
  LargeBuffer() = default;
  // n elements, uninitialised.
  explicit LargeBuffer(std::size_t n) : size_(n) {
    const BufferSize size = largeBufferSize(n * sizeof(T));
    data_ = static_cast<T*>(std::aligned_alloc(size.alignment, size.rounded));
    if (data_ == nullptr) throw std::bad_alloc();
    bytes_ = size.rounded;
    BufferLedger::taken(bytes_);
#ifdef MADV_HUGEPAGE
    if (size.hugePages) madvise(data_, size.rounded, MADV_HUGEPAGE);  // a hint: refusal leaves small pages
#endif
  }
  // The bytes an array of n elements takes.
  static std::size_t bytesFor(std::size_t n) {
    return largeBufferSize(n * sizeof(T)).rounded;
  }
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  LargeBuffer(LargeBuffer&& other) noexcept : data_(other.data_), size_(other.size_), bytes_(other.bytes_) {
    other.data_ = nullptr;
    other.size_ = other.bytes_ = 0;
  }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~LargeBuffer() {
    std::free(data_);
    BufferLedger::given(bytes_);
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
  std::size_t size_ = 0, bytes_ = 0;
};

// The bytes a zeroed array of `bytes` bytes takes, and whether it is mapped whole from the system: from
// two huge pages on, on Linux, in whole huge pages; smaller ones come from the C library, since a huge
// page would be cleared whole for a few counts.
struct ZeroedSize {
  std::size_t rounded;
  bool mapped;
};
inline ZeroedSize zeroedBufferSize(std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
#ifdef __linux__
  if (bytes >= 2 * hugePageBytes) return {(bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes, true};
#endif
  return {bytes, false};
}

// n zeroed elements that cost nothing until touched, on huge pages where the system gives them: for
// arrays of counts written here and there over a wide range, where 4 KiB pages would each take an entry
// of the address cache. Counted in the ledger as the bytes it maps or takes from the C library. (Named apart
// from the box kernels' zeroed arrays: two templates of one name in one namespace break the one-definition
// rule, and the linker keeps one constructor for both.)
template <typename T>
class ZeroedBuffer {
  static_assert(std::is_trivial_v<T>);

 public:
  explicit ZeroedBuffer(std::size_t n) : bytes_(zeroedBufferSize(n * sizeof(T)).rounded) {
#ifdef __linux__
    constexpr std::size_t hugePage = hugePageBytes;
    if (zeroedBufferSize(n * sizeof(T)).mapped) {
      mapped_ = true;
      // Mapped with a huge page to spare, then cut to a huge page boundary at both ends.
      void* block =
          mmap(nullptr, bytes_ + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
      const auto first = reinterpret_cast<std::uintptr_t>(block);
      const auto aligned = (first + hugePage - 1) & ~(hugePage - 1);
      if (aligned > first) munmap(block, aligned - first);
      if (hugePage > aligned - first)
        munmap(reinterpret_cast<void*>(aligned + bytes_), hugePage - (aligned - first));
      data_ = reinterpret_cast<T*>(aligned);
#ifdef MADV_HUGEPAGE
      madvise(data_, bytes_, MADV_HUGEPAGE);  // a hint: refusal leaves small pages
#endif
      BufferLedger::taken(bytes_);
      return;
    }
#endif
    data_ = static_cast<T*>(std::calloc(bytes_, 1));
    if (data_ == nullptr) throw std::bad_alloc();
    BufferLedger::taken(bytes_);
  }
  // The bytes an array of n elements takes.
  static std::size_t bytesFor(std::size_t n) {
    return zeroedBufferSize(n * sizeof(T)).rounded;
  }
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ZeroedBuffer(ZeroedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        bytes_(std::exchange(other.bytes_, 0)),
        mapped_(std::exchange(other.mapped_, false)) {}
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(bytes_, other.bytes_);
    std::swap(mapped_, other.mapped_);
    return *this;
  }
  ~ZeroedBuffer() {
    if (data_ == nullptr) return;
    BufferLedger::given(bytes_);
#ifdef __linux__
    if (mapped_) {
      munmap(data_, bytes_);
      return;
    }
#endif
    std::free(data_);
  }

  T* get() const {
    return data_;
  }
  T& operator[](std::size_t i) const {
    return data_[i];
  }

 private:
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
  bool mapped_ = false;
};

}  // namespace kernels
