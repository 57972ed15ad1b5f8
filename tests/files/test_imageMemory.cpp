// Image files read within the memory their image needs: a damaged file is refused for what its pieces
// would take before a buffer is sized from it, large pieces and large images are read a part at a time,
// and BMP files larger than Qt's own image limit are read. The tests give the reader a small margin, so
// that a reader that sized its buffers from the file would still take little memory here.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileFixtures.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "runtime/tiffDescription.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::atPixels;
using file_fixtures::handMadeTiff;
using file_fixtures::TiffEntry;
using testing_support::fileBytes;
using testing_support::writeFileBytes;

constexpr std::int64_t smallMargin = std::int64_t(64) << 10;

class ImageMemoryTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }
  // The reason the reader gives for the file, "" when it reads it.
  std::string refusal(const std::string& name, std::int64_t margin = smallMargin) const {
    try {
      rt::readImageFile(path(name), rt::GreyPlane::blackMask, rt::maxImagePixels, margin);
    } catch (const rt::RuntimeError& e) {
      return e.what();
    }
    return "";
  }
  QTemporaryDir folder_;
};

// The directory of an image of 8-bit samples declared by hand: its size, samples per pixel and
// compression, and the pixels in strips of `rowsPerStrip` rows or in tiles of `tile` (width, height).
std::vector<TiffEntry> declared(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                                std::uint32_t rowsPerStrip, std::array<std::uint32_t, 2> tile = {0, 0}) {
  std::vector<TiffEntry> entries = {{256, 4, {width}},
                                    {257, 4, {height}},
                                    {258, 3, {8}},
                                    {259, 3, {COMPRESSION_NONE}},
                                    {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                    {277, 3, {samples}},
                                    {284, 3, {PLANARCONFIG_CONTIG}}};
  if (tile[0] != 0) {
    const std::uint32_t tiles = ((width + tile[0] - 1) / tile[0]) * ((height + tile[1] - 1) / tile[1]);
    entries.push_back({322, 4, {tile[0]}});
    entries.push_back({323, 4, {tile[1]}});
    entries.push_back({324, 4, std::vector<std::uint64_t>(tiles, atPixels)});
    entries.push_back({325, 4, std::vector<std::uint64_t>(tiles, 64)});
  } else {
    const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    entries.push_back({273, 4, std::vector<std::uint64_t>(strips, atPixels)});
    entries.push_back({278, 4, {rowsPerStrip}});
    entries.push_back({279, 4, std::vector<std::uint64_t>(strips, 64)});
  }
  return entries;
}

TEST_F(ImageMemoryTest, DamagedTiffsAreRefusedForWhatTheirPiecesWouldTake) {
  const std::string bytes(64, '\x55');
  // A tag of an unknown kind that libtiff reports as an error while the file opens, though it opens.
  // Compressed, so that the reason is libtiff's own.
  std::vector<TiffEntry> oddTag = declared(4, 3, 1, 3);
  oddTag[3] = {259, 3, {COMPRESSION_PACKBITS}};
  oddTag.push_back({65251, 16, {std::uint64_t(1) << 33}});
  struct Case {
    const char* name;
    std::vector<TiffEntry> entries;
    std::string pixels;
    const char* reason;
  };
  const Case cases[] = {
      // Memory of its pieces, named by the file's own sizes.
      {"many samples in tiles.tif", declared(20, 18, 64, 0, {1024, 16}), bytes,
       "its tiles of 1024 x 16 pixels would take 1 MB of memory each to decode, more than an image of "
       "20 x 18 pixels needs"},
      {"tiles larger than a map.tif", declared(20, 18, 1, 0, {1024, 1024}), bytes,
       "its tiles of 1024 x 1024 pixels would take 1 MB of memory each"},
      {"rows of many samples.tif", declared(20000, 1, 64, 1), bytes,
       "its rows of 20000 pixels would take 1 MB of memory each to decode, more than an image of 20000 x 1 "
       "pixels needs"},
      // Uncompressed pixels that the file does not hold: refused before libtiff reads ahead for them.
      {"a strip past its data.tif", declared(13, 2000, 80, 2000), bytes, "the file is truncated"},
      // The reason is the failing read's, not what libtiff said of the tag while the file opened.
      {"an odd tag and too few pixels.tif", oddTag, std::string(5, '\0'), "Read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path(c.name), handMadeTiff(c.entries, c.pixels));
    const std::string text = refusal(c.name);
    EXPECT_NE(text.find(std::string("Cannot read the TIFF image \"") + path(c.name) + "\": "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(text.find("LONG8"), std::string::npos) << text;
  }
}

// A known pattern of samples: sample s of pixel i.
std::vector<std::uint8_t> patternSamples(std::size_t pixels, int samples) {
  std::vector<std::uint8_t> values(pixels * samples);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 253);
  return values;
}

TEST_F(ImageMemoryTest, StripsLargerThanTheImageAllowsAreReadRowByRow) {
  struct Case {
    const char* name;
    file_fixtures::TiffLayout layout;
    int planes;
  };
  // One strip each: of 16-bit grey samples (twice the plane), and of RGB with alpha (four bytes a
  // pixel for three planes), both past what a piece of a read of these images may take.
  const Case cases[] = {
      {"grey16.tif", {300, 200, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 0, {}, {}, 200}, 1},
      {"rgba.tif", {300, 200, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, {}, {}, 200}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int samples = c.layout.samples;
    const std::vector<std::uint8_t> values = patternSamples(300 * 200, samples);
    file_fixtures::writeTiff(path(c.name), c.layout, values);
    const rt::ImageData d = rt::readImageFile(path(c.name), rt::GreyPlane::levels, rt::maxImagePixels, 1024);
    ASSERT_EQ(d.planes.size(), static_cast<std::size_t>(c.planes));
    for (int p = 0; p < c.planes; ++p)
      for (Eigen::Index i = 0; i < d.planes[p].size(); ++i)
        ASSERT_EQ(d.planes[p].data()[i], values[static_cast<std::size_t>(i) * samples + p]) << p << " " << i;
  }
}

TEST_F(ImageMemoryTest, TilesLargerThanTheImageAreRead) {
  // One tile of 64 x 64 pixels over an image of 20 x 18: the tile, not the image, sizes the buffer.
  const std::vector<std::uint8_t> values = patternSamples(20 * 18, 1);
  file_fixtures::writeTiff(path("tiled.tif"), {20, 18, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 64},
                           values);
  const rt::ImageData d = rt::readImageFile(path("tiled.tif"));
  ASSERT_EQ(d.planes.size(), 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(d.planes[0].data(), d.planes[0].data() + d.planes[0].size()), values);
}

// A colour TIFF of separate planes, which libtiff turns into RGBA, in strips of `rowsPerStrip` rows,
// stored in the given orientation.
void writeSeparatePlanes(const std::string& file, std::uint32_t width, std::uint32_t height,
                         std::uint32_t rowsPerStrip, std::uint16_t orientation) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const std::vector<std::uint8_t> values = patternSamples(std::size_t(width) * height, 3);
  std::vector<std::uint8_t> row(width);
  for (std::uint16_t p = 0; p < 3; ++p)
    for (std::uint32_t r = 0; r < height; ++r) {
      for (std::uint32_t c = 0; c < width; ++c)
        row[c] = values[(std::size_t(r) * width + c) * 3 + p];
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), r, p), 1);
    }
  TIFFClose(t);
}

