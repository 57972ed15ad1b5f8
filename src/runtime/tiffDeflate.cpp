#include "runtime/tiffDeflate.h"

// libdeflate inflates a whole piece at twice zlib's speed; zlib inflates, a window at a time, the streams
// that code more than their piece, and those libdeflate does not take whole.
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <type_traits>

namespace rt {

namespace {

std::atomic<std::uint64_t> inflatedTwice{0};

constexpr const char* endsBeforePixels = "the Deflate data of a strip or tile ends before its pixels";
constexpr const char* asksForDictionary =
    "the Deflate data of a strip or tile asks for a preset dictionary, which a TIFF file does not hold";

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

// `count` bytes of the stream of piece `index` from its byte `at`, read from the file as libtiff hands
// them to the codec (`reversed`: see reversedBits); fewer when the file does not hold them.
std::string streamBytes(TIFF* t, bool reversed, std::uint32_t index, std::uint64_t at, std::size_t count) {
  const std::uint64_t offset = TIFFGetStrileOffset(t, index), size = TIFFGetStrileByteCount(t, index);
  if (size < at + count) return {};
  std::string bytes(count, '\0');
  const ssize_t got = pread(TIFFFileno(t), bytes.data(), count, static_cast<off_t>(offset + at));
  bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  if (reversed)
    TIFFReverseBits(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
  return bytes;
}

// How a zlib stream inflated to its end stopped.
enum class Stop {
  end,         // at its end, its checksum holding for every byte it codes
  cut,         // the data ran out before its end: nothing to check the bytes against
  damaged,     // bytes that are no Deflate data
  badCheck,    // its checksum does not hold for the bytes it codes
  dictionary,  // its header asks for a preset dictionary
  memory,      // zlib had no memory for its state
};

}  // namespace

// libdeflate's state, and zlib's with the window the bytes a stream codes past its piece go into.
struct PieceDecoder::Inflaters {
  libdeflate_decompressor* libdeflate = libdeflate_alloc_decompressor();
  z_stream zlib{};
  bool zlibReady = false;
  std::vector<std::uint8_t> window;

  Inflaters() = default;
  Inflaters(const Inflaters&) = delete;
  Inflaters& operator=(const Inflaters&) = delete;
  ~Inflaters() {
    if (libdeflate != nullptr) libdeflate_free_decompressor(libdeflate);
    if (zlibReady) inflateEnd(&zlib);
  }

