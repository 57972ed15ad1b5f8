// memoryBudget.h — how much memory one analysis may hold in its large buffers.
//
// The budget is the smaller of a fixed ceiling (6 GB, all large buffers of one run together) and half
// of the machine's physical memory, so that a run never drives the system into killing the program
// and losing the user's work. A kernel counts every large buffer of the layout it would choose, keeps
// to layouts within the budget, and refuses before allocating when even its smallest layout exceeds it.
#pragma once

#include <cstdint>

namespace kernels {

// The fixed ceiling, in bytes.
inline constexpr std::uint64_t kMemoryCeilingBytes = 6'000'000'000ull;

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t physicalMemoryBytes();

// min(kMemoryCeilingBytes, physicalMemoryBytes() / 2); the ceiling alone when the system does not say.
std::uint64_t memoryBudgetBytes();

}  // namespace kernels