TEST_F(ImageMemoryTest, ColourLayoutsReadThroughRgbaAreReadInBandsAsLibtiffReadsThemWhole) {
  struct Case {
    const char* name;
    std::uint32_t rowsPerStrip;
    std::uint16_t orientation;
  };
  const Case cases[] = {
      {"top left, strips of 3 rows", 3, ORIENTATION_TOPLEFT},
      {"bottom left, strips of 5 rows", 5, ORIENTATION_BOTLEFT},
      {"bottom right, strips of 1 row", 1, ORIENTATION_BOTRIGHT},
      {"top right, strips of 2 rows", 2, ORIENTATION_TOPRIGHT},
  };
  const std::uint32_t width = 301, height = 37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("separate.tif");
    writeSeparatePlanes(file, width, height, c.rowsPerStrip, c.orientation);
    // libtiff's own reading of the whole image at once, as the reference.
    std::vector<std::uint32_t> whole(std::size_t(width) * height);
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_EQ(TIFFReadRGBAImageOriented(t, width, height, whole.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(t);
    // The smallest margin gives bands of one strip; the default margin, one band.
    for (const std::int64_t margin : {std::int64_t(1), rt::readMemoryMargin}) {
      const rt::ImageData d = rt::readImageFile(file, rt::GreyPlane::levels, rt::maxImagePixels, margin);
      ASSERT_EQ(d.planes.size(), 3u);
      for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(d.planes[0].data()[i], TIFFGetR(whole[i])) << margin << " at " << i;
        ASSERT_EQ(d.planes[1].data()[i], TIFFGetG(whole[i])) << margin << " at " << i;
        ASSERT_EQ(d.planes[2].data()[i], TIFFGetB(whole[i])) << margin << " at " << i;
      }
    }
  }
  // A strip of the whole image, with a band of as many rows, is more than the image allows.
  writeSeparatePlanes(path("one strip.tif"), 200, 100, 100, ORIENTATION_TOPLEFT);
  EXPECT_NE(refusal("one strip.tif").find("its strips of 100 rows would take 140 kB of memory each"),
            std::string::npos)
      << refusal("one strip.tif");
}

