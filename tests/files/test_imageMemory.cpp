// Image files read within the memory their image needs: a damaged file is refused for what its pieces
// would take before a buffer is sized from it, or for pixels it does not hold or that cannot be decoded,
// and its description is then not rewritten; large pieces and large images are read a part at a time,
// every row of them, and BMP files larger than Qt's own image limit are read. The tests give the reader
// a small margin, so that a reader that sized its buffers from the file would still take little memory
// here.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fileFixtures.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "runtime/rowUnpack.h"
#include "runtime/tiffDescription.h"
#include "support/jpegStreams.h"
#include "support/tiffFiles.h"
#include "support/ycbcrColours.h"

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
  // Compressed, so that the reason is its decoder's.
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
       "its tiles of 1024 x 16 pixels would take 1.1 MB of memory each to decode, more than an image of "
       "20 x 18 pixels needs"},
      {"tiles larger than a map.tif", declared(20, 18, 1, 0, {1024, 1024}), bytes,
       "its tiles of 1024 x 1024 pixels would take 1.1 MB of memory each"},
      {"rows of many samples.tif", declared(20000, 1, 64, 1), bytes,
       "its rows of 20000 pixels would take 1.3 MB of memory each to decode, more than an image of 20000 x 1 "
       "pixels needs"},
      // Uncompressed pixels that the file does not hold: refused before libtiff reads ahead for them.
      {"a strip past its data.tif", declared(13, 2000, 80, 2000), bytes, "the file is truncated"},
      // The reason is the failing read's, not what libtiff said of the tag while the file opened: compressed
      // pixels that run past the file's end, or that cannot be decoded.
      {"an odd tag and too few pixels.tif", oddTag, std::string(5, '\0'), "the file is truncated"},
      {"an odd tag and pixels that cannot be decoded.tif", oddTag, std::string(64, '\x80'),
       "the PackBits data of a strip or tile ends before its pixels"},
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

// How a colour TIFF of the comparison with libtiff stores its pixels.
struct ColourLayout {
  std::uint16_t photometric = PHOTOMETRIC_RGB;  // or YCbCr
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t samples = 3;       // 4: an alpha sample after the colour ones
  std::uint32_t rowsPerStrip = 0;  // 0: one strip
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t subsampling = 2;  // of YCbCr other than JPEG's, across and down
  std::uint32_t tile = 0;         // tiles of this side instead of strips
  std::uint16_t bits = 8;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t down = 0;                        // YCbCr samples down, when not as many as across
  std::uint16_t alpha = EXTRASAMPLE_ASSOCALPHA;  // of a fourth sample
  std::uint32_t tileRows = 0;                    // tiles of this many rows, when not as many as `tile`
};

// A colour TIFF of `width` x `height` pixels whose stored samples are a known pattern: JPEG is given
// them as RGB, which it turns into YCbCr; YCbCr of other compressions takes them as they come.
void writeColourTiff(const std::string& file, std::uint32_t width, std::uint32_t height,
                     const ColourLayout& l) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(t, TIFFTAG_ORIENTATION, l.orientation);
  const std::uint32_t rowsPerStrip = l.rowsPerStrip == 0 ? height : l.rowsPerStrip;
  if (l.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileRows == 0 ? l.tile : l.tileRows);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  }
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.format);
  if (l.samples == 4) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &l.alpha);
  if (l.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else if (l.photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, l.subsampling, l.down == 0 ? l.subsampling : l.down);
  }
  // Strips or tiles of every plane in turn, each of the next bytes of the pattern.
  const std::uint32_t pieces = l.tile != 0 ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  const std::vector<std::uint8_t> values = patternSamples(std::size_t(width) * height * 4, l.samples);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    const std::uint32_t s = i % ((height + rowsPerStrip - 1) / rowsPerStrip);
    const tmsize_t bytes =
        l.tile != 0 ? TIFFTileSize(t) : TIFFVStripSize(t, std::min(rowsPerStrip, height - s * rowsPerStrip));
    ASSERT_LE(at + static_cast<std::size_t>(bytes), values.size());
    auto* data = const_cast<std::uint8_t*>(values.data() + at);
    ASSERT_EQ(
        l.tile != 0 ? TIFFWriteEncodedTile(t, i, data, bytes) : TIFFWriteEncodedStrip(t, i, data, bytes),
        bytes);
    at += static_cast<std::size_t>(bytes);
  }
  TIFFClose(t);
}

// YCbCr of samples stored together in uncompressed tiles of `tileWidth` x `tileRows` pixels, of the
// layout's subsampling and orientation, each tile of the next bytes of the pattern: made by hand, since
// libtiff writes no tile whose width is not a multiple of 16, though it reads one.
void writeHandMadeYCbCrTiles(const std::string& file, std::uint32_t width, std::uint32_t height,
                             std::uint32_t tileWidth, std::uint32_t tileRows, const ColourLayout& l) {
  const std::uint16_t across = l.subsampling, down = l.down == 0 ? l.subsampling : l.down;
  const std::uint64_t tiles =
      std::uint64_t(width + tileWidth - 1) / tileWidth * ((height + tileRows - 1) / tileRows);
  // Each block: its `across` x `down` luma samples, then its two colour samples.
  const std::uint64_t tileBytes =
      std::uint64_t(tileRows + down - 1) / down * ((tileWidth + across - 1) / across) * (across * down + 2);
  std::vector<TiffEntry> entries = {{256, 4, {width}},
                                    {257, 4, {height}},
                                    {258, 3, {8, 8, 8}},
                                    {259, 3, {COMPRESSION_NONE}},
                                    {262, 3, {PHOTOMETRIC_YCBCR}},
                                    {274, 3, {l.orientation}},
                                    {277, 3, {3}},
                                    {284, 3, {PLANARCONFIG_CONTIG}},
                                    {322, 4, {tileWidth}},
                                    {323, 4, {tileRows}},
                                    {324, 4, std::vector<std::uint64_t>(tiles, 0)},
                                    {325, 4, std::vector<std::uint64_t>(tiles, tileBytes)},
                                    {530, 3, {across, down}}};
  // The tiles follow the directory and its values, whose size the offsets do not change.
  const std::uint64_t first = handMadeTiff(entries, "").size();
  for (std::uint64_t i = 0; i < tiles; ++i)
    entries[10].values[i] = first + i * tileBytes;
  const std::vector<std::uint8_t> values = patternSamples(tiles * tileBytes, 1);
  writeFileBytes(file, handMadeTiff(entries, std::string(values.begin(), values.end())));
}

