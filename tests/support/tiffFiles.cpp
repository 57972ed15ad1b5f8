/*
 * Builds, writes and reads back single-sample TIFF pages through libtiff, plus whole-file byte
 * helpers. writeTiff stores each TiffPage as one directory holding one strip, and readTiff walks
 * every directory back into the same fields. So a test can compare the written pages with the read
 * ones. patternPage and greyColourMap supply the samples and a colour map in the layout that both
 * functions use.
 */
#include "support/tiffFiles.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace testing_support {

TiffPage patternPage(std::uint32_t width, std::uint32_t height, unsigned seed) {
  TiffPage page;
  page.width = width;
  page.height = height;
  // A fixed seed gives the same samples on every run. The buffer holds one byte per pixel,
  // matching 8-bit pages of one sample.
  std::mt19937 random(seed);
  page.rows.resize(std::size_t(width) * height);
  for (std::uint8_t& sample : page.rows)
    sample = static_cast<std::uint8_t>(random() & 0xff);
  return page;
}

std::vector<std::uint16_t> greyColourMap(int bitsPerSample) {
  const int entries = 1 << bitsPerSample;
  std::vector<std::uint16_t> map;
  for (int channel = 0; channel < 3; ++channel)
    for (int i = 0; i < entries; ++i)
      map.push_back(static_cast<std::uint16_t>(i * 65535 / (entries - 1)));
  return map;
}

void writeTiff(const std::string& path, const std::vector<TiffPage>& pages) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr) << path;
  for (const TiffPage& page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Rows per strip equal to the height puts each page in a single strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
    if (!page.colourMap.empty()) {
      // The flat map is split into three equal channels, in the order greyColourMap lays them out.
      const std::size_t n = page.colourMap.size() / 3;
      TIFFSetField(tiff, TIFFTAG_COLORMAP, page.colourMap.data(), page.colourMap.data() + n,
                   page.colourMap.data() + 2 * n);
    }
    if (!page.description.empty()) TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, page.description.c_str());
    if (!page.software.empty()) TIFFSetField(tiff, TIFFTAG_SOFTWARE, page.software.c_str());
    // The scanline size follows from the width, bits and samples per pixel, so it must be asked
    // after those fields are set. A 10-pixel, 1-bit row takes 2 bytes.
    const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
    ASSERT_EQ(page.rows.size(), rowBytes * page.height);
    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < page.height; ++y) {
      std::copy_n(page.rows.begin() + std::ptrdiff_t(y * rowBytes), rowBytes, row.begin());
      ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    // Writing the directory ends this page, and the next page's fields start a new one.
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
  }
  TIFFClose(tiff);
}

std::vector<TiffPage> readTiff(const std::string& path) {
  std::vector<TiffPage> pages;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return pages;
  }
  do {
    TiffPage page;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
    // When the tag is absent, the defaulted reads give libtiff's defaults instead of leaving the
    // fields untouched.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.compression);
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
      // Each channel holds 1 << bitsPerSample entries, which is the length greyColourMap gives
      // each channel.
      const std::size_t n = std::size_t(1) << page.bitsPerSample;
      for (const std::uint16_t* channel : {red, green, blue})
        page.colourMap.insert(page.colourMap.end(), channel, channel + n);
    }
    char* text = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) == 1) page.description = text;
    if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &text) == 1) page.software = text;
    const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
    page.rows.resize(rowBytes * page.height);
    for (std::uint32_t y = 0; y < page.height; ++y)
      TIFFReadScanline(tiff, page.rows.data() + y * rowBytes, y, 0);
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return pages;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps every byte as given, with no newline translation.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace testing_support
