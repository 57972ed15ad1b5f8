// Every compression libtiff decodes on this machine: a valid file of each is read with its pixels, and
// a stream whose own header declares more than its strip is refused in words before its library sizes
// its memory from that header.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "fileFixtures.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::atPixels;
using file_fixtures::handMadeTiff;
using file_fixtures::TiffEntry;
using testing_support::writeFileBytes;

class TiffCodecsTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }
  // The reason the reader gives for the file, "" when it reads it.
  std::string refusal(const std::string& name) const {
    try {
      rt::readImageFile(path(name), rt::GreyPlane::levels, rt::maxImagePixels, std::int64_t(64) << 10);
    } catch (const rt::RuntimeError& e) {
      return e.what();
    }
    return "";
  }
  QTemporaryDir folder_;
};

constexpr std::uint32_t width = 37, height = 21;

// Samples of `bits` each, `samples` a pixel, a pattern that every codec must keep apart.
std::vector<std::uint8_t> pattern(int bits, int samples) {
  std::vector<std::uint8_t> v(std::size_t(width) * height * samples);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<std::uint8_t>((i * 7 + i / 5 + (i / 37) * 3) % (1u << bits));
  return v;
}

// Samples packed into rows of bytes, most significant bits first.
std::string packedRows(const std::vector<std::uint8_t>& v, int bits, int samples) {
  const std::size_t perRow = std::size_t(width) * samples, rowBytes = (perRow * bits + 7) / 8;
  std::string out(rowBytes * height, '\0');
  for (std::size_t r = 0; r < height; ++r)
    for (std::size_t i = 0; i < perRow; ++i) {
      const std::size_t bit = i * bits;
      out[r * rowBytes + bit / 8] |= static_cast<char>(v[r * perRow + i] << (8 - bits - bit % 8));
    }
  return out;
}

struct Written {
  std::uint16_t compression;
  int bits, samples;
  std::uint16_t photometric;
  std::uint32_t tile = 0;          // 0: strips
  std::uint32_t rowsPerStrip = 8;  // JBIG is written one strip a file
};

// Writes the pattern with libtiff's own encoder of the compression.
void writeWithLibtiff(const std::string& file, const Written& w, const std::vector<std::uint8_t>& v) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, w.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, w.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, w.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  ASSERT_EQ(TIFFSetField(t, TIFFTAG_COMPRESSION, w.compression), 1);
  if (w.compression == COMPRESSION_WEBP) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
  // Each strip a whole JPEG stream, its tables within, as an old-style JPEG file holds it.
  if (w.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
  const std::string rows = packedRows(v, w.bits, w.samples);
  const std::size_t rowBytes = rows.size() / height;
  if (w.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, w.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, w.tile);
    const auto tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(t));
    for (std::uint32_t y = 0; y < height; y += w.tile)
      for (std::uint32_t x = 0; x < width; x += w.tile) {
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(t)), 0);
        for (std::uint32_t r = 0; r < w.tile && y + r < height; ++r) {
          const std::size_t from = (y + r) * rowBytes + x * w.samples * w.bits / 8;
          std::copy(rows.begin() + static_cast<std::ptrdiff_t>(from),
                    rows.begin() +
                        static_cast<std::ptrdiff_t>(std::min(from + tileRowBytes, (y + r + 1) * rowBytes)),
                    tile.begin() + static_cast<std::ptrdiff_t>(r * tileRowBytes));
        }
        ASSERT_GT(TIFFWriteTile(t, tile.data(), x, y, 0, 0), 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, w.rowsPerStrip);
    for (std::uint32_t r = 0; r < height; r += w.rowsPerStrip) {
      const std::uint32_t n = std::min(w.rowsPerStrip, height - r);
      ASSERT_GE(TIFFWriteEncodedStrip(t, r / w.rowsPerStrip, const_cast<char*>(rows.data() + r * rowBytes),
                                      static_cast<tmsize_t>(n * rowBytes)),
                0);
    }
  }
  ASSERT_EQ(TIFFWriteDirectory(t), 1);
  TIFFClose(t);
}

