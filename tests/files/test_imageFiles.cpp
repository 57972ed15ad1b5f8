#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <string>

#include "fileFixtures.h"
#include "runtime/imageFiles.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::fromRows;
using file_fixtures::TiffLayout;

class ImageFilesTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }
  QTemporaryDir folder_;
};

TEST_F(ImageFilesTest, BilevelTiffStoresNonZeroAsOneAndKeepsTheDescription) {
  const rt::Image8 img = fromRows({"10230", "00001", "11111"});
  rt::writeBilevelTiff(path("b.tif"), img, rt::resolutionDescription(2.5));
  const rt::ImageData back = rt::readImageFile(path("b.tif"));
  EXPECT_EQ(back.info.ColorType, "grayscale");
  EXPECT_EQ(back.info.BitDepth, 1);
  EXPECT_TRUE((back.planes.at(0) == (img != 0).cast<std::uint8_t>()).all());
  EXPECT_EQ(back.info.ImageDescription, "R\xC3\xA9solution 2.5");
  // The word is stored in one byte per character, as readers of the description count it.
  const auto page = testing_support::readTiff(path("b.tif")).at(0);
  EXPECT_EQ(page.description, "R\xE9solution 2.5");
  EXPECT_EQ(page.bitsPerSample, 1);
}

TEST_F(ImageFilesTest, ToolsOfTheSystemSeeOneBitAndTheDescription) {
  rt::writeBilevelTiff(path("t.tif"), fixtures::disc(40, 30, 20, 15, 9), rt::resolutionDescription(0.25));
  QProcess info;
  info.start("tiffinfo", {QString::fromStdString(path("t.tif"))});
  if (!info.waitForFinished(60000) || info.exitStatus() != QProcess::NormalExit)
    GTEST_SKIP() << "tiffinfo is not available";
  const std::string out = QString::fromLatin1(info.readAllStandardOutput()).toStdString();
  EXPECT_NE(out.find("Bits/Sample: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("solution 0.25"), std::string::npos) << out;
}

TEST_F(ImageFilesTest, ResolutionDescriptionIsRecognisedOnlyWithItsExactWord) {
  struct Case {
    std::string description;
    std::optional<std::vector<double>> numbers;
  };
  const Case cases[] = {
      {rt::resolutionDescription(1), std::vector<double>{1}},
      {rt::resolutionDescription(0.25), std::vector<double>{0.25}},
      {"R\xC3\xA9solution2", std::vector<double>{2}},
      {"R\xC3\xA9solution 1 2", std::vector<double>{1, 2}},
      {"R\xC3\xA9solution abc", std::vector<double>{}},
      {"Resolution 2", std::nullopt},
      {"r\xC3\xA9solution 2", std::nullopt},
      {"R\xC3\xA9sol", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rt::resolutionNumbers(c.description), c.numbers) << c.description;
}

TEST_F(ImageFilesTest, TiffLayoutsGiveTheirColourTypeAndSamples) {
  const rt::Image8 levels = fromRows({"0123", "3210", "1111"});
  const std::vector<std::uint8_t> samples = file_fixtures::samplesOf(levels);
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t v : samples)
    rgb.insert(rgb.end(), {v, static_cast<std::uint8_t>(v * 2), 0});
  struct Case {
    const char* what;
    TiffLayout layout;
    std::vector<std::uint8_t> samples;
    std::string colourType;
    int bitDepth;
  };
  const Case cases[] = {
      {"8-bit grey", {4, 3, 8, 1, PHOTOMETRIC_MINISBLACK}, samples, "grayscale", 8},
      {"2-bit grey, LZW", {4, 3, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW}, samples, "grayscale", 2},
      {"16-bit grey", {4, 3, 16, 1, PHOTOMETRIC_MINISBLACK}, samples, "grayscale", 16},
      {"4-bit palette",
       {4, 3, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 0, file_fixtures::colourMap({}, 4)},
       samples,
       "indexed",
       4},
      {"min-is-white", {4, 3, 8, 1, PHOTOMETRIC_MINISWHITE}, samples, "unknown", 8},
      {"tiled grey", {4, 3, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_DEFLATE, 16}, samples, "grayscale", 8},
      {"RGB", {4, 3, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS}, rgb, "truecolor", 24},
  };
  for (const Case& c : cases) {
    file_fixtures::writeTiff(path("l.tif"), c.layout, c.samples);
    const rt::ImageData d = rt::readImageFile(path("l.tif"));
    EXPECT_EQ(d.info.ColorType, c.colourType) << c.what;
    EXPECT_EQ(d.info.BitDepth, c.bitDepth) << c.what;
    ASSERT_FALSE(d.planes.empty()) << c.what;
    EXPECT_TRUE((d.planes[0] == levels).all()) << c.what;
    if (c.colourType == "truecolor") {
      EXPECT_TRUE((d.planes[1] == levels * 2).all()) << c.what;
    }
    if (c.colourType == "indexed") {
      EXPECT_EQ(d.info.Colormap.size(), 16u) << c.what;
    }
  }
}

TEST_F(ImageFilesTest, GreyImagesReadAsTheirBlackMaskWhenAsked) {
  struct Case {
    const char* what;
    TiffLayout layout;
    bool isGrey;  // only grey images become masks; the others keep their samples
  };
  const Case cases[] = {
      {"1-bit, a width of no whole byte", {11, 5, 1, 1, PHOTOMETRIC_MINISBLACK}, true},
      {"1-bit, tall: unpacked by bands",
       {37, 1000, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS},
       true},
      {"1-bit tiled", {21, 19, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 16}, true},
      {"2-bit, LZW", {11, 5, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW}, true},
      {"8-bit tiled", {21, 19, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_DEFLATE, 16}, true},
      {"16-bit", {11, 5, 16, 1, PHOTOMETRIC_MINISBLACK}, true},
      {"1-bit min-is-white", {11, 5, 1, 1, PHOTOMETRIC_MINISWHITE}, false},
      {"4-bit palette",
       {11, 5, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 0, file_fixtures::colourMap({}, 4)},
       false},
  };
  for (const Case& c : cases) {
    const int levels = std::min(4, 1 << c.layout.bits);
    rt::Image8 samples =
        fixtures::randomImage(static_cast<int>(c.layout.height), static_cast<int>(c.layout.width), 0.5, 3);
    for (Eigen::Index i = 0; i < samples.size(); ++i)
      samples.data()[i] = static_cast<std::uint8_t>((samples.data()[i] + i) % levels);
    file_fixtures::writeTiff(path("g.tif"), c.layout, file_fixtures::samplesOf(samples));
    const rt::ImageData d = rt::readImageFile(path("g.tif"), rt::GreyPlane::blackMask);
    const rt::Image8 expected = c.isGrey ? rt::Image8((samples == 0).cast<std::uint8_t>()) : samples;
    ASSERT_EQ(d.planes.size(), 1u) << c.what;
    EXPECT_TRUE((d.planes[0] == expected).all()) << c.what;
  }
}

TEST_F(ImageFilesTest, OneBitRowsOfAnyWidthAndHeightUnpackExactly) {
  // Tall images are unpacked by bands of rows on several threads.
  for (const auto& [rows, width] :
       {std::pair{5, 1}, {5, 7}, {5, 8}, {5, 9}, {5, 70}, {1000, 37}, {3000, 130}}) {
    const rt::Image8 img = fixtures::randomImage(rows, width, 0.5, static_cast<unsigned>(rows + width));
    rt::writeBilevelTiff(path("w.tif"), img, "");
    const rt::ImageData d = rt::readImageFile(path("w.tif"));
    EXPECT_TRUE((d.planes.at(0) == img).all()) << rows << " x " << width;
    EXPECT_FALSE(d.info.ImageDescription);
  }
}

TEST_F(ImageFilesTest, BmpFilesAreIndexedOrTrueColour) {
  QImage mono(9, 3, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mono.fill(0);
  mono.setPixel(2, 1, 1);
  QImage indexed(5, 2, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 0), qRgb(9, 9, 9)});
  indexed.fill(2);
  indexed.setPixel(4, 0, 1);
  QImage colour(4, 4, QImage::Format_RGB32);
  colour.fill(qRgb(200, 10, 10));
  colour.setPixel(1, 3, qRgb(0, 0, 0));
  struct Case {
    const char* name;
    QImage image;
    std::string colourType;
    int blackRow, blackCol;
  };
  for (const Case& c : {Case{"mono.bmp", mono, "indexed", 1, 2}, Case{"pal.bmp", indexed, "indexed", 0, 4},
                        Case{"rgb.bmp", colour, "truecolor", 3, 1}}) {
    ASSERT_TRUE(c.image.save(QString::fromStdString(path(c.name)), "BMP")) << c.name;
    const rt::ImageData d = rt::readImageFile(path(c.name));
    EXPECT_EQ(d.info.ColorType, c.colourType) << c.name;
    EXPECT_EQ(d.planes.at(0).rows(), c.image.height()) << c.name;
    EXPECT_EQ(d.planes.at(0).cols(), c.image.width()) << c.name;
    // The black pixel is found where it was drawn, whatever the file's row order.
    if (c.colourType == "indexed") {
      const auto& map = d.info.Colormap.at(d.planes[0](c.blackRow, c.blackCol));
      EXPECT_EQ(map[0] + map[1] + map[2], 0) << c.name;
    } else {
      EXPECT_EQ(d.planes[0](c.blackRow, c.blackCol) + d.planes[1](c.blackRow, c.blackCol), 0) << c.name;
      EXPECT_EQ(d.planes[0](0, 0), 200) << c.name;
    }
  }
}

TEST_F(ImageFilesTest, BmpFilesOfEveryStoredLayoutGiveTheirColours) {
  // 13 columns: rows of every depth end within a byte and are padded.
  const rt::Image8 random = fixtures::randomImage(7, 13, 0.5, 11);
  rt::Image8 levels(7, 13);
  for (Eigen::Index i = 0; i < levels.size(); ++i)
    levels.data()[i] = static_cast<std::uint8_t>((random.data()[i] + i) % 4);
  const rt::Image8 bits = levels.unaryExpr([](std::uint8_t v) { return std::uint8_t(v % 2); });
  const std::vector<std::array<int, 3>> colours = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  // A run-length stream that skips pixels: a row cut short, a jump, and an early end of the image.
  const std::string skipping = std::string(
      "\x06\x01\0\0"            // bottom row: six pixels of 1
      "\x02\x02\0\x02\x01\x01"  // two of 2, then one right and one up
      "\x01\x03\0\x01",         // one of 3, then the end
      14);
  struct Case {
    const char* what;
    std::string bytes;
    rt::Image8 indices;
  };
  const Case cases[] = {
      {"1-bit",
       file_fixtures::bmpFile(13, 7, 1, 0, {colours[0], colours[1]}, file_fixtures::bmpRows(bits, 1)), bits},
      {"4-bit", file_fixtures::bmpFile(13, 7, 4, 0, colours, file_fixtures::bmpRows(levels, 4)), levels},
      {"8-bit", file_fixtures::bmpFile(13, 7, 8, 0, colours, file_fixtures::bmpRows(levels, 8)), levels},
      {"8-bit top-down",
       file_fixtures::bmpFile(13, -7, 8, 0, colours, file_fixtures::bmpRows(levels, 8, true)), levels},
      {"8-bit runs", file_fixtures::bmpFile(13, 7, 8, 1, colours, file_fixtures::bmpRuns(levels, 8)), levels},
      {"4-bit runs", file_fixtures::bmpFile(13, 7, 4, 2, colours, file_fixtures::bmpRuns(levels, 4)), levels},
      // Skipped pixels take colour 0, whatever the memory held.
      {"8-bit runs that skip pixels", file_fixtures::bmpFile(6, 4, 8, 1, colours, skipping),
       fromRows({"......", "...3..", "22....", "111111"})},
  };
  for (const Case& c : cases) {
    testing_support::writeFileBytes(path("i.bmp"), c.bytes);
    const rt::ImageData d = rt::readImageFile(path("i.bmp"));
    EXPECT_EQ(d.info.ColorType, "indexed") << c.what;
    ASSERT_EQ(d.planes.size(), 1u) << c.what;
    ASSERT_EQ(d.planes[0].rows(), c.indices.rows()) << c.what;
    ASSERT_EQ(d.planes[0].cols(), c.indices.cols()) << c.what;
    // The reader may number the colours its own way: each pixel is compared by its colour.
    for (Eigen::Index r = 0; r < c.indices.rows(); ++r)
      for (Eigen::Index col = 0; col < c.indices.cols(); ++col) {
        const auto& [red, green, blue] = colours[c.indices(r, col)];
        const std::array<double, 3> expected{red / 255.0, green / 255.0, blue / 255.0};
        ASSERT_EQ(d.info.Colormap.at(d.planes[0](r, col)), expected) << c.what << " at " << r << ", " << col;
      }
  }
}

// A BMP file of any header: 12 bytes (16-bit sizes, colours of 3 bytes), 40 (colour masks after it
// for bit fields), 108 or 124 (masks inside it). `masks`: red, green, blue and alpha; `colours` blue,
// green, red; `rows` as stored.
std::string bmpOfHeader(std::uint32_t headerSize, std::int32_t width, std::int32_t height, int bits,
                        std::uint32_t compression, const std::vector<std::uint32_t>& masks,
                        const std::vector<std::array<std::uint8_t, 3>>& colours, const std::string& rows) {
  std::string header;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      header.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  put(headerSize, 4);
  if (headerSize == 12) {
    put(static_cast<std::uint32_t>(width), 2);
    put(static_cast<std::uint32_t>(height), 2);
    put(1, 2);
    put(static_cast<std::uint32_t>(bits), 2);
  } else {
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    put(compression, 4);
    put(static_cast<std::uint32_t>(rows.size()), 4);
    put(2835, 4);
    put(2835, 4);
    put(static_cast<std::uint32_t>(colours.size()), 4);
    put(0, 4);
    for (const std::uint32_t m : masks)  // after a 40-byte header, or the first fields of a larger one
      put(m, 4);
    if (headerSize > 40) header.resize(headerSize, '\0');
  }
  for (const auto& [b, g, r] : colours) {
    header += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    if (headerSize != 12) header.push_back('\0');
  }
  std::string file = "BM";
  const auto offset = static_cast<std::uint32_t>(14 + header.size());
  for (const std::uint32_t v : {offset + static_cast<std::uint32_t>(rows.size()), 0u, offset})
    for (int i = 0; i < 4; ++i)
      file.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return file + header + rows;
}

TEST_F(ImageFilesTest, BmpRowsGiveTheColoursQtsReaderGives) {
  // Random rows of 13 pixels and 7 rows, padding included: every index, and every value of every
  // field of a mask.
  const std::int32_t width = 13, height = 7;
  auto randomRows = [&](int bits) {
    const std::size_t rowBytes = (std::size_t(width) * bits + 31) / 32 * 4;
    std::string rows(rowBytes * height, '\0');
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(bits);
    for (char& b : rows) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<char>(state >> 24);
    }
    return rows;
  };
  auto palette = [](int n) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int i = 0; i < n; ++i)
      colours.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 13 % 256)});
    return colours;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"1-bit, oldest header", bmpOfHeader(12, width, height, 1, 0, {}, palette(2), randomRows(1))},
      {"4-bit", bmpOfHeader(40, width, height, 4, 0, {}, palette(16), randomRows(4))},
      {"8-bit top-down", bmpOfHeader(40, width, -height, 8, 0, {}, palette(256), randomRows(8))},
      {"8-bit, 124-byte header", bmpOfHeader(124, width, height, 8, 0, {}, palette(256), randomRows(8))},
      {"16-bit, 5 bits a colour", bmpOfHeader(40, width, height, 16, 0, {}, {}, randomRows(16))},
      {"16-bit fields 5, 6, 5",
       bmpOfHeader(40, width, height, 16, 3, {0xf800, 0x07e0, 0x001f}, {}, randomRows(16))},
      {"16-bit fields 4, 4, 4 in a 124-byte header",
       bmpOfHeader(124, width, -height, 16, 3, {0x0f00, 0x00f0, 0x000f, 0xf000}, {}, randomRows(16))},
      {"24-bit", bmpOfHeader(40, width, height, 24, 0, {}, {}, randomRows(24))},
      {"24-bit top-down, 108-byte header", bmpOfHeader(108, width, -height, 24, 0, {}, {}, randomRows(24))},
      {"32-bit", bmpOfHeader(40, width, height, 32, 0, {}, {}, randomRows(32))},
      {"32-bit fields in a 108-byte header",
       bmpOfHeader(108, width, height, 32, 3, {0x0000ff00, 0x00ff0000, 0xff000000, 0}, {}, randomRows(32))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFileBytes(path("i.bmp"), c.bytes);
    // Qt's reader, the whole image at once, as the reference.
    QImage reference;
    ASSERT_TRUE(QImageReader(QString::fromStdString(path("i.bmp")), "bmp").read(&reference));
    ASSERT_EQ(reference.size(), QSize(width, height));
    const bool indexed = reference.depth() <= 8;
    const QImage colours = indexed || reference.format() == QImage::Format_RGB32
                               ? reference
                               : reference.convertToFormat(QImage::Format_RGB32);
    // Bands of one row, and of the whole image.
    for (const std::int64_t margin : {std::int64_t(1), rt::readMemoryMargin}) {
      const rt::ImageData d =
          rt::readImageFile(path("i.bmp"), rt::GreyPlane::levels, rt::maxImagePixels, margin);
      ASSERT_EQ(d.info.ColorType, indexed ? "indexed" : "truecolor");
      ASSERT_EQ(d.planes.size(), indexed ? 1u : 3u);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const QRgb expected =
              indexed ? reference.colorTable().at(reference.pixelIndex(x, y)) : colours.pixel(x, y);
          std::array<int, 3> got;
          if (indexed) {
            const auto& c = d.info.Colormap.at(d.planes[0](y, x));
            got = {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
          } else {
            got = {d.planes[0](y, x), d.planes[1](y, x), d.planes[2](y, x)};
          }
          ASSERT_EQ(got, (std::array<int, 3>{qRed(expected), qGreen(expected), qBlue(expected)}))
              << "margin " << margin << " at " << x << ", " << y;
        }
    }
  }
}