TEST_F(ImageMemoryTest, ColourLayoutsAreReadAsLibtiffReadsThemWhole) {
  constexpr std::uint16_t rgb = PHOTOMETRIC_RGB, ycbcr = PHOTOMETRIC_YCBCR, none = COMPRESSION_NONE,
                          lzw = COMPRESSION_LZW, jpeg = COMPRESSION_JPEG, contig = PLANARCONFIG_CONTIG,
                          apart = PLANARCONFIG_SEPARATE;
  struct Case {
    const char* name;
    ColourLayout layout;
  };
  // One strip of the whole image takes more than the small margin beside a band of the image's
  // colours: these are read as long as the whole read holds the bound. Compressed, since libtiff cuts
  // one uncompressed strip of samples stored together into small ones. Bottom-first orientations
  // where the file was read as libtiff turns it (samples stored together are read as stored).
  const Case cases[] = {
      {"planes apart, one strip", {rgb, lzw, apart, 3, 0, ORIENTATION_TOPLEFT}},
      {"planes apart, one strip, bottom left", {rgb, lzw, apart, 3, 0, ORIENTATION_BOTLEFT}},
      {"planes apart with alpha, one strip, bottom right", {rgb, none, apart, 4, 0, ORIENTATION_BOTRIGHT}},
      {"planes apart of 16 bits, one strip, bottom left",
       {rgb, lzw, apart, 3, 0, ORIENTATION_BOTLEFT, 2, 0, 16}},
      {"planes apart of 16 bits with alpha, tiles of 32",
       {rgb, none, apart, 4, 0, ORIENTATION_TOPLEFT, 2, 32, 16}},
      {"planes apart, strips of 3 rows", {rgb, none, apart, 3, 3, ORIENTATION_TOPLEFT}},
      {"planes apart, strips of 5 rows, bottom left", {rgb, none, apart, 3, 5, ORIENTATION_BOTLEFT}},
      {"planes apart, strips of 1 row, bottom right", {rgb, lzw, apart, 3, 1, ORIENTATION_BOTRIGHT}},
      {"planes apart, strips of 2 rows, top right", {rgb, none, apart, 3, 2, ORIENTATION_TOPRIGHT}},
      {"JPEG, one strip", {ycbcr, jpeg, contig, 3, 0, ORIENTATION_TOPLEFT}},
      {"JPEG, one strip, bottom left", {ycbcr, jpeg, contig, 3, 0, ORIENTATION_BOTLEFT}},
      {"JPEG, strips of 16 rows, bottom right", {ycbcr, jpeg, contig, 3, 16, ORIENTATION_BOTRIGHT}},
      {"JPEG, tiles of 64, bottom left", {ycbcr, jpeg, contig, 3, 0, ORIENTATION_BOTLEFT, 2, 64}},
      {"planes apart, tiles of 48, bottom right", {rgb, lzw, apart, 3, 0, ORIENTATION_BOTRIGHT, 2, 48}},
      {"RGB, one strip", {rgb, lzw, contig, 3, 0, ORIENTATION_TOPLEFT}},
      {"RGB with alpha, one strip", {rgb, lzw, contig, 4, 0, ORIENTATION_TOPLEFT}},
      // Through libtiff's conversion, each strip or tile decoded once and turned in bands: of fewer rows
      // than a strip under the small margin. YCbCr of every subsampling libtiff turns, samples stored
      // together or apart; samples of a signed or undefined format, whose alpha libtiff's conversion
      // weighs the colours by when it is not associated.
      {"YCbCr, one strip", {ycbcr, lzw, contig, 3, 0, ORIENTATION_TOPLEFT}},
      {"YCbCr, one strip, bottom left", {ycbcr, lzw, contig, 3, 0, ORIENTATION_BOTLEFT, 1}},
      {"YCbCr, strips of 4 rows, bottom right", {ycbcr, none, contig, 3, 4, ORIENTATION_BOTRIGHT}},
      {"YCbCr 1 x 1, strips of 7 rows, top right", {ycbcr, lzw, contig, 3, 7, ORIENTATION_TOPRIGHT, 1}},
      {"YCbCr 2 x 1, one strip",
       {ycbcr, lzw, contig, 3, 0, ORIENTATION_TOPLEFT, 2, 0, 8, SAMPLEFORMAT_UINT, 1}},
      {"YCbCr 1 x 2, strips of 6 rows, left bottom",
       {ycbcr, lzw, contig, 3, 6, ORIENTATION_LEFTBOT, 1, 0, 8, SAMPLEFORMAT_UINT, 2}},
      {"YCbCr 4 x 1, one strip, bottom right",
       {ycbcr, lzw, contig, 3, 0, ORIENTATION_BOTRIGHT, 4, 0, 8, SAMPLEFORMAT_UINT, 1}},
      {"YCbCr 4 x 2, strips of 10 rows",
       {ycbcr, lzw, contig, 3, 10, ORIENTATION_TOPLEFT, 4, 0, 8, SAMPLEFORMAT_UINT, 2}},
      {"YCbCr 4 x 4, one strip", {ycbcr, lzw, contig, 3, 0, ORIENTATION_TOPLEFT, 4}},
      {"YCbCr 4 x 4, strips of 12 rows, bottom left", {ycbcr, none, contig, 3, 12, ORIENTATION_BOTLEFT, 4}},
      {"YCbCr 2 x 2, tiles of 32, bottom right", {ycbcr, lzw, contig, 3, 0, ORIENTATION_BOTRIGHT, 2, 32}},
      {"YCbCr 4 x 2, tiles of 48",
       {ycbcr, none, contig, 3, 0, ORIENTATION_TOPLEFT, 4, 48, 8, SAMPLEFORMAT_UINT, 2}},
      {"YCbCr apart, one strip, right top", {ycbcr, lzw, apart, 3, 0, ORIENTATION_RIGHTTOP, 1}},
      {"YCbCr apart, strips of 5 rows", {ycbcr, none, apart, 3, 5, ORIENTATION_TOPLEFT, 1}},
      {"YCbCr apart, tiles of 16, bottom left", {ycbcr, lzw, apart, 3, 0, ORIENTATION_BOTLEFT, 1, 16}},
      {"signed RGB, one strip", {rgb, lzw, contig, 3, 0, ORIENTATION_TOPLEFT, 2, 0, 8, SAMPLEFORMAT_INT}},
      {"signed RGB of 16 bits, strips of 9 rows, bottom left",
       {rgb, lzw, contig, 3, 9, ORIENTATION_BOTLEFT, 2, 0, 16, SAMPLEFORMAT_INT}},
      {"signed RGB with unassociated alpha, strips of 20 rows",
       {rgb, lzw, contig, 4, 20, ORIENTATION_TOPLEFT, 2, 0, 8, SAMPLEFORMAT_INT, 0, EXTRASAMPLE_UNASSALPHA}},
      {"RGB of undefined samples, tiles of 32, top right",
       {rgb, lzw, contig, 3, 0, ORIENTATION_TOPRIGHT, 2, 32, 8, SAMPLEFORMAT_VOID}},
      {"signed RGB apart with unassociated alpha, strips of 30 rows, bottom right",
       {rgb, lzw, apart, 4, 30, ORIENTATION_BOTRIGHT, 2, 0, 8, SAMPLEFORMAT_INT, 0, EXTRASAMPLE_UNASSALPHA}},
      {"signed RGB apart of 16 bits, strips of 8 rows",
       {rgb, none, apart, 3, 8, ORIENTATION_TOPLEFT, 2, 0, 16, SAMPLEFORMAT_INT}},
      {"signed RGB apart with alpha, tiles of 64, bottom left",
       {rgb, lzw, apart, 4, 0, ORIENTATION_BOTLEFT, 2, 64, 8, SAMPLEFORMAT_INT}},
  };
  // Not a whole number of blocks of YCbCr samples across or down.
  const std::uint32_t width = 301, height = 122;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("colour.tif");
    writeColourTiff(file, width, height, c.layout);
    // libtiff's own reading of the whole image at once, as the reference.
    std::vector<std::uint32_t> whole(std::size_t(width) * height);
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_EQ(TIFFReadRGBAImageOriented(t, width, height, whole.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(t);
    for (const std::int64_t margin : {smallMargin, rt::readMemoryMargin}) {
      const rt::ImageData d = rt::readImageFile(file, rt::GreyPlane::levels, rt::maxImagePixels, margin);
      ASSERT_EQ(d.planes.size(), 3u);
      for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(d.planes[0].data()[i], TIFFGetR(whole[i])) << margin << " at " << i;
        ASSERT_EQ(d.planes[1].data()[i], TIFFGetG(whole[i])) << margin << " at " << i;
        ASSERT_EQ(d.planes[2].data()[i], TIFFGetB(whole[i])) << margin << " at " << i;
      }
    }
  }
}

