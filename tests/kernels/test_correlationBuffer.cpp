// The correlation kernels' zeroed arrays of counts: mapped from the system on whole huge pages when
// large, and given back whole.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernels/correlationBuffer.h"

#ifdef __linux__
#include <sys/mman.h>  // mincore
#include <unistd.h>    // sysconf
#endif

namespace kernels {
namespace {

#ifdef __linux__
// Of the pages of [first, first + bytes), how many are mapped: mincore refuses a page that is not.
std::size_t mappedPages(const void* first, std::size_t bytes) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  std::size_t mapped = 0;
  for (std::size_t at = 0; at < bytes; at += page) {
    unsigned char resident = 0;
    mapped += mincore(const_cast<char*>(static_cast<const char*>(first) + at), page, &resident) == 0;
  }
  return mapped;
}

TEST(ZeroedBuffer, LargeArraysAreMappedOnWholeHugePagesAndGivenBackWhole) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  // 1.5 million counts of 4 bytes: 6,000,000 bytes, three huge pages of 2 MiB once rounded up.
  constexpr std::size_t n = 1'500'000, rounded = 3 * (std::size_t(1) << 21);
  EXPECT_EQ(ZeroedBuffer<std::uint32_t>::bytesFor(n), rounded);
  // Below two huge pages, from the C library as asked.
  EXPECT_EQ(ZeroedBuffer<std::uint32_t>::bytesFor(1000), 4000u);
  const void* first = nullptr;
  {
    const ZeroedBuffer<std::uint32_t> counts(n);
    first = counts.get();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (std::size_t(1) << 21), 0u) << "not on a huge page";
    EXPECT_EQ(mappedPages(first, rounded), rounded / page);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[n - 1], 0u);
    counts[n - 1] = 7;
  }
  EXPECT_EQ(mappedPages(first, rounded), 0u) << "pages still mapped of " << rounded / page;
}
#endif

}  // namespace
}  // namespace kernels
