/*
 * Converts rows of 8-bit pixels to bit rows and back, and ORs one bit row into another at a bit
 * offset. packRow and unpackRow pick the AVX2 path at run time when the processor has it and the
 * portable path otherwise; the two paths give the same result.
 */
#include "kernels/bitRows.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVALIS_HAVE_AVX2_PATH 1
#endif

namespace kernels {

namespace {

// Gathers the low bit of each of 8 bytes (each 0 or 1) into one byte: bit 8i moves to bit 56 + i and
// the partial products never overlap, so no carry spoils them.
constexpr std::uint64_t gatherLowBits = 0x0102040810204080ULL;

std::uint64_t packEightScalar(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // Any nonzero byte becomes 1 first.
  v |= (v >> 4) & 0x0F0F0F0F0F0F0F0FULL;
  v |= (v >> 2) & 0x0303030303030303ULL;
  v |= (v >> 1) & 0x0101010101010101ULL;
  v &= 0x0101010101010101ULL;
  return (v * gatherLowBits) >> 56;
}

void packRowScalar(const std::uint8_t* src, Count cols, std::uint64_t* dst) {
  const Count words = (cols + 63) / 64;
  std::fill(dst, dst + words, 0);
  Count c = 0;
  for (; c + 8 <= cols; c += 8)
    dst[c >> 6] |= packEightScalar(src + c) << (c & 63);
  for (; c < cols; ++c)
    if (src[c] != 0) dst[c >> 6] |= std::uint64_t{1} << (c & 63);
}

// Eight bytes 0/1 for each byte value, lowest bit first.
const std::array<std::uint64_t, 256>& spreadTable() {
  static const std::array<std::uint64_t, 256> table = [] {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i)
        if ((b >> i) & 1) t[b] |= std::uint64_t{1} << (8 * i);
    return t;
  }();
  return table;
}

void unpackRowScalar(const std::uint64_t* src, Count cols, std::uint8_t* dst) {
  const auto& table = spreadTable();
  Count c = 0;
  for (; c + 8 <= cols; c += 8) {
    const std::uint64_t bytes = table[(src[c >> 6] >> (c & 63)) & 0xFF];
    std::memcpy(dst + c, &bytes, 8);
  }
  for (; c < cols; ++c)
    dst[c] = (src[c >> 6] >> (c & 63)) & 1U;
}

#ifdef MORVALIS_HAVE_AVX2_PATH
__attribute__((target("avx2"))) void packRowAvx2(const std::uint8_t* src, Count cols, std::uint64_t* dst) {
  const __m256i zero = _mm256_setzero_si256();
  Count c = 0;
  for (; c + 64 <= cols; c += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c + 32));
    // Comparing with zero marks the zero bytes, so the complement of the movemask has a 1 for each
    // nonzero byte: 32 bytes give 32 bits.
    const auto lo = static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)));
    const auto hi = static_cast<std::uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)));
    dst[c >> 6] = lo | (std::uint64_t{hi} << 32);
  }
  // The tail word starts at a multiple of 64 and is cleared before its bits are set, so it is
  // written whole like the others.
  if (c < cols) {
    dst[c >> 6] = 0;
    for (Count i = c; i < cols; ++i)
      if (src[i] != 0) dst[i >> 6] |= std::uint64_t{1} << (i & 63);
  }
}

__attribute__((target("avx2"))) void unpackRowAvx2(const std::uint64_t* src, Count cols, std::uint8_t* dst) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2,
                                          2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  const __m256i one = _mm256_set1_epi8(1);
  Count c = 0;
  for (; c + 32 <= cols; c += 32) {
    // c is a multiple of 32, so the shift is 0 or 32 and all 32 bits come from one word.
    const auto bits = static_cast<std::uint32_t>(src[c >> 6] >> (c & 63));
    // The 32 bits are broadcast, and the shuffle gives each output byte the source byte holding
    // its bit; the AND with a one-bit mask per byte, followed by the comparison, then tests that
    // bit.
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(v, bitOfByte), bitOfByte);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + c), _mm256_and_si256(set, one));
  }
  for (; c < cols; ++c)
    dst[c] = (src[c >> 6] >> (c & 63)) & 1U;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void packRow(const std::uint8_t* src, Count cols, std::uint64_t* dst) {
#ifdef MORVALIS_HAVE_AVX2_PATH
  if (hasAvx2()) return packRowAvx2(src, cols, dst);
#endif
  packRowScalar(src, cols, dst);
}

void unpackRow(const std::uint64_t* src, Count cols, std::uint8_t* dst) {
#ifdef MORVALIS_HAVE_AVX2_PATH
  if (hasAvx2()) return unpackRowAvx2(src, cols, dst);
#endif
  unpackRowScalar(src, cols, dst);
}

void orShifted(const std::uint64_t* src, Count words, int shift, std::uint64_t* dst, Count room) {
  for (Count k = 0; k < words; ++k) {
    // Bits shifted out of the top of word k carry into word k + 1 when that word lies within room.
    // With shift 0 no carry is made, which also avoids a shift by 64.
    dst[k] |= src[k] << shift;
    if (shift != 0 && k + 1 < room) dst[k + 1] |= src[k] >> (64 - shift);
  }
}

}  // namespace kernels
