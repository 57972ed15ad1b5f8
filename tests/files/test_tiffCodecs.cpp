// Every compression libtiff decodes on this machine: a valid file of each is read with its pixels, a
// stream whose own header declares more than its strip is refused in words before its library sizes
// its memory from that header, and a Deflate strip reads as its stream holds it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// Its zlib compressor makes the Deflate streams.
#include <libdeflate.h>

#include "fileFixtures.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "support/jpegStreams.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::atPixels;
using file_fixtures::handMadeTiff;
using file_fixtures::TiffEntry;
using testing_support::fileBytes;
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
  void expectRefused(const std::string& name, const std::string& reason) const {
    const std::string text = refusal(name);
    EXPECT_NE(text.find("Cannot read the TIFF image \"" + path(name) + "\": " + reason), std::string::npos)
        << text;
  }
  // The planes the reader gives, one after the other.
  std::vector<std::uint8_t> planes(const std::string& name,
                                   std::int64_t margin = rt::readMemoryMargin) const {
    const rt::ImageData d = rt::readImageFile(path(name), rt::GreyPlane::levels, rt::maxImagePixels, margin);
    std::vector<std::uint8_t> all;
    for (const auto& plane : d.planes)
      all.insert(all.end(), plane.data(), plane.data() + plane.size());
    return all;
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

// ---- Deflate strips and tiles, each stream made here.

// A zlib stream of `bytes`, as a writer of Deflate strips gives it.
std::string deflated(const std::string& bytes) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_zlib_compress_bound(c, bytes.size()), '\0');
  out.resize(libdeflate_zlib_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// An image whose stored bytes are given row by row, for each plane it stores.
struct StoredMap {
  std::uint32_t width, height;
  int bits, samples;  // samples a pixel, stored together or apart
  std::uint16_t photometric;
  bool apart = false;
  std::uint32_t rowsPerStrip = 0;
  std::uint32_t tile = 0;  // 8-bit samples only; 0: strips
  std::size_t rowBytes() const { return (std::size_t(width) * bits * (apart ? 1 : samples) + 7) / 8; }
  // Row `r` of plane `p`: varied bytes, but the last row, a few varied bytes then a run of one byte,
  // another in each plane, that a Deflate writer codes by one match reaching into the same bytes coded
  // after it.
  std::string row(int p, std::uint32_t r) const {
    std::string bytes(rowBytes(), static_cast<char>(255 - 40 * p));
    for (std::size_t i = 0; i < bytes.size() && (r + 1 < height || i < 3); ++i)
      bytes[i] = static_cast<char>((i * 7 + r * 13 + std::size_t(p) * 50 + i / 5 * 3) % 251);
    return bytes;
  }
};

// How one strip or tile of the Deflate file is stored, unlike a writer that codes each strip alone.
struct Stored {
  std::uint32_t piece = 0;
  std::uint32_t rowsPast = 0;  // rows coded after the piece's own, each byte its last byte
  std::size_t cut = 0;         // bytes cut from the end of its stream
  bool dictionary = false;     // its header says a preset dictionary comes first
};

// The map in Deflate, its streams made here, `stored` one of them; or, with `lzw`, in LZW by libtiff.
void writeStoredMap(const std::string& file, const StoredMap& m, const Stored& stored, bool lzw) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, m.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, m.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, m.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, m.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, m.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, m.apart ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (m.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE);
  const auto write = [&](std::uint32_t piece, std::string bytes, std::uint32_t rowBytes) {
    if (lzw) {
      ASSERT_GE(m.tile != 0
                    ? TIFFWriteEncodedTile(t, piece, bytes.data(), static_cast<tmsize_t>(bytes.size()))
                    : TIFFWriteEncodedStrip(t, piece, bytes.data(), static_cast<tmsize_t>(bytes.size())),
                0);
      return;
    }
    if (piece == stored.piece) bytes += std::string(std::size_t(stored.rowsPast) * rowBytes, bytes.back());
    std::string stream = deflated(bytes);
    if (piece == stored.piece) {
      stream.resize(stream.size() - stored.cut);
      if (stored.dictionary) {
        // The flag byte with its dictionary bit, and its check bits made right again.
        const int flags = (static_cast<unsigned char>(stream[1]) | 0x20) & 0xe0;
        stream[1] =
            static_cast<char>(flags + (31 - (static_cast<unsigned char>(stream[0]) * 256 + flags) % 31) % 31);
      }
    }
    ASSERT_GE(m.tile != 0 ? TIFFWriteRawTile(t, piece, stream.data(), static_cast<tmsize_t>(stream.size()))
                          : TIFFWriteRawStrip(t, piece, stream.data(), static_cast<tmsize_t>(stream.size())),
              0);
  };
  const int planes = m.apart ? m.samples : 1;
  const auto rowBytes = static_cast<std::uint32_t>(m.rowBytes());
  if (m.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, m.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, m.tile);
    const std::size_t pixelBytes = m.apart ? 1 : std::size_t(m.samples);
    std::uint32_t piece = 0;
    for (int p = 0; p < planes; ++p)
      for (std::uint32_t y = 0; y < m.height; y += m.tile)
        for (std::uint32_t x = 0; x < m.width; x += m.tile) {
          std::string bytes(std::size_t(m.tile) * m.tile * pixelBytes, '\0');
          for (std::uint32_t r = 0; r < m.tile && y + r < m.height; ++r) {
            const std::string row = m.row(p, y + r).substr(x * pixelBytes, m.tile * pixelBytes);
            bytes.replace(r * m.tile * pixelBytes, row.size(), row);
          }
          write(piece++, bytes, m.tile * static_cast<std::uint32_t>(pixelBytes));
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, m.rowsPerStrip);
    std::uint32_t piece = 0;
    for (int p = 0; p < planes; ++p)
      for (std::uint32_t y = 0; y < m.height; y += m.rowsPerStrip) {
        std::string bytes;
        for (std::uint32_t r = y; r < std::min(m.height, y + m.rowsPerStrip); ++r)
          bytes += m.row(p, r);
        write(piece++, bytes, rowBytes);
      }
  }
  ASSERT_EQ(TIFFWriteDirectory(t), 1);
  TIFFClose(t);
}

