#include "runtime/bmpRead.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/readMemory.h"
#include "runtime/rowUnpack.h"

namespace rt {

namespace {

[[noreturn]] void failBmp(const std::string& path, const std::string& detail) {
  throw RuntimeError(fileFailureText("Cannot read the BMP image", path, detail + "."));
}

std::uint32_t littleEndian(const uchar* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 | p[i];
  return v;
}

enum BmpCompression : std::uint32_t {
  bmpRgb = 0,
  bmpRle8 = 1,
  bmpRle4 = 2,
  bmpBitfields = 3,
  bmpAlphaBitfields = 6
};

// What the header of a BMP file says of its pixels.
struct BmpLayout {
  std::int64_t width = 0;
  std::int64_t rows = 0;  // whatever their order in the file
  bool topDown = false;   // rows stored top row first
  int bits = 0;
  std::uint32_t compression = bmpRgb;
  std::int64_t colours = 0;              // entries of the colour table
  std::int64_t colourStart = 0;          // where the colour table starts
  std::int64_t colourBytes = 4;          // bytes of one entry: blue, green, red and one unused
  std::array<std::uint32_t, 3> masks{};  // red, green and blue of a 16- or 32-bit pixel
  std::int64_t pixelStart = 0;           // where the reader takes the pixels from

  std::int64_t rowBytes() const { return (width * bits + 31) / 32 * 4; }
};

BmpLayout bmpLayout(const uchar* file, std::int64_t size, const std::string& path, std::int64_t pixelLimit) {
  if (size < 2 || file[0] != 'B' || file[1] != 'M') failBmp(path, "the file is not a BMP image");
  if (size < 26) failBmp(path, "the file is truncated");
  const std::uint32_t offset = littleEndian(file + 10, 4), headerSize = littleEndian(file + 14, 4);
  BmpLayout l;
  std::int64_t maskBytes = 0;
  if (headerSize == 12) {  // the oldest header: sizes of 16 bits, colours of 3 bytes
    l.width = littleEndian(file + 18, 2);
    l.rows = littleEndian(file + 20, 2);
    l.bits = static_cast<int>(littleEndian(file + 24, 2));
    l.colourBytes = 3;
    if (l.bits <= 8) l.colours = std::int64_t{1} << l.bits;
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (size < 14 + 40) failBmp(path, "the file is truncated");
    l.width = static_cast<std::int32_t>(littleEndian(file + 18, 4));
    const std::int64_t height = static_cast<std::int32_t>(littleEndian(file + 22, 4));
    l.rows = std::abs(height);
    l.topDown = height < 0;
    l.bits = static_cast<int>(littleEndian(file + 28, 2));
    l.compression = littleEndian(file + 30, 4);
    const std::uint32_t used = littleEndian(file + 46, 4);
    if (l.bits <= 8) l.colours = used != 0 ? used : std::int64_t{1} << l.bits;
    // The colour masks follow the smallest of these headers; the larger ones hold them.
    if (headerSize == 40 && l.compression == bmpBitfields) maskBytes = 12;
    if (headerSize == 40 && l.compression == bmpAlphaBitfields) maskBytes = 16;
    const bool fields = l.compression == bmpBitfields || l.compression == bmpAlphaBitfields;
    if (fields && (headerSize >= 52 || maskBytes > 0)) {
      if (size < 14 + 40 + 12) failBmp(path, "the file is truncated");
      for (int c = 0; c < 3; ++c)
        l.masks[c] = littleEndian(file + 54 + 4 * c, 4);
    }
  } else {
    failBmp(path, "its header is of no known kind");
  }
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
    failBmp(path, "pixels of " + std::to_string(l.bits) + " bits are not read");
  if (l.width <= 0 || l.rows == 0) failBmp(path, "the image has no pixel");
  if (l.width * l.rows > pixelLimit) failBmp(path, imageTooLargeText(l.width, l.rows, pixelLimit));
  if (l.masks == std::array<std::uint32_t, 3>{}) {  // no fields given: the usual layout of the depth
    if (l.bits == 16) l.masks = {0x7c00, 0x03e0, 0x001f};
    if (l.bits >= 24) l.masks = {0xff0000, 0x00ff00, 0x0000ff};
  }
  l.colourStart = 14 + headerSize + maskBytes;
  // The pixels start at the offset the file gives, or right after its colours when it gives less.
  l.pixelStart = std::max<std::int64_t>(offset, l.colourStart + l.colours * l.colourBytes);
  return l;
}

// One channel of a 16- or 32-bit pixel as 8 bits: the bits its mask selects, its highest 8, a narrower
// field shifted up (5 bits abcde give abcde000), as Qt's reader gives them.
struct BmpChannel {
  std::uint32_t mask = 0;
  int shift = 0;  // of the field's lowest bit
  int width = 0;  // bits of the field, at most 32

