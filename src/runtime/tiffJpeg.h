// tiffJpeg.h — the strips and tiles of a new-style JPEG TIFF, decoded by libjpeg driven here: each once,
// every message of libjpeg heard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/readMemory.h"
#include "runtime/tiffHandle.h"

namespace rt {

// Whether the file's strips or tiles are new-style JPEG streams, which TiffJpeg decodes.
bool isNewStyleJpeg(TIFF* tif);

// The strip or tile a new-style JPEG stream decodes to, as libtiff's check of its frame has it: the rows
// of a strip that the image has (a last strip holds the rows left), and, in a plane stored apart after
// the first of YCbCr, its subsampled samples.
struct JpegSegment {
  std::uint32_t width = 0, height = 0;
  bool tiled = false;
  bool lastStrip = false;  // the last strip of its plane, which a taller frame may code
};

// The strips or tiles of a new-style JPEG file, as libtiff's check of a frame has them: read once from
// the directory, for the thousands of strips a file may have.
class JpegPieces {
 public:
  explicit JpegPieces(TIFF* tif);
  // Strip or tile `piece`, numbered as libtiff numbers them, planes stored apart one after the other.
  JpegSegment segmentOf(std::uint32_t piece) const;

 private:
  bool tiled_;
  bool apart_ = false;
  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t pieceWidth_ = 0, pieceRows_ = 0;  // of a whole strip or tile
  std::uint32_t perPlane_ = 1;                    // strips or tiles of a plane
  std::uint16_t across_ = 1, down_ = 1;           // YCbCr subsampling
};

// libtiff's one rule for the size of a frame against its strip or tile: a frame smaller than its piece
// leaves pixels unfilled; one larger is refused, but for the last strip of a plane, which may be coded
// taller than the rows it holds (as a strip of RowsPerStrip rows past the image's end), with its width.
// Only the rows the image has are decoded. The reason of the refusal, or "" when the frame fits.
std::string jpegFrameSizeProblem(const JpegSegment& segment, std::uint32_t frameWidth,
                                 std::uint32_t frameHeight);

// Decodes the pieces of one new-style JPEG TIFF with the pixels libtiff gives: the file's JPEG tables,
// libtiff's checks of each frame against its strip or tile and its limit of scans (100, or
// LIBTIFF_JPEG_MAX_ALLOWED_SCAN_NUMBER where it is set), its colour setting (TIFFTAG_JPEGCOLORMODE, read at
// each piece) and its rows. Unlike libtiff, which passes on only libjpeg's first warning of a piece, it
// hears every one, the recovery action libjpeg takes at a restart marker out of place, and the
// coefficients each scan refines, and refuses, in words, a piece whose pixels libjpeg made up: the rules
// are those of the decoders' warning table (tiffHandle.cpp). libjpeg's fatal errors are said in the words
// of jpegMessages.h. Pieces are decoded in the order they are asked for, as libtiff decodes them: tables
// a piece defines hold for the pieces after it.
class TiffJpeg {
 public:
  // `held`: what the read holds besides its planes while pieces are decoded, in bytes, so that libjpeg's
  // coefficients of a frame of several scans stay within what `memory` allows.
  TiffJpeg(TiffHandle& file, const std::string& path, const ReadMemory& memory, std::int64_t held);
  ~TiffJpeg();
  TiffJpeg(const TiffJpeg&) = delete;
  TiffJpeg& operator=(const TiffJpeg&) = delete;

  // Where row `row` (0-based, of the piece) is written: as many bytes as a row of the piece holds
  // decoded. Asked once for each row, just before it is decoded.
  using RowTarget = std::function<std::uint8_t*(std::uint32_t row)>;

  // Decodes the first `rows` rows of strip or tile `piece` (numbered as libtiff numbers them, planes
  // stored apart one after the other), or all of its frame's when it has fewer, as libtiff's
  // TIFFReadEncodedStrip or TIFFReadEncodedTile decodes them. Throws RuntimeError naming the file and the
  // reason when the piece cannot be decoded or its pixels would be made up.
  void decode(std::uint32_t piece, std::uint32_t rows, const RowTarget& rowAt);

  // Reads the file's JPEG tables and the header of its first strip or tile up to its first scan, as the
  // decode of that piece begins: before the planes are made, as a few bytes may declare an image of
  // hundreds of MB whose first stream libjpeg cannot read, and no check of their size can count the
  // pixels of a frame it never reaches. Throws RuntimeError naming the file and the reason when libjpeg
  // cannot read them.
  void checkFirstHeader();

  // What libjpeg's callbacks reach, in tiffJpeg.cpp.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace rt
