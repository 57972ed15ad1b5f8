// The replacing operator new and delete of the kernel tests, tallying what they hold.
#include "heldBytes.h"

#include <malloc.h>  // malloc_usable_size

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "kernels/correlationBuffer.h"  // BufferLedger

namespace held_bytes {
namespace {

std::atomic<std::uint64_t> fromNew{0}, most{0};

// The ledger's buffers change only between blocks of operator new, so that the most held at once is
// seen at a block's allocation, or just before a block is given back.
void notePeak(std::uint64_t held) {
  std::uint64_t seen = most.load();
  while (held > seen && !most.compare_exchange_weak(seen, held)) {
  }
}

void* taken(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  const std::uint64_t size = malloc_usable_size(block);
  notePeak(fromNew.fetch_add(size) + size + kernels::BufferLedger::live());
  return block;
}

void given(void* block) {
  if (block == nullptr) return;
  notePeak(fromNew.load() + kernels::BufferLedger::live());
  fromNew.fetch_sub(malloc_usable_size(block));
  std::free(block);
}

void* alignedBlock(std::size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  const std::size_t a = std::max(sizeof(void*), std::size_t(alignment));
  return posix_memalign(&block, a, size == 0 ? 1 : size) == 0 ? block : nullptr;
}

}  // namespace

std::uint64_t now() {
  return fromNew.load() + kernels::BufferLedger::live();
}

std::uint64_t peak() {
  return std::max(most.load(), now());
}

void resetPeak() {
  most.store(now());
}

}  // namespace held_bytes

void* operator new(std::size_t size) {
  return held_bytes::taken(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size) {
  return held_bytes::taken(std::malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return held_bytes::taken(held_bytes::alignedBlock(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return held_bytes::taken(held_bytes::alignedBlock(size, alignment));
}
void operator delete(void* block) noexcept {
  held_bytes::given(block);
}
void operator delete[](void* block) noexcept {
  held_bytes::given(block);
}
void operator delete(void* block, std::size_t) noexcept {
  held_bytes::given(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  held_bytes::given(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  held_bytes::given(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  held_bytes::given(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  held_bytes::given(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  held_bytes::given(block);
}