  explicit BmpChannel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    width = std::bit_width(mask >> shift);
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (width == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>(width >= 8 ? v >> (width - 8) : v << (8 - width));
  }
};

// How the rows of an uncompressed BMP of 16, 24 or 32 bits unpack into red, green and blue planes.
struct BmpColours {
  int bytesPerPixel = 3;
  std::array<BmpChannel, 3> channels;
  bool plain = false;  // blue, green and red in bytes 0, 1 and 2 of each pixel

  explicit BmpColours(const BmpLayout& l)
      : bytesPerPixel(l.bits / 8),
        channels{BmpChannel(l.masks[0]), BmpChannel(l.masks[1]), BmpChannel(l.masks[2])},
        plain(l.bits >= 24 && l.masks == std::array<std::uint32_t, 3>{0xff0000, 0x00ff00, 0x0000ff}) {}

  void unpack(const std::uint8_t* src, std::uint32_t count, std::vector<Image8>& out, Eigen::Index row,
              Eigen::Index col0) const {
    std::array<std::uint8_t*, 3> dst;
    for (int p = 0; p < 3; ++p)
      dst[p] = out[p].data() + row * out[p].cols() + col0;
    if (plain) {
      for (std::uint32_t i = 0; i < count; ++i, src += bytesPerPixel) {
        dst[0][i] = src[2];
        dst[1][i] = src[1];
        dst[2][i] = src[0];
      }
      return;
    }
    for (std::uint32_t i = 0; i < count; ++i, src += bytesPerPixel) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, src, static_cast<std::size_t>(bytesPerPixel));  // little-endian, as the file
      for (int p = 0; p < 3; ++p)
        dst[p][i] = channels[p](pixel);
    }
  }
};

// Reads the rows of an uncompressed BMP from the file into its planes a band at a time: colour indices
// as they are stored, or red, green and blue.
void readBmpRows(QFile& file, const std::string& path, const BmpLayout& l, const ReadMemory& memory,
                 std::vector<Image8>& planes) {
  const std::int64_t rowBytes = l.rowBytes();
  // A row is unpacked into the planes straight from the band: a band of at most the batch, of one row
  // at least, within what a piece of the read may take.
  if (rowBytes > memory.piece())
    failBmp(path, "each of its rows (" + std::to_string(l.width) + " pixels) would take " +
                      bytesText(static_cast<std::uint64_t>(rowBytes), Rounding::up) +
                      " of memory to read, more than an image of its size needs");
  const std::int64_t bandRows =
      std::clamp<std::int64_t>(std::min(batchBytes, memory.margin) / rowBytes, 1, l.rows);
  std::vector<std::uint8_t> band(static_cast<std::size_t>(bandRows * rowBytes));
  const auto width = static_cast<std::uint32_t>(l.width);
  const auto unpack = [&](const auto& layout, std::uint32_t first, std::uint32_t end) {
    const std::uint32_t n = end - first;
    if (l.topDown)
      unpackRows(band.data(), rowBytes, layout, width, planes, first, end);
    else  // the band holds the rows bottom first: image row `first` is its last
      unpackRows(band.data() + (n - 1) * rowBytes, -rowBytes, layout, width, planes, first, end);
  };
  for (std::int64_t first = 0; first < l.rows; first += bandRows) {
    const std::int64_t end = std::min(l.rows, first + bandRows);
    const std::int64_t fileRow = l.topDown ? first : l.rows - end;
    const std::int64_t bytes = (end - first) * rowBytes;
    if (!file.seek(l.pixelStart + fileRow * rowBytes) ||
        file.read(reinterpret_cast<char*>(band.data()), bytes) != bytes)
      failBmp(path, file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                         : "the file is truncated");
    const auto r0 = static_cast<std::uint32_t>(first), r1 = static_cast<std::uint32_t>(end);
    if (l.bits <= 8)
      unpack(SampleLayout{l.bits, 1, 1}, r0, r1);
    else
      unpack(BmpColours(l), r0, r1);
  }
}

