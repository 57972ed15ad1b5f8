// tiffFiles.h — small TIFF files written and read back with libtiff, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// One image of a TIFF file with the tags the tests compare.
struct TiffPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bitsPerSample = 8;
  std::uint16_t photometric = 1;         // PHOTOMETRIC_MINISBLACK
  std::uint16_t compression = 1;         // COMPRESSION_NONE
  std::vector<std::uint8_t> rows;        // `height` scanlines as libtiff packs them
  std::vector<std::uint16_t> colourMap;  // red, green and blue tables one after the other; empty: none
  std::string description;               // the bytes of the tag; empty: no tag
  std::string software;                  // an unrelated tag; empty: no tag
  friend bool operator==(const TiffPage&, const TiffPage&) = default;
};

// A page of 8-bit samples from a seeded pattern.
TiffPage patternPage(std::uint32_t width, std::uint32_t height, unsigned seed);

// A grey ramp colour map for a page of the given bit depth.
std::vector<std::uint16_t> greyColourMap(int bitsPerSample);

void writeTiff(const std::string& path, const std::vector<TiffPage>& pages);
std::vector<TiffPage> readTiff(const std::string& path);

// The whole content of a file ("" when it cannot be read).
std::string fileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace testing_support
