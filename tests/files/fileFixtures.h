// fileFixtures.h — image and text files made by the tests: TIFF of any sample layout, BMP through
// QImage, and small black-and-white images drawn from text.
#pragma once

#include <tiffio.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "support/tiffFiles.h"

namespace file_fixtures {

// An image from rows of characters: '.' is 0, a digit its value.
inline rt::Image8 fromRows(const std::vector<const char*>& rows) {
  rt::Image8 img(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(std::strlen(rows[0])));
  for (Eigen::Index r = 0; r < img.rows(); ++r)
    for (Eigen::Index c = 0; c < img.cols(); ++c)
      img(r, c) = static_cast<std::uint8_t>(rows[r][c] == '.' ? 0 : rows[r][c] - '0');
  return img;
}

struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint32_t tile = 0;                // tile side (a multiple of 16); 0: strips of 3 rows
  std::vector<std::uint16_t> colourMap;  // red, green, blue tables one after the other
  std::string description;               // bytes; empty: no tag
};

// Writes one image whose samples are given one byte each, row by row (values fit in `bits`).
inline void writeTiff(const std::string& path, const TiffLayout& layout,
                      const std::vector<std::uint8_t>& samples) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot write " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
  if (!layout.description.empty()) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, layout.description.c_str());
  if (!layout.colourMap.empty()) {
    const std::size_t n = layout.colourMap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, layout.colourMap.data(), layout.colourMap.data() + n,
                 layout.colourMap.data() + 2 * n);
  }
  const std::uint32_t perRow = layout.width * layout.samples;
  // Packs `count` samples starting at `first` into `out`, most significant bits first.
  auto pack = [&](std::size_t first, std::uint32_t count, std::uint8_t* out) {
    std::uint32_t bit = 0;
    for (std::uint32_t i = 0; i < count; ++i, bit += layout.bits) {
      const std::uint32_t v = samples[first + i];
      if (layout.bits == 8) {
        out[i] = static_cast<std::uint8_t>(v);
      } else if (layout.bits == 16) {
        const std::uint16_t w = static_cast<std::uint16_t>(v);
        std::memcpy(out + 2 * i, &w, 2);
      } else {
        out[bit / 8] |= static_cast<std::uint8_t>(v << (8 - layout.bits - bit % 8));
      }
    }
  };
  if (layout.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tile);
    const tmsize_t rowBytes = TIFFTileRowSize(t);
    for (std::uint32_t y = 0; y < layout.height; y += layout.tile)
      for (std::uint32_t x = 0; x < layout.width; x += layout.tile) {
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(t)), 0);
        for (std::uint32_t r = 0; r < layout.tile && y + r < layout.height; ++r)
          pack(static_cast<std::size_t>(y + r) * perRow + x * layout.samples,
               std::min(layout.tile, layout.width - x) * layout.samples, tile.data() + r * rowBytes);
        TIFFWriteTile(t, tile.data(), x, y, 0, 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    for (std::uint32_t r = 0; r < layout.height; ++r) {
      std::fill(row.begin(), row.end(), 0);
      pack(static_cast<std::size_t>(r) * perRow, perRow, row.data());
      TIFFWriteScanline(t, row.data(), r, 0);
    }
  }
  TIFFClose(t);
}

// The samples of an image, one plane.
inline std::vector<std::uint8_t> samplesOf(const rt::Image8& img) {
  return std::vector<std::uint8_t>(img.data(), img.data() + img.size());
}

// A colour map of 2^bits entries, each given as 8-bit red, green and blue.
inline std::vector<std::uint16_t> colourMap(const std::vector<std::array<int, 3>>& colours, int bits) {
  const std::size_t n = std::size_t(1) << bits;
  std::vector<std::uint16_t> map(3 * n, 65535);
  for (std::size_t i = 0; i < colours.size(); ++i)
    for (int p = 0; p < 3; ++p)
      map[p * n + i] = static_cast<std::uint16_t>(colours[i][p] * 257);
  return map;
}

// Files named as images that no reader can take, in `folder` (ending with its separator): a truncated
// TIFF, an empty one, bytes that are no image, and the header of a 100000 x 100000 image. Their names.
inline std::vector<std::string> writeDamagedImages(const std::string& folder) {
  const std::string good = folder + "good.tif";
  rt::writeBilevelTiff(good, rt::Image8::Ones(64, 64), "");
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(folder + "truncated.tif", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(folder + "empty.tif", std::ios::binary);
  std::ofstream(folder + "garbage.tif", std::ios::binary) << "this is not an image at all, not even a little";
  std::ofstream(folder + "garbage.bmp", std::ios::binary) << "BM and then nothing that makes sense";
  // The header of an enormous image over one row of data.
  TIFF* t = TIFFOpen((folder + "huge.tif").c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100000);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 100000);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 100000);
  std::vector<std::uint8_t> row(100000 / 8, 0);
  TIFFWriteScanline(t, row.data(), 0, 0);
  TIFFClose(t);
  return {"truncated.tif", "empty.tif", "garbage.tif", "garbage.bmp", "huge.tif"};
}

}  // namespace file_fixtures