  // Inflates the `size` bytes of stream `in` with zlib to its end: the first `whole` bytes it codes into
  // `out`, the rest into the window, each time over. `produced`: the bytes given to `out`.
  Stop inflateToEnd(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t whole,
                    std::size_t& produced) {
    produced = 0;
    if (!zlibReady) {
      if (inflateInit(&zlib) != Z_OK) return Stop::memory;
      zlibReady = true;
    } else if (inflateReset(&zlib) != Z_OK) {
      return Stop::memory;
    }
    constexpr std::size_t chunk = std::size_t(1) << 30;  // zlib counts in 32 bits
    window.resize(std::size_t(64) << 10);
    std::size_t fed = 0;
    zlib.avail_in = 0;
    zlib.avail_out = 0;
    bool intoWindow = false;
    for (;;) {
      if (zlib.avail_in == 0 && fed < size) {
        zlib.next_in = const_cast<Bytef*>(in + fed);
        zlib.avail_in = static_cast<uInt>(std::min(chunk, size - fed));
        fed += zlib.avail_in;
      }
      if (zlib.avail_out == 0) {
        intoWindow = produced == whole;
        zlib.next_out = intoWindow ? window.data() : out + produced;
        zlib.avail_out = static_cast<uInt>(intoWindow ? window.size() : std::min(chunk, whole - produced));
      }
      const uInt before = zlib.avail_out;
      const int status = inflate(&zlib, Z_NO_FLUSH);
      if (!intoWindow) produced += before - zlib.avail_out;
      switch (status) {
        case Z_OK:
          continue;
        case Z_STREAM_END:
          return Stop::end;
        case Z_NEED_DICT:
          return Stop::dictionary;
        case Z_MEM_ERROR:
          return Stop::memory;
        case Z_BUF_ERROR:
          // No progress: the output has room, so the input ran out.
          if (zlib.avail_in == 0 && fed == size) return Stop::cut;
          continue;
        default:
          return zlib.msg != nullptr && std::strcmp(zlib.msg, "incorrect data check") == 0 ? Stop::badCheck
                                                                                           : Stop::damaged;
      }
    }
  }
};

PieceDecoder::PieceDecoder(TiffHandle& file)
    : file_(file), source_(QString::fromUtf8(TIFFFileName(file.get()))) {
  TIFF* t = file_.get();
  tiled_ = TIFFIsTiled(t) != 0;
  if (!isDeflate(t)) return;
  // Whatever libtiff still decodes (a part of a piece) it decodes with zlib, whose answer is the
  // stream's.
  inflateWithZlib(file_);
  // The checksum is of the bytes the stream codes, before they are put into the machine's byte order
  // and before a predictor adds up the differences they hold, both done here after it holds, as libtiff
  // does them. A predictor of floating-point samples, or of YCbCr's blocks, is left to libtiff.
  std::uint16_t predictor = PREDICTOR_NONE, samples = 1, planar = PLANARCONFIG_CONTIG,
                photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits_);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool contig = planar == PLANARCONFIG_CONTIG;
  swapped_ = TIFFIsByteSwapped(t) != 0;
  horizontal_ = predictor == PREDICTOR_HORIZONTAL;
  own_ = predictor == PREDICTOR_NONE ||
         (horizontal_ && (bits_ == 8 || bits_ == 16 || bits_ == 32) && photometric != PHOTOMETRIC_YCBCR);
  if (!own_) return;
  stride_ = contig ? samples : 1;
  predictorRowBytes_ = static_cast<std::int64_t>(tiled_ ? TIFFTileRowSize64(t) : TIFFScanlineSize64(t));
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width_);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height_);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
  rowsPerStrip_ = std::clamp<std::uint32_t>(rowsPerStrip_, 1, std::max(height_, 1u));
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth_);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength_);
  pixelBits_ = std::uint64_t(bits_) * (contig ? samples : 1);
  // YCbCr stored together comes, as libtiff sizes it, in blocks of its subsampling: the luma of each
  // pixel of the block, then one Cb and one Cr.
  if (contig && photometric == PHOTOMETRIC_YCBCR && samples == 3) {
    TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &blockWidth_, &blockHeight_);
    blockWidth_ = std::max<std::uint16_t>(blockWidth_, 1);
    blockHeight_ = std::max<std::uint16_t>(blockHeight_, 1);
    pixelBits_ = std::uint64_t(bits_) * (std::uint64_t(blockWidth_) * blockHeight_ + 2);
  }
  reversed_ = reversedBits(t);
  inflaters_ = std::make_unique<Inflaters>();
  // Mapped, as libtiff maps it, so that the streams of thousands of strips cost no call to the system
  // each; read a piece at a time where it cannot be.
  if (source_.open(QIODevice::ReadOnly)) {
    mapSize_ = static_cast<std::uint64_t>(std::max<qint64>(0, source_.size()));
    if (mapSize_ > 0) map_ = source_.map(0, static_cast<qint64>(mapSize_));
  }
}

PieceDecoder::~PieceDecoder() = default;

// What libtiff decodes of piece `index` when it is asked for the whole piece: a tile, or the rows of a
// strip, of which the last strip of each plane holds those left.
std::int64_t PieceDecoder::wholeBytes(std::uint32_t index) const {
  if (tiled_) return TIFFTileSize64(file_.get());
  const std::uint32_t stripsPerPlane = (height_ + rowsPerStrip_ - 1) / rowsPerStrip_;
  const std::uint32_t first = stripsPerPlane == 0 ? 0 : index % stripsPerPlane * rowsPerStrip_;
  return static_cast<std::int64_t>(TIFFVStripSize64(file_.get(), std::min(rowsPerStrip_, height_ - first)));
}

