// boxMemory.h — large zeroed scratch arrays for the box kernels, backed by huge pages.
//
// A fresh 4 KiB page costs a fault on first touch; on a 16384² image the bit-packed copy alone is
// 8192 of them, more than the counting itself. For arrays too large for the C library to keep for
// reuse, 2 MiB pages cut that 512-fold where the system allows them (Linux transparent huge pages
// on request); smaller arrays, and other systems, use a plain allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernels/common.h"  // preferHugePages

namespace kernels {

template <class T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t count);

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  struct Free {
    void operator()(T* p) const;
  };
  std::unique_ptr<T[], Free> data_;
  std::size_t size_ = 0;
};

extern template class ZeroedArray<std::uint64_t>;
extern template class ZeroedArray<std::uint8_t>;

}  // namespace kernels