// libtiff gives a Deflate strip or tile to libdeflate when it decodes it whole, which takes a stream that
// codes more than the piece, or one cut short, for a success and leaves the end of the piece as the
// buffer held it. Every such piece reads as its LZW twin, or, where its stream lacks the piece's bytes,
// is refused in words; through rows read one at a time, planes apart and libtiff's colour conversion too.
TEST_F(TiffCodecsTest, ADeflateStripReadsAsItsStreamHoldsIt) {
  // The map: its last strip holds one row.
  const StoredMap oneBit{200, 129, 1, 1, PHOTOMETRIC_MINISBLACK, false, 32};
  const StoredMap tiles{40, 40, 8, 1, PHOTOMETRIC_MINISBLACK, false, 0, 16};
  // One strip of 256 rows of 16-bit samples, more than the read's 64 KB a piece: read a row at a time.
  const StoredMap rows16{200, 257, 16, 1, PHOTOMETRIC_MINISBLACK, false, 256};
  const StoredMap apart{40, 41, 8, 3, PHOTOMETRIC_RGB, true, 8};
  // YCbCr other than JPEG's, which libtiff's conversion turns into colours.
  const StoredMap ycbcr{40, 33, 8, 3, PHOTOMETRIC_YCBCR, false, 8};
  struct Case {
    const char* name;  // also its name in the image fuzzing's corpus, "deflate-<name>.tif"
    const StoredMap& map;
    Stored stored;
    std::string reason;  // "" when it reads as its LZW twin
  };
  const Case cases[] = {
      {"last-strip-coded-whole", oneBit, {4, 31}, ""},
      // The 4 bytes of the checksum come last: cut by 3, the stream still holds every byte of the strip.
      {"last-strip-coded-whole-cut-3-bytes", oneBit, {4, 31, 3}, ""},
      {"strip-cut-3-bytes", oneBit, {1, 0, 3}, ""},
      {"strip-cut-into-its-data",
       oneBit,
       {1, 0, 8},
       "the Deflate data of a strip or tile ends before its pixels"},
      {"strip-asking-for-a-dictionary",
       oneBit,
       {0, 0, 0, true},
       "the Deflate data of a strip or tile asks for a preset dictionary, which a TIFF file does not hold"},
      {"tile-cut-3-bytes", tiles, {4, 0, 3}, ""},
      {"last-strip-coded-whole-read-by-rows", rows16, {1, 255}, ""},
      // The green plane's last strip.
      {"last-green-strip-coded-whole", apart, {11, 7}, ""},
      {"ycbcr-last-strip-coded-whole", ycbcr, {4, 7}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("deflate-") + c.name + ".tif",
                      twin = std::string(c.name) + " LZW.tif";
    writeStoredMap(path(name), c.map, c.stored, false);
    if (!c.reason.empty()) {
      expectRefused(name, c.reason);
      continue;
    }
    writeStoredMap(path(twin), c.map, {}, true);
    // Within the 64 KB a piece that the refusals are read with: the 16-bit strip is read a row at a time.
    try {
      EXPECT_EQ(planes(name, std::int64_t(64) << 10), planes(twin, std::int64_t(64) << 10));
    } catch (const rt::RuntimeError& e) {
      ADD_FAILURE() << e.what();
    }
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
       "decode, more than the read of this image may take besides its planes (335 kB)"},
      // An extended stream: its header (VP8X, alpha flagged), its alpha plane, then its lossy image.
      {"WebP, lossy with alpha, held whole",
       image(COMPRESSION_WEBP, 8, 4, PHOTOMETRIC_RGB,
             "RIFF" + littleEndian(4 + 18 + 8 + 8 + 18, 4) + "WEBPVP8X" + littleEndian(10, 4) + "\x10" +
                 std::string(3, '\0') + littleEndian(299, 3) + littleEndian(299, 3) + "ALPH" +
                 littleEndian(0, 4) + "VP8 " + littleEndian(10, 4) + std::string("\0\0\0\x9d\x01\x2a", 6) +
                 littleEndian(300, 2) + littleEndian(300, 2),
             300),
       "its WebP stream declares a lossy image with alpha of 300 x 300 pixels, which would take 360 kB of "
       "memory to decode"},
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
  // Within the read's memory, the stream reaches libwebp, which cannot decode it: said in words, not by
  // the kind of libwebp's status.
  const std::string name = "WebP, lossy with alpha.tif";
  for (const Case& c : cases)
    if (std::string(c.name) == "WebP, lossy with alpha, held whole") writeFileBytes(path(name), c.bytes);
  try {
    rt::readImageFile(path(name));
    ADD_FAILURE() << "the damaged WebP stream was read";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read the TIFF image \"" + path(name) +
                                         "\": the WebP data of a strip or tile cannot be decoded");
  }
}