// A grey image of one strip, written by hand with the given compression and stream.
std::string handMadeStrip(std::uint16_t compression, int bits, const std::string& stream) {
  return handMadeTiff({{256, 4, {width}},
                       {257, 4, {height}},
                       {258, 3, {std::uint64_t(bits)}},
                       {259, 3, {compression}},
                       {262, 3, {PHOTOMETRIC_MINISBLACK}},
                       {273, 4, {atPixels}},
                       {278, 4, {height}},
                       {279, 4, {stream.size()}}},
                      stream);
}

// ThunderScan, which libtiff does not write: each 4-bit pixel as a raw code.
std::string thunderScan(const std::vector<std::uint8_t>& v) {
  std::string stream;
  for (const std::uint8_t s : v)
    stream.push_back(static_cast<char>(0xc0 | s));
  return stream;
}

// NeXT, which libtiff does not write: each row of 2-bit pixels as a literal row.
std::string next(const std::vector<std::uint8_t>& v) {
  const std::string rows = packedRows(v, 2, 1);
  const std::size_t rowBytes = rows.size() / height;
  std::string stream;
  for (std::size_t r = 0; r < height; ++r)
    stream += '\0' + rows.substr(r * rowBytes, rowBytes);
  return stream;
}

TEST_F(TiffCodecsTest, AValidFileOfEveryCompressionIsReadWithItsPixels) {
  struct Case {
    const char* name;
    Written layout;
    bool lossy;
  };
  const Case cases[] = {
      {"none", {COMPRESSION_NONE, 8, 1, PHOTOMETRIC_MINISBLACK}, false},
      {"CCITT RLE", {COMPRESSION_CCITTRLE, 1, 1, PHOTOMETRIC_MINISWHITE}, false},
      {"Group 3", {COMPRESSION_CCITTFAX3, 1, 1, PHOTOMETRIC_MINISWHITE}, false},
      {"Group 4", {COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISWHITE}, false},
      {"LZW", {COMPRESSION_LZW, 8, 1, PHOTOMETRIC_MINISBLACK}, false},
      {"PackBits", {COMPRESSION_PACKBITS, 4, 1, PHOTOMETRIC_MINISBLACK}, false},
      {"JPEG", {COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK}, true},
      {"JPEG, RGB tiles", {COMPRESSION_JPEG, 8, 3, PHOTOMETRIC_RGB, 16}, true},
      {"JBIG", {COMPRESSION_JBIG, 1, 1, PHOTOMETRIC_MINISBLACK, 0, height}, false},
      {"Deflate", {COMPRESSION_ADOBE_DEFLATE, 8, 1, PHOTOMETRIC_MINISBLACK}, false},
      {"Deflate, old code", {COMPRESSION_DEFLATE, 8, 1, PHOTOMETRIC_MINISBLACK}, false},
      {"PixarLog", {COMPRESSION_PIXARLOG, 8, 1, PHOTOMETRIC_MINISBLACK}, true},
      {"LZMA", {COMPRESSION_LZMA, 8, 3, PHOTOMETRIC_RGB}, false},
      {"ZSTD", {COMPRESSION_ZSTD, 8, 1, PHOTOMETRIC_MINISBLACK}, false},
      {"WebP, lossless", {COMPRESSION_WEBP, 8, 3, PHOTOMETRIC_RGB}, false},
      {"LERC", {COMPRESSION_LERC, 8, 1, PHOTOMETRIC_MINISBLACK, 16}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(std::string(c.name) + ".tif");
    const Written& w = c.layout;
    const std::vector<std::uint8_t> v = pattern(w.bits, w.samples);
    writeWithLibtiff(file, w, v);
    const rt::ImageData d = rt::readImageFile(file, rt::GreyPlane::levels, rt::maxImagePixels);
    const int planes = w.samples == 3 ? 3 : 1;
    ASSERT_EQ(d.planes.size(), static_cast<std::size_t>(planes));
    // A lossy codec (PixarLog keeps 8-bit samples on its logarithmic scale) is compared with libtiff's own
    // decoding of the whole image through RGBA.
    std::vector<std::uint32_t> rgba;
    if (c.lossy) {
      rgba.resize(std::size_t(width) * height);
      TIFF* t = TIFFOpen(file.c_str(), "r");
      ASSERT_EQ(TIFFReadRGBAImageOriented(t, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
      TIFFClose(t);
    }
    for (int p = 0; p < planes; ++p)
      for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        std::uint32_t expected = v[i * w.samples + p];
        if (c.lossy) expected = (rgba[i] >> (8 * p)) & 0xff;
        ASSERT_EQ(d.planes[p].data()[i], expected) << "plane " << p << " at " << i;
      }
  }
  // The three that libtiff reads but does not write, made by hand. (CCITT RLE/W is left out: libtiff
  // writes it, but its decoder does not read back what its encoder wrote.)
  const std::vector<std::uint8_t> four = pattern(4, 1), two = pattern(2, 1);
  writeFileBytes(path("thunderscan.tif"), handMadeStrip(COMPRESSION_THUNDERSCAN, 4, thunderScan(four)));
  writeFileBytes(path("next.tif"), handMadeStrip(COMPRESSION_NEXT, 2, next(two)));
  // Old-style JPEG: a whole JPEG stream, as libtiff writes it in one strip, given as the file's JPEG
  // interchange format and as its strip; its pixels are those libtiff decodes from the same stream.
  const std::string jpeg = path("one strip of JPEG.tif");
  writeWithLibtiff(jpeg, {COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK, 0, height}, pattern(8, 1));
  TIFF* t = TIFFOpen(jpeg.c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::string stream(static_cast<std::size_t>(TIFFGetStrileByteCount(t, 0)), '\0');
  ASSERT_EQ(TIFFReadRawStrip(t, 0, stream.data(), static_cast<tmsize_t>(stream.size())),
            static_cast<tmsize_t>(stream.size()));
  std::vector<std::uint32_t> rgba(std::size_t(width) * height);
  ASSERT_EQ(TIFFReadRGBAImageOriented(t, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
  TIFFClose(t);
  std::vector<std::uint8_t> decoded;
  for (const std::uint32_t pixel : rgba)
    decoded.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
  writeFileBytes(path("old-style JPEG.tif"), handMadeTiff({{256, 4, {width}},
                                                           {257, 4, {height}},
                                                           {258, 3, {8}},
                                                           {259, 3, {COMPRESSION_OJPEG}},
                                                           {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                                           {273, 4, {atPixels}},
                                                           {278, 4, {height}},
                                                           {279, 4, {stream.size()}},
                                                           {512, 3, {1}},  // baseline
                                                           {513, 4, {atPixels}}},
                                                          stream));
  for (const auto& [name, values] : {std::pair{"thunderscan.tif", four}, std::pair{"next.tif", two},
                                     std::pair{"old-style JPEG.tif", decoded}}) {
    SCOPED_TRACE(name);
    const rt::ImageData d = rt::readImageFile(path(name), rt::GreyPlane::levels, rt::maxImagePixels);
    ASSERT_EQ(d.planes.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.planes[0].data(), d.planes[0].data() + d.planes[0].size()), values);
  }
}

std::string bigEndian(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}
std::string littleEndian(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// A JBIG stream as libtiff stores it in a file of the usual bit order: each byte's bits reversed.
std::string jbigStored(std::string stream) {
  TIFFReverseBits(reinterpret_cast<std::uint8_t*>(stream.data()), static_cast<tmsize_t>(stream.size()));
  return stream;
}

// The CRC-32 of xz's headers, bit by bit.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffff;
  for (const char b : bytes) {
    crc ^= static_cast<unsigned char>(b);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// An xz stream whose first block's LZMA2 filter has a dictionary of 4 GB, with valid header checks.
std::string xzWithLargeDictionary() {
  const std::string flags("\0\x01", 2);                      // CRC-32 check
  std::string block("\x02\x00\x21\x01\x28\x00\x00\x00", 8);  // 12 bytes with its check; LZMA2, 4 GB
  block[0] = 0x02;
  return "\xfd"
         "7zXZ" +
         std::string(1, '\0') + flags + littleEndian(crc32(flags), 4) + block +
         littleEndian(crc32(block), 4) + std::string(64, '\x55');
}

TEST_F(TiffCodecsTest, AStreamDeclaringMoreThanItsStripIsRefusedBeforeItsLibraryDecodesIt) {
  // An image of `side` x `side` pixels (8 x 8 unless said) of one strip holding `stream`.
  auto image = [&](std::uint16_t compression, int bits, int samples, std::uint16_t photometric,
                   const std::string& stream, std::uint32_t side = 8) {
    return handMadeTiff({{256, 4, {side}},
                         {257, 4, {side}},
                         {258, 3, std::vector<std::uint64_t>(samples, bits)},
                         {259, 3, {compression}},
                         {262, 3, {photometric}},
                         {273, 4, {atPixels}},
                         {277, 3, {std::uint64_t(samples)}},
                         {278, 4, {side}},
                         {279, 4, {stream.size()}}},
                        stream);
  };
  const std::string filler(64, '\x55');
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      // Its library allocates the image the header declares, and ends the program when it cannot.
      {"JBIG",
       image(COMPRESSION_JBIG, 1, 1, PHOTOMETRIC_MINISBLACK,
             jbigStored(std::string("\0\0\x01\0", 4) + bigEndian(2147483632, 4) + bigEndian(2147483632, 4) +
                        bigEndian(128, 4) + std::string(4, '\0') + filler)),
       "its JBIG stream declares 2147483632 x 2147483632 pixels, for a strip of 8 x 8 pixels"},
      {"JBIG of two bit planes",
       image(COMPRESSION_JBIG, 1, 1, PHOTOMETRIC_MINISBLACK,
             jbigStored(std::string("\0\0\x02\0", 4) + bigEndian(8, 4) + bigEndian(8, 4) + bigEndian(128, 4) +
                        std::string(4, '\0') + filler)),
       "its JBIG stream declares 2 bit planes, for one bit a pixel"},
      {"JPEG",
       image(COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK,
             std::string("\xff\xd8\xff\xfe\0\x04xx\xff\xc0\0\x0b\x08", 13) + bigEndian(60000, 2) +
                 bigEndian(50000, 2) + std::string("\x01\x01\x11\0", 4) + filler),
       "its JPEG stream declares 50000 x 60000 pixels, for a strip of 8 x 8 pixels"},
      {"WebP",
       image(COMPRESSION_WEBP, 8, 3, PHOTOMETRIC_RGB,
             "RIFF" + littleEndian(filler.size() + 13, 4) + "WEBPVP8L" + littleEndian(filler.size() + 5, 4) +
                 "\x2f" + littleEndian(0x3fff | 0x3fffu << 14, 4) + filler),
       "its WebP stream declares 16384 x 16384 pixels, for a strip of 8 x 8 pixels"},
      // The canvas of its strip, which libwebp would hold at four bytes a pixel: more than the read of
      // an image of 300 x 300 RGB pixels may take besides its planes, with the tests' margin of 64 kB.
      {"WebP held whole",
       image(COMPRESSION_WEBP, 8, 3, PHOTOMETRIC_RGB,
             "RIFF" + littleEndian(filler.size() + 13, 4) + "WEBPVP8L" + littleEndian(filler.size() + 5, 4) +
                 "\x2f" + littleEndian(299 | 299u << 14, 4) + filler,
             300),
       "its WebP stream declares a lossless image of 300 x 300 pixels, which would take 360 kB of memory to "
       "decode, more than the read of this image may take besides its planes (336 kB)"},
      {"LERC",
       image(COMPRESSION_LERC, 8, 1, PHOTOMETRIC_MINISBLACK,
             "Lerc2 " + littleEndian(3, 4) + littleEndian(0, 4) + littleEndian(100000, 4) +
                 littleEndian(90000, 4) + filler),
       "its LERC stream declares 90000 x 100000 pixels, for a strip of 8 x 8 pixels"},
      {"LZMA", image(COMPRESSION_LZMA, 8, 1, PHOTOMETRIC_MINISBLACK, xzWithLargeDictionary()),
       "its LZMA stream declares a dictionary of 4.3 GB, which would take 4.3 GB of memory to decode"},
      {"ZSTD",
       image(COMPRESSION_ZSTD, 8, 1, PHOTOMETRIC_MINISBLACK,
             "\x28\xb5\x2f\xfd\xe0" + littleEndian(std::uint64_t(1) << 40, 8) + filler),
       "its ZSTD stream declares 1099511627776 bytes of pixels, for a strip of 8 x 8 pixels (64 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".tif";
    writeFileBytes(path(name), c.bytes);
    const std::string text = refusal(name);
    EXPECT_NE(text.find("Cannot read the TIFF image \"" + path(name) + "\": " + c.reason), std::string::npos)
        << text;
  }
}

}  // namespace