TEST_F(ImageMemoryTest, YCbCrOfEverySubsamplingIsReadAsLibtiffReadsItWholeHoweverItsPiecesSplitIntoBands) {
  struct Subsampling {
    std::uint16_t across, down;
  };
  const Subsampling subsamplings[] = {{1, 1}, {2, 1}, {4, 1}, {1, 2}, {2, 2}, {4, 2}, {4, 4}};
  struct Pieces {
    const char* name;
    std::uint32_t width, tile, rows;  // tile 0: strips of `rows` rows
    std::uint16_t compression;
  };
  // Under the small margin a band of colours holds 32 rows of a strip or tile 510 or 512 pixels wide
  // (64 kB of colours). The tiles end clipped at the right and at the bottom, the strips with 5 rows;
  // 510 pixels are no whole number of blocks of 4 across. Tiles 19 pixels wide, which a TIFF writer
  // should not make (a tile's width is a multiple of 16) but libtiff reads, are no whole number of blocks
  // of 2 or 4 across; the image's last 8 columns clip one, whose 40 rows are a band.
  const Pieces pieces[] = {
      {"tiles of three bands", 813, 512, 80, COMPRESSION_LZW},
      {"tiles of one band", 813, 512, 32, COMPRESSION_NONE},
      {"strips of three bands", 510, 0, 80, COMPRESSION_NONE},
      {"strips of one band", 510, 0, 32, COMPRESSION_LZW},
      {"tiles 19 wide, clipped to 8 columns", 27, 19, 40, COMPRESSION_NONE},
  };
  const std::uint32_t height = 197;
  int n = 0;
  for (const Subsampling& s : subsamplings)
    for (const Pieces& p : pieces) {
      const std::string name = std::to_string(s.across) + " x " + std::to_string(s.down) + ", " + p.name;
      SCOPED_TRACE(name);
      ColourLayout l{PHOTOMETRIC_YCBCR, p.compression, PLANARCONFIG_CONTIG, 3, p.rows};
      l.orientation = static_cast<std::uint16_t>(1 + n++ % 8);
      l.subsampling = s.across;
      l.down = s.down;
      l.tile = p.tile;
      l.tileRows = p.rows;
      const std::string file = path("colour.tif");
      if (p.tile % 16 != 0)
        writeHandMadeYCbCrTiles(file, p.width, height, p.tile, p.rows, l);
      else
        writeColourTiff(file, p.width, height, l);
      std::vector<std::uint32_t> expected(std::size_t(p.width) * height);
      TIFF* t = TIFFOpen(file.c_str(), "r");
      ASSERT_EQ(TIFFReadRGBAImageOriented(t, p.width, height, expected.data(), ORIENTATION_TOPLEFT, 0), 1);
      TIFFClose(t);
      // libtiff's read of tiles clipped at the right takes every row of blocks after a tile's first
      // from the wrong bytes where it steps wrongly over the columns past the image: in 4 x 4 tiles
      // always (10 bytes, not 18, for each 4 columns), and in tiles no whole number of blocks wide where
      // those columns, counted in whole blocks rounded down, are fewer than the blocks the tile holds past
      // the image (the 11 columns past the image of a tile 19 wide are 5 blocks of 2 or 2 of 4, where the
      // tile holds 6 or 3 more). There the colours are those of the stored samples, each pixel turned
      // from its own block, which libtiff's read gives everywhere else.
      const std::vector<std::uint32_t> stored = testing_support::ycbcrColours(file);
      if (p.tile != 0 && ((s.across == 4 && s.down == 4) || p.tile % s.across != 0)) {
        EXPECT_NE(stored, expected) << "libtiff's read";
        expected = stored;
      } else
        ASSERT_EQ(stored, expected) << "the colours of the stored samples";
      for (const std::int64_t margin : {smallMargin, rt::readMemoryMargin}) {
        const rt::ImageData d = rt::readImageFile(file, rt::GreyPlane::levels, rt::maxImagePixels, margin);
        ASSERT_EQ(d.planes.size(), 3u);
        for (std::size_t i = 0; i < expected.size(); ++i)
          for (int plane = 0; plane < 3; ++plane)
            ASSERT_EQ(d.planes[plane].data()[i], (expected[i] >> (8 * plane)) & 0xff)
                << "margin " << margin << ", plane " << plane << " at " << i;
      }
    }
}

