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
  std::uint32_t tile = 0;  // tile side (a multiple of 16); 0: strips of `rowsPerStrip` rows
  // Empty braces: a layout written with the fields before these needs no warning about missing ones.
  std::vector<std::uint16_t> colourMap{};  // red, green, blue tables one after the other
  std::string description{};               // bytes; empty: no tag
  std::uint32_t rowsPerStrip = 3;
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
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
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

// Sets value `index` of tag `tag`, SHORT or LONG, in the first directory of a little-endian TIFF as
// libtiff writes it, in place; nothing when the tag is not there.
inline void setTiffValue(std::string& bytes, std::uint16_t tag, std::uint32_t index, std::uint32_t value) {
  const auto get = [&](std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size; i-- > 0;)
      v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
  };
  const std::uint32_t directory = get(4, 4);
  for (std::uint32_t e = 0; e < get(directory, 2); ++e) {
    const std::size_t entry = directory + 2 + 12 * std::size_t(e);
    if (get(entry, 2) != tag) continue;
    const std::size_t size = get(entry + 2, 2) == 3 ? 2 : 4;
    // The values are in the entry when they fit in its 4 bytes.
    const std::size_t at = (size * get(entry + 4, 4) <= 4 ? entry + 8 : get(entry + 8, 4)) + size * index;
    for (std::size_t i = 0; i < size; ++i)
      bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// One entry of a TIFF directory written by hand: its tag, its type (3 SHORT, 4 LONG, 16 LONG8) and its
// values; `atPixels` stands for the offset of the pixel bytes.
struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 4;
  std::vector<std::uint64_t> values;
};
inline constexpr std::uint64_t atPixels = 0xffffffff;

// A little-endian TIFF of one directory holding `entries` as given, whatever they declare, followed by
// `pixels`: the files no image writer makes.
inline std::string handMadeTiff(std::vector<TiffEntry> entries, const std::string& pixels) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
  const auto size = [](std::uint16_t type) { return type == 3 ? 2u : type == 16 ? 8u : 4u; };
  auto put = [](std::string& out, std::uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto directoryEnd = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
  std::size_t outside = 0;  // bytes of the values that do not fit in their entry
  for (const TiffEntry& e : entries)
    if (size(e.type) * e.values.size() > 4) outside += size(e.type) * e.values.size();
  const auto pixelStart = static_cast<std::uint32_t>(directoryEnd + outside);
  std::string head = "II*";
  head.push_back('\0');
  put(head, 8, 4);
  put(head, entries.size(), 2);
  std::string values;
  for (const TiffEntry& e : entries) {
    std::string bytes;
    for (const std::uint64_t v : e.values)
      put(bytes, v == atPixels ? pixelStart : v, size(e.type));
    put(head, e.tag, 2);
    put(head, e.type, 2);
    put(head, e.values.size(), 4);
    if (bytes.size() <= 4) {
      head += bytes + std::string(4 - bytes.size(), '\0');
    } else {
      put(head, directoryEnd + values.size(), 4);
      values += bytes;
    }
  }
  put(head, 0, 4);  // no further directory
  return head + values + pixels;
}

// The bytes of a BMP file with a 40-byte information header: `colours` (red, green, blue) as its colour
// table, then `pixels` as the file stores them.
inline std::string bmpFile(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                           const std::vector<std::array<int, 3>>& colours, const std::string& pixels) {
  std::string out;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto offset = static_cast<std::uint32_t>(14 + 40 + 4 * colours.size());
  out += "BM";
  put(offset + static_cast<std::uint32_t>(pixels.size()), 4);
  put(0, 4);
  put(offset, 4);
  put(40, 4);
  put(static_cast<std::uint32_t>(width), 4);
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(static_cast<std::uint32_t>(bits), 2);
  put(compression, 4);
  put(static_cast<std::uint32_t>(pixels.size()), 4);
  put(2835, 4);  // 72 dots per inch
  put(2835, 4);
  put(static_cast<std::uint32_t>(colours.size()), 4);
  put(0, 4);
  for (const auto& [r, g, b] : colours) {
    put(static_cast<std::uint32_t>(b), 1);
    put(static_cast<std::uint32_t>(g), 1);
    put(static_cast<std::uint32_t>(r), 1);
    put(0, 1);
  }
  return out + pixels;
}