// The bytes of a little-endian TIFF of one strip, as libtiff writes it, with `stream` as its strip: put
// at the end of the file, its offset and byte count changed in the directory.
std::string withStrip(std::string bytes, const std::string& stream) {
  const auto offset = static_cast<std::uint32_t>(bytes.size());
  file_fixtures::setTiffValue(bytes, TIFFTAG_STRIPOFFSETS, 0, offset);
  file_fixtures::setTiffValue(bytes, TIFFTAG_STRIPBYTECOUNTS, 0, static_cast<std::uint32_t>(stream.size()));
  return bytes + stream;
}

// The same file with the value of its one-valued tag `tag` changed in place.
std::string withTag(std::string bytes, std::uint16_t tag, std::uint32_t value) {
  file_fixtures::setTiffValue(bytes, tag, 0, value);
  return bytes;
}

// The strip of a one-strip file as libtiff stores it.
std::string stripOf(const std::string& file) {
  TIFF* t = TIFFOpen(file.c_str(), "r");
  EXPECT_NE(t, nullptr);
  std::string stream(static_cast<std::size_t>(TIFFGetStrileByteCount(t, 0)), '\0');
  EXPECT_EQ(TIFFReadRawStrip(t, 0, stream.data(), static_cast<tmsize_t>(stream.size())),
            static_cast<tmsize_t>(stream.size()));
  TIFFClose(t);
  return stream;
}

