#include "runtime/tiffCodecs.h"

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/format.h"
#include "runtime/tiffJpeg.h"

namespace rt {

namespace {

// A strip or tile as the directory declares it: the stream it holds decodes to these pixels.
struct Piece {
  const char* kind = "strip";  // "strip" or "tile"
  std::uint32_t width = 0;     // pixels of a row
  std::uint32_t rows = 0;      // rows it holds (the last strip holds the rows left)
  std::uint32_t fullRows = 0;  // rows a whole strip or tile holds
  std::int64_t fullBytes = 0;  // bytes of a whole strip or tile, decoded
  std::uint16_t samples = 1;   // samples a pixel of its stream holds
  // The part of it inside the image, which is all of its pixels a read must have.
  std::uint32_t shownWidth = 0, shownRows = 0;
  std::string pixels() const { return "a " + std::string(kind) + " of " + pixelsText(width, rows); }
};

// The first bytes of each stream, read from the file itself: never more than a header's few bytes,
// whatever the size of the strip. As libtiff hands them to the codec: the bits of each byte reversed
// when the file's bit order asks for it.
class StreamBytes {
 public:
  // The file is mapped, as libtiff maps it, so that the headers of thousands of strips cost no call
  // to the system each; read a piece at a time where it cannot be.
  explicit StreamBytes(const std::string& path) : file_(QString::fromStdString(path)) {
    if (!file_.open(QIODevice::ReadOnly)) return;
    size_ = static_cast<std::uint64_t>(std::max<qint64>(0, file_.size()));
    if (size_ > 0) map_ = file_.map(0, static_cast<qint64>(size_));
  }
  // `count` bytes from `offset` within the stream at `start` of `size` bytes; fewer at its end. Not inlined:
  // GCC 12 then takes the copy for an overlapping one of any length (-Wrestrict).
  [[gnu::noinline]] std::string read(std::uint64_t start, std::uint64_t size, std::uint64_t offset,
                                     std::uint64_t count) {
    if (offset >= size || start > size_ || offset >= size_ - start) return {};
    count = std::min({count, size - offset, size_ - start - offset});
    std::string bytes;
    if (map_ != nullptr) {
      bytes.assign(reinterpret_cast<const char*>(map_ + start + offset), count);
    } else if (file_.seek(static_cast<qint64>(start + offset))) {
      bytes = file_.read(static_cast<qint64>(count)).toStdString();
    }
    if (reversed_)
      TIFFReverseBits(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size()));
    return bytes;
  }
  void setReversed(bool reversed) { reversed_ = reversed; }
  // 0 when the file cannot be read.
  std::uint64_t fileSize() const { return size_; }

 private:
  QFile file_;
  std::uint64_t size_ = 0;
  const uchar* map_ = nullptr;
  bool reversed_ = false;
};

// The start of a stream of the codec, which a header is read from.
bool startsAsStream(std::uint16_t compression, const std::string& b) {
  const auto starts = [&](std::string_view magic) { return b.starts_with(magic); };
  switch (compression) {
    case COMPRESSION_JPEG:
      return starts("\xff\xd8");
    case COMPRESSION_WEBP:
      return starts("RIFF");
    case COMPRESSION_LERC:
      return starts("Lerc") || starts("CntZ");
    case COMPRESSION_LZMA:
      return starts(
          "\xfd"
          "7zX");
    default:
      return starts("\x28\xb5\x2f\xfd");
  }
}

std::uint32_t byte(const std::string& b, std::size_t i) {
  return static_cast<unsigned char>(b[i]);
}
std::uint32_t bigEndian16(const std::string& b, std::size_t i) {
  return byte(b, i) << 8 | byte(b, i + 1);
}
std::uint32_t bigEndian32(const std::string& b, std::size_t i) {
  return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2);
}
std::uint64_t littleEndian(const std::string& b, std::size_t i, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = v << 8 | byte(b, i + static_cast<std::size_t>(k));
  return v;
}

std::string declares(const char* codec, const std::string& what) {
  return "its " + std::string(codec) + " stream declares " + what;
}

// What a codec's library holds besides the planes being filled: within what the read may hold besides
// them, so that the whole read stays within twice its planes and the margin.
bool pastTheRead(std::uint64_t bytes, const ReadMemory& memory) {
  return bytes > static_cast<std::uint64_t>(memory.allowance());
}