TEST_F(ImageMemoryTest, YCbCrOf4x4StripsOfAnOddNumberOfBlocksAcrossIsReadWithEveryStoredSample) {
  // libtiff's own read asks a strip for its rows times its rounded size of a row, 54 / 4 = 13 bytes
  // for 10 pixels in 3 blocks of 18 bytes: 156 of the strip's 162 bytes, so that the last 6, the last
  // block's bottom row of luma and its colour samples, are left as its buffer held them. The program
  // reads them from the file.
  ColourLayout l{PHOTOMETRIC_YCBCR, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 3, 12};
  l.subsampling = 4;
  const std::string file = path("odd blocks.tif");
  writeColourTiff(file, 10, 30, l);
  const std::vector<std::uint32_t> stored = testing_support::ycbcrColours(file);
  ASSERT_EQ(stored.size(), 300u);
  const rt::ImageData d = rt::readImageFile(file, rt::GreyPlane::levels, rt::maxImagePixels, smallMargin);
  ASSERT_EQ(d.planes.size(), 3u);
  for (std::size_t i = 0; i < stored.size(); ++i)
    for (int plane = 0; plane < 3; ++plane)
      ASSERT_EQ(d.planes[plane].data()[i], (stored[i] >> (8 * plane)) & 0xff)
          << "plane " << plane << " at " << i;
}

// Every read of a file's bytes while `countedReads` is set, as (offset, bytes): the files the reader opens
// then come through read calls of ours instead of a memory map, so that each time libtiff fetches a
// strip or tile to decode it, its bytes are read again.
std::atomic<bool> countingReads{false};
std::vector<std::pair<std::uint64_t, std::uint64_t>> countedReads;

struct CountedFile {
  int fd = -1;
  std::uint64_t at = 0;
};

tmsize_t countedRead(thandle_t h, void* buffer, tmsize_t size) {
  auto* f = static_cast<CountedFile*>(h);
  const ssize_t got = pread(f->fd, buffer, static_cast<std::size_t>(size), static_cast<off_t>(f->at));
  if (got <= 0) return got;
  countedReads.emplace_back(f->at, static_cast<std::uint64_t>(got));
  f->at += static_cast<std::uint64_t>(got);
  return got;
}
tmsize_t noWrite(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t countedSize(thandle_t h) {
  struct stat s {};
  return fstat(static_cast<CountedFile*>(h)->fd, &s) == 0 ? static_cast<toff_t>(s.st_size) : 0;
}
toff_t countedSeek(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<CountedFile*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? countedSize(h) : 0;
  f->at = base + offset;
  return f->at;
}
int countedClose(thandle_t h) {
  auto* f = static_cast<CountedFile*>(h);
  close(f->fd);
  delete f;
  return 0;
}
int noMap(thandle_t, void**, toff_t*) {
  return 0;
}
void noUnmap(thandle_t, void*, toff_t) {}

}  // namespace

// The reader's own opening of a TIFF file, taken over in this program: read through the counting
// procedures while reads are counted, else by libtiff as always.
extern "C" TIFF* TIFFOpenExt(const char* name, const char* mode, TIFFOpenOptions* options) {
  using Open = TIFF* (*)(const char*, const char*, TIFFOpenOptions*);
  static const auto libtiffsOwn = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "TIFFOpenExt"));
  if (!countingReads || mode[0] != 'r') return libtiffsOwn(name, mode, options);
  auto* f = new CountedFile{open(name, O_RDONLY), 0};
  if (f->fd < 0) {
    delete f;
    return libtiffsOwn(name, mode, options);
  }
  TIFF* t = TIFFClientOpenExt(name, mode, f, countedRead, noWrite, countedSeek, countedClose, countedSize,
                              noMap, noUnmap, options);
  if (t == nullptr) countedClose(f);
  return t;
}

namespace {

TEST_F(ImageMemoryTest, EachStripOrTileOfAColourLayoutIsDecodedOnce) {
  constexpr std::uint16_t ycbcr = PHOTOMETRIC_YCBCR, lzw = COMPRESSION_LZW, contig = PLANARCONFIG_CONTIG,
                          apart = PLANARCONFIG_SEPARATE;
  struct Case {
    const char* name;
    ColourLayout layout;
  };
  // Under the small margin a band of colours holds fewer rows than a strip or a row of tiles.
  const Case cases[] = {
      {"YCbCr 1 x 1, one strip", {ycbcr, lzw, contig, 3, 0, ORIENTATION_TOPLEFT, 1}},
      {"YCbCr 2 x 2, one strip, bottom left", {ycbcr, lzw, contig, 3, 0, ORIENTATION_BOTLEFT, 2}},
      {"YCbCr 4 x 4, strips of 64 rows", {ycbcr, lzw, contig, 3, 64, ORIENTATION_TOPLEFT, 4}},
      {"YCbCr 2 x 2, tiles of 128", {ycbcr, lzw, contig, 3, 0, ORIENTATION_TOPLEFT, 2, 128}},
      {"YCbCr apart, one strip", {ycbcr, lzw, apart, 3, 0, ORIENTATION_TOPLEFT, 1}},
      {"signed RGB apart, one strip",
       {PHOTOMETRIC_RGB, lzw, apart, 3, 0, ORIENTATION_TOPLEFT, 2, 0, 8, SAMPLEFORMAT_INT}},
      {"signed RGB apart with alpha, tiles of 64",
       {PHOTOMETRIC_RGB, lzw, apart, 4, 0, ORIENTATION_TOPLEFT, 2, 64, 8, SAMPLEFORMAT_INT}},
  };
  const std::uint32_t width = 301, height = 250;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("colour.tif");
    writeColourTiff(file, width, height, c.layout);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(t, nullptr);
    for (std::uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i)
      pieces.emplace_back(TIFFGetStrileOffset(t, i), TIFFGetStrileByteCount(t, i));
    TIFFClose(t);
    countedReads.clear();
    countingReads = true;
    EXPECT_NO_THROW(rt::readImageFile(file, rt::GreyPlane::levels, rt::maxImagePixels, smallMargin));
    countingReads = false;
    for (const auto& [offset, bytes] : pieces) {
      std::uint64_t read = 0;
      for (const auto& [at, count] : countedReads) {
        const std::uint64_t from = std::max(at, offset), to = std::min(at + count, offset + bytes);
        if (to > from) read += to - from;
      }
      EXPECT_EQ(read, bytes) << "the piece at " << offset;
    }
  }
}

