// bitRows.h — rows of 8-bit pixels packed 64 to a word and back (bit c of word c / 64 is column c).
#pragma once

#include <cstdint>

#include "kernels/common.h"

namespace kernels {

// Packs a row, any nonzero byte as 1, into (cols + 63) / 64 words; every word written is whole.
void packRow(const std::uint8_t* src, Count cols, std::uint64_t* dst);
// Unpacks a row of bits into bytes 0 and 1.
void unpackRow(const std::uint64_t* src, Count cols, std::uint8_t* dst);
// ORs `words` words into dst starting `shift` bits (0..63) further on, writing no more than `room` words.
void orShifted(const std::uint64_t* src, Count words, int shift, std::uint64_t* dst, Count room);

}  // namespace kernels
