// heldMemory.h — what this process holds, for the tests of what a command or a drawing costs: the C
// library's live blocks, and the peak of resident memory since a mark.
#pragma once

#include <malloc.h>  // mallinfo2

#include <cstdint>
#include <fstream>
#include <string>

namespace held_memory {

// The bytes the C library holds in live blocks: in use in all its heaps, and mapped one by one. 0 where
// the allocator reports none (under the address checker, whose allocator is its own).
inline std::int64_t liveHeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::int64_t>(m.uordblks + m.hblkhd);
}

// This process's memory at its highest since `start`, beyond what it held then: the kernel's high-water
// mark of resident memory, which writing 5 to clear_refs sets back to what is resident.
class ResidentPeak {
 public:
  // False where the mark cannot be set back.
  bool start() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    held_ = kilobytes("VmRSS:");
    return !clear.fail() && kilobytes("VmHWM:") < held_ + 1024;
  }
  std::int64_t beyondMegabytes() const { return (kilobytes("VmHWM:") - held_) / 1024; }

 private:
  static std::int64_t kilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
    return 0;
  }
  std::int64_t held_ = 0;
};

}  // namespace held_memory