// The bytes of piece `index` up to the last one the image shows of it. A strip's rows are the image's,
// and each row is shown whole; a tile at the right or bottom edge shows its first rows and columns
// alone: its rows down to the last shown (each whole but the last), and of the last, the pixels (or
// blocks of YCbCr) up to the last shown column.
std::int64_t PieceDecoder::shownBytes(std::uint32_t index, std::int64_t whole) const {
  if (!tiled_ || tileWidth_ == 0 || tileLength_ == 0) return whole;
  const std::uint32_t across = (width_ + tileWidth_ - 1) / tileWidth_,
                      down = (height_ + tileLength_ - 1) / tileLength_;
  if (across == 0 || down == 0) return whole;
  const std::uint32_t inPlane = index % (across * down);
  const std::uint32_t y = inPlane / across * tileLength_, x = inPlane % across * tileWidth_;
  const std::uint32_t rows = std::min(tileLength_, height_ - y), cols = std::min(tileWidth_, width_ - x);
  const auto blockRowBytes = static_cast<std::int64_t>(TIFFVTileSize64(file_.get(), blockHeight_));
  if (blockRowBytes <= 0) return whole;
  const std::uint64_t lastRowBits = (std::uint64_t(cols) + blockWidth_ - 1) / blockWidth_ * pixelBits_;
  return std::min<std::int64_t>(
      whole, (rows - 1) / blockHeight_ * blockRowBytes + static_cast<std::int64_t>((lastRowBits + 7) / 8));
}

// The stream of piece `index` as the codec takes it: from the file mapped, or read into `stream_` (its
// bits reversed there when the file's bit order asks for it). False where libtiff is to say why there
// is none.
bool PieceDecoder::streamOf(std::uint32_t index, const std::uint8_t*& bytes, std::size_t& size) {
  TIFF* t = file_.get();
  if (index >= (tiled_ ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t))) return false;
  const std::uint64_t offset = TIFFGetStrileOffset(t, index), count = TIFFGetStrileByteCount(t, index);
  if (count == 0 || count > std::numeric_limits<std::size_t>::max()) return false;
  size = static_cast<std::size_t>(count);
  if (map_ != nullptr) {
    if (offset > mapSize_ || count > mapSize_ - offset) return false;
    bytes = map_ + offset;
    if (!reversed_) return true;
    stream_.assign(bytes, bytes + size);
  } else {
    stream_.resize(size);
    if (pread(TIFFFileno(t), stream_.data(), size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
      return false;
  }
  if (reversed_) TIFFReverseBits(stream_.data(), static_cast<tmsize_t>(size));
  bytes = stream_.data();
  return true;
}

// The bytes a stream gave put into the machine's byte order, and each row's differences added up along
// it, a sample to the one a pixel before, as libtiff's byte swap and horizontal predictor do. False
// where libtiff would refuse the rows' size.
bool PieceDecoder::postDecode(std::uint8_t* bytes, std::size_t size) const {
  const std::size_t sampleBytes = bits_ / 8;
  if (horizontal_ && (predictorRowBytes_ <= 0 || size % static_cast<std::size_t>(predictorRowBytes_) != 0 ||
                      static_cast<std::size_t>(predictorRowBytes_) / sampleBytes % stride_ != 0))
    return false;
  if (swapped_) {
    const auto n = static_cast<tmsize_t>(size / std::max<std::size_t>(sampleBytes, 1));
    if (bits_ == 16) TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(bytes), n);
    if (bits_ == 24) TIFFSwabArrayOfTriples(bytes, n);
    if (bits_ == 32) TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t*>(bytes), n);
    if (bits_ == 64) TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t*>(bytes), n);
  }
  if (!horizontal_) return true;
  const auto addUp = [&](auto* samples) {
    const std::size_t perRow = static_cast<std::size_t>(predictorRowBytes_) / sampleBytes;
    for (std::size_t row = 0; row < size / sampleBytes; row += perRow)
      for (std::size_t i = row + stride_; i < row + perRow; ++i)
        samples[i] =
            static_cast<std::remove_reference_t<decltype(*samples)>>(samples[i] + samples[i - stride_]);
  };
  if (bits_ == 8) addUp(bytes);
  if (bits_ == 16) addUp(reinterpret_cast<std::uint16_t*>(bytes));
  if (bits_ == 32) addUp(reinterpret_cast<std::uint32_t*>(bytes));
  return true;
}

