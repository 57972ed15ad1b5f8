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

// `count` bytes of the stream of piece `index` from its byte `at` (from its end when `fromEnd`), as libtiff
// hands them to the codec: the bits of each byte reversed when the file's bit order asks for it. Fewer
// when the file does not hold them.
std::string streamBytes(TIFF* t, std::uint32_t index, std::uint64_t at, std::size_t count, bool fromEnd) {
  const std::uint64_t offset = TIFFGetStrileOffset(t, index), size = TIFFGetStrileByteCount(t, index);
  if (size < at + count) return {};
  std::string bytes(count, '\0');
  const std::uint64_t from = offset + (fromEnd ? size - at - count : at);
  const ssize_t got = pread(TIFFFileno(t), bytes.data(), count, static_cast<off_t>(from));
  bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
  if (fillOrder == FILLORDER_LSB2MSB)
    TIFFReverseBits(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
  return bytes;
}

// Whether the bytes libtiff gives for a piece are those its stream codes, which the stream's checksum is
// of: no predictor adds up differences in them, no samples of more than 8 bits are put into the
// machine's byte order.
bool givesStreamBytes(TIFF* t) {
  std::uint16_t predictor = PREDICTOR_NONE, bits = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  return predictor == PREDICTOR_NONE && (bits <= 8 || TIFFIsByteSwapped(t) == 0);
}

// What libtiff decodes of piece `index` when `size` bytes are asked, and what the whole piece holds: it
// hands a piece to libdeflate only when the two are the same.
struct Asked {
  std::int64_t bytes = 0;
  std::int64_t whole = 0;
};

Asked asked(TIFF* t, std::uint32_t index, tmsize_t size) {
  Asked a;
  if (TIFFIsTiled(t) != 0) {
    a.whole = TIFFTileSize64(t);
  } else {
    // The last strip of each plane holds the rows left.
    std::uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max(height, 1u));
    const std::uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    const std::uint32_t first = stripsPerPlane == 0 ? 0 : index % stripsPerPlane * rowsPerStrip;
    a.whole = static_cast<std::int64_t>(TIFFVStripSize64(t, std::min(rowsPerStrip, height - first)));
  }
  a.bytes = size < 0 ? a.whole : std::min<std::int64_t>(size, a.whole);
  return a;
}

std::uint32_t bigEndian32(const std::string& b) {
  std::uint32_t v = 0;
  for (const char c : b)
    v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

}  // namespace

tmsize_t readEncodedPiece(TiffHandle& file, std::uint32_t index, void* into, tmsize_t size) {
  TIFF* t = file.get();
  const auto decode = [&] {
    return TIFFIsTiled(t) != 0 ? TIFFReadEncodedTile(t, index, into, size)
                               : TIFFReadEncodedStrip(t, index, into, size);
  };
  int subcodec = DEFLATE_SUBCODEC_ZLIB;
  // A libtiff built without libdeflate inflates with zlib alone.
  if (!isDeflate(t) || TIFFGetField(t, TIFFTAG_DEFLATE_SUBCODEC, &subcodec) != 1 ||
      subcodec != DEFLATE_SUBCODEC_LIBDEFLATE)
    return decode();
  const auto withZlib = [&] {
    TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
    const tmsize_t got = decode();
    TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_LIBDEFLATE);
    return got;
  };
  const Asked a = asked(t, index, size);
  // A part of a piece is inflated by zlib in any case; bytes a predictor or a byte swap changed after
  // libdeflate gave them cannot be checked against the stream.
  if (a.bytes != a.whole || !givesStreamBytes(t)) return withZlib();
  // libdeflate gives success only for a stream that codes exactly the piece and whose checksum, its last
  // 4 bytes, holds for them; "insufficient space", which libtiff takes for success too, comes with its
  // bytes unchecked and the last of them perhaps not written. The bytes it gave are the stream's when
  // the checksum holds for them; else, or when it failed (a stream whose data is whole but whose
  // checksum was cut off, which zlib reads), the piece is inflated again by zlib.
  const tmsize_t got = decode();
  if (got == a.bytes && file.error().empty()) {
    const std::string check = streamBytes(t, index, 0, 4, true);
    if (check.size() == 4 && libdeflate_adler32(1, into, static_cast<std::size_t>(got)) == bigEndian32(check))
      return got;
  }
  file.clearError();
  return withZlib();
}

void inflateWithZlib(TiffHandle& file) {
  int subcodec = DEFLATE_SUBCODEC_ZLIB;
  if (isDeflate(file.get()) && TIFFGetField(file.get(), TIFFTAG_DEFLATE_SUBCODEC, &subcodec) == 1 &&
      subcodec != DEFLATE_SUBCODEC_ZLIB)
    TIFFSetField(file.get(), TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
}

std::string deflateStopReason(TIFF* tif) {
  // zlib stops so when it asks for more of the stream than there is (Z_BUF_ERROR), or at a stream whose
  // header asks for a dictionary (Z_NEED_DICT), which a TIFF file cannot give.
  const std::uint32_t piece = TIFFIsTiled(tif) != 0 ? TIFFCurrentTile(tif) : TIFFCurrentStrip(tif);
  const std::string header = streamBytes(tif, piece, 0, 2, false);
  if (header.size() == 2 && (static_cast<unsigned char>(header[1]) & 0x20) != 0)
    return "the Deflate data of a strip or tile asks for a preset dictionary, which a TIFF file does not "
           "hold";
  return "the Deflate data of a strip or tile ends before its pixels";
}

}  // namespace rt