// A YCbCr image declared by hand, which libtiff turns into colours: PackBits, so that the refusal is
// for its memory alone; strips of `rowsPerStrip` rows or tiles of `tile`; colour samples taken once
// for `across` luma samples across and once a row.
std::vector<TiffEntry> declaredYCbCr(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
                                     std::array<std::uint32_t, 2> tile, std::uint64_t across) {
  std::vector<TiffEntry> entries = declared(width, height, 3, rowsPerStrip, tile);
  entries[3] = {259, 3, {COMPRESSION_PACKBITS}};
  entries[4] = {262, 3, {PHOTOMETRIC_YCBCR}};
  entries.push_back({530, 3, {across, 1}});
  return entries;
}

TEST_F(ImageMemoryTest, ColourPiecesLargerThanTheImageAllowsAreRefusedForWhatTheyTake) {
  struct Case {
    const char* name;
    std::vector<TiffEntry> entries;
    const char* reason;
  };
  const Case cases[] = {
      // 2 bytes a pixel in YCbCr of half as many colour samples across: what one tile takes, nothing
      // of the band of colours it would be turned into.
      {"tiles.tif", declaredYCbCr(2000, 16, 0, {64, 1024}, 2),
       "its tiles of 64 x 1024 pixels would take 132 kB of memory each to decode, more than an image of "
       "2000 x 16 pixels needs"},
      // A row of 60 kB, within what a piece may take, whose 80 kB of colours are more than the margin.
      {"a long row.tif", declaredYCbCr(20000, 1, 1, {0, 0}, 1),
       "its strips of 1 row would take 60 kB of memory each to decode and 80 kB more for each row of its "
       "colours, more than an image of 20000 x 1 pixels needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path(c.name), handMadeTiff(c.entries, std::string(64, '\x55')));
    EXPECT_EQ(refusal(c.name), "Cannot read the TIFF image \"" + path(c.name) + "\": " + c.reason);
  }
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

// The bytes of a little-endian TIFF as libtiff writes it, with strip `strip` of its first image placed
// at `offset` instead: its entry of StripOffsets changed in place.
std::string withStripAt(std::string bytes, std::uint32_t strip, std::uint64_t offset) {
  file_fixtures::setTiffValue(bytes, TIFFTAG_STRIPOFFSETS, strip, static_cast<std::uint32_t>(offset));
  return bytes;
}

// The bytes of a TIFF file as libtiff wrote it, every byte of strip `strip` of its first image replaced
// with `junk`.
std::string withJunkStrip(const std::string& file, std::uint32_t strip, char junk) {
  TIFF* t = TIFFOpen(file.c_str(), "r");
  const std::uint64_t offset = TIFFGetStrileOffset(t, strip), size = TIFFGetStrileByteCount(t, strip);
  TIFFClose(t);
  return fileBytes(file).replace(offset, size, size, junk);
}

// The bytes of `file` with strip `strip` ending half-way: its byte count halved.
std::string withStripCutToHalf(const std::string& file, std::uint32_t strip) {
  TIFF* t = TIFFOpen(file.c_str(), "r");
  const std::uint64_t size = TIFFGetStrileByteCount(t, strip);
  TIFFClose(t);
  std::string bytes = fileBytes(file);
  file_fixtures::setTiffValue(bytes, TIFFTAG_STRIPBYTECOUNTS, strip, static_cast<std::uint32_t>(size / 2));
  return bytes;
}

// The bytes of a grey image of 40 x 30 pixels in one strip of the given compression, every byte of its
// compressed strip replaced with `junk`.
std::string undecodable(const std::string& file, std::uint16_t compression, char junk) {
  file_fixtures::writeTiff(file, {40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, compression, 0, {}, {}, 30},
                           patternSamples(40 * 30, 1));
  return withJunkStrip(file, 0, junk);
}

// The bytes of a one-bit image of 64 x 48 pixels in one strip of a fax compression, four bytes in the
// middle of its strip zeroed.
std::string faxDamaged(const std::string& file, std::uint16_t compression) {
  std::vector<std::uint8_t> values(64 * 48);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = (i / 64 + i % 64 / 5) % 3 == 0;
  file_fixtures::writeTiff(file, {64, 48, 1, 1, PHOTOMETRIC_MINISWHITE, compression, 0, {}, {}, 48}, values);
  TIFF* t = TIFFOpen(file.c_str(), "r");
  const std::uint64_t middle = TIFFGetStrileOffset(t, 0) + TIFFGetStrileByteCount(t, 0) / 2;
  TIFFClose(t);
  return fileBytes(file).replace(middle, 4, 4, '\0');
}

TEST_F(ImageMemoryTest, ImagesWithPixelsThatCannotBeHadAreRefusedAndTheirDescriptionIsNotRewritten) {
  // The made files, written as they are and then damaged.
  // 32 x 48 pixels of YCbCr in JPEG, in strips of 16 rows.
  writeColourTiff(path("jpeg.tif"), 32, 48,
                  {PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, 3, 16});
  const std::string jpeg = fileBytes(path("jpeg.tif"));
  // 30 x 10 pixels in strips of 5 rows: red in strips 0 and 1, green in 2 and 3, blue in 4 and 5.
  writeColourTiff(path("lzw.tif"), 30, 10, {PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_SEPARATE, 3, 5});
  const std::string lzw = fileBytes(path("lzw.tif"));
  writeColourTiff(path("planes.tif"), 30, 10,
                  {PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE, 3, 5});
  const std::string planes = fileBytes(path("planes.tif"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      // Strips past the end, which libtiff's colour conversion would skip.
      {"YCbCr JPEG, its second strip past the end.tif", withStripAt(jpeg, 1, jpeg.size() + 100),
       "the file is truncated"},
      {"RGB planes in LZW, the last blue strip past the end.tif", withStripAt(lzw, 5, lzw.size() + 100),
       "the file is truncated"},
      {"RGB planes in LZW, the last blue strip running past the end.tif", withStripAt(lzw, 5, lzw.size() - 4),
       "the file is truncated"},
      // An uncompressed strip of a later plane that starts in the file and ends past it.
      {"RGB planes, the last blue strip running past the end.tif", withStripAt(planes, 5, planes.size() - 4),
       "the file is truncated"},
      // Strips that are there but cannot be decoded, which libtiff's colour conversion would skip too.
      {"YCbCr JPEG, its second strip no JPEG.tif", withJunkStrip(path("jpeg.tif"), 1, '\x55'),
       "the JPEG data of a strip or tile does not start as JPEG data does"},
      // Fax data damaged in the middle, whose rows the decoder would fill in white, or that it stops at.
      {"Group 3, its data damaged in the middle.tif", faxDamaged(path("g3.tif"), COMPRESSION_CCITTFAX3),
       "the fax data of a row"},
      {"Group 4, its data damaged in the middle.tif", faxDamaged(path("g4.tif"), COMPRESSION_CCITTFAX4),
       "the fax data of a strip or tile is damaged"},
      // A JPEG stream that ends half-way, whose lost pixels libjpeg would make up in grey.
      {"YCbCr JPEG, its second strip ending half-way.tif", withStripCutToHalf(path("jpeg.tif"), 1),
       "the JPEG data of a strip or tile ends before its pixels"},
      {"RGB planes in LZW, the last blue strip not LZW.tif", withJunkStrip(path("lzw.tif"), 5, '\xff'),
       "the LZW data of a strip or tile is damaged"},
      // Grey images whose compressed data its decoder cannot take.
      {"LZW, codes not in the table.tif", undecodable(path("lzw grey.tif"), COMPRESSION_LZW, '\xff'),
       "the LZW data of a strip or tile is damaged"},
      {"Deflate, no zlib stream.tif",
       undecodable(path("deflate grey.tif"), COMPRESSION_ADOBE_DEFLATE, '\xff'),
       "the Deflate data of a strip or tile is damaged"},
      {"PackBits, runs of nothing.tif", undecodable(path("packbits grey.tif"), COMPRESSION_PACKBITS, '\x80'),
       "the PackBits data of a strip or tile ends before its pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFileBytes(path(c.name), c.bytes);
    const std::string text = refusal(c.name);
    EXPECT_NE(text.find("Cannot read the TIFF image \"" + path(c.name) + "\": "), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    try {
      rt::rewriteImageDescription(path(c.name), "Résolution 2");
      ADD_FAILURE() << "rewritten";
    } catch (const rt::RuntimeError& e) {
      const std::string rewrite = e.what();
      EXPECT_NE(rewrite.find(" the TIFF image \"" + path(c.name) + "\": "), std::string::npos) << rewrite;
      EXPECT_NE(rewrite.find(c.reason), std::string::npos) << rewrite;
    }
    EXPECT_TRUE(fileBytes(path(c.name)) == c.bytes);
  }
}

TEST_F(ImageMemoryTest, AFileOfNoImageIsRefusedWithItsReason) {
  // The first directory at offset 0: a header and no image, in each byte order and as a BigTIFF.
  const std::string reason = "the file holds no image: its first directory is at offset 0";
  const std::pair<const char*, std::string> files[] = {
      {"little-endian.tif", std::string("II*\0\0\0\0\0", 8)},
      {"big-endian.tif", std::string("MM\0*\0\0\0\0", 8)},
      {"BigTIFF.tif", std::string("II+\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    writeFileBytes(path(name), bytes);
    EXPECT_EQ(refusal(name), "Cannot read the TIFF image \"" + path(name) + "\": " + reason);
    try {
      rt::rewriteImageDescription(path(name), "Résolution 2");
      ADD_FAILURE() << "rewritten";
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read the TIFF image \"" + path(name) + "\": " + reason);
    }
    EXPECT_TRUE(fileBytes(path(name)) == bytes);
  }
}

// Counts the rows unpacked, by blocks of 2^20 rows.
struct RowCounter {
  std::vector<std::atomic<std::uint32_t>>* counts;
  void unpack(const std::uint8_t*, std::uint32_t, std::vector<rt::Image8>&, Eigen::Index row,
              Eigen::Index) const {
    (*counts)[static_cast<std::size_t>(row >> 20)].fetch_add(1, std::memory_order_relaxed);
  }
};

TEST(RowUnpacking, EveryRowOfAVeryTallImageIsUnpackedOnce) {
  // 600,000,000 rows: on 8 threads, the band bounds rows x 8 pass 2^32 (a 1 x 600,000,000 map). A seam
  // in place of the planes, so that no image is made.
  const std::uint32_t rows = 600'000'000;
  std::vector<std::atomic<std::uint32_t>> counts((rows >> 20) + 1);
  std::vector<rt::Image8> planes;
  const std::uint8_t row = 0;
  rt::unpackRows(&row, 0, RowCounter{&counts}, 1, planes, 0, rows);
  std::uint64_t unpacked = 0;
  std::vector<std::size_t> wrong;  // blocks not unpacked once
  for (std::size_t b = 0; b < counts.size(); ++b) {
    unpacked += counts[b];
    if (counts[b] != std::min<std::uint64_t>(std::uint64_t(1) << 20, rows - (std::uint64_t(b) << 20)))
      wrong.push_back(b);
  }
  EXPECT_EQ(unpacked, rows);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " blocks of 2^20 rows wrong, the first " << wrong[0];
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

// How a JPEG stream of one grey level is coded, each as tightly as its coding can: Huffman tables fitted
// to the image, two bits a block (its DC difference and its end of block); progressive, a first scan
// giving each block's DC coefficient whole, in one bit, and a second all the others as runs of empty
// blocks; arithmetic coding, far less than a bit a block.
enum class FlatCoding { sequential, progressive, arithmetic };

// Such a stream of `width` x `height` samples of level 200, written by libjpeg.
std::string flatJpeg(std::uint32_t width, std::uint32_t height, FlatCoding coding) {
  testing_support::JpegCoding kind;
  // Arithmetic coding adapts to the image as it goes: tables fitted to it are for Huffman codes.
  kind.arithmetic = coding == FlatCoding::arithmetic;
  kind.fittedTables = !kind.arithmetic;
  if (coding == FlatCoding::progressive) kind.script = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
  return testing_support::greyJpegStream(
      width, height, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 200; }, kind);
}

// A grey TIFF of `width` x `height` pixels of one strip of JPEG, or of two strips of `rowsPerStrip` rows
// when `last` is given: the stream of the first, then that of the last, both of the first's bytes.
// Old-style, the stream is the file's JPEG interchange format too, as such a file holds it whole.
std::string jpegTiff(std::uint16_t compression, std::uint32_t width, std::uint32_t height,
                     const std::string& stream, std::uint32_t rowsPerStrip = 0, std::size_t last = 0) {
  std::vector<TiffEntry> entries = {{256, 4, {width}},
                                    {257, 4, {height}},
                                    {258, 3, {8}},
                                    {259, 3, {compression}},
                                    {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                    {273, 4, {atPixels}},
                                    {278, 4, {rowsPerStrip == 0 ? height : rowsPerStrip}},
                                    {279, 4, {stream.size()}}};
  if (last != 0) {
    entries[5].values.push_back(atPixels);
    entries[7].values.push_back(last);
  }
  if (compression == COMPRESSION_OJPEG) {
    entries.push_back({512, 3, {1}});  // baseline
    entries.push_back({513, 4, {atPixels}});
  }
  return handMadeTiff(entries, stream);
}

// This process's memory at its highest since `start`, beyond what it held then: the kernel's high-water
// mark of resident memory, which writing 5 to clear_refs sets back to what is resident.
class ResidentPeak {
 public:
  // False where the mark cannot be set back.
  bool start() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    held_ = kilobytes("VmRSS:");
    return !clear.fail() && kilobytes("VmHWM:") < held_ + 1024;
  }
  std::int64_t beyondMegabytes() const { return (kilobytes("VmHWM:") - held_) / 1024; }

 private:
  static std::int64_t kilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
    return 0;
  }
  std::int64_t held_ = 0;
};

TEST_F(ImageMemoryTest, AHuffmanCodedJpegStreamTooShortForTheBlocksOfItsFrameIsRefused) {
  // 2048 x 2048 pixels: 65,536 blocks, each of at least one bit of a Huffman code, in 8,192 bytes at
  // the least. Cut to one byte fewer, new-style or old-style, a stream is refused for it; whole, the
  // tightest stream of each coding reads, the progressive one within a few hundred bytes of that floor.
  constexpr std::uint32_t side = 2048;
  const std::string sequential = flatJpeg(side, side, FlatCoding::sequential);
  const std::string progressive = flatJpeg(side, side, FlatCoding::progressive);
  const std::string arithmetic = flatJpeg(side, side, FlatCoding::arithmetic);
  ASSERT_LT(progressive.size(), 8192u + 400);
  ASSERT_LT(arithmetic.size(), 8192u / 4);  // past the floor, which arithmetic coding has not
  const std::string tooShort = "is too short for the 65536 blocks of the 2048 x 2048 pixels";
  // A last strip of one row whose frame has the 128 rows of a whole strip: cut after its first row of
  // blocks, short of what the frame's blocks would take but not of those of the row it shows.
  const std::string tall = flatJpeg(side, 128, FlatCoding::sequential);
  const std::size_t firstBlockRow = tall.find("\xff\xda") + 10 + side / 8 * 2 / 8 + 16;
  ASSERT_LT(firstBlockRow, side * 128 / 64 / 8);
  // One strip of 5900 x 5900 pixels, a plane of 33.2 MiB: its rows go through a batch of 1 MiB, never a
  // buffer of the whole strip, so that a progressive frame has its coefficients (738 x 738 blocks of 128
  // bytes, 66.5 MiB) beside the plane within what the read may take. The limits leave 6 MiB to libjpeg's
  // own rows and to the pages of the file not yet let go; the address checker adds its shadow, an eighth
  // of what is allocated.
  constexpr std::uint32_t large = 5900;
  constexpr std::int64_t largePlane = std::int64_t(large) * large >> 20;
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::int64_t shadowed = 9;
#else
  constexpr std::int64_t shadowed = 8;
#endif
  // A strip of noise, which JPEG codes in some 25 MB: nor are the pages of the file whose bytes libjpeg
  // has had held. Its pixels as libtiff's own decoder gives them.
  const std::string noisy =
      jpegTiff(COMPRESSION_JPEG, large, large,
               testing_support::greyJpegStream(large, large, [](std::uint32_t r, std::uint32_t c) {
                 return static_cast<std::uint8_t>((r * 2654435761u ^ c * 40503u) >> 11);
               }));
  ASSERT_GT(noisy.size(), std::size_t(16) << 20);
  writeFileBytes(path("noise.tif"), noisy);
  std::vector<std::uint8_t> noise(std::size_t(large) * large);
  {
    TIFF* t = TIFFOpen(path("noise.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TIFFReadEncodedStrip(t, 0, noise.data(), -1), static_cast<tmsize_t>(noise.size()));
    TIFFClose(t);
  }
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;             // "" when it reads
    std::int64_t besidePlanes = 0;  // when measured, the most the read may hold beside its plane, in MiB
    const std::vector<std::uint8_t>* pixels = nullptr;  // what it reads, when not 200 everywhere
  };
  const Case cases[] = {
      {"sequential, cut", jpegTiff(COMPRESSION_JPEG, side, side, sequential.substr(0, 8191)),
       "its JPEG data of 8191 bytes " + tooShort +
           " its frame declares, each of which takes at least one bit"},
      {"progressive, cut", jpegTiff(COMPRESSION_JPEG, side, side, progressive.substr(0, 8191)),
       "its JPEG data of 8191 bytes " + tooShort +
           " its frame declares, each of which takes at least one bit"},
      {"old-style, cut", jpegTiff(COMPRESSION_OJPEG, side, side, sequential.substr(0, 8191)),
       "its JPEG data, in the 8191 bytes of the file from where it starts, " + tooShort +
           " of the image, each of which takes at least one bit"},
      {"sequential", jpegTiff(COMPRESSION_JPEG, side, side, sequential), ""},
      {"progressive", jpegTiff(COMPRESSION_JPEG, side, side, progressive), ""},
      {"arithmetic", jpegTiff(COMPRESSION_JPEG, side, side, arithmetic), ""},
      {"old-style", jpegTiff(COMPRESSION_OJPEG, side, side, sequential), ""},
      {"last strip cut in the rows it does not show",
       jpegTiff(COMPRESSION_JPEG, side, 129, tall, 128, firstBlockRow), ""},
      {"sequential, one strip of 5900 x 5900",
       jpegTiff(COMPRESSION_JPEG, large, large, flatJpeg(large, large, FlatCoding::sequential)), "", 1 + 6},
      {"progressive, one strip of 5900 x 5900",
       jpegTiff(COMPRESSION_JPEG, large, large, flatJpeg(large, large, FlatCoding::progressive)), "",
       67 + 1 + 6},
      {"sequential, one strip of 5900 x 5900 of noise", noisy, "", 1 + 6, &noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".tif";
    writeFileBytes(path(name), c.bytes);
    if (!c.reason.empty()) {
      EXPECT_EQ(refusal(name, rt::readMemoryMargin),
                "Cannot read the TIFF image \"" + path(name) + "\": " + c.reason);
      continue;
    }
    ResidentPeak peak;
    const bool measured = c.besidePlanes != 0 && peak.start();
    try {
      const rt::ImageData d = rt::readImageFile(path(name), rt::GreyPlane::levels, rt::maxImagePixels);
      ASSERT_EQ(d.planes.size(), 1u);
      if (c.pixels != nullptr)
        EXPECT_TRUE(std::equal(c.pixels->begin(), c.pixels->end(), d.planes[0].data()));
      else
        EXPECT_EQ((d.planes[0] != std::uint8_t(200)).count(), 0);
      if (measured) {
        EXPECT_LE(peak.beyondMegabytes(), (largePlane + c.besidePlanes) * shadowed / 8);
      }
    } catch (const rt::RuntimeError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(ImageMemoryTest, AFewBytesDeclaringAHugeImageAreRefusedWithinAFewMegabytes) {
  // Old-style JPEG of 13,107,216 x 16 RGB pixels, planes of 629 MB, over 128 bytes of data; the same
  // pixels in a compression no decoder reads; a new-style strip of 8000 x 8000 pixels, planes of 64 MB,
  // cut to 2 kB; and two of 9252 x 63239 pixels whose 6 kB no check of their size could count: libjpeg
  // cannot read the first's header, and the second's frame lies past stray bytes.
  const std::string data(128, '\x55');
  const std::vector<TiffEntry> oldStyle = {
      {256, 4, {13107216}},        {257, 4, {16}},       {258, 3, {8, 8, 8}}, {259, 3, {COMPRESSION_OJPEG}},
      {262, 3, {PHOTOMETRIC_RGB}}, {273, 4, {atPixels}}, {277, 3, {3}},       {278, 4, {16}},
      {279, 4, {data.size()}},     {512, 3, {1}}};  // baseline
  std::vector<TiffEntry> unknown(oldStyle.begin(), oldStyle.end() - 1);
  unknown[3] = {259, 3, {254}};
  // New-style streams of 6 kB whose frame declares 9252 x 63239 pixels, planes of 585 MB: before the
  // frame, tables of a length that libjpeg refuses, or 3 stray bytes, which libjpeg skips.
  const std::string bogusLength =
      testing_support::streamDeclaring(9252, 63239, 6144, testing_support::tablesOfBogusLength());
  const std::string strayBytes = testing_support::streamDeclaring(9252, 63239, 6144, "\x01\x02\x03");
  // RGB of one sample a pixel of 1 bit, 64781 x 3847 pixels in PackBits, planes of 748 MB: a layout
  // libtiff's conversion into colours does not take.
  const std::vector<TiffEntry> oneSampleRgb = {
      {256, 4, {64781}},           {257, 4, {3847}},     {258, 3, {1}}, {259, 3, {COMPRESSION_PACKBITS}},
      {262, 3, {PHOTOMETRIC_RGB}}, {273, 4, {atPixels}}, {277, 3, {1}}, {278, 4, {3847}},
      {279, 4, {data.size()}}};
  struct Case {
    const char* name;  // also its name in the fuzzing corpora, "<name>.tif"
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"one-sample-rgb-64781x3847", handMadeTiff(oneSampleRgb, data),
       "RGB pixels of 1 colour sample are not read"},
      {"too-short-ojpeg-13107216x16", handMadeTiff(oldStyle, data),
       "its JPEG data, in the 128 bytes of the file from where it starts, is too short for the "
       "3276804 blocks of the 13107216 x 16 pixels of the image, each of which takes at least one bit"},
      {"unknown-compression-13107216x16", handMadeTiff(unknown, data),
       "its compression, of scheme 254, is not one that can be decoded"},
      {"too-short-jpeg-8000x8000-cut-to-2kB",
       jpegTiff(COMPRESSION_JPEG, 8000, 8000, flatJpeg(8000, 8000, FlatCoding::sequential).substr(0, 2048)),
       "its JPEG data of 2048 bytes is too short for the 1000000 blocks of the 8000 x 8000 pixels its frame "
       "declares, each of which takes at least one bit"},
      {"jpeg-bogus-marker-length-9252x63239", jpegTiff(COMPRESSION_JPEG, 9252, 63239, bogusLength),
       "the JPEG data of a strip or tile has a marker whose length is wrong"},
      {"jpeg-stray-bytes-before-frame-9252x63239", jpegTiff(COMPRESSION_JPEG, 9252, 63239, strayBytes),
       "its JPEG data of 6144 bytes is too short for the 9146085 blocks of the 9252 x 63239 pixels its frame "
       "declares, each of which takes at least one bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".tif";
    writeFileBytes(path(name), c.bytes);
    ResidentPeak peak;
    if (!peak.start()) GTEST_SKIP() << "the peak of resident memory cannot be set back here";
    // As File > Open reads it, then as Properties reads it before it would rewrite its description.
    EXPECT_EQ(refusal(name, rt::readMemoryMargin),
              "Cannot read the TIFF image \"" + path(name) + "\": " + c.reason);
    try {
      rt::rewriteImageDescription(path(name), "Résolution 2");
      ADD_FAILURE() << "rewritten";
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read the TIFF image \"" + path(name) + "\": " + c.reason);
    }
    EXPECT_LT(peak.beyondMegabytes(), 8);
    EXPECT_TRUE(fileBytes(path(name)) == c.bytes);
  }
}

}  // namespace