tmsize_t PieceDecoder::decodeWithLibtiff(std::uint32_t index, void* into, tmsize_t size) {
  TIFF* t = file_.get();
  return tiled_ ? TIFFReadEncodedTile(t, index, into, size) : TIFFReadEncodedStrip(t, index, into, size);
}

tmsize_t PieceDecoder::decode(std::uint32_t index, void* into, tmsize_t size) {
  if (!own_) return decodeWithLibtiff(index, into, size);
  // libtiff hands a part of a piece to zlib itself.
  const std::int64_t whole = wholeBytes(index);
  if (whole <= 0 || (size >= 0 && size < whole)) return decodeWithLibtiff(index, into, size);
  const std::uint8_t* in = nullptr;
  std::size_t inSize = 0;
  if (!streamOf(index, in, inSize)) return decodeWithLibtiff(index, into, size);
  auto* out = static_cast<std::uint8_t*>(into);
  const auto wholeSize = static_cast<std::size_t>(whole);
  TIFF* t = file_.get();
  const auto fail = [&](const char* reason) {
    TIFFErrorExtR(t, "PieceDecoder", "%s", reason);
    return tmsize_t(-1);
  };
  // The piece's bytes, all of them or, where the stream codes fewer, all the image shows (the rest left
  // blank).
  const auto inflated = [&](std::size_t got) {
    if (got < static_cast<std::size_t>(shownBytes(index, whole))) return fail(endsBeforePixels);
    std::fill(out + got, out + wholeSize, std::uint8_t(0));
    if (!postDecode(out, wholeSize)) return decodeWithLibtiff(index, into, size);
    return static_cast<tmsize_t>(whole);
  };
  // libdeflate checks the checksum that follows the stream's data, wherever the piece's bytes end.
  std::size_t got = 0;
  if (inflaters_->libdeflate != nullptr &&
      libdeflate_zlib_decompress_ex(inflaters_->libdeflate, in, inSize, out, wholeSize, nullptr, &got) ==
          LIBDEFLATE_SUCCESS)
    return inflated(got);
  // libdeflate takes neither a stream that codes more than the room it is given nor one cut before its
  // checksum; it tells no damage from a cut. zlib inflates these to their end.
  inflatedTwice.fetch_add(1, std::memory_order_relaxed);
  switch (inflaters_->inflateToEnd(in, inSize, out, wholeSize, got)) {
    case Stop::end:
    case Stop::cut:
      return inflated(got);
    case Stop::badCheck:
      return fail("the Deflate data of a strip or tile is damaged: its checksum does not hold for its bytes");
    case Stop::damaged:
      return fail("the Deflate data of a strip or tile is damaged");
    case Stop::dictionary:
      return fail(asksForDictionary);
    case Stop::memory:
      break;
  }
  return fail("there is not enough memory to inflate the Deflate data of a strip or tile");
}

std::uint64_t deflatePiecesInflatedTwice() {
  return inflatedTwice.load(std::memory_order_relaxed);
}

void inflateWithZlib(TiffHandle& file) {
  if (subcodec(file.get()) != DEFLATE_SUBCODEC_ZLIB)
    TIFFSetField(file.get(), TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
}

std::string deflateStopReason(TIFF* tif) {
  // zlib stops so when it asks for more of the stream than there is (Z_BUF_ERROR), or at a stream whose
  // header asks for a dictionary (Z_NEED_DICT), which a TIFF file cannot give.
  const std::uint32_t piece = TIFFIsTiled(tif) != 0 ? TIFFCurrentTile(tif) : TIFFCurrentStrip(tif);
  const std::string header = streamBytes(tif, reversedBits(tif), piece, 0, 2);
  if (header.size() == 2 && (static_cast<unsigned char>(header[1]) & 0x20) != 0) return asksForDictionary;
  return endsBeforePixels;
}

}  // namespace rt