// The bytes of a file from a place on, a block at a time: a run-length stream, whose length the header
// does not give, is walked holding one block of it, however large the file.
class FileBytes {
 public:
  FileBytes(QFile& file, const std::string& path, std::int64_t start, std::int64_t blockBytes)
      : file_(file), path_(path), block_(static_cast<std::size_t>(blockBytes)) {
    if (!file_.seek(start)) failBmp(path_, file_.errorString().toStdString());
  }

  // The next byte; false at the file's end.
  bool get(std::uint8_t& b) {
    if (at_ == end_ && !refill()) return false;
    b = block_[at_++];
    return true;
  }

  // The next `n` bytes into `out`, or passed over when `out` is null; false when the file ends first.
  bool take(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (at_ == end_ && !refill()) return false;
      const std::size_t k = std::min(n, end_ - at_);
      if (out != nullptr) {
        std::memcpy(out, block_.data() + at_, k);
        out += k;
      }
      at_ += k;
      n -= k;
    }
    return true;
  }

 private:
  bool refill() {
    const qint64 got = file_.read(reinterpret_cast<char*>(block_.data()), static_cast<qint64>(block_.size()));
    if (got < 0) failBmp(path_, file_.errorString().toStdString());
    at_ = 0;
    end_ = static_cast<std::size_t>(got);
    return got > 0;
  }

  QFile& file_;
  const std::string& path_;
  std::vector<std::uint8_t> block_;
  std::size_t at_ = 0, end_ = 0;
};

// Walks the run-length stream of 8-bit (RLE8) or 4-bit (RLE4) indices, and writes them into `plane`
// when one is given: rows bottom first unless the image is stored top-down, pixels the stream skips
// (a row ended early, a jump, the image ended early) index 0. Pixels a run or a jump would put past a
// row's end are dropped, the run's bytes passed over, so the stream stays in step; what follows in that
// row is dropped too until the row ends. A jump past the last row ends the image. Whether the stream
// reaches its end mark or the end of its last row within the file: its length is not in the header, so
// a cut stream is seen only by walking it.
bool walkRuns(FileBytes& in, const BmpLayout& l, Image8* plane) {
  const std::int64_t width = l.width;
  std::int64_t row = 0, x = 0;  // the row in the file's order, and the column
  const auto pixels = [&](std::int64_t r) {
    return plane->data() + (l.topDown ? r : l.rows - 1 - r) * width;
  };
  // Moves on to pixel `x1` of row `row1`, the pixels passed over taking index 0.
  const auto skipTo = [&](std::int64_t row1, std::int64_t x1) {
    for (; plane != nullptr && row < std::min(row1, l.rows); ++row, x = 0)
      std::fill(pixels(row) + x, pixels(row) + width, std::uint8_t(0));
    if (plane != nullptr && row1 < l.rows && x < x1)
      std::fill(pixels(row1) + x, pixels(row1) + x1, std::uint8_t(0));
    row = row1;
    x = x1;
  };
  std::array<std::uint8_t, 128> nibbles{};  // the bytes of an absolute run of 4-bit indices
  std::uint8_t count = 0, code = 0;
  while (in.get(count) && in.get(code)) {
    if (count != 0) {  // `count` pixels of one index, or of a pair of them taken in turn
      const std::int64_t n = std::min<std::int64_t>(count, width - x);
      if (plane != nullptr) {
        std::uint8_t* p = pixels(row) + x;
        if (l.bits == 8) {
          std::memset(p, code, static_cast<std::size_t>(n));
        } else {
          const std::array<std::uint8_t, 2> pair{std::uint8_t(code >> 4), std::uint8_t(code & 15)};
          for (std::int64_t i = 0; i < n; ++i)
            p[i] = pair[static_cast<std::size_t>(i & 1)];
        }
      }
      x += n;
    } else if (code == 0) {  // the end of a row
      skipTo(row + 1, 0);
      if (row >= l.rows) return true;
    } else if (code == 1) {  // the end of the image
      skipTo(l.rows, 0);
      return true;
    } else if (code == 2) {  // a jump right and up
      std::uint8_t right = 0, up = 0;
      if (!in.get(right) || !in.get(up)) return false;
      skipTo(row + up, std::min(width, x + right));
      if (row >= l.rows) return true;
    } else {  // `code` pixels as they are, in whole 16-bit words
      const std::size_t bytes = l.bits == 8 ? code : (code + 1u) / 2, padded = (bytes + 1) / 2 * 2;
      const std::int64_t n = std::min<std::int64_t>(code, width - x);
      if (plane == nullptr) {
        if (!in.take(nullptr, padded)) return false;
      } else if (l.bits == 8) {
        const auto kept = static_cast<std::size_t>(n);
        if (!in.take(pixels(row) + x, kept) || !in.take(nullptr, padded - kept)) return false;
      } else {
        if (!in.take(nibbles.data(), padded)) return false;
        std::uint8_t* p = pixels(row) + x;
        for (std::int64_t i = 0; i < n; ++i) {
          const std::uint8_t b = nibbles[static_cast<std::size_t>(i / 2)];
          p[i] = i % 2 == 0 ? b >> 4 : b & 15;
        }
      }
      x += n;
    }
  }
  return false;
}

}  // namespace

