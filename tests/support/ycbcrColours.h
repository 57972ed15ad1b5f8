// ycbcrColours.h — the colours a YCbCr TIFF's stored samples stand for, worked out pixel by pixel,
// apart from libtiff's read of the whole image.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The colours of a YCbCr TIFF of 8-bit samples (not JPEG), packed as libtiff packs them (red in the
// lowest byte, an opaque alpha in the highest) and placed as libtiff shows the orientation (first row
// at the top; the orientations that start at the bottom turned upside down, those that start at the
// right turned right to left). Each strip or tile is decoded whole with libtiff, and each pixel turned
// through libtiff's TIFFYCbCrtoRGB from its own luma sample and the colour samples of its own block.
// Empty when the file or a piece cannot be read.
inline std::vector<std::uint32_t> ycbcrColours(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return {};
  std::uint32_t width = 0, height = 0, pieceWidth = 0, pieceHeight = 0;
  std::uint16_t across = 2, down = 2, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  const bool tiled = TIFFIsTiled(t);
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &pieceWidth);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &pieceHeight);
  } else {
    pieceWidth = width;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &pieceHeight);
    pieceHeight = std::min(pieceHeight, height);
  }
  const bool apart = planar == PLANARCONFIG_SEPARATE;
  if (apart) across = down = 1;  // libtiff turns no other
  float* luma = nullptr;
  float* referenceBlackWhite = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
  TIFFGetFieldDefaulted(t, TIFFTAG_REFERENCEBLACKWHITE, &referenceBlackWhite);
  // The converter's tables follow its fields, as libtiff sizes them.
  std::vector<long> converterMemory(
      (sizeof(TIFFYCbCrToRGB) + 4 * 256 + 2 * 256 * sizeof(int) + 3 * 256 * sizeof(std::int32_t)) /
          sizeof(long) +
      2);
  auto* converter = reinterpret_cast<TIFFYCbCrToRGB*>(converterMemory.data());
  std::vector<std::uint32_t> colours(std::size_t(width) * height);
  if (pieceWidth == 0 || pieceHeight == 0 || TIFFYCbCrToRGBInit(converter, luma, referenceBlackWhite) < 0)
    colours.clear();
  const bool upsideDown = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT ||
                          orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_LEFTBOT;
  const bool rightToLeft = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_RIGHTTOP ||
                           orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT;
  // A block: `across` x `down` luma samples, row by row, then its blue and red colour samples.
  const std::size_t blockBytes = std::size_t(across) * down + 2;
  const std::size_t blocksAcross = (pieceWidth + across - 1) / across;
  const tmsize_t size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  std::vector<std::uint8_t> planes[3];
  for (std::uint32_t y = 0; !colours.empty() && y < height; y += pieceHeight)
    for (std::uint32_t x = 0; !colours.empty() && x < width; x += pieceWidth) {
      for (std::uint16_t p = 0; p < (apart ? 3 : 1); ++p) {
        planes[p].assign(static_cast<std::size_t>(size), 0);
        const tmsize_t got =
            tiled ? TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, p), planes[p].data(), size)
                  : TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y, p), planes[p].data(), size);
        if (got < 0) colours.clear();
      }
      for (std::uint32_t r = 0; !colours.empty() && r < pieceHeight && y + r < height; ++r)
        for (std::uint32_t c = 0; c < pieceWidth && x + c < width; ++c) {
          std::int32_t lumaSample = 0, blue = 0, red = 0;
          if (apart) {
            const std::size_t at = std::size_t(r) * pieceWidth + c;
            lumaSample = planes[0][at], blue = planes[1][at], red = planes[2][at];
          } else {
            const std::size_t block = (r / down * blocksAcross + c / across) * blockBytes;
            lumaSample = planes[0][block + std::size_t(r % down) * across + c % across];
            blue = planes[0][block + blockBytes - 2];
            red = planes[0][block + blockBytes - 1];
          }
          std::uint32_t r8 = 0, g8 = 0, b8 = 0;
          TIFFYCbCrtoRGB(converter, lumaSample, blue, red, &r8, &g8, &b8);
          const std::uint32_t row = upsideDown ? height - 1 - (y + r) : y + r;
          const std::uint32_t col = rightToLeft ? width - 1 - (x + c) : x + c;
          colours[std::size_t(row) * width + col] = r8 | g8 << 8 | b8 << 16 | 0xffu << 24;
        }
    }
  TIFFClose(t);
  return colours;
}

}  // namespace testing_support