TEST_F(ImageMemoryTest, AnImageLargerThanTheMemoryLeftIsRefusedInWords) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker ends the program on an allocation this large";
#else
  // Within a pixel limit of any size, the planes of 2^62 bytes cannot be had.
  writeFileBytes(path("immense.tif"), handMadeTiff(declared(1u << 31, 1u << 31, 1, 1u << 20), "\x55"));
  std::string text;
  try {
    rt::readImageFile(path("immense.tif"), rt::GreyPlane::blackMask, INT64_MAX);
  } catch (const rt::RuntimeError& e) {
    text = e.what();
  }
  EXPECT_EQ(text, "Cannot read the TIFF image \"" + path("immense.tif") +
                      "\": there is not enough memory to read it");
#endif
}

TEST_F(ImageMemoryTest, TheDescriptionIsRewrittenWhateverLibtiffSaidOfTheFileAsItOpened) {
  std::vector<TiffEntry> entries = declared(4, 3, 1, 3);
  entries.push_back(
      {65251, 16, {std::uint64_t(1) << 33}});  // an error as the file opens, which does not keep it closed
  writeFileBytes(path("odd tag.tif"), handMadeTiff(entries, std::string(12, '\x07')));
  rt::rewriteImageDescription(path("odd tag.tif"), "Résolution 2");
  EXPECT_EQ(rt::readImageDescription(path("odd tag.tif")), "Résolution 2");
  EXPECT_EQ(refusal("odd tag.tif"), "");
}

// A TIFF of one uncompressed strip of 8-bit grey samples, its size declared, over a few bytes.
std::string oneStrip(std::uint32_t width, std::uint32_t height) {
  return handMadeTiff({{256, 4, {width}},
                       {257, 4, {height}},
                       {258, 3, {8}},
                       {259, 3, {COMPRESSION_NONE}},
                       {262, 3, {PHOTOMETRIC_MINISBLACK}},
                       {273, 4, {atPixels}},
                       {279, 4, {64}}},
                      std::string(64, '\0'));
}

TEST_F(ImageMemoryTest, TheDescriptionOfAnImageThatCannotBeReadIsNotRewritten) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"large.tif", oneStrip(1u << 16, 1u << 15),
       "the image is too large (65536 x 32768 pixels; at most 1073741824 pixels are read)"},
      // 8,388,608 rows of 5 pixels over 64 bytes: libtiff would write the places of 5,122 strips of them.
      {"past its end.tif", oneStrip(5, 1u << 23), "the file is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path(c.name), c.bytes);
    try {
      rt::rewriteImageDescription(path(c.name), "Résolution 2");
      ADD_FAILURE() << "rewritten";
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write the TIFF image \"" + path(c.name) + "\": " + c.reason);
    }
    EXPECT_TRUE(fileBytes(path(c.name)) == c.bytes);
  }
}

// The black pixels of an image as the open command finds them: the index of the first black colour,
// or black in all three planes. Their places, row by row.
std::vector<std::pair<Eigen::Index, Eigen::Index>> blackPixels(const rt::ImageData& d) {
  const auto& map = d.info.Colormap;
  const auto black = std::find(map.begin(), map.end(), std::array<double, 3>{0, 0, 0});
  std::vector<std::pair<Eigen::Index, Eigen::Index>> at;
  for (Eigen::Index r = 0; r < d.planes[0].rows(); ++r)
    for (Eigen::Index c = 0; c < d.planes[0].cols(); ++c) {
      const bool isBlack = d.planes.size() == 1
                               ? black != map.end() && d.planes[0](r, c) == black - map.begin()
                               : d.planes[0](r, c) == 0 && d.planes[1](r, c) == 0 && d.planes[2](r, c) == 0;
      if (isBlack) at.emplace_back(r, c);
    }
  return at;
}