TEST_F(ImageFilesTest, BmpFieldsQtsReaderDoesNotTakeGiveTheirHighestBits) {
  // Two pixels of 32 bits, read by hand: fields of 10 bits (Qt's reader makes them black), and fields
  // with an alpha field after a 40-byte header (which it refuses). Each field gives its highest 8 bits.
  auto pixels = [](std::uint32_t a, std::uint32_t b) {
    std::string rows;
    for (const std::uint32_t v : {a, b})
      for (int i = 0; i < 4; ++i)
        rows.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return rows;
  };
  struct Case {
    const char* what;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    std::uint32_t first, second;
    std::array<std::array<int, 3>, 2> expected;
  };
  const Case cases[] = {
      {"10 bits",
       3,
       {0x3ff00000, 0x000ffc00, 0x000003ff},
       0x3ff80001,
       0x000ffc00,
       {{{255, 128, 0}, {0, 255, 0}}}},
      {"alpha",
       6,
       {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
       0x80123456,
       0x00000000,
       {{{0x12, 0x34, 0x56}, {0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFileBytes(
        path("f.bmp"), bmpOfHeader(40, 2, 1, 32, c.compression, c.masks, {}, pixels(c.first, c.second)));
    const rt::ImageData d = rt::readImageFile(path("f.bmp"));
    ASSERT_EQ(d.planes.size(), 3u);
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ((std::array<int, 3>{d.planes[0](0, x), d.planes[1](0, x), d.planes[2](0, x)}), c.expected[x])
          << x;
  }
}

// The bytes of a run-length stream, written as numbers.
std::string streamBytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values)
    s.push_back(static_cast<char>(v));
  return s;
}

// A valid run-length stream of 8-bit (RLE8) or 4-bit (RLE4) indices over `width` x `height` pixels,
// bottom row first, drawn at random: runs of one index (of a pair in turn for 4 bits), absolute runs of
// every length from 3 with their padding, jumps right and up, rows ended early, and now and then the
// image ended early. Nothing passes a row's end, where readers may differ.
std::string randomRuns(int width, int height, int bits, std::uint32_t seed) {
  std::uint32_t state = seed;
  const auto next = [&](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  const auto index = [&] { return static_cast<char>(next(256)); };  // two indices of 4 bits
  std::string out;
  for (int row = 0; row < height;) {
    int x = 0;
    bool rowDone = false;
    while (!rowDone) {
      const int left = width - x, choice = static_cast<int>(next(20));
      if (left == 0 || choice == 0) {  // the end of the row, early or not
        out += streamBytes({0, 0});
        ++row;
        rowDone = true;
      } else if (choice == 1 && row + 1 < height) {  // a jump right and up
        const int right = static_cast<int>(next(static_cast<std::uint32_t>(left))),
                  up = 1 + static_cast<int>(next(static_cast<std::uint32_t>(std::min(3, height - 1 - row))));
        out += streamBytes({0, 2, right, up});
        row += up;
        x += right;
      } else if (choice == 2) {  // a jump right along the row
        const int right = static_cast<int>(next(static_cast<std::uint32_t>(left)));
        out += streamBytes({0, 2, right, 0});
        x += right;
      } else if (choice < 9 && left >= 3) {  // pixels as they are
        const int n = 3 + static_cast<int>(next(static_cast<std::uint32_t>(std::min(253, left - 2))));
        out += streamBytes({0, n});
        const int bytes = bits == 8 ? n : (n + 1) / 2;
        for (int i = 0; i < bytes; ++i)
          out.push_back(index());
        if (bytes % 2 == 1) out.push_back('\0');
        x += n;
      } else {  // one index, or a pair
        const int n = 1 + static_cast<int>(next(static_cast<std::uint32_t>(std::min(255, left))));
        out += streamBytes({n});
        out.push_back(index());
        x += n;
      }
    }
    if (next(40) == 0) break;  // the image ends early
  }
  return out + std::string("\0\1", 2);
}

TEST_F(ImageFilesTest, RunLengthBmpsGiveTheIndicesQtsReaderGives) {
  std::vector<std::array<std::uint8_t, 3>> palette;
  for (int i = 0; i < 256; ++i)
    palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 7 % 256)});
  const auto palette16 = std::vector<std::array<std::uint8_t, 3>>(palette.begin(), palette.begin() + 16);
  struct Case {
    std::string what;
    std::int32_t width, height;
    int bits;
    std::string stream;
  };
  std::vector<Case> cases = {
      // Absolute runs of 3, 4 and 5 pixels: the odd ones padded to a whole word.
      {"8-bit absolute runs", 12, 2, 8,
       streamBytes({0, 3, 1, 2, 3, 0, 0, 4, 4, 5, 6, 7, 0, 5, 8, 9, 10, 11, 12, 0, 0, 0}) +
           streamBytes({0, 5, 200, 201, 202, 203, 204, 0, 7, 99, 0, 0, 0, 1})},
      // Runs of one index and of a pair, of odd and even lengths; absolute runs of 3 to 6 pixels, whose
      // bytes are 2, 2, 3 and 3, padded to 2, 2, 4 and 4.
      {"4-bit runs and absolute runs", 19, 2, 4,
       streamBytes({3, 0x12, 4, 0x34, 0, 3, 0x56, 0x70, 0, 4, 0x89, 0xab, 0, 5, 0xcd, 0xef, 0x10, 0, 0, 0}) +
           streamBytes({0, 6, 0x12, 0x34, 0x56, 0, 5, 0xf0, 7, 0x9a, 0, 0, 0, 1})},
      {"8-bit jumps", 7, 4, 8,
       streamBytes({2, 5, 0, 2, 2, 0, 1, 6, 0, 2, 1, 2, 1, 7, 0, 0, 0, 2, 6, 0, 1, 8, 0, 1})},
      {"4-bit jumps and an early end", 7, 4, 4,
       streamBytes({2, 0x56, 0, 2, 3, 1, 2, 0x78, 0, 0, 1, 0x9a, 0, 1})},
      {"8-bit rows ended early, no end mark", 5, 3, 8, streamBytes({1, 4, 0, 0, 5, 3, 0, 0, 2, 2, 0, 0})},
      {"top-down, every pixel written", 6, -3, 8,
       streamBytes({6, 1, 0, 0, 3, 2, 0, 3, 9, 8, 7, 0, 0, 0, 6, 3, 0, 1})},
  };
  for (const int bits : {8, 4})
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      const std::int32_t width = 3 + static_cast<std::int32_t>(seed * 97 % 300),
                         height = 2 + static_cast<std::int32_t>(seed * 5);
      cases.push_back({std::to_string(bits) + "-bit random stream " + std::to_string(seed), width, height,
                       bits,
                       randomRuns(width, height, bits, seed * 7919u + static_cast<std::uint32_t>(bits))});
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFileBytes(path("r.bmp"),
                                    bmpOfHeader(40, c.width, c.height, c.bits, c.bits == 8 ? 1 : 2, {},
                                                c.bits == 8 ? palette : palette16, c.stream));
    // Qt's reader as the reference, into an image cleared beforehand: it leaves the pixels a stream
    // skips as they were.
    const int height = std::abs(c.height);
    QImage reference(c.width, height, QImage::Format_Indexed8);
    reference.fill(0);
    ASSERT_TRUE(QImageReader(QString::fromStdString(path("r.bmp")), "bmp").read(&reference));
    ASSERT_EQ(reference.size(), QSize(c.width, height));
    // Blocks of the stream of one byte, and of the whole file.
    for (const std::int64_t margin : {std::int64_t(1), rt::readMemoryMargin}) {
      const rt::ImageData d =
          rt::readImageFile(path("r.bmp"), rt::GreyPlane::levels, rt::maxImagePixels, margin);
      ASSERT_EQ(d.planes.size(), 1u);
      ASSERT_EQ(d.planes[0].rows(), height);
      ASSERT_EQ(d.planes[0].cols(), c.width);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(d.planes[0](y, x), reference.pixelIndex(x, y))
              << "margin " << margin << " at " << x << ", " << y;
    }
  }
}