// Reads a BMP whose header showed its pixels to be all there: the length of an uncompressed file is
// checked against its header first, and a run-length stream, which may skip pixels, is walked to its
// end before anything is allocated for its image. Uncompressed rows are read a band at a time; a
// run-length stream is decoded straight into the plane of indices, a block of the file at a time.
ImageData readBmp(const std::string& path, std::int64_t pixelLimit, std::int64_t margin) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) failBmp(path, file.errorString().toStdString());
  const std::int64_t size = file.size();
  if (size == 0) failBmp(path, "the file is empty");
  const uchar* bytes = file.map(0, size);
  if (bytes == nullptr) failBmp(path, file.errorString().toStdString());
  const BmpLayout l = bmpLayout(bytes, size, path, pixelLimit);
  const bool runs = l.compression == bmpRle8 || l.compression == bmpRle4;
  // The block of a run-length stream held at once: small beside any margin the reader is given.
  const std::int64_t runBlock = std::clamp<std::int64_t>(margin, 1, std::int64_t(1) << 20);
  switch (l.compression) {
    case bmpRgb:
    case bmpBitfields:
    case bmpAlphaBitfields:
      if (l.pixelStart + l.rowBytes() * l.rows > size) failBmp(path, "the file is truncated");
      break;
    case bmpRle8:
    case bmpRle4:
      if (l.bits != (l.compression == bmpRle8 ? 8 : 4))
        failBmp(path, "its compression does not fit its depth");
      {
        FileBytes stream(file, path, l.pixelStart, runBlock);
        if (!walkRuns(stream, l, nullptr)) failBmp(path, "the file is truncated");
      }
      break;
    default:
      failBmp(path, "its compression (" + std::to_string(l.compression) + ") is not read");
  }

  ImageData data;
  ImageInfo& info = data.info;
  info.Width = static_cast<int>(l.width);
  info.Height = static_cast<int>(l.rows);
  info.BitDepth = l.bits;
  const bool indexed = l.bits <= 8;
  info.ColorType = indexed ? "indexed" : "truecolor";
  // Indices past the colours a depth can give are never met: the table stops there.
  const std::int64_t listed = std::min(l.colours, std::int64_t{1} << std::min(l.bits, 8));
  for (std::int64_t i = 0; indexed && i < listed; ++i) {
    const uchar* c = bytes + l.colourStart + i * l.colourBytes;
    info.Colormap.push_back({c[2] / 255.0, c[1] / 255.0, c[0] / 255.0});
  }
  file.unmap(const_cast<uchar*>(bytes));

  const int planes = indexed ? 1 : 3;
  for (int p = 0; p < planes; ++p)
    data.planes.emplace_back(l.rows, l.width);
  if (runs) {
    FileBytes stream(file, path, l.pixelStart, runBlock);
    // Cut now only if the file was changed since its stream was walked.
    if (!walkRuns(stream, l, &data.planes[0])) failBmp(path, "the file is truncated");
  } else {
    readBmpRows(file, path, l, ReadMemory{l.width * l.rows * planes, margin}, data.planes);
  }
  return data;
}

}  // namespace rt