std::string tooMuchMemory(const char* codec, const std::string& what, std::uint64_t bytes,
                          const ReadMemory& memory) {
  return declares(codec, what) + ", which would take " + bytesText(bytes, Rounding::up) +
         " of memory to decode, more than the read of this image may take besides its planes (" +
         bytesText(static_cast<std::uint64_t>(memory.allowance()), Rounding::down) + ")";
}

// A decoded size a stream declares, past its strip's: "1099511627776 bytes of pixels, for a strip of
// 8 x 8 pixels (64 bytes)".
std::string contentText(std::uint64_t bytes, const Piece& piece) {
  return std::to_string(bytes) + " bytes of pixels, for " + piece.pixels() + " (" +
         std::to_string(piece.fullBytes) + " bytes)";
}

// JBIG: the decoder allocates its images from the header (BIH) before it reads a pixel, and ends the
// program when that allocation fails.
std::string jbigProblem(const std::string& h, const Piece& piece, const ReadMemory& memory) {
  if (h.size() < 20) return "";  // the decoder refuses a header it does not have
  const std::uint32_t layers = byte(h, 1), planes = byte(h, 2);
  const std::uint32_t width = bigEndian32(h, 4), height = bigEndian32(h, 8);
  if (planes != 1) return declares("JBIG", std::to_string(planes) + " bit planes, for one bit a pixel");
  // A stream may announce a smaller height at its end, which only reading it whole would find: the
  // header's height is what the decoder sizes its image from.
  if (width != piece.width || height != piece.rows)
    return declares("JBIG", pixelsText(width, height)) + ", for " + piece.pixels();
  if (layers > 31) return declares("JBIG", std::to_string(layers) + " resolution layers, more than are read");
  // The image of the highest resolution and the one below it, a bit a pixel.
  const std::uint64_t bytes = 2 * ((std::uint64_t(width) + 7) / 8) * height;
  if (pastTheRead(bytes, memory)) return tooMuchMemory("JBIG", pixelsText(width, height), bytes, memory);
  return "";
}

// The frame header (SOF) of a JPEG stream: its marker, then its precision, height, width, count of
// components and three bytes for each, of which the sampling factors.
struct JpegFrame {
  std::uint32_t marker = 0;
  std::string f;

  // A frame whose components are all there.
  bool whole() const { return f.size() >= 6 && f.size() >= 6 + 3 * std::size_t(components()); }
  std::uint32_t height() const { return bigEndian16(f, 1); }
  std::uint32_t width() const { return bigEndian16(f, 3); }
  std::uint32_t components() const { return byte(f, 5); }
  bool progressive() const { return marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce; }
  // SOF0 to SOF7; SOF9 to SOF15 are arithmetic coded.
  bool huffman() const { return marker < 0xc8; }
  // The blocks of 8 x 8 samples that code the frame's first `cols` x `rows` pixels, each component's
  // counted in a scan of its own: a scan of several components codes whole blocks of each past the
  // frame's edges too, so never fewer.
  std::uint64_t blocks(std::uint32_t cols, std::uint32_t rows) const {
    std::uint64_t hMax = 1, vMax = 1;
    for (std::uint32_t c = 0; c < components(); ++c) {
      hMax = std::max(hMax, horizontal(c));
      vMax = std::max(vMax, vertical(c));
    }
    std::uint64_t count = 0;
    for (std::uint32_t c = 0; c < components(); ++c) {
      const std::uint64_t across = (std::uint64_t(cols) * horizontal(c) + hMax - 1) / hMax,
                          down = (std::uint64_t(rows) * vertical(c) + vMax - 1) / vMax;
      count += (across + 7) / 8 * ((down + 7) / 8);
    }
    return count;
  }

 private:
  std::uint64_t horizontal(std::uint32_t c) const { return std::max(1u, byte(f, 7 + 3 * c) >> 4); }
  std::uint64_t vertical(std::uint32_t c) const { return std::max(1u, byte(f, 7 + 3 * c) & 15); }
};

// The next marker from `at` of the stream at `start` of `size` bytes, found as libjpeg finds it between
// segments: bytes other than 0xff are skipped (libjpeg warns of them, and makes nothing up), then the
// 0xff that fill, and a 0xff followed by 0, which is data, not a marker. `at` is left past the marker,
// `length` holds the (up to) two bytes after it; 0 when the stream ends first.
std::uint32_t nextMarker(StreamBytes& in, std::uint64_t start, std::uint64_t size, std::uint64_t& at,
                         std::string& length) {
  bool afterFf = false;
  // The marker and its length mostly come first: more bytes are read only when they do not.
  std::uint64_t count = 4;
  for (std::string chunk; !(chunk = in.read(start, size, at, count)).empty();
       at += chunk.size(), count = std::min<std::uint64_t>(4 * count, 4096))
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const std::uint32_t b = byte(chunk, i);
      if (afterFf && b != 0xff && b != 0) {
        at += i + 1;
        length = i + 3 <= chunk.size() ? chunk.substr(i + 1, 2) : in.read(start, size, at, 2);
        return b;
      }
      afterFf = b == 0xff;
    }
  return 0;
}