// Colour indices of 1, 4 or 8 bits stored as a BMP file stores them uncompressed: bottom row first
// unless `topDown`, each row padded to a multiple of 4 bytes.
inline std::string bmpRows(const rt::Image8& indices, int bits, bool topDown = false) {
  const std::size_t rowBytes = (static_cast<std::size_t>(indices.cols()) * bits + 31) / 32 * 4;
  std::string out;
  for (Eigen::Index k = 0; k < indices.rows(); ++k) {
    const Eigen::Index r = topDown ? k : indices.rows() - 1 - k;
    std::string row(rowBytes, '\0');
    for (Eigen::Index c = 0; c < indices.cols(); ++c) {
      const std::size_t bit = static_cast<std::size_t>(c) * bits;
      row[bit / 8] = static_cast<char>(row[bit / 8] | indices(r, c) << (8 - bits - bit % 8));
    }
    out += row;
  }
  return out;
}

// Colour indices as a run-length stream of 8 bits (RLE8) or 4 bits (RLE4) a pixel: runs of one index,
// an end mark after each row, bottom row first, and the end-of-image mark.
inline std::string bmpRuns(const rt::Image8& indices, int bits) {
  std::string out;
  for (Eigen::Index r = indices.rows() - 1; r >= 0; --r) {
    for (Eigen::Index c = 0; c < indices.cols();) {
      const std::uint8_t v = indices(r, c);
      Eigen::Index n = 1;
      while (c + n < indices.cols() && n < 255 && indices(r, c + n) == v)
        ++n;
      out.push_back(static_cast<char>(n));
      out.push_back(static_cast<char>(bits == 8 ? v : v << 4 | v));
      c += n;
    }
    out += std::string("\0\0", 2);
  }
  return out + std::string("\0\1", 2);
}

// Files named as images that no reader can take, in `folder` (ending with its separator): a truncated
// TIFF, an empty one, bytes that are no image, and the header of a 100000 x 100000 image; BMP files
// whose pixels are not all there: a 24-bit one cut in half, an empty one, one whose header announces
// more rows than it holds, a run-length stream cut short, and the header of a huge image; a JBIG TIFF
// whose stream declares far more than its image. Their names.
inline std::vector<std::string> writeDamagedImages(const std::string& folder) {
  const std::string good = folder + "good.tif";
  rt::writeBilevelTiff(good, rt::Image8::Ones(64, 64), "");
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string bytes = bytesOf(good);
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

  QImage colour(200, 300, QImage::Format_RGB32);
  for (int y = 0; y < colour.height(); ++y)
    for (int x = 0; x < colour.width(); ++x)
      colour.setPixel(x, y, (x / 10 + y / 10) % 2 ? qRgb(0, 0, 0) : qRgb(x, y % 256, 255));
  const std::string bmp = folder + "whole.bmp";
  if (!colour.save(QString::fromStdString(bmp), "BMP")) throw std::runtime_error("cannot write " + bmp);
  const std::string whole = bytesOf(bmp);
  std::ofstream(folder + "truncated.bmp", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(folder + "empty.bmp", std::ios::binary);
  std::string tall = whole;
  tall[22] = static_cast<char>(301 & 0xff);  // the height, little-endian: one row more than the file holds
  tall[23] = static_cast<char>(301 >> 8);
  std::ofstream(folder + "tall.bmp", std::ios::binary) << tall;
  const std::string runs = bmpRuns(rt::Image8::Ones(40, 30), 8);
  std::ofstream(folder + "runs.bmp", std::ios::binary)
      << bmpFile(30, 40, 8, 1, {{0, 0, 0}, {255, 255, 255}}, runs.substr(0, runs.size() - 20));
  std::ofstream(folder + "huge.bmp", std::ios::binary)
      << bmpFile(100000, 100000, 1, 0, {{0, 0, 0}, {255, 255, 255}}, std::string(64, '\0'));
  // A one-bit image of 8 x 8 pixels in JBIG whose stream declares 2147483632 x 2147483632 pixels, which
  // its library would take memory for; stored as libtiff stores JBIG, each byte's bits reversed.
  std::string jbig = std::string("\0\0\x01\0\x7f\xff\xff\xf0\x7f\xff\xff\xf0\0\0\0\x80\0\0\0\0", 20) +
                     std::string(64, '\x55');
  TIFFReverseBits(reinterpret_cast<std::uint8_t*>(jbig.data()), static_cast<tmsize_t>(jbig.size()));
  std::ofstream(folder + "jbig.tif", std::ios::binary) << handMadeTiff({{256, 4, {8}},
                                                                        {257, 4, {8}},
                                                                        {258, 3, {1}},
                                                                        {259, 3, {COMPRESSION_JBIG}},
                                                                        {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                                                        {273, 4, {atPixels}},
                                                                        {278, 4, {8}},
                                                                        {279, 4, {jbig.size()}}},
                                                                       jbig);
  return {"truncated.tif", "empty.tif", "garbage.tif", "garbage.bmp", "huge.tif", "truncated.bmp",
          "empty.bmp",     "tall.bmp",  "runs.bmp",    "huge.bmp",    "jbig.tif"};
}

}  // namespace file_fixtures