TEST_F(ImageMemoryTest, BmpMapsLargerThanQtsOwnImageLimitAreRead) {
  // 8192 x 4097 pixels: past the 33,554,432 pixels that Qt's reader takes by default, counted at four
  // bytes a pixel whatever the depth. Black at three places, white elsewhere.
  const int width = 8192, height = 4097;
  const std::vector<std::pair<Eigen::Index, Eigen::Index>> black = {{0, 0}, {2048, 4096}, {4096, 8191}};
  rt::Image8 indices = rt::Image8::Zero(height, width);
  for (const auto& [r, c] : black)
    indices(r, c) = 1;
  const std::vector<std::array<int, 3>> whiteThenBlack = {{255, 255, 255}, {0, 0, 0}};
  // 24-bit rows, bottom row first, each of width * 3 bytes (a multiple of 4).
  std::string colourRows(std::size_t(width) * 3 * height, '\xff');
  for (const auto& [r, c] : black)
    colourRows.replace((std::size_t(height - 1 - r) * width + c) * 3, 3, 3, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"one bit.bmp",
       file_fixtures::bmpFile(width, height, 1, 0, whiteThenBlack, file_fixtures::bmpRows(indices, 1))},
      {"runs.bmp",
       file_fixtures::bmpFile(width, height, 8, 1, whiteThenBlack, file_fixtures::bmpRuns(indices, 8))},
      {"colour.bmp", file_fixtures::bmpFile(width, height, 24, 0, {}, colourRows)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path(c.name), c.bytes);
    const rt::ImageData d = rt::readImageFile(path(c.name));
    ASSERT_EQ(d.planes[0].rows(), height);
    ASSERT_EQ(d.planes[0].cols(), width);
    EXPECT_EQ(blackPixels(d), black);
  }
  // Past the program's own limit: refused in its words, with the size and the limit.
  writeFileBytes(path("huge.bmp"),
                 file_fixtures::bmpFile(40000, 30000, 1, 0, whiteThenBlack, std::string(64, '\0')));
  EXPECT_EQ(refusal("huge.bmp"),
            "Cannot read the BMP image \"" + path("huge.bmp") +
                "\": the image is too large (40000 x 30000 pixels; at most 1073741824 pixels "
                "are read).");
}

TEST_F(ImageMemoryTest, RunLengthBmpsPastQtsPixelLimitAreRead) {
  // 16384 x 16385 pixels, one more row than the 2^28 pixels Qt's reader takes from a run-length file
  // (the smallest such map, 268 MB of indices), stored in a few hundred bytes: index 1 at the bottom
  // left, in two pixels of the middle row and at the top right, reached by jumps; every other pixel
  // skipped, so index 0. Read a block of 64 kB at a time.
  const std::int64_t width = 16384, height = 16385;
  std::string stream;
  const auto put = [&](std::initializer_list<int> bytes) {
    for (const int b : bytes)
      stream.push_back(static_cast<char>(b));
  };
  const auto jump = [&](std::int64_t right, std::int64_t up) {
    for (; right > 0 || up > 0;
         right -= std::min<std::int64_t>(right, 255), up -= std::min<std::int64_t>(up, 255))
      put({0, 2, static_cast<int>(std::min<std::int64_t>(right, 255)),
           static_cast<int>(std::min<std::int64_t>(up, 255))});
  };
  put({1, 1});  // the bottom row, column 0
  jump(0, 8192);
  put({2, 1});  // columns 1 and 2 of the middle row
  jump(width - 1 - 3, height - 1 - 8192);
  put({1, 1, 0, 1});  // the top row's last column, and the end
  ASSERT_LT(stream.size(), 1000u);
  writeFileBytes(path("tall runs.bmp"),
                 file_fixtures::bmpFile(width, height, 8, 1, {{255, 255, 255}, {0, 0, 0}}, stream));
  const rt::ImageData d =
      rt::readImageFile(path("tall runs.bmp"), rt::GreyPlane::blackMask, rt::maxImagePixels, smallMargin);
  ASSERT_EQ(d.planes.size(), 1u);
  const rt::Image8& indices = d.planes[0];
  ASSERT_EQ(indices.rows(), height);
  ASSERT_EQ(indices.cols(), width);
  EXPECT_EQ(indices(height - 1, 0), 1);
  EXPECT_EQ(indices(height - 1 - 8192, 1), 1);
  EXPECT_EQ(indices(height - 1 - 8192, 2), 1);
  EXPECT_EQ(indices(0, width - 1), 1);
  EXPECT_EQ((indices != 0).count(), 4);
}

}  // namespace