// The frame of the stream at `start` of `size` bytes, as libjpeg reaches it; none (no bytes) when no
// frame comes before its data. Where libjpeg would refuse a segment before it (a table whose length is
// not that of its contents, a marker it does not know), the frame found may not be the one libjpeg
// reads: libjpeg then reads none.
JpegFrame jpegFrame(StreamBytes& in, std::uint64_t start, std::uint64_t size) {
  std::uint64_t at = 2;
  if (in.read(start, size, 0, 2) != "\xff\xd8") return {};
  // Segments before the frame: tables, comments, application data; each skipped by its length, of the
  // two bytes of the length at least.
  for (int segment = 0; segment < 1000; ++segment) {
    std::string length;
    const std::uint32_t marker = nextMarker(in, start, size, at, length);
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // markers without a length
    if (marker == 0 || length.size() < 2 || marker == 0xd9 || marker == 0xda)
      return {};  // no frame before the data
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) return {marker, in.read(start, size, at + 2, 6 + 3 * 255)};
    at += std::max<std::uint32_t>(2, bigEndian16(length, 0));
  }
  return {};
}

// Each 8 x 8 block of each component of a Huffman-coded frame takes at least one bit, the code of its DC
// coefficient's difference: in a sequential scan, and in a progressive stream's first scan of DC
// coefficients, which no block of a read image goes without. (Its scans of AC coefficients may code a
// run of 32767 empty blocks in a few bits, its refinements of DC a bit a block, so the floor is the
// first DC scan's.) `bytes` bytes then hold at most 8 x `bytes` blocks: past that, the stream lacks
// pixels before any of it is decoded.
bool tooShortForBlocks(std::uint64_t bytes, std::uint64_t blocks) {
  return (blocks + 7) / 8 > bytes;
}

// `data` says which bytes were counted, `pixels` what the blocks code.
std::string tooShortText(const std::string& data, std::uint64_t blocks, const std::string& pixels) {
  return "its JPEG data" + data + " is too short for the " + std::to_string(blocks) + " blocks of the " +
         pixels + ", each of which takes at least one bit";
}

// JPEG: the frame header gives the size libjpeg decodes, held to its strip or tile by the decoder's own
// rule; a progressive frame keeps the coefficients of its whole frame. A Huffman-coded stream is held
// to the blocks of the pixels its strip or tile shows: libtiff decodes no row of a last strip past the
// image, so those rows may be missing. Its bytes are its own: the tables of the file's JPEGTables hold
// no block.
std::string jpegProblem(StreamBytes& in, std::uint64_t start, std::uint64_t size, const Piece& piece,
                        const JpegSegment& segment, const ReadMemory& memory) {
  const JpegFrame frame = jpegFrame(in, start, size);
  if (frame.f.size() < 6) return "";
  const std::uint32_t height = frame.height(), width = frame.width();
  if (std::string problem = jpegFrameSizeProblem(segment, width, height); !problem.empty()) return problem;
  if (!frame.whole()) return "";
  const std::uint32_t cols = std::min(width, piece.shownWidth), rows = std::min(height, piece.shownRows);
  if (const std::uint64_t blocks = frame.blocks(cols, rows);
      frame.huffman() && tooShortForBlocks(size, blocks))
    return tooShortText(" of " + std::to_string(size) + " bytes", blocks,
                        cols == width && rows == height
                            ? pixelsText(width, height) + " its frame declares"
                            : pixelsText(cols, rows) + " of its frame that its " + piece.kind + " shows");
  if (!frame.progressive()) return "";
  // 64 coefficients of two bytes for each block of 8 x 8 samples of each component.
  const std::uint64_t bytes = frame.blocks(width, height) * 128;
  if (pastTheRead(bytes, memory))
    return tooMuchMemory("JPEG", "a progressive frame of " + pixelsText(width, height), bytes, memory);
  return "";
}

