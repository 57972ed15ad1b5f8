// Every compression libtiff decodes on this machine: a valid file of each is read with its pixels, a
// stream whose own header declares more than its strip is refused in words before its library sizes
// its memory from that header, and a Deflate strip reads as its stream holds it, checked to its end.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>
// Its zlib compressor makes the Deflate streams.
#include <libdeflate.h>

#include "fileFixtures.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "runtime/jpegMessages.h"
#include "runtime/tiffDeflate.h"
#include "runtime/tiffMessages.h"
#include "support/jpegStreams.h"
#include "support/libtiffTerms.h"
#include "support/tiffFiles.h"
// libjpeg's codes of its messages; after jpeglib.h, which jpegStreams.h includes.
#include <jerror.h>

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

// A grey image of one strip of old-style JPEG: the whole JPEG stream given as the file's JPEG
// interchange format and as its strip.
std::string oldStyleJpeg(const std::string& stream) {
  return handMadeTiff({{256, 4, {width}},
                       {257, 4, {height}},
                       {258, 3, {8}},
                       {259, 3, {COMPRESSION_OJPEG}},
                       {262, 3, {PHOTOMETRIC_MINISBLACK}},
                       {273, 4, {atPixels}},
                       {278, 4, {height}},
                       {279, 4, {stream.size()}},
                       {512, 3, {1}},  // baseline
                       {513, 4, {atPixels}}},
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
  writeFileBytes(path("old-style JPEG.tif"), oldStyleJpeg(stream));
  for (const auto& [name, values] : {std::pair{"thunderscan.tif", four}, std::pair{"next.tif", two},
                                     std::pair{"old-style JPEG.tif", decoded}}) {
    SCOPED_TRACE(name);
    const rt::ImageData d = rt::readImageFile(path(name), rt::GreyPlane::levels, rt::maxImagePixels);
    ASSERT_EQ(d.planes.size(), 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.planes[0].data(), d.planes[0].data() + d.planes[0].size()), values);
  }
}

// ---- Deflate strips and tiles, each stream made here.

// A zlib stream of `bytes`, as a writer of Deflate strips gives it; at level 0, in stored blocks.
std::string deflated(const std::string& bytes, int level = 6) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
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
  std::uint32_t tile = 0;  // samples of 8 bits or more only; 0: strips
  // Deflate only: each row stored as the differences of each sample to the one a pixel before, and
  // samples of 16 bits in big-endian order.
  bool predictor = false;
  bool bigEndian = false;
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
  std::size_t uncoded = 0;     // the piece's last bytes, which its stream does not code
  // Its stream in stored blocks and its rows past varied bytes, not a run: a bit flipped in it changes
  // one byte it codes alone, which its checksum alone tells.
  bool raw = false;
  std::size_t flipped = 0;  // a bit flipped in this byte counted from the stream's end (0: none)
  std::size_t padTo = 1;    // every stream of the file padded with zeros to a multiple of this
};