TEST_F(ImageFilesTest, RunLengthPastARowsEndIsDroppedAndTheStreamKeptInStep) {
  // Where Qt's reader spills a run into the row below, reads the rest of a cut absolute run as codes,
  // or clamps a jump to the last pixel or row: the pixels past the end are dropped, what follows in
  // that row too, and a jump past the last row ends the image. Expected indices by hand, top row first.
  struct Case {
    const char* what;
    std::int32_t width, height;
    int bits;
    std::string stream;
    std::vector<const char*> rows;
  };
  const Case cases[] = {
      {"a run past the end of an upper row",
       4,
       2,
       8,
       streamBytes({4, 1, 0, 0, 6, 2, 1, 3, 0, 0, 0, 1}),
       {"2222", "1111"}},
      {"an absolute run past the end, then more codes",
       6,
       2,
       8,
       streamBytes({0, 5, 1, 2, 3, 4, 5, 0, 0, 4, 6, 7, 0, 0, 1, 3, 0, 0, 1, 4, 0, 1}),
       {"400000", "123456"}},
      {"4 bits, a run and an absolute run past the end",
       5,
       2,
       4,
       streamBytes({7, 0x12, 0, 0, 2, 0x34, 0, 5, 0x56, 0x78, 0x90, 0, 0, 0, 0, 1}),
       {"34567", "12121"}},
      {"a jump past the row's end",
       6,
       2,
       8,
       streamBytes({1, 1, 0, 2, 9, 0, 1, 2, 0, 0, 1, 3, 0, 1}),
       {"300000", "100000"}},
      {"a jump past the last row", 3, 2, 8, streamBytes({1, 1, 0, 2, 1, 5, 1, 2, 0, 1}), {"000", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < 16; ++i)
      palette.push_back({static_cast<std::uint8_t>(i), 0, 0});
    testing_support::writeFileBytes(path("r.bmp"), bmpOfHeader(40, c.width, c.height, c.bits,
                                                               c.bits == 8 ? 1 : 2, {}, palette, c.stream));
    const rt::ImageData d = rt::readImageFile(path("r.bmp"));
    ASSERT_EQ(d.planes.size(), 1u);
    rt::Image8 expected = fromRows(c.rows);
    EXPECT_TRUE((d.planes[0] == expected).all()) << d.planes[0].cast<int>();
  }
}

TEST_F(ImageFilesTest, DamagedFilesAreRefusedWithAReason) {
  std::vector<std::string> names = file_fixtures::writeDamagedImages(folder_.path().toStdString() + "/");
  names.push_back("missing.tif");
  for (const std::string& name : names) {
    try {
      rt::readImageFile(path(name));
      ADD_FAILURE() << name << " was read";
    } catch (const rt::RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
