// tiffDeflate.h — strips and tiles decoded whole as their streams hold them: Deflate by the faster of
// libtiff's two inflaters only where its answer is the stream's.
#pragma once

#include <tiffio.h>

#include <QFile>
#include <cstdint>
#include <string>

#include "runtime/tiffHandle.h"

namespace rt {

// The strips or tiles of a file, each decoded whole. A Deflate piece gives exactly what libtiff's zlib
// inflater gives for it: the bytes its stream holds, or a failure. libtiff's libdeflate path, twice as
// fast, takes a stream that codes more than its piece (a last strip coded with the rows of a whole
// strip) or one cut short for a success, and leaves the last bytes as the buffer held them: its answer
// is kept only when it is the stream's.
class PieceDecoder {
 public:
  explicit PieceDecoder(TiffHandle& file);
  PieceDecoder(const PieceDecoder&) = delete;
  PieceDecoder& operator=(const PieceDecoder&) = delete;

  // Decodes strip or tile `index` (a strip's when the file is in strips) into `into`, at most `size`
  // bytes (-1: the whole piece), as TIFFReadEncodedStrip and TIFFReadEncodedTile do, with their return
  // value.
  tmsize_t decode(std::uint32_t index, void* into, tmsize_t size);

 private:
  std::int64_t wholeBytes(std::uint32_t index) const;

  TiffHandle& file_;
  bool tiled_ = false;
  // Deflate given to libdeflate, whose answer is checked against the stream's own checksum.
  bool checked_ = false;
  std::uint32_t height_ = 0, rowsPerStrip_ = 1;
  bool reversed_ = false;  // the bits of the stream's bytes, as libtiff reverses them
  // The file, mapped, where the checksums are read from.
  QFile source_;
  const uchar* map_ = nullptr;
  std::uint64_t mapSize_ = 0;
};

// Has libtiff inflate every Deflate stream of the file with zlib, for reads of parts of a piece (rows
// read one at a time), which libtiff hands to libdeflate when the part is a whole strip.
void inflateWithZlib(TiffHandle& file);

// The reason, in words, why libtiff's zlib inflater stopped without a message of zlib's own, for the
// piece libtiff was decoding: its stream asks for a preset dictionary, or it ends before its pixels.
std::string deflateStopReason(TIFF* tif);

}  // namespace rt