// The map in Deflate, its streams made here, `stored` one of them; or, with `lzw`, in LZW by libtiff.
// `padded`, where given, counts the streams padded.
void writeStoredMap(const std::string& file, const StoredMap& m, const Stored& stored, bool lzw,
                    int* padded = nullptr) {
  TIFF* t = TIFFOpen(file.c_str(), m.bigEndian ? "wb" : "wl");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, m.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, m.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, m.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, m.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, m.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, m.apart ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (m.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE);
  if (!lzw && m.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  const std::size_t sampleBytes = std::max(1, m.bits / 8), stride = m.apart ? 1 : std::size_t(m.samples);
  const auto write = [&](std::uint32_t piece, std::string bytes, std::uint32_t rowBytes) {
    if (lzw) {
      ASSERT_GE(m.tile != 0
                    ? TIFFWriteEncodedTile(t, piece, bytes.data(), static_cast<tmsize_t>(bytes.size()))
                    : TIFFWriteEncodedStrip(t, piece, bytes.data(), static_cast<tmsize_t>(bytes.size())),
                0);
      return;
    }
    // Samples of the machine's order (little-endian) into the file's, after their differences.
    for (std::size_t row = 0; m.predictor && row < bytes.size(); row += rowBytes)
      for (std::size_t i = rowBytes / sampleBytes; i-- > stride;) {
        const auto at = [&](std::size_t k) {
          return reinterpret_cast<std::uint8_t*>(&bytes[row + k * sampleBytes]);
        };
        const unsigned v = at(i)[0] + (sampleBytes == 2 ? at(i)[1] << 8 : 0u),
                       w = at(i - stride)[0] + (sampleBytes == 2 ? at(i - stride)[1] << 8 : 0u);
        at(i)[0] = static_cast<std::uint8_t>(v - w);
        if (sampleBytes == 2) at(i)[1] = static_cast<std::uint8_t>((v - w) >> 8);
      }
    for (std::size_t i = 0; m.bigEndian && sampleBytes == 2 && i + 1 < bytes.size(); i += 2)
      std::swap(bytes[i], bytes[i + 1]);
    if (piece == stored.piece) {
      std::string past(std::size_t(stored.rowsPast) * rowBytes, bytes.back());
      for (std::size_t i = 0; stored.raw && i < past.size(); ++i)
        past[i] = static_cast<char>((i * i * 31 + i / 3) % 253);
      bytes.resize(bytes.size() - stored.uncoded);
      bytes += past;
    }
    std::string stream = deflated(bytes, piece == stored.piece && stored.raw ? 0 : 6);
    if (piece == stored.piece) {
      stream.resize(stream.size() - stored.cut);
      if (stored.flipped != 0) stream[stream.size() - stored.flipped] ^= 0x10;
      if (stored.dictionary) {
        // The flag byte with its dictionary bit, and its check bits made right again.
        const int flags = (static_cast<unsigned char>(stream[1]) | 0x20) & 0xe0;
        stream[1] =
            static_cast<char>(flags + (31 - (static_cast<unsigned char>(stream[0]) * 256 + flags) % 31) % 31);
      }
    }
    if (stream.size() % stored.padTo != 0 && padded != nullptr) ++*padded;
    stream.resize((stream.size() + stored.padTo - 1) / stored.padTo * stored.padTo, '\0');
    ASSERT_GE(m.tile != 0 ? TIFFWriteRawTile(t, piece, stream.data(), static_cast<tmsize_t>(stream.size()))
                          : TIFFWriteRawStrip(t, piece, stream.data(), static_cast<tmsize_t>(stream.size())),
              0);
  };
  const int planes = m.apart ? m.samples : 1;
  const auto rowBytes = static_cast<std::uint32_t>(m.rowBytes());
  if (m.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, m.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, m.tile);
    const std::size_t pixelBytes = stride * sampleBytes;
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

// The planes libtiff's own read of the whole image gives (below).
std::vector<std::uint8_t> libtiffPlanes(const std::string& file, int count);

// Every Deflate strip or tile is read as its stream holds it, checked against its stream's own checksum,
// or refused in words: through rows read one at a time, planes apart and libtiff's colour conversion
// too. A stream padded after its end, or coding less than a tile where only its padding is missing, is
// inflated once; one coding more than its piece is inflated to its end, so that damage there is heard.
TEST_F(TiffCodecsTest, ADeflateStripReadsAsItsStreamHoldsIt) {
  // The issue's map: its last strip holds one row.
  const StoredMap oneBit{200, 129, 1, 1, PHOTOMETRIC_MINISBLACK, false, 32};
  // Tiles clipped at the right (2, 5), at the bottom (6, 7) and at both (8), showing 8 of their 16 rows
  // or columns.
  const StoredMap tiles{40, 40, 8, 1, PHOTOMETRIC_MINISBLACK, false, 0, 16};
  // One strip of 256 rows of 16-bit samples, more than the read's 64 KB a piece: read a row at a time.
  const StoredMap rows16{200, 257, 16, 1, PHOTOMETRIC_MINISBLACK, false, 256};
  const StoredMap apart{40, 41, 8, 3, PHOTOMETRIC_RGB, true, 8};
  // YCbCr other than JPEG's, which libtiff's conversion turns into colours.
  const StoredMap ycbcr{40, 33, 8, 3, PHOTOMETRIC_YCBCR, false, 8};
  // The issue's tile: 10 x 10 pixels of a tile of 16 x 16; and the same of three planes apart.
  const StoredMap oneTile{10, 10, 8, 1, PHOTOMETRIC_MINISBLACK, false, 0, 16};
  const StoredMap tilesApart{10, 10, 8, 3, PHOTOMETRIC_RGB, true, 0, 16};
  // Samples whose bytes are not those the stream codes: added up along each row by the predictor, or
  // of 16 bits in big-endian order.
  const StoredMap apartAddedUp{40, 41, 8, 3, PHOTOMETRIC_RGB, true, 8, 0, true};
  const StoredMap oneTileAddedUp{10, 10, 8, 1, PHOTOMETRIC_MINISBLACK, false, 0, 16, true};
  const StoredMap oneTile16{10, 10, 16, 1, PHOTOMETRIC_MINISBLACK, false, 0, 16, false, true};
  const StoredMap strips16{200, 129, 16, 1, PHOTOMETRIC_MINISBLACK, false, 32, 0, true, true};
  const std::string damaged = "the Deflate data of a strip or tile is damaged",
                    endsBefore = "the Deflate data of a strip or tile ends before its pixels";
  struct Case {
    const char* name;  // also its name in the image fuzzing's corpus, "deflate-<name>.tif"
    const StoredMap& map;
    Stored stored;
    std::string reason;    // "" when it reads as its LZW twin
    bool once = false;     // inflated once, every piece
    bool libtiff = false;  // read as libtiff's own read of it too
  };
  const Case cases[] = {
      {"last-strip-coded-whole", oneBit, {4, 31}, ""},
      // The 4 bytes of the checksum come last: cut by 3, the stream still holds every byte of the strip.
      {"last-strip-coded-whole-cut-3-bytes", oneBit, {4, 31, 3}, ""},
      {"strip-cut-3-bytes", oneBit, {1, 0, 3}, ""},
      {"strip-cut-into-its-data", oneBit, {1, 0, 8}, endsBefore},
      {"strip-asking-for-a-dictionary",
       oneBit,
       {0, 0, 0, true},
       "the Deflate data of a strip or tile asks for a preset dictionary, which a TIFF file does not hold"},
      {"tile-cut-3-bytes", tiles, {4, 0, 3}, ""},
      {"last-strip-coded-whole-read-by-rows", rows16, {1, 255}, ""},
      // The green plane's last strip.
      {"last-green-strip-coded-whole", apart, {11, 7}, ""},
      {"ycbcr-last-strip-coded-whole", ycbcr, {4, 7}, ""},
      // Every stream padded after its end, as some writers store each piece: to an even length, or to
      // whole words of 4 bytes.
      {"strips-padded-to-even-length", oneBit, {.padTo = 2}, "", true},
      {"tiles-padded-to-even-length", tiles, {.padTo = 2}, "", true},
      {"planes-apart-padded-to-4-bytes", apart, {.padTo = 4}, "", true},
      // A last strip coded whole, its rows past the image varied and stored as they are: read intact,
      // refused with one bit of those rows flipped, as the same damage in a stream of the strip's own
      // length is.
      {"last-strip-coded-whole-raw", oneBit, {.piece = 4, .rowsPast = 31, .raw = true}, ""},
      {"last-strip-coded-whole-raw-bit-flipped",
       oneBit,
       {.piece = 4, .rowsPast = 31, .raw = true, .flipped = 40},
       damaged},
      {"strip-raw-bit-flipped", oneBit, {.piece = 1, .raw = true, .flipped = 40}, damaged},
      {"strip-coding-a-byte-less", oneBit, {.piece = 1, .uncoded = 1}, endsBefore},
      // Tiles whose stream ends in their padding, after the last byte the image shows of them, or one
      // byte before it: 253 of the issue's tile's 256 bytes; 8 x 8 pixels shown of the corner tile (its
      // 120 first bytes), 16 rows of 8 of the right one (248), 8 rows of 16 of the bottom one (128).
      {"tile-ending-in-its-padding", oneTile, {.uncoded = 3}, "", true, true},
      {"green-tile-ending-in-its-padding", tilesApart, {.piece = 1, .uncoded = 102}, "", true, true},
      {"corner-tile-ending-after-its-last-pixel", tiles, {.piece = 8, .uncoded = 136}, "", true, true},
      {"corner-tile-ending-before-its-last-pixel", tiles, {.piece = 8, .uncoded = 137}, endsBefore},
      {"right-tile-ending-after-its-last-pixel", tiles, {.piece = 2, .uncoded = 8}, "", true, true},
      {"right-tile-ending-before-its-last-pixel", tiles, {.piece = 2, .uncoded = 9}, endsBefore},
      {"bottom-tile-ending-after-its-last-pixel", tiles, {.piece = 6, .uncoded = 128}, "", true, true},
      {"bottom-tile-ending-before-its-last-pixel", tiles, {.piece = 6, .uncoded = 129}, endsBefore},
      // The same, of samples put into the machine's order or added up once their stream holds.
      {"planes-apart-added-up-padded-to-even-length", apartAddedUp, {.padTo = 2}, "", true},
      {"tile-added-up-ending-in-its-padding", oneTileAddedUp, {.uncoded = 3}, "", true},
      {"16-bit-big-endian-tile-ending-in-its-padding", oneTile16, {.uncoded = 6}, "", true},
      {"16-bit-added-up-last-strip-coded-whole-raw", strips16, {.piece = 4, .rowsPast = 31, .raw = true}, ""},
      {"16-bit-added-up-last-strip-coded-whole-raw-bit-flipped",
       strips16,
       {.piece = 4, .rowsPast = 31, .raw = true, .flipped = 40},
       damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("deflate-") + c.name + ".tif",
                      twin = std::string(c.name) + " LZW.tif";
    int padded = 0;
    writeStoredMap(path(name), c.map, c.stored, false, &padded);
    if (c.stored.padTo > 1) {
      EXPECT_GT(padded, 0);
    }
    if (!c.reason.empty()) {
      expectRefused(name, c.reason);
      continue;
    }
    writeStoredMap(path(twin), c.map, {}, true);
    // Within the 64 KB a piece that the refusals are read with: the 16-bit strip is read a row at a time.
    try {
      const std::uint64_t before = rt::deflatePiecesInflatedTwice();
      const std::vector<std::uint8_t> read = planes(name, std::int64_t(64) << 10);
      if (c.once) {
        EXPECT_EQ(rt::deflatePiecesInflatedTwice(), before);
      }
      EXPECT_EQ(read, planes(twin, std::int64_t(64) << 10));
      // libtiff goes on past the tile it finds short, the bytes it holds decoded.
      if (c.libtiff) {
        EXPECT_EQ(read, libtiffPlanes(path(name), c.map.samples));
      }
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

// The same file with its JPEG tables (JPEGTables) replaced by `tables`, put at its end.
std::string withTables(std::string bytes, const std::string& tables) {
  const auto at = [&](std::size_t i, int size) {
    std::uint32_t v = 0;
    for (int k = size; k-- > 0;)
      v = v << 8 | static_cast<std::uint8_t>(bytes.at(i + static_cast<std::size_t>(k)));
    return v;
  };
  const auto put = [&](std::size_t i, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k)
      bytes.at(i + k) = static_cast<char>(v >> (8 * k));
  };
  const std::uint32_t directory = at(4, 4);
  for (std::uint32_t e = 0; e < at(directory, 2); ++e) {
    const std::size_t entry = directory + 2 + 12 * std::size_t(e);
    if (at(entry, 2) != TIFFTAG_JPEGTABLES) continue;
    put(entry + 4, static_cast<std::uint32_t>(tables.size()));
    put(entry + 8, static_cast<std::uint32_t>(bytes.size()));
  }
  return bytes + tables;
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

// The RGB samples `values` of `w` x `h` pixels in one JPEG strip of `h` rows as libtiff writes them:
// YCbCr subsampled 2 x 2 (given RGB, turned by libjpeg), or RGB stored in three planes, each a strip.
void writeJpegColour(const std::string& file, std::uint32_t w, std::uint32_t h, bool ycbcr,
                     const std::vector<std::uint8_t>& values) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, ycbcr ? PLANARCONFIG_CONTIG : PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  if (ycbcr) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  std::vector<std::uint8_t> row(std::size_t(w) * 3);
  for (std::uint16_t p = 0; p < (ycbcr ? 1 : 3); ++p)
    for (std::uint32_t r = 0; r < h; ++r) {
      for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = ycbcr ? values[std::size_t(r) * w * 3 + i] : values[(std::size_t(r) * w + i % w) * 3 + p];
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), r, p), 1);
    }
  TIFFClose(t);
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
  // One strip whose RowsPerStrip runs past the image, its frame coded with all its rows, which libtiff
  // reads with a warning: a grey map of 23 x 3 pixels in a strip of 16 rows; grey, RGB, YCbCr and RGB
  // planes apart, of 64 x 40 pixels in a strip of 48.
  std::vector<std::uint8_t> values23(23 * 16);
  for (std::size_t i = 0; i < values23.size(); ++i)
    values23[i] = static_cast<std::uint8_t>(i * 11 % 256);
  file_fixtures::writeTiff(path("23 x 16.tif"),
                           {23, 16, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 0, {}, {}, 16}, values23);
  writeJpegColour(path("intact YCbCr JPEG.tif"), w, h, true, rgbValues);
  writeJpegColour(path("intact RGB JPEG planes apart.tif"), w, h, false, rgbValues);
  // And the last of two strips of 48 rows, 40 of them in the image, coded with 96 rows.
  std::vector<std::uint8_t> values96(values);
  values96.insert(values96.end(), values.rbegin(), values.rend());
  std::string tallerThanAStrip = withTag(twoStrips, TIFFTAG_IMAGELENGTH, 88);
  {
    const std::string stream = libjpegStream(w, 2 * h, values96, false, false);
    file_fixtures::setTiffValue(tallerThanAStrip, TIFFTAG_STRIPOFFSETS, 1,
                                static_cast<std::uint32_t>(tallerThanAStrip.size()));
    file_fixtures::setTiffValue(tallerThanAStrip, TIFFTAG_STRIPBYTECOUNTS, 1,
                                static_cast<std::uint32_t>(stream.size()));
    tallerThanAStrip += stream;
  }
  // libtiff's pixels of each, which it reads whole.
  const auto pastTheImage = [&](const std::string& name, const std::string& bytes, int planes) {
    writeFileBytes(path(name), bytes);
    return std::pair{bytes, libtiffPlanes(path(name), planes)};
  };
  const auto [grey23x3, grey23x3Pixels] =
      pastTheImage("23 x 3.tif", withTag(fileBytes(path("23 x 16.tif")), TIFFTAG_IMAGELENGTH, 3), 1);
  const auto [grey40, grey40Pixels] = pastTheImage("grey 40.tif", withTag(jpeg, TIFFTAG_IMAGELENGTH, 40), 1);
  const auto [rgb40, rgb40Pixels] =
      pastTheImage("RGB 40.tif", withTag(fileBytes(path("intact RGB JPEG.tif")), TIFFTAG_IMAGELENGTH, 40), 3);
  const auto [ycbcr40, ycbcr40Pixels] = pastTheImage(
      "YCbCr 40.tif", withTag(fileBytes(path("intact YCbCr JPEG.tif")), TIFFTAG_IMAGELENGTH, 40), 3);
  const auto [apart40, apart40Pixels] =
      pastTheImage("planes apart 40.tif",
                   withTag(fileBytes(path("intact RGB JPEG planes apart.tif")), TIFFTAG_IMAGELENGTH, 40), 3);
  const auto [taller96, taller96Pixels] = pastTheImage("taller than a strip.tif", tallerThanAStrip, 1);
  std::string twelveBits = sequential;
  twelveBits[twelveBits.find("\xff\xc0") + 4] = 12;
  // A grey map of 64 x 40 pixels in tiles of 16, its last tile coded with 32 rows: libtiff refuses a tile
  // larger than it, the last of the image as any other.
  file_fixtures::writeTiff(path("tiles of JPEG.tif"),
                           {w, 40, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 16}, values);
  std::string tallTile = fileBytes(path("tiles of JPEG.tif"));
  {
    const std::string stream = libjpegStream(16, 32, values, false, false);
    file_fixtures::setTiffValue(tallTile, TIFFTAG_TILEOFFSETS, 11,
                                static_cast<std::uint32_t>(tallTile.size()));
    file_fixtures::setTiffValue(tallTile, TIFFTAG_TILEBYTECOUNTS, 11,
                                static_cast<std::uint32_t>(stream.size()));
    tallTile += stream;
    writeFileBytes(path("tall tile.tif"), tallTile);
    TIFF* t = TIFFOpen(path("tall tile.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(t)));
    EXPECT_EQ(TIFFReadEncodedTile(t, 10, tile.data(), -1), static_cast<tmsize_t>(tile.size()));
    EXPECT_EQ(TIFFReadEncodedTile(t, 11, tile.data(), -1), -1);
    TIFFClose(t);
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
  // The same in colour, its YCbCr samples in three planes apart, which libtiff's conversion turns into
  // colours: each plane's bottom tiles cut after the one row of blocks the image shows.
  const auto colourTiles = [&](const std::string& name, bool cut) {
    TIFF* t = TIFFOpen(path(name).c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 40);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 32);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 32);
    for (std::uint32_t tile = 0; tile < 12; ++tile) {
      const std::uint32_t plane = tile / 4, x0 = tile % 2 * 32, y0 = tile % 4 / 2 * 32;
      const std::string stream = testing_support::greyJpegStream(
          32, 32,
          [&](std::uint32_t r, std::uint32_t c) -> std::uint8_t {
            if (y0 + r >= 40 || x0 + c >= 40) return 0;
            const std::uint8_t v = tileValues[(y0 + r) * 40 + x0 + c];
            return static_cast<std::uint8_t>(plane == 0 ? v : plane == 1 ? 96 + v / 4 : 160 - v / 4);
          },
          {true, false, false, {}});
      const bool bottom = y0 == 32;
      const std::string kept =
          cut && bottom ? stream.substr(0, stream.find("\xff\xd0", stream.find("\xff\xda"))) : stream;
      TIFFWriteRawTile(t, tile, const_cast<char*>(kept.data()), static_cast<tmsize_t>(kept.size()));
    }
    TIFFClose(t);
    return fileBytes(path(name));
  };
  colourTiles("JPEG YCbCr tiles with restarts.tif", false);
  const std::string cutColourTiles = colourTiles("JPEG YCbCr tiles cut.tif", true);
  const std::vector<std::uint8_t> restartColourPixels =
      libtiffPlanes(path("JPEG YCbCr tiles with restarts.tif"));
  ASSERT_EQ(libtiffPlanes(path("JPEG YCbCr tiles cut.tif")), restartColourPixels);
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
  // Streams on which libjpeg gives up, each of its fatal errors then said in words. A grey stream by
  // libjpeg, 37 x 21 as the hand-made strip is, without its quantization table, in a file of no
  // JPEGTables; the sequential and arithmetic ones above, each damaged in one place: its scan naming a
  // component its frame does not have (libjpeg's grey component is 1), a marker of a reserved code put
  // before its scan, its Huffman table counting more codes than it holds, its scan given twice, its
  // arithmetic coding conditions set for table 217. And the file's own JPEGTables defining table 5.
  std::string noQuantTable = testing_support::greyJpegStream(
      width, height,
      [](std::uint32_t r, std::uint32_t c) { return static_cast<std::uint8_t>(r * 11 + c * 5); });
  const std::size_t dqt = noQuantTable.find("\xff\xdb");
  ASSERT_NE(dqt, std::string::npos);
  const std::size_t dqtLength =
      std::uint8_t(noQuantTable[dqt + 2]) * 256u + std::uint8_t(noQuantTable[dqt + 3]);
  noQuantTable.erase(dqt, 2 + dqtLength);
  const std::size_t sos = sequential.find("\xff\xda");
  ASSERT_NE(sos, std::string::npos);
  ASSERT_EQ(sequential[sos + 5], '\x01');
  std::string componentId4 = sequential;
  componentId4[sos + 5] = '\x04';
  const std::string marker15 = sequential.substr(0, sos) + "\xff\x15" + sequential.substr(sos);
  std::string huffmanCounts = sequential;
  const std::size_t dht = sequential.find("\xff\xc4");
  ASSERT_NE(dht, std::string::npos);
  huffmanCounts[dht + 5 + 15] = '\xff';  // its count of codes of 16 bits
  const std::string scanTwice = sequential.substr(0, sequential.size() - 2) +
                                sequential.substr(sos, sequential.size() - 2 - sos) + "\xff\xd9";
  std::string dacIndex = arithmetic;
  const std::size_t dac = arithmetic.find("\xff\xcc");
  ASSERT_NE(dac, std::string::npos);
  dacIndex[dac + 4] = '\xd9';
  // Old-style JPEG, decoded by libtiff, which passes on libjpeg's message: a whole stream of 37 x 21
  // pixels as libtiff writes it in one strip, its Huffman table overcounted, or its scan naming
  // component 4.
  writeWithLibtiff(path("one strip of JPEG.tif"), {COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK, 0, height},
                   pattern(8, 1));
  const std::string wholeStream = stripOf(path("one strip of JPEG.tif"));
  std::string oldHuffmanCounts = wholeStream, oldComponentId4 = wholeStream;
  oldHuffmanCounts[wholeStream.find("\xff\xc4") + 5 + 15] = '\xff';
  oldComponentId4[wholeStream.find("\xff\xda") + 5] = '\x04';
  std::string tablesDqt5 = jpeg;
  const std::size_t tablesDqt = jpeg.find("\xff\xdb");  // in JPEGTables: libtiff's strip has no table
  ASSERT_NE(tablesDqt, std::string::npos);
  ASSERT_EQ(tablesDqt5[tablesDqt + 4], '\0');
  tablesDqt5[tablesDqt + 4] = '\x05';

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
      // libtiff: "JPEG strip size exceeds expected dimensions, expected 23x3, got 23x16": RowsPerStrip past
      // the image, the one strip of each plane coded with all its rows.
      {"jpeg-rows-per-strip-past-the-image", grey23x3, "", grey23x3Pixels},
      {"jpeg-rows-per-strip-past-the-image-64x40", grey40, "", grey40Pixels},
      {"jpeg-rgb-rows-per-strip-past-the-image", rgb40, "", rgb40Pixels},
      {"jpeg-ycbcr-rows-per-strip-past-the-image", ycbcr40, "", ycbcr40Pixels},
      {"jpeg-planes-apart-rows-per-strip-past-the-image", apart40, "", apart40Pixels},
      // "expected 64x40, got 64x96": the last strip coded taller than a whole strip.
      {"jpeg-last-strip-coded-taller-than-a-strip", taller96, "", taller96Pixels},
      // libtiff: "JPEG strip/tile size exceeds expected dimensions, expected 16x16, got 16x32".
      {"jpeg-last-tile-coded-taller",
       tallTile,
       "its JPEG stream declares 16 x 32 pixels, for a tile of 16 x 16 pixels",
       {}},
      // Grey samples of 12 bits, which no read takes, its frame's too: refused for them, before libjpeg
      // (of 8-bit samples) is handed the stream.
      {"jpeg-12-bit-samples",
       withTag(withStrip(jpeg, twelveBits), TIFFTAG_BITSPERSAMPLE, 12),
       "samples of 12 bits in this layout are not read",
       {}},
      // A byte count of 184,598,783 that runs past the file's end, refused before the stream is copied.
      {"jpeg-strip-of-184598783-bytes-past-the-end",
       withTag(jpeg, TIFFTAG_STRIPBYTECOUNTS, 184598783),
       "the file is truncated",
       {}},
      // The file's JPEG tables, which every strip relies on: libjpeg refuses them (a marker of a wrong
      // length), or they hold a whole image.
      {"jpeg-tables-of-bogus-length",
       withTables(jpeg, "\xff\xd8" + testing_support::tablesOfBogusLength() + "\xff\xd9"),
       "the JPEG data of the file's tables (JPEGTables) has a marker whose length is wrong",
       {}},
      {"jpeg-tables-holding-an-image",
       withTables(jpeg, sequential),
       "the file's JPEG tables (JPEGTables) are not a JPEG stream of tables",
       {}},
      // "Premature end of JPEG file" from libtiff's decode of the bottom tiles' rows past the image: the
      // rows the image shows are there.
      {"jpeg-tile-clipped-at-the-bottom-cut-in-rows-not-shown", cutTiles, "", restartTilePixels},
      {"jpeg-ycbcr-planes-tile-clipped-at-the-bottom-cut-in-rows-not-shown", cutColourTiles, "",
       restartColourPixels},
      // "Unknown Adobe color transform code 3": libtiff takes the samples as stored, whatever the marker
      // says.
      {"jpeg-adobe-transform-3", withStrip(fileBytes(path("intact RGB JPEG.tif")), adobeTransform3), "",
       libtiffPlanes(path("intact RGB JPEG.tif"))},
      // libjpeg: "Quantization table 0x00 was not defined".
      {"jpeg-quantization-table-undefined",
       handMadeStrip(COMPRESSION_JPEG, 8, noQuantTable),
       "the JPEG data of a strip or tile uses quantization table 0, which is not defined",
       {}},
      // "Invalid component ID 4 in SOS".
      {"jpeg-scan-of-component-4",
       withStrip(jpeg, componentId4),
       "a scan of the JPEG data of a strip or tile names component 4, which its frame does not have",
       {}},
      // "Unsupported marker type 0x15".
      {"jpeg-reserved-marker",
       withStrip(jpeg, marker15),
       "the JPEG data of a strip or tile holds a marker of a kind that is not read",
       {}},
      // "Bogus Huffman table definition".
      {"jpeg-huffman-table-overcounted",
       withStrip(jpeg, huffmanCounts),
       "the JPEG data of a strip or tile holds a bad Huffman table",
       {}},
      // "Didn't expect more than one scan", once the one scan gave every row.
      {"jpeg-sequential-scan-twice",
       withStrip(jpeg, scanTwice),
       "the JPEG data of a strip or tile has another scan after the one that holds its whole frame",
       {}},
      // "Bogus DAC index 217".
      {"jpeg-arithmetic-conditions-of-table-217",
       withStrip(jpeg, dacIndex),
       "the JPEG data of a strip or tile sets arithmetic coding conditions for a table that does not exist",
       {}},
      // "Bogus DQT index 5", in the file's tables.
      {"jpeg-tables-defining-quantization-table-5",
       tablesDqt5,
       "the JPEG data of the file's tables (JPEGTables) defines quantization table 5, where tables are "
       "numbered 0 to 3",
       {}},
      // Through libtiff: "Bogus Huffman table definition", "Invalid component ID 4 in SOS".
      {"old-jpeg-huffman-table-overcounted",
       oldStyleJpeg(oldHuffmanCounts),
       "the JPEG data of a strip or tile holds a bad Huffman table",
       {}},
      {"old-jpeg-scan-of-component-4",
       oldStyleJpeg(oldComponentId4),
       "a scan of the JPEG data of a strip or tile names component 4, which its frame does not have",
       {}},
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
      EXPECT_EQ(refusal(name), "Cannot read the TIFF image \"" + path(name) + "\": " + c.reason);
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

// ---- libtiff's own errors.

// A grey image of one strip of 8-bit samples, written by hand: the entries of `changes` take the place
// of the directory's own of the same tag, or join it; an entry without values takes its tag out.
std::string greyStrip(const std::vector<TiffEntry>& changes, const std::string& pixels) {
  std::vector<TiffEntry> entries = {
      {256, 4, {width}}, {257, 4, {height}},   {258, 3, {8}},      {259, 3, {1}},
      {262, 3, {1}},     {273, 4, {atPixels}}, {278, 4, {height}}, {279, 4, {pixels.size()}}};
  for (const TiffEntry& c : changes) {
    std::erase_if(entries, [&](const TiffEntry& e) { return e.tag == c.tag; });
    if (!c.values.empty()) entries.push_back(c);
  }
  return handMadeTiff(entries, pixels);
}

// The file with `count` bytes from `at` of its first strip's data overwritten by `byte`.
std::string withStripBytes(const std::string& file, std::size_t at, std::size_t count, char byte) {
  std::string stream = stripOf(file);
  stream.replace(at, count, count, byte);
  return withStrip(fileBytes(file), stream);
}

// Every error of libtiff that a damaged or unusual file raises is said in this program's words: these
// files were refused in libtiff's own ("Not enough data at scanline 0 (short 300 bytes)", "Sorry, can
// not handle image").
TEST_F(TiffCodecsTest, AFileLibtiffRefusesIsRefusedInThisProgramsWords) {
  const auto written = [&](const std::string& name, const Written& w) {
    writeWithLibtiff(path(name), w, pattern(w.bits, w.samples));
    return path(name);
  };
  const std::string lzw = written("lzw.tif", {COMPRESSION_LZW, 8, 1, PHOTOMETRIC_MINISBLACK});
  const std::string lzma = written("lzma.tif", {COMPRESSION_LZMA, 8, 1, PHOTOMETRIC_MINISBLACK});
  const std::string zstd = written("zstd.tif", {COMPRESSION_ZSTD, 8, 1, PHOTOMETRIC_MINISBLACK});
  const std::string pixarLog = written("pixarlog.tif", {COMPRESSION_PIXARLOG, 8, 1, PHOTOMETRIC_MINISBLACK});
  const std::string lerc = written("lerc.tif", {COMPRESSION_LERC, 8, 1, PHOTOMETRIC_MINISBLACK});
  const std::string jbig = written("jbig.tif", {COMPRESSION_JBIG, 1, 1, PHOTOMETRIC_MINISBLACK, 0, height});
  // Old-style JPEG: the whole stream of a JPEG strip, as libtiff writes it, with a marker of the
  // reserved code 0x15 put before its scan, or its quantization table's length cut to 3 bytes.
  const std::string jpegStream =
      stripOf(written("jpeg.tif", {COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK, 0, height}));
  const std::size_t sos = jpegStream.find("\xff\xda"), dqt = jpegStream.find("\xff\xdb");
  ASSERT_NE(sos, std::string::npos);
  ASSERT_NE(dqt, std::string::npos);
  const std::string marker21 =
      jpegStream.substr(0, sos) + std::string("\xff\x15\0\x02", 4) + jpegStream.substr(sos);
  std::string dqtCut = jpegStream;
  dqtCut.replace(dqt + 2, 2, bigEndian(3, 2));
  const std::string pixels(std::size_t(width) * height, '\x40');
  const std::vector<std::uint8_t> four = pattern(4, 1), two = pattern(2, 1);
  // 8 x 8 YCbCr pixels of blocks of `across` x `down`, uncompressed: each block's luma samples, then its
  // Cb and Cr; in planes apart, all luma samples, then the Cb and then the Cr of each block.
  const auto ycbcr = [](std::uint64_t across, std::uint64_t down, bool apart) {
    const std::uint64_t blocks = (8 / across) * (8 / down);
    return handMadeTiff(
        {{256, 4, {8}},
         {257, 4, {8}},
         {258, 3, {8, 8, 8}},
         {259, 3, {COMPRESSION_NONE}},
         {262, 3, {PHOTOMETRIC_YCBCR}},
         {273, 4,
          apart ? std::vector<std::uint64_t>{atPixels, atPixels, atPixels}
                : std::vector<std::uint64_t>{atPixels}},
         {277, 3, {3}},
         {278, 4, {8}},
         {279, 4,
          apart ? std::vector<std::uint64_t>{64, blocks, blocks}
                : std::vector<std::uint64_t>{blocks * (across * down + 2)}},
         {284, 3, {apart ? std::uint64_t(PLANARCONFIG_SEPARATE) : std::uint64_t(PLANARCONFIG_CONTIG)}},
         {530, 3, {across, down}}},
        std::string(std::size_t(blocks * (across * down + 2)), '\x80'));
  };
  // 4 x 2 RGB pixels of `bits` each, of sample format `format`, stored together or apart; `extra`
  // samples of the pixel's three are not colours.
  const auto rgb = [](std::uint64_t bits, bool apart, std::uint64_t format = SAMPLEFORMAT_UINT,
                      std::uint64_t extra = 0) {
    std::vector<TiffEntry> entries = {
        {256, 4, {4}},
        {257, 4, {2}},
        {258, 3, {bits, bits, bits}},
        {259, 3, {COMPRESSION_NONE}},
        {262, 3, {PHOTOMETRIC_RGB}},
        {273, 4, std::vector<std::uint64_t>(apart ? 3 : 1, atPixels)},
        {277, 3, {3}},
        {278, 4, {2}},
        {279, 4, std::vector<std::uint64_t>(apart ? 3 : 1, 64)},
        {284, 3, {apart ? std::uint64_t(PLANARCONFIG_SEPARATE) : std::uint64_t(PLANARCONFIG_CONTIG)}},
        {339, 3, {format, format, format}}};
    if (extra > 0) entries.push_back({338, 3, std::vector<std::uint64_t>(extra, 0)});
    return handMadeTiff(entries, std::string(256, '\x11'));
  };
  // Its second strip of no bytes.
  std::string lzwStripOfNoBytes = fileBytes(lzw);
  file_fixtures::setTiffValue(lzwStripOfNoBytes, TIFFTAG_STRIPBYTECOUNTS, 1, 0);
  // The JBIG stream of the image, its height in its header cut to 8 rows, given as each of the two strips
  // of 8 rows of an image of 16.
  std::string jbigStream = jbigStored(stripOf(jbig));
  jbigStream.replace(8, 4, bigEndian(8, 4));
  jbigStream = jbigStored(jbigStream);
  // The ZSTD stream of a strip, its first block's type made the reserved one (3), or cut to a third.
  std::string zstdStream = stripOf(zstd);
  const auto zstdHeader = static_cast<unsigned char>(zstdStream[4]);
  const int dictionaryBytes[] = {0, 1, 2, 4}, sizeBytes[] = {0, 2, 4, 8};
  const bool singleSegment = (zstdHeader & 0x20) != 0;
  const int contentSizeBytes = zstdHeader >> 6 == 0 ? (singleSegment ? 1 : 0) : sizeBytes[zstdHeader >> 6];
  zstdStream[4 + 1 + (singleSegment ? 0 : 1) + dictionaryBytes[zstdHeader & 3] + contentSizeBytes] |= 0x06;
  const std::string jbigIn2Strips = handMadeTiff({{256, 4, {width}},
                                                  {257, 4, {16}},
                                                  {258, 3, {1}},
                                                  {259, 3, {COMPRESSION_JBIG}},
                                                  {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                                  {273, 4, {atPixels, atPixels}},
                                                  {278, 4, {8}},
                                                  {279, 4, {jbigStream.size(), jbigStream.size()}}},
                                                 jbigStream);
  // Read as File > Open reads it, within the memory a read may take besides its planes (an LZMA stream
  // of libtiff's takes 8 MB).
  const auto refused = [&](const std::string& name) -> std::string {
    try {
      rt::readImageFile(path(name));
    } catch (const rt::RuntimeError& e) {
      return e.what();
    }
    return "";
  };
  struct Case {
    const char* name;  // also its name in the image fuzzing's corpus, "libtiff-<name>.tif"
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      // The header. libtiff: "Cannot read TIFF header", "Not a TIFF file, bad version number 41 (0x29)".
      {"header-cut", std::string("II*\0\x08\0", 6), "the file is too short to hold a TIFF header"},
      {"version-41", std::string("II)\0\x08\0\0\0", 8) + std::string(64, '\0'),
       "its header gives the version 41, where a TIFF file has 42, or 43 for BigTIFF"},
      // The directory: "Can not read TIFF directory count", "Can not read TIFF directory", "Sanity check
      // on directory count failed, zero tag directories not supported".
      {"directory-past-the-end", std::string("II*\0\0\1\0\0", 8) + std::string(64, '\0'),
       "its directory lies past the end of the file"},
      {"directory-cut", greyStrip({}, pixels).substr(0, 8 + 2 + 12 * 3),
       "its directory runs past the end of the file"},
      {"directory-of-no-tag", std::string("II*\0\x08\0\0\0", 8) + std::string(6, '\0'),
       "its directory holds no tag"},
      // Tags: "Incorrect count for \"ImageWidth\"", "Incompatible type for \"ImageWidth\"", "IO error
      // during reading of \"BitsPerSample\"", "Cannot handle different values per sample for
      // \"BitsPerSample\"", "_TIFFVSetField: ...: Bad value 3 for \"PlanarConfiguration\" tag", "TIFF
      // directory is missing required \"Colormap\" field".
      {"width-of-2-values", greyStrip({{256, 4, {width, width}}}, pixels),
       "its ImageWidth tag holds the wrong number of values"},
      {"width-as-text", greyStrip({{256, 2, {width}}}, pixels),
       "its ImageWidth tag holds values of a type it cannot have"},
      {"bits-past-the-end", greyStrip({{258, 3, {8, 8, 8}}, {277, 3, {3}}, {262, 3, {2}}}, "").substr(0, 124),
       "the values of its BitsPerSample tag lie past the end of the file"},
      {"bits-8-8-16",
       greyStrip({{258, 3, {8, 8, 16}}, {277, 3, {3}}, {262, 3, {2}}}, pixels + pixels + pixels),
       "its BitsPerSample tag gives the samples of a pixel different values, which are not read"},
      {"planar-configuration-3", greyStrip({{284, 3, {3}}}, pixels),
       "its PlanarConfiguration tag holds 3, which is not one of its values"},
      {"palette-without-colour-map", greyStrip({{258, 3, {4}}, {262, 3, {PHOTOMETRIC_PALETTE}}}, pixels),
       "it lacks its Colormap tag, which its image needs"},
      {"strip-offsets-missing", greyStrip({{273, 4, {}}}, pixels),
       "it lacks its StripOffsets tag, which its image needs"},
      // A tag of a type that does not exist, which libtiff leaves out as it goes on ("Defined
      // set_field_type of custom tag 65000 (Tag 65000) is TIFF_SETGET_UNDEFINED and thus tag is not read
      // from file"): the reason is the error that stops it.
      {"tag-of-type-0-and-strip-offsets-missing", greyStrip({{273, 4, {}}, {65000, 0, {1}}}, pixels),
       "it lacks its StripOffsets tag, which its image needs"},
      // "Invalid YCbCr subsampling".
      {"ycbcr-subsampled-3-x-3", ycbcr(3, 3, false), "its YCbCr subsampling is not one that TIFF allows"},
      // Strips: "Invalid strip byte count 0, strip 1", "Not enough data for scanline 0, expected a
      // request for at most 300 bytes, got a request for 777 bytes".
      {"lzw-second-strip-of-no-bytes", lzwStripOfNoBytes, "its 2nd strip has no valid byte count"},
      {"uncompressed-strip-short",
       greyStrip({{273, 4, {atPixels, atPixels, atPixels}}, {278, 4, {8}}, {279, 4, {100, 296, 185}}},
                 pixels),
       "the uncompressed data of a strip or tile ends before its pixels"},
      // Codecs: "Using code not yet in table", "Not enough data at scanline 0 (short 665 bytes)",
      // "Decoding error at scanline 0, data is corrupt", "Error in ZSTD_decompressStream(): Data corruption
      // detected", "lerc_getBlobInfo() failed", "Error (5) decoding: Input data stream contains invalid
      // data", "Multistrip images not supported in decoder".
      {"lzw-codes-not-in-table", withStripBytes(lzw, 20, 20, '\xff'),
       "the LZW data of a strip or tile is damaged"},
      {"lzw-cut", withStrip(fileBytes(lzw), stripOf(lzw).substr(0, 40)),
       "the LZW data of a strip or tile ends before its pixels"},
      {"lzma-damaged", withStripBytes(lzma, stripOf(lzma).size() / 2, 20, '\x55'),
       "the LZMA data of a strip or tile is damaged"},
      {"zstd-reserved-block", withStrip(fileBytes(zstd), zstdStream),
       "the ZSTD data of a strip or tile is damaged"},
      {"zstd-cut", withStrip(fileBytes(zstd), stripOf(zstd).substr(0, stripOf(zstd).size() / 3)),
       "the ZSTD data of a strip or tile ends before its pixels"},
      {"pixarlog-damaged", withStripBytes(pixarLog, 2, 20, '\x55'),
       "the PixarLog data of a strip or tile is damaged"},
      {"lerc-damaged", withStripBytes(lerc, 60, 20, '\x55'), "the LERC data of a strip or tile is damaged"},
      {"jbig-damaged", withStripBytes(jbig, 20, 8, '\xff'), "the JBIG data of a strip is damaged"},
      {"jbig-in-2-strips", jbigIn2Strips, "JBIG data is decoded only in one strip, not in several"},
      // "Not enough data at scanline 10 (0 != 37)" of ThunderScan, "Not enough data for scanline 10" of
      // NeXT, each of half its data; "Wrong bitspersample value (8), Thunder decoder only supports 4bits
      // per sample.", "Bits/sample must be 1 for Group 3/4 encoding/decoding".
      {"thunderscan-cut", handMadeStrip(COMPRESSION_THUNDERSCAN, 4, thunderScan(four).substr(0, 400)),
       "the ThunderScan data of a strip or tile does not give its rows their pixels"},
      {"thunderscan-of-8-bits", handMadeStrip(COMPRESSION_THUNDERSCAN, 8, thunderScan(four)),
       "ThunderScan data is decoded only for samples of 4 bits, not of 8"},
      {"next-cut", handMadeStrip(COMPRESSION_NEXT, 2, next(two).substr(0, 100)),
       "the NeXT data of a strip or tile ends before its pixels"},
      {"group-4-of-8-bits", handMadeStrip(COMPRESSION_CCITTFAX4, 8, pixels),
       "fax data is decoded only for samples of 1 bit"},
      // Old-style JPEG, whose markers libtiff reads itself: "Unknown marker type 21 in JPEG data",
      // "Corrupt DQT marker in JPEG data".
      {"old-jpeg-marker-21", oldStyleJpeg(marker21),
       "the JPEG data of a strip or tile holds a marker of a kind that is not read"},
      {"old-jpeg-quantization-table-cut", oldStyleJpeg(dqtCut),
       "the JPEG data of a strip or tile holds a damaged quantization table"},
      // The predictor: "\"Predictor\" value 7 not supported".
      {"predictor-7", greyStrip({{259, 3, {COMPRESSION_LZW}}, {317, 3, {7}}}, stripOf(lzw)),
       "its Predictor tag holds 7, which is not one of its values"},
      // Colours libtiff's conversion has no way to turn: "Sorry, can not handle image", "Sorry, can not
      // handle images with 3-bit samples", "Sorry, can not handle images with IEEE floating-point
      // samples", "Sorry, can not handle RGB image with Color channels=2".
      {"ycbcr-subsampled-1-x-4", ycbcr(1, 4, false), "YCbCr samples subsampled 1 x 4 are not read"},
      {"ycbcr-subsampled-2-x-4", ycbcr(2, 4, false), "YCbCr samples subsampled 2 x 4 are not read"},
      {"ycbcr-subsampled-2-x-2-apart", ycbcr(2, 2, true),
       "YCbCr samples subsampled 2 x 2 stored in planes apart are not read"},
      {"rgb-of-4-bits-apart", rgb(4, true), "RGB samples of 4 bits stored in planes apart are not read"},
      {"rgb-of-3-bits", rgb(3, false), "samples of 3 bits in this layout are not read"},
      {"rgb-of-floating-point", rgb(16, false, SAMPLEFORMAT_IEEEFP),
       "colour samples of floating point are not read"},
      {"rgb-signed-of-2-colours-and-alpha", rgb(8, false, SAMPLEFORMAT_INT, 1),
       "RGB pixels of 2 colour samples are not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("libtiff-") + c.name + ".tif";
    writeFileBytes(path(name), c.bytes);
    EXPECT_EQ(refused(name), "Cannot read the TIFF image \"" + path(name) + "\": " + c.reason);
  }
  // A file that is not there, in the system's words.
  EXPECT_EQ(refused("not there.tif"),
            "Cannot read the TIFF image \"" + path("not there.tif") + "\": No such file or directory");
}

// libjpeg's catalogue of messages as the library itself makes its table of them (jerror.c): every code
// in the order of its number, with its name.
struct JpegMessage {
  int code;
  const char* name;
};
#define JMESSAGE(code, string) {code, #code},
constexpr JpegMessage jpegCatalogue[] = {
#include <jerror.h>
};

// Each of libjpeg's messages has this program's words, for a refusal when it is a fatal error: without
// libjpeg's hexadecimal numbers and without the abbreviations of its markers. libjpeg's own text of
// each, as its formatter writes it and libtiff passes it on, has the same words; a code that is not
// libjpeg's has words too.
TEST(JpegMessagesTest, EveryMessageOfLibjpegHasWordsWithoutItsCodes) {
  ASSERT_EQ(std::size(jpegCatalogue), static_cast<std::size_t>(JMSG_LASTMSGCODE));
  const char* const abbreviations[] = {"SOS", "SOF", "DHT", "DQT", "DAC", "DRI", "DNL", "EOI",
                                       "SOI", "APP", "RST", "DCT", "MCU", "EMS", "XMS"};
  const auto expectWords = [&](const std::string& words) {
    EXPECT_GT(words.size(), std::size_t(20)) << words;
    EXPECT_EQ(words.find("0x"), std::string::npos) << words;
    for (const char* a : abbreviations)
      EXPECT_EQ(words.find(a), std::string::npos) << words;
  };
  const int numbers[8] = {12, 3, 45, 6, 7, 89, 10, 11};
  jpeg_error_mgr error{};
  jpeg_common_struct common{};
  common.err = jpeg_std_error(&error);
  for (int i = 0; i < JMSG_LASTMSGCODE; ++i) {
    const JpegMessage& m = jpegCatalogue[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.code, i);
    const std::string words = rt::jpegErrorReason(m.code, numbers);
    expectWords(words);
    error.msg_code = m.code;
    std::copy(std::begin(numbers), std::end(numbers), error.msg_parm.i);
    char text[JMSG_LENGTH_MAX];
    error.format_message(&common, text);
    EXPECT_EQ(rt::jpegErrorReasonOfMessage(text), words) << text;
  }
  for (const int code : {-1, static_cast<int>(JMSG_LASTMSGCODE), 1000}) {
    SCOPED_TRACE(code);
    expectWords(rt::jpegErrorReason(code, numbers));
  }
  expectWords(rt::jpegErrorReasonOfMessage("a message libjpeg never gives"));
}

// libtiff's error `format` of `module`, raised with the arguments after it, in words.
std::string tiffReason(bool writing, const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string reason = rt::tiffErrorReason(nullptr, module, format, args, writing);
  va_end(args);
  return reason;
}

// Each row of the table of libtiff's errors has this program's words: no hexadecimal number, none of
// libtiff's terms, no row hidden by one before it. libtiff's arguments go into them as the format
// declares them, each of its sizes read; an error the table does not know still has plain words.
TEST(TiffMessagesTest, EveryErrorOfLibtiffHasWordsWithoutItsTerms) {
  const std::vector<std::string> arguments(10, "7");
  for (const rt::TiffErrorWords& row : rt::tiffErrorTable()) {
    SCOPED_TRACE(std::string(row.module) + ": " + row.start);
    if (row.use == rt::TiffErrorUse::words || row.use == rt::TiffErrorUse::deflateStop) {
      const std::string words = rt::tiffWordsFilledIn(row.words, arguments);
      EXPECT_GT(words.size(), std::size_t(0));
      EXPECT_NE(words.back(), '.') << words;
      EXPECT_EQ(testing_support::libtiffTermIn(words), "") << words;
    }
    // The first row a message of this module and format meets is this one.
    if (std::string(row.module) != "(colour conversion)") {
      EXPECT_EQ(rt::tiffErrorRow(row.module, row.start, row.holding != nullptr ? row.holding : ""), &row);
    }
  }
  struct Case {
    std::string reason, expected;
  };
  const Case cases[] = {
      // A strip's or tile's number, counted from 0, as an ordinal.
      {tiffReason(false, "TIFFFillStrip", "Invalid strip byte count %" PRIu64 ", strip %" PRIu32,
                  std::uint64_t(0), std::uint32_t(11)),
       "its 12th strip has no valid byte count"},
      {tiffReason(false, "TIFFFillTile", "%" PRIu64 ": Invalid tile byte count, tile %" PRIu32,
                  std::uint64_t(0), std::uint32_t(21)),
       "its 22nd tile has no valid byte count"},
      {tiffReason(false, "TIFFFillStrip",
                  "Read error on strip %" PRIu32 "; got %" PRIu64 " bytes, expected %" PRIu64,
                  std::uint32_t(0), std::uint64_t(5), std::uint64_t(9)),
       "the file is truncated: it ends inside its 1st strip"},
      // Names and numbers, whatever comes before them.
      {tiffReason(false, "_TIFFVSetField", "%s: Bad value %u for \"%s\" tag", "map.tif", 3u,
                  "PlanarConfiguration"),
       "its PlanarConfiguration tag holds 3, which is not one of its values"},
      {tiffReason(false, "TIFFReadDirectory", "%.100s: Can not read TIFF directory", "map.tif"),
       "its directory runs past the end of the file"},
      // Counts of bytes in round figures, the need rounded up, the limit down.
      {tiffReason(false, "_TIFFmallocExt",
                  "Memory allocation of %" PRIu64 " bytes is beyond the %" PRIu64
                  " byte limit defined in open options",
                  std::uint64_t(200'000'001), std::uint64_t(67'108'864)),
       "reading it would take 201 MB of memory at once, more than the 67 MB that the read of this image may "
       "take "
       "at once"},
      // One of a count.
      {tiffReason(false, "PixarLogSetupDecode",
                  "PixarLog compression can't handle bits depth/data format combination (depth: %u)", 1u),
       "PixarLog data of samples of 1 bit is not decoded"},
      {tiffReason(false, "PixarLogSetupDecode",
                  "PixarLog compression can't handle bits depth/data format combination (depth: %u)", 11u),
       "PixarLog data of samples of 11 bits is not decoded"},
      // A library's reason after libtiff's words chooses the row.
      {tiffReason(false, "LZMADecode", "Decoding error at scanline %" PRIu32 ", %s", std::uint32_t(0),
                  "memory usage limit was reached"),
       "there is not enough memory to decode the LZMA data of a strip or tile"},
      {tiffReason(false, "LZMADecode", "Decoding error at scanline %" PRIu32 ", %s", std::uint32_t(0),
                  "data is corrupt"),
       "the LZMA data of a strip or tile is damaged"},
      {tiffReason(false, "LZMADecode", "Not enough data at scanline %" PRIu32 " (short %zu bytes)",
                  std::uint32_t(3), std::size_t(5)),
       "the LZMA data of a strip or tile ends before its pixels"},
      {tiffReason(false, "ZIPDecode", "Decoding error at scanline %lu, %s", 0ul, "incorrect data check"),
       "the Deflate data of a strip or tile is damaged: its checksum does not hold for its bytes"},
      {tiffReason(false, "ZIPDecode", "ZLib error: %s", "insufficient memory"),
       "the Deflate data of a strip or tile is damaged"},
      // libjpeg's message, passed on.
      {tiffReason(false, "LibJpeg", "%s", "Bogus Huffman table definition"),
       "the JPEG data of a strip or tile holds a bad Huffman table"},
      // The system's reason for a file that cannot be opened.
      {tiffReason(false, "TIFFOpen", "%s: %s", "map.tif", "Permission denied"), "Permission denied"},
      // An error after which libtiff goes on gives no reason.
      {tiffReason(
           false, "TIFFFetchNormalTag",
           "Defined set_field_type of custom tag %u (%s) is TIFF_SETGET_UNDEFINED and thus tag is not read "
           "from file",
           65000u, "Tag 65000"),
       ""},
      // Writing: what the system did not take, memory, and an error the table does not know.
      {tiffReason(true, "TIFFWriteDirectorySec", "Error writing TIFF header"),
       "not all of the file could be written"},
      {tiffReason(true, "TIFFWriteBufferSetup", "No space for output buffer"),
       "there is not enough memory to write it"},
      {tiffReason(true, "TIFFWriteSomething", "Something %d went wrong at %f", 5, 2.5),
       "its data cannot be written"},
      // Reading: memory, and an error the table does not know.
      {tiffReason(false, "TIFFFillStrip", "No space for data buffer at scanline %" PRIu32, std::uint32_t(4)),
       "there is not enough memory to read it"},
      {tiffReason(false, "TIFFSomething", "Something %d went wrong in %s, %lu", 5, "here", 7ul),
       "the file's data cannot be decoded"},
      // The colour conversion's refusals, with the numbers of its message.
      {rt::tiffColourRefusalReason(nullptr, "Sorry, can not handle images with 12-bit samples"),
       "samples of 12 bits in this layout are not read"},
      {rt::tiffColourRefusalReason(nullptr, "Sorry, can not handle RGB image with Color channels=1"),
       "RGB pixels of 1 colour sample are not read"},
      {rt::tiffColourRefusalReason(nullptr, "Sorry, can not handle image"),
       "the colours of this layout are not read"},
      {rt::tiffColourRefusalReason(nullptr, "a message the conversion never gives"),
       "the colours of this layout are not read"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.reason, c.expected);
}

}  // namespace
