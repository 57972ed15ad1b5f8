// readMemory.h — the memory an image reader may hold besides the planes it fills, shared by the TIFF
// and BMP readers, and the texts that name it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/imageFiles.h"

namespace rt {

// What one read may hold at once besides the planes it fills: `piece` bytes for one decoded tile,
// strip, row or band of the file, and `allowance` in all, so that the read never holds more than
// twice its planes and the margin, whatever the file declares.
struct ReadMemory {
  std::int64_t planeBytes = 0;
  std::int64_t margin = readMemoryMargin;
  std::int64_t piece() const { return std::max(margin, planeBytes); }
  std::int64_t allowance() const { return planeBytes + margin; }
};

// Rows unpacked at a time: about 16 MB of decoded rows, whose unpacking is spread over threads (the
// first writes into a large image are what its reading costs most).
constexpr std::int64_t batchBytes = std::int64_t(16) << 20;

inline std::string pixelsText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace rt
