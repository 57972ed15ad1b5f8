// tiffDeflate.h — strips and tiles decoded whole as their streams hold them: Deflate inflated once by
// libdeflate and checked to its stream's end.
#pragma once

#include <tiffio.h>

#include <QFile>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/tiffHandle.h"

namespace rt {

// The strips or tiles of a file, each decoded whole. A Deflate piece is inflated here, from the file
// mapped, and read only when every byte of its stream holds: libdeflate inflates it once and checks the
// checksum where the stream ends, whatever bytes follow it in the piece (a writer that pads each piece
// to an even length). A stream that codes more than its piece (a last strip coded with the rows of a
// whole strip) is inflated to its end by zlib, what lies past the piece into a small window, so that its
// checksum is heard too; one that codes less is read when it holds every byte the image shows of the
// piece (the padding of a tile clipped at the right or bottom may be missing). A stream cut before its
// checksum is read, as libtiff reads it, when it still holds those bytes. The bytes are then put into
// the machine's byte order and a horizontal predictor's differences added up, as libtiff does. Other
// pieces (a floating-point predictor, a part of a piece) are decoded by libtiff, with zlib.
class PieceDecoder {
 public:
  explicit PieceDecoder(TiffHandle& file);
  ~PieceDecoder();
  PieceDecoder(const PieceDecoder&) = delete;
  PieceDecoder& operator=(const PieceDecoder&) = delete;

  // Decodes strip or tile `index` (a strip's when the file is in strips) into `into`, at most `size`
  // bytes (-1: the whole piece), as TIFFReadEncodedStrip and TIFFReadEncodedTile do, with their return
  // value; a failure's reason is the file's error.
  tmsize_t decode(std::uint32_t index, void* into, tmsize_t size);

 private:
  struct Inflaters;
  tmsize_t decodeWithLibtiff(std::uint32_t index, void* into, tmsize_t size);
  std::int64_t wholeBytes(std::uint32_t index) const;
  std::int64_t shownBytes(std::uint32_t index, std::int64_t whole) const;
  bool streamOf(std::uint32_t index, const std::uint8_t*& bytes, std::size_t& size);
  bool postDecode(std::uint8_t* bytes, std::size_t size) const;

  TiffHandle& file_;
  bool tiled_ = false;
  // Deflate inflated here.
  bool own_ = false;
  std::uint32_t width_ = 0, height_ = 0, rowsPerStrip_ = 1, tileWidth_ = 0, tileLength_ = 0;
  std::uint16_t bits_ = 1;
  bool swapped_ = false;     // samples of the other byte order than the machine's
  bool horizontal_ = false;  // each sample stored as its difference to the one a pixel before
  std::uint32_t stride_ = 1;
  std::int64_t predictorRowBytes_ = 0;
  // Bits of the samples of a pixel in one piece; blocks of YCbCr samples stored together.
  std::uint64_t pixelBits_ = 8;
  std::uint16_t blockWidth_ = 1, blockHeight_ = 1;
  bool reversed_ = false;  // the bits of the stream's bytes, as libtiff reverses them
  // The file, mapped as libtiff maps it; a stream is read into `stream_` where it cannot be, or where
  // its bits are reversed.
  QFile source_;
  const uchar* map_ = nullptr;
  std::uint64_t mapSize_ = 0;
  std::vector<std::uint8_t> stream_;
  std::unique_ptr<Inflaters> inflaters_;
};

// How many Deflate pieces the readers have inflated a second time, by zlib after libdeflate, since the
// program started: a stream coding more than its piece, cut short or damaged. A valid stream that codes
// its piece, padded or not, is inflated once.
std::uint64_t deflatePiecesInflatedTwice();

// Has libtiff inflate every Deflate stream of the file with zlib, for reads of parts of a piece (rows
// read one at a time), which libtiff hands to libdeflate when the part is a whole strip.
void inflateWithZlib(TiffHandle& file);

// The reason, in words, why libtiff's zlib inflater stopped without a message of zlib's own, for the
// piece libtiff was decoding: its stream asks for a preset dictionary, or it ends before its pixels.
std::string deflateStopReason(TIFF* tif);

}  // namespace rt
