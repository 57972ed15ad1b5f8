// rowUnpack.h — decoded rows of an image file unpacked into the planes of its image, shared by the
// TIFF and BMP readers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/Value.h"

namespace rt {

// Byte b of a one-bit row gives the eight pixels it packs, most significant bit first: as stored, or
// 1 where the bit is 0.
inline const std::array<std::uint64_t, 256>& bitsToBytes(bool inverted) {
  static const auto make = [](int flip) {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::uint8_t px[8];
      for (int k = 0; k < 8; ++k)
        px[k] = static_cast<std::uint8_t>(((b >> (7 - k)) & 1) ^ flip);
      std::memcpy(&t[b], px, 8);
    }
    return t;
  };
  static const std::array<std::uint64_t, 256> stored = make(0), flipped = make(1);
  return inverted ? flipped : stored;
}

// The layout of the samples of one image, and how to unpack `count` pixels of a decoded row.
struct SampleLayout {
  int bitsPerSample = 1;
  int samplesPerPixel = 1;
  int planes = 1;          // samples kept per pixel: 1, or 3 for colour
  bool blackMask = false;  // one plane of 1 where the sample is 0, 0 elsewhere

  void unpack(const std::uint8_t* src, std::uint32_t count, std::vector<Image8>& out, Eigen::Index row,
              Eigen::Index col0) const {
    if (bitsPerSample == 1 && samplesPerPixel == 1) {
      std::uint8_t* dst = out[0].data() + row * out[0].cols() + col0;
      const auto& table = bitsToBytes(blackMask);
      const std::size_t whole = count / 8;
      for (std::size_t i = 0; i < whole; ++i)
        std::memcpy(dst + 8 * i, &table[src[i]], 8);
      for (std::size_t k = whole * 8; k < count; ++k)
        dst[k] = ((src[k / 8] >> (7 - k % 8)) & 1) ^ blackMask;
      return;
    }
    for (int p = 0; p < planes; ++p) {
      std::uint8_t* dst = out[p].data() + row * out[p].cols() + col0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t v = sample(src, i * samplesPerPixel + p);
        dst[i] = blackMask ? v == 0 : v;
      }
    }
  }

  std::uint8_t sample(const std::uint8_t* src, std::size_t index) const {
    switch (bitsPerSample) {
      case 8:
        return src[index];
      case 16: {
        std::uint16_t v;
        std::memcpy(&v, src + 2 * index, 2);  // libtiff hands samples over in the machine's order
        return static_cast<std::uint8_t>(std::min<std::uint16_t>(v, 255));
      }
      default: {  // 1, 2 or 4 bits, most significant first
        const std::size_t bit = index * bitsPerSample;
        const int shift = 8 - bitsPerSample - static_cast<int>(bit % 8);
        return static_cast<std::uint8_t>((src[bit / 8] >> shift) & ((1 << bitsPerSample) - 1));
      }
    }
  }
};

// Unpacks rows first..end-1 of the image on a few threads, each taking its own band of rows: row r is
// at packed + (r - first) * stride (a negative stride for rows stored bottom first). `layout` has
// unpack(src, count, planes, row, col0). Rows are counted in 64 bits: the bounds of the bands, rows
// times their number, pass 2^32 for a map of a few hundred million rows.
template <typename Layout>
void unpackRows(const std::uint8_t* packed, std::ptrdiff_t stride, const Layout& layout, std::uint32_t width,
                std::vector<Image8>& planes, std::int64_t first, std::int64_t end) {
  const std::int64_t rows = end - first;
  const std::int64_t bands = std::clamp<std::int64_t>(std::min(8u, std::thread::hardware_concurrency()), 1,
                                                      std::max<std::int64_t>(1, rows / 64));
  auto band = [&](std::int64_t k) {
    const std::int64_t r0 = first + rows * k / bands, r1 = first + rows * (k + 1) / bands;
    for (std::int64_t r = r0; r < r1; ++r)
      layout.unpack(packed + static_cast<std::ptrdiff_t>(r - first) * stride, width, planes, r, 0);
  };
  std::vector<std::thread> workers;
  for (std::int64_t k = 1; k < bands; ++k)
    workers.emplace_back(band, k);
  band(0);
  for (std::thread& w : workers)
    w.join();
}

}  // namespace rt
