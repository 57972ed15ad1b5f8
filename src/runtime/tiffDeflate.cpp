#include "runtime/tiffDeflate.h"

// Its Adler-32: the check of every Deflate piece read, ten times as fast as zlib's.
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>

namespace rt {

namespace {

bool isDeflate(TIFF* t) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

// libtiff's inflater for the file: libdeflate where libtiff was built with it.
int subcodec(TIFF* t) {
  int subcodec = DEFLATE_SUBCODEC_ZLIB;
  if (!isDeflate(t) || TIFFGetField(t, TIFFTAG_DEFLATE_SUBCODEC, &subcodec) != 1)
    return DEFLATE_SUBCODEC_ZLIB;
  return subcodec;
}

// Whether libtiff reverses the bits of each byte of a stream before its codec has them, as the file's bit
// order asks.
bool reversedBits(TIFF* t) {
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
  return fillOrder == FILLORDER_LSB2MSB;
}

// `count` bytes of the stream of piece `index` from its byte `at` (from its end when `fromEnd`), as
// libtiff hands them to the codec (`reversed`: see reversedBits). From `map` (`mapSize` bytes of the
// file) when there is one; fewer when the file does not hold them.
std::string streamBytes(TIFF* t, const uchar* map, std::uint64_t mapSize, bool reversed, std::uint32_t index,
                        std::uint64_t at, std::size_t count, bool fromEnd) {
  const std::uint64_t offset = TIFFGetStrileOffset(t, index), size = TIFFGetStrileByteCount(t, index);
  if (size < at + count) return {};
  const std::uint64_t from = offset + (fromEnd ? size - at - count : at);
  std::string bytes;
  if (map != nullptr) {
    if (from <= mapSize && count <= mapSize - from)
      bytes.assign(reinterpret_cast<const char*>(map + from), count);
  } else {
    bytes.resize(count);
    const ssize_t got = pread(TIFFFileno(t), bytes.data(), count, static_cast<off_t>(from));
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  }
  if (reversed)
    TIFFReverseBits(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
  return bytes;
}

std::uint32_t bigEndian32(const std::string& b) {
  std::uint32_t v = 0;
  for (const char c : b)
    v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

}  // namespace

PieceDecoder::PieceDecoder(TiffHandle& file)
    : file_(file), source_(QString::fromUtf8(TIFFFileName(file.get()))) {
  TIFF* t = file_.get();
  tiled_ = TIFFIsTiled(t) != 0;
  if (subcodec(t) != DEFLATE_SUBCODEC_LIBDEFLATE) return;  // zlib alone, or no Deflate
  // The checksum is of the bytes the stream codes: no predictor may add up differences in them, and no
  // samples of more than 8 bits be put into the machine's byte order after they are inflated.
  std::uint16_t predictor = PREDICTOR_NONE, bits = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  checked_ = predictor == PREDICTOR_NONE && (bits <= 8 || TIFFIsByteSwapped(t) == 0);
  if (!checked_) inflateWithZlib(file_);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height_);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
  rowsPerStrip_ = std::clamp<std::uint32_t>(rowsPerStrip_, 1, std::max(height_, 1u));
  reversed_ = reversedBits(t);
  // Mapped, as libtiff maps it, so that the checksums of thousands of strips cost no call to the system
  // each; read a piece at a time where it cannot be.
  if (checked_ && source_.open(QIODevice::ReadOnly)) {
    mapSize_ = static_cast<std::uint64_t>(std::max<qint64>(0, source_.size()));
    if (mapSize_ > 0) map_ = source_.map(0, static_cast<qint64>(mapSize_));
  }
}

// What libtiff decodes of piece `index` when it is asked for the whole piece: a tile, or the rows of a
// strip, of which the last strip of each plane holds those left.
std::int64_t PieceDecoder::wholeBytes(std::uint32_t index) const {
  if (tiled_) return TIFFTileSize64(file_.get());
  const std::uint32_t stripsPerPlane = (height_ + rowsPerStrip_ - 1) / rowsPerStrip_;
  const std::uint32_t first = stripsPerPlane == 0 ? 0 : index % stripsPerPlane * rowsPerStrip_;
  return static_cast<std::int64_t>(TIFFVStripSize64(file_.get(), std::min(rowsPerStrip_, height_ - first)));
}

tmsize_t PieceDecoder::decode(std::uint32_t index, void* into, tmsize_t size) {
  TIFF* t = file_.get();
  const auto read = [&] {
    return tiled_ ? TIFFReadEncodedTile(t, index, into, size) : TIFFReadEncodedStrip(t, index, into, size);
  };
  const auto withZlib = [&] {
    TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
    const tmsize_t got = read();
    TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_LIBDEFLATE);
    return got;
  };
  if (!checked_) return read();
  // libtiff hands a part of a piece to zlib itself.
  const std::int64_t whole = wholeBytes(index);
  if (size >= 0 && size < whole) return read();
  // libdeflate gives success only for a stream that codes exactly the piece and whose checksum, its last
  // 4 bytes, holds for them; "insufficient space", which libtiff takes for success too, comes with its
  // bytes unchecked and the last of them perhaps not written. Its bytes are the stream's when the
  // checksum holds for them; else, or when it failed (as for a stream whose data is whole but whose
  // checksum was cut off, which zlib reads), the piece is inflated again by zlib.
  const tmsize_t got = read();
  if (got == whole && file_.error().empty()) {
    const std::string check = streamBytes(t, map_, mapSize_, reversed_, index, 0, 4, true);
    if (check.size() == 4 && libdeflate_adler32(1, into, static_cast<std::size_t>(got)) == bigEndian32(check))
      return got;
  }
  file_.clearError();
  return withZlib();
}

void inflateWithZlib(TiffHandle& file) {
  if (subcodec(file.get()) != DEFLATE_SUBCODEC_ZLIB)
    TIFFSetField(file.get(), TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
}

std::string deflateStopReason(TIFF* tif) {
  // zlib stops so when it asks for more of the stream than there is (Z_BUF_ERROR), or at a stream whose
  // header asks for a dictionary (Z_NEED_DICT), which a TIFF file cannot give.
  const std::uint32_t piece = TIFFIsTiled(tif) != 0 ? TIFFCurrentTile(tif) : TIFFCurrentStrip(tif);
  const std::string header = streamBytes(tif, nullptr, 0, reversedBits(tif), piece, 0, 2, false);
  if (header.size() == 2 && (static_cast<unsigned char>(header[1]) & 0x20) != 0)
    return "the Deflate data of a strip or tile asks for a preset dictionary, which a TIFF file does not "
           "hold";
  return "the Deflate data of a strip or tile ends before its pixels";
}

}  // namespace rt