// Old-style JPEG: libtiff's decoder makes one stream of the image's blocks from the file, read from its
// JPEG interchange format, then from its strips or tiles in turn, each up to the file's end at most;
// the frame it hands libjpeg has its first component at the image's own size, and Huffman codes (it
// refuses a frame of arithmetic codes). The blocks' bits then lie in the file from the first of those
// places on.
std::string oldJpegProblem(TIFF* t, std::uint64_t fileSize, std::uint32_t width, std::uint32_t height,
                           std::uint32_t pieces) {
  if (fileSize == 0) return "";
  std::uint64_t interchange = 0;
  TIFFGetField(t, TIFFTAG_JPEGIFOFFSET, &interchange);
  if (interchange >= fileSize) interchange = 0;
  std::uint64_t first = interchange != 0 ? interchange : fileSize;
  for (std::uint32_t i = 0; i < pieces; ++i)
    if (const std::uint64_t offset = TIFFGetStrileOffset(t, i); offset != 0 && offset < first) first = offset;
  const std::uint64_t blocks = (std::uint64_t(width) + 7) / 8 * ((std::uint64_t(height) + 7) / 8);
  if (!tooShortForBlocks(fileSize - first, blocks)) return "";
  return tooShortText(
      ", in the " + std::to_string(fileSize - first) + " bytes of the file from where it starts,", blocks,
      pixelsText(width, height) + " of the image");
}

// WebP: the canvas, which libwebp decodes whole; a lossless image, or a lossy one with alpha, is held
// at four bytes a pixel. An extended stream (VP8X) says which it holds by its chunks: an alpha plane
// (ALPH), then the image's, lossy (VP8) or lossless (VP8L).
std::string webpProblem(StreamBytes& in, std::uint64_t start, std::uint64_t size, const Piece& piece,
                        const ReadMemory& memory) {
  const std::string h = in.read(start, size, 0, 30);
  if (h.size() < 30 || h.compare(0, 4, "RIFF") != 0 || h.compare(8, 4, "WEBP") != 0) return "";
  const std::string chunk = h.substr(12, 4);
  std::uint64_t width = 0, height = 0;
  std::string holds = "a lossless image";
  if (chunk == "VP8L") {
    const std::uint64_t bits = littleEndian(h, 21, 4);
    width = (bits & 0x3fff) + 1;
    height = (bits >> 14 & 0x3fff) + 1;
  } else if (chunk == "VP8X") {
    width = littleEndian(h, 24, 3) + 1;
    height = littleEndian(h, 27, 3) + 1;
    // The chunks after the header, each of 8 bytes and its even size, up to the image's.
    holds = "an image";
    std::uint64_t at = 30;
    bool alpha = (byte(h, 20) & 0x10) != 0;
    for (int n = 0; n < 16; ++n) {
      const std::string c = in.read(start, size, at, 8);
      if (c.size() < 8) break;
      const std::string name = c.substr(0, 4);
      if (name == "VP8L") {
        holds = "a lossless image";
        break;
      }
      if (name == "VP8 ") {
        holds = alpha ? "a lossy image with alpha" : "a lossy image";
        break;
      }
      alpha = alpha || name == "ALPH";
      at += 8 + (littleEndian(c, 4, 4) + 1) / 2 * 2;
    }
  } else if (chunk == "VP8 ") {
    width = littleEndian(h, 26, 2) & 0x3fff;
    height = littleEndian(h, 28, 2) & 0x3fff;
  } else {
    return "";
  }
  if (width != piece.width || height != piece.rows)
    return declares("WebP", pixelsText(width, height)) + ", for " + piece.pixels();
  const std::uint64_t bytes = 4 * width * height;
  if (chunk != "VP8 " && pastTheRead(bytes, memory))
    return tooMuchMemory("WebP", holds + " of " + pixelsText(width, height), bytes, memory);
  return "";
}

// LERC: the blob's rows, columns and values a pixel, from which liblerc sizes its mask and tables.
// A blob compressed again (Deflate, ZSTD) is first decoded by libtiff into a buffer of the strip's own
// size, whose header liblerc then reads; libtiff checks its rows and columns.
std::string lercProblem(const std::string& h, const Piece& piece) {
  std::uint64_t rows = 0, cols = 0, depth = 1;
  if (h.compare(0, 6, "Lerc2 ") == 0 && h.size() >= 26) {
    const auto version = static_cast<std::uint32_t>(littleEndian(h, 6, 4));
    const std::size_t at = version >= 3 ? 14 : 10;  // a checksum follows the version from version 3
    rows = littleEndian(h, at, 4);
    cols = littleEndian(h, at + 4, 4);
    if (version >= 4) depth = littleEndian(h, at + 8, 4);
  } else if (h.compare(0, 10, "CntZImage ") == 0 && h.size() >= 26) {
    rows = littleEndian(h, 18, 4);
    cols = littleEndian(h, 22, 4);
  } else {
    return "";
  }
  if (cols != piece.width || (rows != piece.rows && rows != piece.fullRows) || depth > piece.samples)
    return declares("LERC",
                    pixelsText(cols, rows) + (depth > 1 ? " of " + std::to_string(depth) + " values" : "")) +
           ", for " + piece.pixels();
  return "";
}

