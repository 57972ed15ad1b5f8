// memoryBudget.cpp — the memory budget of one analysis (see the header).
#include "kernels/memoryBudget.h"

#include <unistd.h>

#include <algorithm>

namespace kernels {

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return std::uint64_t(pages) * std::uint64_t(pageSize);
}

std::uint64_t memoryBudgetBytes() {
  const std::uint64_t physical = physicalMemoryBytes();
  if (physical == 0) return kMemoryCeilingBytes;
  return std::min(kMemoryCeilingBytes, physical / 2);
}

}  // namespace kernels
