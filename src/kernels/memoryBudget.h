// memoryBudget.h — how much memory one analysis may hold in its large buffers.
//
// The budget is the smaller of a fixed ceiling (6 GB, all large buffers of one run together) and half
// of the machine's physical memory, so that a run never drives the system into killing the program
// and losing the user's work. A kernel counts every large buffer of the layout it would choose, keeps
// to layouts within the budget, and refuses before allocating when even its smallest layout exceeds it.
#pragma once

#include <atomic>
#include <cstdint>

namespace kernels {

// The fixed ceiling, in bytes.
inline constexpr std::uint64_t kMemoryCeilingBytes = 6'000'000'000ull;

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t physicalMemoryBytes();

// min(kMemoryCeilingBytes, physicalMemoryBytes() / 2); the ceiling alone when the system does not say.
std::uint64_t memoryBudgetBytes();

// Bytes held now and at most since the last reset, as buffers take and give them back; safe from
// several threads. Tests check a kernel's count of its layout against it.
class ByteTally {
 public:
  void take(std::uint64_t bytes) {
    const std::uint64_t now = now_.fetch_add(bytes) + bytes;
    std::uint64_t seen = peak_.load();
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
  }
  void give(std::uint64_t bytes) { now_.fetch_sub(bytes); }
  std::uint64_t now() const { return now_.load(); }
  std::uint64_t peak() const { return peak_.load(); }
  void resetPeak() { peak_.store(now_.load()); }

 private:
  std::atomic<std::uint64_t> now_{0}, peak_{0};
};

}  // namespace kernels