// The variable-length numbers of an xz header: 7 bits a byte, least significant first.
bool readXzNumber(const std::string& h, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 63 && at < h.size(); shift += 7) {
    const std::uint32_t b = byte(h, at++);
    value |= std::uint64_t(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// LZMA (xz): the first block's header gives the dictionary liblzma allocates, and may give the size
// of the block decoded. libtiff sets liblzma no memory limit of its own.
std::string lzmaProblem(StreamBytes& in, std::uint64_t start, std::uint64_t size, const Piece& piece,
                        const ReadMemory& memory) {
  const std::string s = in.read(start, size, 0, 13);
  if (s.size() < 13 ||
      s.compare(0, 6,
                "\xfd"
                "7zXZ\0",
                6) != 0 ||
      byte(s, 12) == 0)
    return "";
  const std::string h = in.read(start, size, 12, (byte(s, 12) + 1) * 4);
  const std::uint32_t flags = h.size() > 1 ? byte(h, 1) : 0;
  std::size_t at = 2;
  std::uint64_t value = 0;
  if ((flags & 0x40) != 0 && !readXzNumber(h, at, value)) return "";
  if ((flags & 0x80) != 0) {
    if (!readXzNumber(h, at, value)) return "";
    if (value > static_cast<std::uint64_t>(piece.fullBytes))
      return declares("LZMA", contentText(value, piece));
  }
  for (std::uint32_t filter = 0; filter <= (flags & 3); ++filter) {
    std::uint64_t id = 0, propertyBytes = 0;
    if (!readXzNumber(h, at, id) || !readXzNumber(h, at, propertyBytes) || at + propertyBytes > h.size())
      return "";
    if (id == 0x21 && propertyBytes == 1 && byte(h, at) <= 40) {
      const std::uint32_t d = byte(h, at);
      const std::uint64_t dictionary = d == 40 ? 0xffffffffu : (std::uint64_t(2) | (d & 1)) << (d / 2 + 11);
      // The dictionary of xz's strongest preset, 64 MB, is within every read.
      if (pastTheRead(dictionary, memory))
        return tooMuchMemory("LZMA", "a dictionary of " + bytesText(dictionary, Rounding::up), dictionary,
                             memory);
    }
    at += propertyBytes;
  }
  return "";
}

// ZSTD: the frame header may give the size of the frame decoded. Its window is held to 128 MB by
// libzstd itself, which refuses a larger one.
std::string zstdProblem(const std::string& h, const Piece& piece) {
  if (h.size() < 6 || h.compare(0, 4, "\x28\xb5\x2f\xfd") != 0) return "";
  const std::uint32_t descriptor = byte(h, 4);
  const bool single = (descriptor & 0x20) != 0;
  const std::size_t dictionaryBytes[] = {0, 1, 2, 4};
  const std::size_t at = 5 + (single ? 0 : 1) + dictionaryBytes[descriptor & 3];
  const std::uint32_t sizeField = descriptor >> 6;
  const int sizeBytes = sizeField == 0 ? (single ? 1 : 0) : 1 << sizeField;
  if (sizeBytes == 0 || h.size() < at + static_cast<std::size_t>(sizeBytes)) return "";
  const std::uint64_t content = littleEndian(h, at, sizeBytes) + (sizeBytes == 2 ? 256 : 0);
  if (content > static_cast<std::uint64_t>(piece.fullBytes))
    return declares("ZSTD", contentText(content, piece));
  return "";
}

}  // namespace

void checkCodecStreams(TiffHandle& file, const std::string& path, const ReadMemory& memory) {
  TIFF* t = file.get();
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  std::uint32_t lercParameters = LERC_ADD_COMPRESSION_NONE;  // what a LERC blob is compressed with again
  if (compression == COMPRESSION_LERC) {
    std::uint32_t count = 0;
    std::uint32_t* values = nullptr;
    if (TIFFGetField(t, TIFFTAG_LERC_PARAMETERS, &count, &values) == 1 && count >= 2 && values != nullptr)
      lercParameters = values[1];
  }
  switch (compression) {
    case COMPRESSION_OJPEG:
    case COMPRESSION_JBIG:
    case COMPRESSION_JPEG:
    case COMPRESSION_WEBP:
    case COMPRESSION_LERC:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
      break;
    default:
      return;  // decoded into libtiff's own buffer, sized from the directory
  }
  std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
  std::uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const bool tiled = TIFFIsTiled(t);
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  StreamBytes in(path);
  std::optional<JpegPieces> jpegPieces;
  if (compression == COMPRESSION_JPEG) jpegPieces.emplace(t);
  if (compression == COMPRESSION_OJPEG) {
    const std::string problem = oldJpegProblem(t, in.fileSize(), width, height, count);
    if (!problem.empty()) failTiff("Cannot read the TIFF image", path, problem);
    return;
  }
  Piece piece;
  piece.samples = planar == PLANARCONFIG_SEPARATE ? 1 : samples;
  std::uint32_t stripsPerPlane = 1;
  if (tiled) {
    piece.kind = "tile";
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &piece.width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &piece.rows);
    piece.fullRows = piece.rows;
    piece.fullBytes = TIFFTileSize64(t);
  } else {
    piece.width = width;
    piece.fullRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max(height, 1u));
    piece.fullBytes = TIFFVStripSize64(t, piece.fullRows);
    stripsPerPlane = std::max<std::uint32_t>(1, (height + piece.fullRows - 1) / piece.fullRows);
  }
  // Tiles across and down a plane.
  const auto tilesOver = [](std::uint64_t pixels, std::uint64_t tile) {
    return std::max<std::uint64_t>(1, (pixels + tile - 1) / std::max<std::uint64_t>(1, tile));
  };
  const std::uint64_t across = tiled ? tilesOver(width, piece.width) : 1;
  const std::uint64_t down = tiled ? tilesOver(height, piece.rows) : 1;
  // libtiff reverses the bits of a JBIG stream when the file's bit order is the machine's, and those of
  // the other streams, unless their codec asks it not to, when it is not: a stream is found by its start.
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
  const bool jbigReversed = (fillOrder & (TIFFIsMSB2LSB(t) ? FILLORDER_MSB2LSB : FILLORDER_LSB2MSB)) != 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Where the piece starts within its plane.
    std::uint64_t x = 0, y = std::uint64_t(i % stripsPerPlane) * piece.fullRows;
    if (tiled) {
      x = i % across * piece.width;
      y = i / across % down * piece.fullRows;
    } else {
      piece.rows = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(piece.fullRows, height - std::min<std::uint64_t>(height, y)));
    }
    piece.shownWidth = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(piece.width, width - std::min<std::uint64_t>(width, x)));
    piece.shownRows = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(piece.rows, height - std::min<std::uint64_t>(height, y)));
    const std::uint64_t start = TIFFGetStrileOffset(t, i), size = TIFFGetStrileByteCount(t, i);
    if (start == 0 || size == 0) continue;  // libtiff reports a missing stream when it reads it
    if (compression == COMPRESSION_JBIG) {
      in.setReversed(jbigReversed);
    } else {
      in.setReversed(false);
      if (!startsAsStream(compression, in.read(start, size, 0, 4))) {
        in.setReversed(true);
        if (!startsAsStream(compression, in.read(start, size, 0, 4))) continue;  // the codec refuses it
      }
    }
    std::string problem;
    switch (compression) {
      case COMPRESSION_JBIG:
        problem = jbigProblem(in.read(start, size, 0, 20), piece, memory);
        break;
      case COMPRESSION_JPEG:
        problem = jpegProblem(in, start, size, piece, jpegPieces->segmentOf(i), memory);
        break;
      case COMPRESSION_WEBP:
        problem = webpProblem(in, start, size, piece, memory);
        break;
      case COMPRESSION_LERC:
        if (lercParameters == LERC_ADD_COMPRESSION_NONE)
          problem = lercProblem(in.read(start, size, 0, 26), piece);
        break;
      case COMPRESSION_LZMA:
        problem = lzmaProblem(in, start, size, piece, memory);
        break;
      default:
        problem = zstdProblem(in.read(start, size, 0, 18), piece);
        break;
    }
    if (!problem.empty()) failTiff("Cannot read the TIFF image", path, problem);
  }
}

}  // namespace rt