// The red, green and blue planes libtiff itself gives for a whole image, one after the other; the first
// `count` of them (1: the grey levels of a grey image).
std::vector<std::uint8_t> libtiffPlanes(const std::string& file, int count = 3) {
  TIFF* t = TIFFOpen(file.c_str(), "r");
  EXPECT_NE(t, nullptr);
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<std::uint32_t> rgba(std::size_t(w) * h);
  EXPECT_EQ(TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
  TIFFClose(t);
  std::vector<std::uint8_t> planes;
  for (int shift = 0; shift < 8 * count; shift += 8)  // TIFFGetR, TIFFGetG, TIFFGetB
    for (const std::uint32_t pixel : rgba)
      planes.push_back(static_cast<std::uint8_t>(pixel >> shift));
  return planes;
}

// A whole JPEG stream of the grey `values` written by libjpeg itself, with a JFIF header, which libtiff's
// encoder does not write.
std::string libjpegStream(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& values,
                          bool restarts, bool progressive, bool arithmetic = false,
                          const std::vector<jpeg_scan_info>& script = {}) {
  return testing_support::greyJpegStream(
      w, h, [&](std::uint32_t r, std::uint32_t c) { return values[std::size_t(r) * w + c]; },
      {restarts, progressive, arithmetic, script});
}

// The scans of a progressive grey stream that refine every coefficient, `count` of them (64 to 127): the
// DC coefficients, then each AC coefficient alone, the first ones in two steps of one bit each.
std::vector<jpeg_scan_info> scansOfOneCoefficient(int count) {
  std::vector<jpeg_scan_info> scans{{1, {0}, 0, 0, 0, 0}};
  const int twoSteps = count - 64;
  for (int k = 1; k < DCTSIZE2; ++k) {
    if (k <= twoSteps) {
      scans.push_back({1, {0}, k, k, 0, 1});
      scans.push_back({1, {0}, k, k, 1, 0});
    } else {
      scans.push_back({1, {0}, k, k, 0, 0});
    }
  }
  return scans;
}

// Every kind of warning a decoder gives of a damaged strip, each shown by a file: refused with its reason
// when the decoder made pixels up or left them unfilled, read with the pixels of the intact file when it
// made nothing up.
TEST_F(TiffCodecsTest, ADamagedStreamIsRefusedWhenItsDecoderMakesPixelsUpAndReadWhenItMakesNothingUp) {
  constexpr std::uint32_t w = 64, h = 48;
  std::vector<std::uint8_t> values(std::size_t(w) * h);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<std::uint8_t>((i % w) * 3 + (i / w) * 2 + (i * 7919 % 13) * 4);
  // A grey JPEG of one strip of 48 rows, as libtiff writes it: its tables in their own tag.
  const std::string jpegFile = path("intact JPEG.tif");
  file_fixtures::writeTiff(jpegFile, {w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 0, {}, {}, h},
                           values);
  const std::string jpeg = fileBytes(jpegFile), scan = stripOf(jpegFile);
  const std::vector<std::uint8_t> jpegPixels = libtiffPlanes(jpegFile, 1);
  ASSERT_EQ(scan.substr(scan.size() - 2), "\xff\xd9");
  const std::size_t scanStart = scan.find("\xff\xda") + 10;  // past the header of its one scan
  const std::string withoutEnd = scan.substr(0, scan.size() - 2);
  const std::size_t frame = scan.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  std::string shortFrame = scan, narrowFrame = scan;
  shortFrame.replace(frame + 5, 2, bigEndian(40, 2));
  narrowFrame.replace(frame + 7, 2, bigEndian(56, 2));
  // 48 one bits (each byte of 255 followed by the 0 that marks it as data), longer than any code.
  std::string ones;
  for (int i = 0; i < 6; ++i)
    ones += std::string("\xff\0", 2);
  std::string badCode = scan, badCodeEarly = scan;
  badCode.replace(scan.size() - 80, ones.size(), ones);
  badCodeEarly.replace(scan.size() - 800, ones.size(), ones);
  // The same image by libjpeg, a restart after each row of blocks, the second restart marker lost.
  std::string restarts = libjpegStream(w, h, values, true, false);
  writeFileBytes(path("JPEG with restarts.tif"), withStrip(jpeg, restarts));
  const std::vector<std::uint8_t> restartPixels = libtiffPlanes(path("JPEG with restarts.tif"), 1);
  // Its first restart marker (RST0) renumbered: RST1 is the next one expected, RST3 too far from it.
  const std::size_t rst0 = restarts.find("\xff\xd0");
  ASSERT_NE(rst0, std::string::npos);
  std::string restartPlus1 = restarts, restartPlus3 = restarts, restartMinus1 = restarts;
  restartPlus1[rst0 + 1] = '\xd1';
  restartPlus3[rst0 + 1] = '\xd3';
  restartMinus1[rst0 + 1] = '\xd7';
  ASSERT_NE(restarts.find("\xff\xd1"), std::string::npos);
  restarts.erase(restarts.find("\xff\xd1"), 2);
  // In progressive scans, whole and without its last scan (and end marker).
  const std::string progressive = libjpegStream(w, h, values, false, true);
  writeFileBytes(path("progressive JPEG.tif"), withStrip(jpeg, progressive));
  const std::vector<std::uint8_t> progressivePixels = libtiffPlanes(path("progressive JPEG.tif"), 1);
  // Its scans, the fourth (the AC coefficients refined to their second bit) then dropped: the fifth's
  // refinement no longer follows on from what the scans before it gave.
  std::vector<std::size_t> scans;
  for (std::size_t at = progressive.find("\xff\xda"); at != std::string::npos;
       at = progressive.find("\xff\xda", at + 2))
    scans.push_back(at);
  ASSERT_EQ(scans.size(), 6u);
  const std::string scanDropped = progressive.substr(0, scans[3]) + progressive.substr(scans[4]);
  // Ended by its end marker after its first scan, or before its last; or its fifth scan, which refines
  // the DC coefficients to their last bit, dropped: no later scan refines them, and libjpeg says nothing.
  const std::string afterScan1 = progressive.substr(0, scans[1]) + "\xff\xd9";
  const std::string beforeLastScan = progressive.substr(0, scans[5]) + "\xff\xd9";
  const std::string dcRefinementDropped = progressive.substr(0, scans[4]) + progressive.substr(scans[5]);
  // Sequential, with its JFIF header claiming a revision 2.01 that does not exist.
  const std::string sequential = libjpegStream(w, h, values, false, false);
  writeFileBytes(path("JPEG by libjpeg.tif"), withStrip(jpeg, sequential));
  const std::vector<std::uint8_t> sequentialPixels = libtiffPlanes(path("JPEG by libjpeg.tif"), 1);
  ASSERT_EQ(sequential.substr(2, 10), std::string("\xff\xe0\0\x10JFIF\0\x01", 10));
  std::string jfif2 = sequential;
  jfif2[11] = 2;
  // Arithmetic coded, read as libtiff reads it when whole; then 48 one bits put 77 bytes into its
  // scan.
  const std::string arithmetic = libjpegStream(w, h, values, false, false, true);
  writeFileBytes(path("arithmetic JPEG.tif"), withStrip(jpeg, arithmetic));
  try {
    const rt::ImageData d =
        rt::readImageFile(path("arithmetic JPEG.tif"), rt::GreyPlane::levels, rt::maxImagePixels);
    ASSERT_EQ(d.planes.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.planes[0].data(), d.planes[0].data() + d.planes[0].size()),
              libtiffPlanes(path("arithmetic JPEG.tif"), 1));
  } catch (const rt::RuntimeError& e) {
    ADD_FAILURE() << e.what();
  }
  // Three samples a pixel, as libtiff writes them (no colour transform), an Adobe marker then put before
  // its frame, naming a transform 3 that does not exist.
  std::vector<std::uint8_t> rgbValues;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (int c = 0; c < 3; ++c)
      rgbValues.push_back(static_cast<std::uint8_t>(values[i] + 50 * c));
  file_fixtures::writeTiff(path("intact RGB JPEG.tif"),
                           {w, h, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG, 0, {}, {}, h}, rgbValues);
  const std::string rgbScan = stripOf(path("intact RGB JPEG.tif"));
  // APP14 of 14 bytes: "Adobe", version 100, no flags, transform 3.
  const std::string adobe = std::string("\xff\xee\0\x0e", 4) + "Adobe" + std::string("\0\x64\0\0\0\0\x03", 7);
  const std::string adobeTransform3 = rgbScan.substr(0, 2) + adobe + rgbScan.substr(2);
  std::string badArithmetic = arithmetic;
  badArithmetic.replace(arithmetic.find("\xff\xda") + 10 + 77, ones.size(), ones);
  // JBIG of 37 x 21 pixels in stripes of 2 rows, as libtiff writes it, whose NEWLEN marker after its 5th
  // stripe shortens it to 10 rows; the rest of its stripes dropped.
  writeWithLibtiff(path("intact JBIG.tif"), {COMPRESSION_JBIG, 1, 1, PHOTOMETRIC_MINISBLACK, 0, height},
                   pattern(1, 1));
  std::string jbig = stripOf(path("intact JBIG.tif"));
  TIFFReverseBits(reinterpret_cast<std::uint8_t*>(jbig.data()), static_cast<tmsize_t>(jbig.size()));
  std::size_t stripeEnd = 20;
  for (int stripe = 0; stripe < 5; ++stripe)
    stripeEnd = jbig.find("\xff\x02", stripeEnd) + 2;
  jbig = jbig.substr(0, stripeEnd) + "\xff\x05" + bigEndian(10, 4);
  TIFFReverseBits(reinterpret_cast<std::uint8_t*>(jbig.data()), static_cast<tmsize_t>(jbig.size()));
  // Two strips of 48 rows, the image's height then cut to 88: its last strip coded with 48 rows.
  std::vector<std::uint8_t> taller(values);
  taller.insert(taller.end(), values.begin(), values.end());
  file_fixtures::writeTiff(path("two strips of JPEG.tif"),
                           {w, 2 * h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 0, {}, {}, h}, taller);
  std::vector<std::uint8_t> first88 = libtiffPlanes(path("two strips of JPEG.tif"), 1);
  first88.resize(std::size_t(w) * 88);
  // That last strip, 3 stray bytes before its scan, cut in its last row of blocks, which the 40 rows it
  // shows do not reach.
  const std::string twoStrips = fileBytes(path("two strips of JPEG.tif"));
  std::string lastStrip;
  {
    TIFF* t = TIFFOpen(path("two strips of JPEG.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    lastStrip.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(t, 1)));
    ASSERT_EQ(TIFFReadRawStrip(t, 1, lastStrip.data(), static_cast<tmsize_t>(lastStrip.size())),
              static_cast<tmsize_t>(lastStrip.size()));
    TIFFClose(t);
  }
  const std::size_t lastScan = lastStrip.find("\xff\xda");
  ASSERT_NE(lastScan, std::string::npos);
  const std::size_t lastData = lastScan + 10, lastBytes = lastStrip.size() - 2 - lastData;
  const std::string lastCut =
      lastStrip.substr(0, lastScan) + "\x01\x02\x03" + lastStrip.substr(lastScan, 10 + lastBytes * 19 / 20);
  std::string tallerCut = withTag(twoStrips, TIFFTAG_IMAGELENGTH, 88);
  {
    const auto offset = static_cast<std::uint32_t>(tallerCut.size());
    file_fixtures::setTiffValue(tallerCut, TIFFTAG_STRIPOFFSETS, 1, offset);
    file_fixtures::setTiffValue(tallerCut, TIFFTAG_STRIPBYTECOUNTS, 1,
                                static_cast<std::uint32_t>(lastCut.size()));
    tallerCut += lastCut;
  }
  // A map of 40 x 40 pixels in tiles of 32 x 32, its last row of tiles, which shows 8 of their rows, coded
  // by libjpeg with a restart marker after each row of blocks; then each of those tiles cut before its
  // first restart marker, after the one row of blocks the image shows.
  std::vector<std::uint8_t> tileValues(40 * 40);
  for (std::size_t i = 0; i < tileValues.size(); ++i)
    tileValues[i] = static_cast<std::uint8_t>((i % 40) * 5 + (i / 40) * 3 + (i * 7919 % 13) * 4);
  file_fixtures::writeTiff(path("JPEG tiles.tif"),
                           {40, 40, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 32}, tileValues);
  std::string restartTiles = fileBytes(path("JPEG tiles.tif")), cutTiles = restartTiles;
  for (std::uint32_t tile = 2; tile < 4; ++tile) {
    const std::uint32_t x0 = tile % 2 * 32;
    const std::string stream = testing_support::greyJpegStream(
        32, 32,
        [&](std::uint32_t r, std::uint32_t c) -> std::uint8_t {
          return r < 8 && x0 + c < 40 ? tileValues[(32 + r) * 40 + x0 + c] : 0;
        },
        {true, false, false, {}});
    const std::size_t firstRestart = stream.find("\xff\xd0", stream.find("\xff\xda"));
    ASSERT_NE(firstRestart, std::string::npos);
    for (auto [bytes, kept] :
         {std::pair{&restartTiles, stream}, {&cutTiles, stream.substr(0, firstRestart)}}) {
      file_fixtures::setTiffValue(*bytes, TIFFTAG_TILEOFFSETS, tile,
                                  static_cast<std::uint32_t>(bytes->size()));
      file_fixtures::setTiffValue(*bytes, TIFFTAG_TILEBYTECOUNTS, tile,
                                  static_cast<std::uint32_t>(kept.size()));
      *bytes += kept;
    }
  }
  writeFileBytes(path("JPEG tiles with restarts.tif"), restartTiles);
  const std::vector<std::uint8_t> restartTilePixels = libtiffPlanes(path("JPEG tiles with restarts.tif"), 1);
  writeFileBytes(path("JPEG tiles cut.tif"), cutTiles);
  ASSERT_EQ(libtiffPlanes(path("JPEG tiles cut.tif"), 1), restartTilePixels);
  // PackBits of 37 x 21 samples of 7: a run past the strip's end, and a literal run cut short.
  const std::string sevens = [] {
    std::string s;
    for (int i = 0; i < 6; ++i)
      s += std::string("\x81\x07", 2);      // 128 bytes of 7
    return s + std::string("\xf6\x07", 2);  // 11 more: 779 for 777
  }();
  // Group 4 fax data cut to half its strip.
  std::vector<std::uint8_t> bits(values.size());
  for (std::size_t i = 0; i < bits.size(); ++i)
    bits[i] = values[i] % 3 == 0;
  file_fixtures::writeTiff(path("intact G4.tif"),
                           {w, h, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, {}, {}, h}, bits);
  const std::string g4 = stripOf(path("intact G4.tif"));

  struct Case {
    const char* name;  // also its name in the image fuzzing's corpus, "damaged-<name>.tif"
    std::string bytes;
    std::string reason;                // "" when the file is read
    std::vector<std::uint8_t> pixels;  // what it is read with, its planes one after the other
  };
  const std::string ends = "the JPEG data of a strip or tile ends before its pixels";
  const std::string smallFrame =
      "the JPEG frame of a strip or tile is smaller than it, and leaves its other pixels unfilled";
  const Case cases[] = {
      // libjpeg: "Corrupt JPEG data: premature end of data segment".
      {"jpeg-scan-cut-then-end-marker",
       withStrip(jpeg, scan.substr(0, scanStart + (scan.size() - scanStart) / 3) + "\xff\xd9"),
       ends,
       {}},
      // "Corrupt JPEG data: bad Huffman code", near the scan's end, where libjpeg-turbo decodes by its
      // careful path.
      {"jpeg-bad-huffman-code",
       withStrip(jpeg, badCode),
       "the JPEG data of a strip or tile holds a code its Huffman table does not have",
       {}},
      // Earlier, libjpeg-turbo's faster path makes the bad code 0 without a word, the codes after it are
      // read out of step and here the data runs out: "Premature end of JPEG file". Decoded again, a few
      // bytes at a time, the careful path says what happened. (Where the codes fall back in step, nothing
      // is heard at all, and the file is read as libjpeg-turbo decodes it.)
      {"jpeg-bad-huffman-code-early",
       withStrip(jpeg, badCodeEarly),
       "the JPEG data of a strip or tile holds a code its Huffman table does not have",
       {}},
      // "Corrupt JPEG data: bad arithmetic code".
      {"jpeg-bad-arithmetic-code",
       withStrip(jpeg, badArithmetic),
       "the JPEG data of a strip or tile holds a bad arithmetic code",
       {}},
      // "Corrupt JPEG data: 243 extraneous bytes before marker 0xd2", then the one heard only when
      // decoded again, "found marker 0xd2 instead of RST1".
      {"jpeg-restart-marker-lost",
       withStrip(jpeg, restarts),
       "the JPEG data of a strip or tile has lost a restart marker, and the rows after it",
       {}},
      // "Premature end of JPEG file", then, decoded again, "premature end of data segment".
      {"jpeg-cut-without-end-marker",
       withStrip(jpeg, scan.substr(0, scanStart + (scan.size() - scanStart) / 3)),
       ends,
       {}},
      // "Premature end of JPEG file" from libjpeg's reading ahead of the last blocks: nothing lacks.
      {"jpeg-no-end-marker", withStrip(jpeg, withoutEnd), "", jpegPixels},
      // "Corrupt JPEG data: 36 extraneous bytes before marker 0xd9": bytes skipped after the last block.
      {"jpeg-bytes-before-end-marker", withStrip(jpeg, withoutEnd + std::string(40, '\x55') + "\xff\xd9"), "",
       jpegPixels},
      // libtiff: "Improper JPEG strip/tile size, expected 64x48, got 64x40" (and 56x48).
      {"jpeg-frame-40-of-48-rows", withStrip(jpeg, shortFrame), smallFrame, {}},
      {"jpeg-frame-56-of-64-columns", withStrip(jpeg, narrowFrame), smallFrame, {}},
      // libtiff: "JPEG strip size exceeds expected dimensions, expected 64x40, got 64x48": the last strip
      // of an image of 88 rows, coded with the 48 of a whole strip, its last 8 rows dropped.
      {"jpeg-last-strip-coded-whole",
       withTag(fileBytes(path("two strips of JPEG.tif")), TIFFTAG_IMAGELENGTH, 88), "", first88},
      // libtiff: "The JPEG strip/tile is encoded with progressive mode".
      {"jpeg-progressive", withStrip(jpeg, progressive), "", progressivePixels},
      // "Premature end of JPEG file" while the scans are read before the first row: decoded again, its
      // coefficients lack their last refinement.
      {"jpeg-progressive-last-scan-missing",
       withStrip(jpeg, progressive.substr(0, progressive.rfind("\xff\xda"))),
       "a scan of the JPEG data of a strip or tile is missing",
       {}},
      // libtiff: "The JPEG strip/tile is encoded with progressive mode", then libjpeg: "Inconsistent
      // progression sequence for component 0 coefficient 1".
      {"jpeg-progressive-scan-dropped",
       withStrip(jpeg, scanDropped),
       "the scans of the progressive JPEG data of a strip or tile do not build up its pixels in order",
       {}},
      // Ended by its end marker after its first scan (the DC coefficients, less their last bit), or before
      // its last (the AC coefficients' last bit); its DC refinement dropped: libjpeg says nothing, the
      // coefficients left unrefined say it.
      {"jpeg-progressive-end-after-scan-1",
       withStrip(jpeg, afterScan1),
       "a scan of the JPEG data of a strip or tile is missing",
       {}},
      {"jpeg-progressive-end-before-last-scan",
       withStrip(jpeg, beforeLastScan),
       "a scan of the JPEG data of a strip or tile is missing",
       {}},
      {"jpeg-progressive-dc-refinement-dropped",
       withStrip(jpeg, dcRefinementDropped),
       "a scan of the JPEG data of a strip or tile is missing",
       {}},
      // "found marker 0xd1 instead of RST0": the next restart marker, so libjpeg fills the blocks up to it
      // with zeros (its recovery action 3).
      {"jpeg-restart-renumbered-plus-1",
       withStrip(jpeg, restartPlus1),
       "the JPEG data of a strip or tile has lost a restart marker, and the rows after it",
       {}},
      // "found marker 0xd7 instead of RST0": one already passed, so libjpeg skips the data up to the next
      // marker (action 2).
      {"jpeg-restart-renumbered-minus-1",
       withStrip(jpeg, restartMinus1),
       "the JPEG data of a strip or tile has a restart marker out of order, and the data after it is skipped",
       {}},
      // "found marker 0xd3 instead of RST0": too far from the expected one to be trusted, libjpeg discards
      // it (action 1) and loses nothing.
      {"jpeg-restart-renumbered-plus-3", withStrip(jpeg, restartPlus3), "", restartPixels},
      // "Warning: unknown JFIF revision number 2.01": libtiff takes nothing from the JFIF header.
      {"jpeg-jfif-revision-2", withStrip(jpeg, jfif2), "", sequentialPixels},
      // The same without its end marker: every block is decoded all the same.
      {"jpeg-jfif-revision-2-no-end-marker", withStrip(jpeg, jfif2.substr(0, jfif2.size() - 2)), "",
       sequentialPixels},
      // "Corrupt JPEG data: 3 extraneous bytes before marker 0xda", then the last strip of 40 rows cut in
      // its frame's rows 40 to 47, which are never decoded.
      {"jpeg-last-strip-taller-cut-in-rows-not-shown", tallerCut, "", first88},
      // "Premature end of JPEG file" from libtiff's decode of the bottom tiles' rows past the image: the
      // rows the image shows are there.
      {"jpeg-tile-clipped-at-the-bottom-cut-in-rows-not-shown", cutTiles, "", restartTilePixels},
      // "Unknown Adobe color transform code 3": libtiff takes the samples as stored, whatever the marker
      // says.
      {"jpeg-adobe-transform-3", withStrip(fileBytes(path("intact RGB JPEG.tif")), adobeTransform3), "",
       libtiffPlanes(path("intact RGB JPEG.tif"))},
      // libtiff: "Only decoded 50 bytes, whereas 105 requested".
      {"jbig-newlen-10-of-21-rows",
       withStrip(fileBytes(path("intact JBIG.tif")), jbig),
       "the JBIG data of a strip gives fewer rows than the strip holds",
       {}},
      // libtiff: "Discarding 2 bytes to avoid buffer overrun".
      {"packbits-run-past-strip", handMadeStrip(COMPRESSION_PACKBITS, 8, sevens), "",
       std::vector<std::uint8_t>(std::size_t(width) * height, 7)},
      // libtiff: "Terminating PackBitsDecode due to lack of data.".
      {"packbits-literal-cut",
       handMadeStrip(COMPRESSION_PACKBITS, 8, sevens.substr(0, 4) + "\x7f\x01\x02"),
       "the PackBits data of a strip or tile ends before its pixels",
       {}},
      // libtiff: "Premature EOF at line 24 of strip 0".
      {"g4-data-cut-to-half",
       withStrip(fileBytes(path("intact G4.tif")), g4.substr(0, g4.size() / 2)),
       "the fax data of a strip or tile ends before its pixels",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("damaged-") + c.name + ".tif";
    writeFileBytes(path(name), c.bytes);
    if (!c.reason.empty()) {
      expectRefused(name, c.reason);
      continue;
    }
    try {
      EXPECT_EQ(planes(name), c.pixels);
    } catch (const rt::RuntimeError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// libtiff reads a JPEG strip of fewer scans than its limit, 100, or LIBTIFF_JPEG_MAX_ALLOWED_SCAN_NUMBER
// where that is set: a stream of more is refused as the scan of that number begins, the scans after it
// unread. The streams refine every coefficient, and are read whole below the limit.
TEST_F(TiffCodecsTest, AJpegStripOfMoreScansThanLibtiffReadsIsRefused) {
  constexpr std::uint32_t w = 64, h = 48;
  std::vector<std::uint8_t> values(std::size_t(w) * h);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<std::uint8_t>((i % w) * 3 + (i / w) * 2 + (i * 7919 % 13) * 4);
  file_fixtures::writeTiff(path("intact JPEG.tif"),
                           {w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 0, {}, {}, h}, values);
  const std::string jpeg = fileBytes(path("intact JPEG.tif"));
  // libtiff's own read of the strip, as an independent judge of where its limit lies.
  const auto libtiffReads = [](const std::string& file) {
    TIFF* t = TIFFOpen(file.c_str(), "r");
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(t)));
    const bool read = TIFFReadEncodedStrip(t, 0, strip.data(), -1) > 0;
    TIFFClose(t);
    return read;
  };
  struct Case {
    int scans;
    const char* limit;  // the variable's value, nullptr when not set
    bool read;
  };
  const Case cases[] = {{99, nullptr, true},
                        {100, nullptr, false},
                        {127, nullptr, false},
                        {127, "128", true},
                        {64, "64", false}};
  const std::string limitText = "the JPEG data of a strip or tile has ";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans, limit " + (c.limit != nullptr ? c.limit : "unset"));
    const std::string stream =
        libjpegStream(w, h, values, false, false, false, scansOfOneCoefficient(c.scans));
    std::size_t scans = 0;
    for (std::size_t at = stream.find("\xff\xda"); at != std::string::npos;
         at = stream.find("\xff\xda", at + 2))
      ++scans;
    ASSERT_EQ(scans, static_cast<std::size_t>(c.scans));
    const std::string name = "jpeg-" + std::to_string(c.scans) + "-scans.tif";
    writeFileBytes(path(name), withStrip(jpeg, stream));
    if (c.limit != nullptr) setenv("LIBTIFF_JPEG_MAX_ALLOWED_SCAN_NUMBER", c.limit, 1);
    EXPECT_EQ(libtiffReads(path(name)), c.read);
    const std::string text = refusal(name);
    if (c.read) {
      EXPECT_EQ(text, "");
    } else {
      const std::string limit = c.limit != nullptr ? c.limit : "100";
      EXPECT_NE(text.find(limitText + limit + " scans or more, more than are read"), std::string::npos)
          << text;
    }
    unsetenv("LIBTIFF_JPEG_MAX_ALLOWED_SCAN_NUMBER");
  }
  // Below the limit, the pixels are libtiff's.
  const rt::ImageData d =
      rt::readImageFile(path("jpeg-99-scans.tif"), rt::GreyPlane::levels, rt::maxImagePixels);
  EXPECT_EQ(std::vector<std::uint8_t>(d.planes[0].data(), d.planes[0].data() + d.planes[0].size()),
            libtiffPlanes(path("jpeg-99-scans.tif"), 1));
}

}  // namespace
