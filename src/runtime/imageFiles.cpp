#include "runtime/imageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "kernels/correlationPlan.h"  // bytesText
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/tiffHandle.h"

namespace rt {

namespace {

constexpr const char* resolutionWord = "R\xC3\xA9solution";  // "Résolution" in UTF-8

std::string lowerSuffix(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
}

// ---- TIFF ----

std::string colourType(std::uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      return "grayscale";
    case PHOTOMETRIC_MINISWHITE:
      // Stored 1 is black: the pixels as stored are already object codes for a one-bit image.
      return "unknown";
    case PHOTOMETRIC_PALETTE:
      return "indexed";
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
      return "truecolor";
    case PHOTOMETRIC_SEPARATED:
      return "CMYK";
    default:
      return "photometric " + std::to_string(photometric);
  }
}

// Byte b of a one-bit row gives the eight pixels it packs, most significant bit first: as stored, or
// 1 where the bit is 0.
const std::array<std::uint64_t, 256>& bitsToBytes(bool inverted) {
  static const auto make = [](int flip) {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::uint8_t px[8];
      for (int k = 0; k < 8; ++k)
        px[k] = static_cast<std::uint8_t>(((b >> (7 - k)) & 1) ^ flip);
      std::memcpy(&t[b], px, 8);
    }
    return t;
  };
  static const std::array<std::uint64_t, 256> stored = make(0), flipped = make(1);
  return inverted ? flipped : stored;
}

// The layout of the samples of one image, and how to unpack `count` pixels of a decoded row.
struct SampleLayout {
  int bitsPerSample = 1;
  int samplesPerPixel = 1;
  int planes = 1;          // samples kept per pixel: 1, or 3 for colour
  bool blackMask = false;  // one plane of 1 where the sample is 0, 0 elsewhere

  void unpack(const std::uint8_t* src, std::uint32_t count, std::vector<Image8>& out, Eigen::Index row,
              Eigen::Index col0) const {
    if (bitsPerSample == 1 && samplesPerPixel == 1) {
      std::uint8_t* dst = out[0].data() + row * out[0].cols() + col0;
      const auto& table = bitsToBytes(blackMask);
      const std::uint32_t whole = count / 8;
      for (std::uint32_t i = 0; i < whole; ++i)
        std::memcpy(dst + 8 * i, &table[src[i]], 8);
      for (std::uint32_t k = whole * 8; k < count; ++k)
        dst[k] = ((src[k / 8] >> (7 - k % 8)) & 1) ^ blackMask;
      return;
    }
    for (int p = 0; p < planes; ++p) {
      std::uint8_t* dst = out[p].data() + row * out[p].cols() + col0;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t v = sample(src, std::size_t(i) * samplesPerPixel + p);
        dst[i] = blackMask ? v == 0 : v;
      }
    }
  }

  std::uint8_t sample(const std::uint8_t* src, std::size_t index) const {
    switch (bitsPerSample) {
      case 8:
        return src[index];
      case 16: {
        std::uint16_t v;
        std::memcpy(&v, src + 2 * index, 2);  // libtiff hands samples over in the machine's order
        return static_cast<std::uint8_t>(std::min<std::uint16_t>(v, 255));
      }
      default: {  // 1, 2 or 4 bits, most significant first
        const std::size_t bit = index * bitsPerSample;
        const int shift = 8 - bitsPerSample - static_cast<int>(bit % 8);
        return static_cast<std::uint8_t>((src[bit / 8] >> shift) & ((1 << bitsPerSample) - 1));
      }
    }
  }
};

// Unpacks rows first..end-1 of the image on a few threads, each taking its own band of rows: row r is
// at packed + (r - first) * stride (a negative stride for rows stored bottom first). `layout` has
// unpack(src, count, planes, row, col0).
template <typename Layout>
void unpackRows(const std::uint8_t* packed, std::ptrdiff_t stride, const Layout& layout, std::uint32_t width,
                std::vector<Image8>& planes, std::uint32_t first, std::uint32_t end) {
  const std::uint32_t rows = end - first;
  const std::uint32_t bands = std::clamp<std::uint32_t>(std::min(8u, std::thread::hardware_concurrency()), 1,
                                                        std::max(1u, rows / 64));
  auto band = [&](std::uint32_t k) {
    const std::uint32_t r0 = first + rows * k / bands, r1 = first + rows * (k + 1) / bands;
    for (std::uint32_t r = r0; r < r1; ++r)
      layout.unpack(packed + static_cast<std::ptrdiff_t>(r - first) * stride, width, planes, r, 0);
  };
  std::vector<std::thread> workers;
  for (std::uint32_t k = 1; k < bands; ++k)
    workers.emplace_back(band, k);
  band(0);
  for (std::thread& w : workers)
    w.join();
}

// What one read may hold at once besides the planes it fills: `piece` bytes for one decoded tile,
// strip, row or band of the file, and `allowance` in all, so that the read never holds more than
// twice its planes and the margin, whatever the file declares.
struct ReadMemory {
  std::int64_t planeBytes = 0;
  std::int64_t margin = readMemoryMargin;
  std::int64_t piece() const { return std::max(margin, planeBytes); }
  std::int64_t allowance() const { return planeBytes + margin; }
};

// Rows unpacked at a time: about 16 MB of decoded rows, whose unpacking is spread over threads (the
// first writes into a large image are what its reading costs most).
constexpr std::int64_t batchBytes = std::int64_t(16) << 20;

std::string pixelsText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// A file whose pieces (tiles, strips or rows, "tiles of 16144 x 16 pixels") would each take more memory
// to decode than its image allows.
[[noreturn]] void failTiffMemory(const std::string& path, const std::string& pieces, std::int64_t bytes,
                                 const std::vector<Image8>& planes) {
  failTiff("Cannot read the TIFF image", path,
           "its " + pieces + " would take " + kernels::bytesText(static_cast<std::uint64_t>(bytes)) +
               " of memory each to decode, more than an image of " +
               pixelsText(static_cast<std::uint64_t>(planes[0].cols()),
                          static_cast<std::uint64_t>(planes[0].rows())) +
               " needs");
}

// The reason of a failed read: libtiff's, or the file's end when it gave none.
std::string readFailure(const TiffHandle& file) {
  return file.error().empty() ? "the file is truncated" : file.error();
}

void readStrips(TiffHandle& file, const std::string& path, const SampleLayout& layout,
                const ReadMemory& memory, std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
  const std::int64_t rowBytes = TIFFScanlineSize64(t);
  if (rowBytes <= 0) failTiff("Cannot read the TIFF image", path, file.error());
  if (rowBytes > memory.piece())
    failTiffMemory(path, "rows of " + std::to_string(width) + " pixels", rowBytes, planes);
  checkUncompressedExtent(file, path, "Cannot read the TIFF image");
  const std::int64_t stripBytes = rowBytes * rowsPerStrip;
  // A strip larger than a piece is decoded a row at a time: libtiff reads the rows of a strip in turn.
  const bool byRows = stripBytes > memory.piece();
  const std::uint32_t rowsPerRead = byRows ? 1 : rowsPerStrip;
  const std::int64_t readBytes = rowBytes * rowsPerRead;
  const auto readsPerBatch = static_cast<std::uint32_t>(std::max<std::int64_t>(1, batchBytes / readBytes));
  const std::uint32_t batchRows =
      static_cast<std::uint32_t>(std::min<std::int64_t>(height, std::int64_t(readsPerBatch) * rowsPerRead));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rowBytes) * batchRows);
  for (std::uint32_t batch0 = 0; batch0 < height; batch0 += batchRows) {
    const std::uint32_t batchEnd = std::min(height, batch0 + batchRows);
    for (std::uint32_t row0 = batch0; row0 < batchEnd; row0 += rowsPerRead) {
      std::uint8_t* into = buffer.data() + static_cast<std::size_t>(row0 - batch0) * rowBytes;
      file.clearError();
      if (byRows) {
        if (TIFFReadScanline(t, into, row0, 0) != 1)
          failTiff("Cannot read the TIFF image", path, readFailure(file));
        continue;
      }
      const tmsize_t wanted = rowBytes * std::min(rowsPerStrip, height - row0);
      if (TIFFReadEncodedStrip(t, TIFFComputeStrip(t, row0, 0), into, wanted) < wanted)
        failTiff("Cannot read the TIFF image", path, readFailure(file));
    }
    unpackRows(buffer.data(), rowBytes, layout, width, planes, batch0, batchEnd);
  }
}

void readTiles(TiffHandle& file, const std::string& path, const SampleLayout& layout,
               const ReadMemory& memory, std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint32_t tileWidth = 0, tileHeight = 0;
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
  const std::int64_t rowBytes = TIFFTileRowSize64(t);
  const std::int64_t tileBytes = TIFFTileSize64(t);
  if (tileWidth == 0 || tileHeight == 0 || rowBytes <= 0 || tileBytes <= 0)
    failTiff("Cannot read the TIFF image", path, file.error().empty() ? "bad tile layout" : file.error());
  if (tileBytes > memory.piece())
    failTiffMemory(path, "tiles of " + pixelsText(tileWidth, tileHeight), tileBytes, planes);
  checkUncompressedExtent(file, path, "Cannot read the TIFF image");
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(tileBytes));
  for (std::uint32_t y = 0; y < height; y += tileHeight)
    for (std::uint32_t x = 0; x < width; x += tileWidth) {
      file.clearError();
      if (TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), buffer.data(), tileBytes) < tileBytes)
        failTiff("Cannot read the TIFF image", path, readFailure(file));
      const std::uint32_t rows = std::min(tileHeight, height - y), cols = std::min(tileWidth, width - x);
      for (std::uint32_t r = 0; r < rows; ++r)
        layout.unpack(buffer.data() + static_cast<std::size_t>(r) * rowBytes, cols, planes, y + r, x);
    }
}

// Colour layouts the samples cannot be taken from directly (YCbCr, separate planes, odd depths):
// libtiff turns them into RGBA, a band of whole strips or tiles at a time, so that no copy of the
// whole image at four bytes a pixel is ever held.
void readAsRgba(TiffHandle& file, const std::string& path, const ReadMemory& memory,
                std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  // libtiff decodes one strip or tile at a time, of each plane when the planes are stored apart.
  std::uint32_t pieceRows = height;
  std::int64_t pieceBytes = 0;
  if (TIFFIsTiled(t)) {
    TIFFGetField(t, TIFFTAG_TILELENGTH, &pieceRows);
    pieceBytes = TIFFTileSize64(t);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &pieceRows);
    pieceBytes = TIFFStripSize64(t);
  }
  pieceRows = std::clamp<std::uint32_t>(pieceRows, 1, height);
  if (planar == PLANARCONFIG_SEPARATE) pieceBytes *= std::min<std::uint16_t>(samples, 4);
  // Bands of about 8 MB, whole strips or tiles each, so that no strip is decoded twice.
  const std::int64_t rgbaRowBytes = std::int64_t(4) * width;
  const std::int64_t wantedRows =
      std::max<std::int64_t>(1, std::min(batchBytes / 2, memory.margin) / rgbaRowBytes);
  const auto bandRows = static_cast<std::uint32_t>(
      std::min<std::int64_t>(height, (wantedRows + pieceRows - 1) / pieceRows * pieceRows));
  const std::int64_t bandBytes = rgbaRowBytes * bandRows;
  if (pieceBytes <= 0) failTiff("Cannot read the TIFF image", path, readFailure(file));
  if (pieceBytes + bandBytes > memory.allowance())
    failTiffMemory(path,
                   TIFFIsTiled(t) ? "tiles of " + std::to_string(pieceRows) + " rows"
                                  : "strips of " + std::to_string(pieceRows) + " rows",
                   pieceBytes + bandBytes, planes);

  TIFFRGBAImage reader{};
  char message[1024] = "";
  file.clearError();
  if (TIFFRGBAImageOK(t, message) != 1 || TIFFRGBAImageBegin(&reader, t, 0, message) != 1)
    failTiff("Cannot read the TIFF image", path, file.error().empty() ? message : file.error());
  struct End {
    TIFFRGBAImage* reader;
    ~End() { TIFFRGBAImageEnd(reader); }
  } end{&reader};
  reader.req_orientation = ORIENTATION_TOPLEFT;
  // Files stored bottom row first are turned over band by band: the last band of the file comes first.
  const bool upsideDown = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                          orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * bandRows);
  for (std::uint32_t row0 = 0; row0 < height; row0 += bandRows) {
    const std::uint32_t rows = std::min(bandRows, height - row0);
    reader.row_offset = static_cast<int>(row0);
    reader.col_offset = 0;
    file.clearError();
    if (TIFFRGBAImageGet(&reader, rgba.data(), width, rows) != 1)
      failTiff("Cannot read the TIFF image", path, readFailure(file));
    const std::size_t first = static_cast<std::size_t>(upsideDown ? height - row0 - rows : row0) * width;
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * width; ++i) {
      planes[0].data()[first + i] = static_cast<std::uint8_t>(TIFFGetR(rgba[i]));
      planes[1].data()[first + i] = static_cast<std::uint8_t>(TIFFGetG(rgba[i]));
      planes[2].data()[first + i] = static_cast<std::uint8_t>(TIFFGetB(rgba[i]));
    }
  }
}

ImageData readTiff(const std::string& path, GreyPlane grey, std::int64_t pixelLimit, std::int64_t margin) {
  // libtiff's own allocations are held to the margin while the header is read, then, once the image's
  // size is known, to what a piece of its pixels may take.
  std::optional<TiffHandle> file;
  file.emplace(path, "r", readMemoryMargin);
  if (file->get() == nullptr) failTiff("Cannot read the TIFF image", path, file->error());
  TIFF* t = file->get();
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG,
                format = SAMPLEFORMAT_UINT;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  if (width == 0 || height == 0) failTiff("Cannot read the TIFF image", path, "the image has no pixel");
  if (std::uint64_t(width) * height > static_cast<std::uint64_t>(pixelLimit))
    failTiff("Cannot read the TIFF image", path, imageTooLargeText(width, height, pixelLimit));

  // No layout has samples of more than 32 bits that can be read: a larger count is refused before it
  // makes a bit depth past any whole number.
  if (bits == 0 || bits > 32)
    failTiff("Cannot read the TIFF image", path, "samples of " + std::to_string(bits) + " bits are not read");

  ImageData data;
  ImageInfo& info = data.info;
  info.Width = static_cast<int>(width);
  info.Height = static_cast<int>(height);
  info.ColorType = colourType(photometric);
  info.BitDepth = bits * samples;
  if (char* text = nullptr; TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text != nullptr)
    info.ImageDescription = decodeDescription(text);
  if (photometric == PHOTOMETRIC_PALETTE) {
    if (bits > 8)
      failTiff("Cannot read the TIFF image", path, "colour maps of more than 256 colours are not read");
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) != 1)
      failTiff("Cannot read the TIFF image", path, "the colour map is missing");
    for (int i = 0; i < (1 << bits); ++i)
      info.Colormap.push_back({red[i] / 65535.0, green[i] / 65535.0, blue[i] / 65535.0});
  }

  const bool colour = info.ColorType == "truecolor";
  const SampleLayout layout{bits, samples, colour ? 3 : 1,
                            grey == GreyPlane::blackMask && info.ColorType == "grayscale"};
  const ReadMemory memory{std::int64_t(width) * height * layout.planes, margin};
  if (memory.planeBytes > readMemoryMargin) {
    file.emplace(path, "r", memory.planeBytes);
    if (file->get() == nullptr) failTiff("Cannot read the TIFF image", path, file->error());
  }
  // Each plane is made in place: a copy of a plane would double the memory of a large map for a while.
  for (int p = 0; p < layout.planes; ++p)
    data.planes.emplace_back(height, width);
  const bool direct = format == SAMPLEFORMAT_UINT &&
                      (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                      (planar == PLANARCONFIG_CONTIG || samples == 1) && photometric != PHOTOMETRIC_YCBCR &&
                      samples >= layout.planes;
  if (direct && TIFFIsTiled(file->get()))
    readTiles(*file, path, layout, memory, data.planes);
  else if (direct)
    readStrips(*file, path, layout, memory, data.planes);
  else if (colour)
    readAsRgba(*file, path, memory, data.planes);
  else
    failTiff("Cannot read the TIFF image", path,
             "samples of " + std::to_string(bits) + " bits in this layout are not read");
  return data;
}

// ---- BMP ----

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

// Whether the run-length stream starting at `at` reaches its end mark, or the end of its last row,
// within the file. The stream's length is not in the header: a cut stream is seen only by walking it.
bool runsComplete(const uchar* file, std::int64_t at, std::int64_t size, const BmpLayout& l) {
  std::int64_t row = 0;
  while (at + 2 <= size) {
    const int count = file[at], code = file[at + 1];
    at += 2;
    if (count != 0) continue;  // `count` pixels of one index (or of a pair of them)
    if (code == 0) {           // end of a row
      if (++row >= l.rows) return true;
    } else if (code == 1) {  // end of the image
      return true;
    } else if (code == 2) {  // a jump right and up
      if (at + 2 > size) return false;
      row += file[at + 1];
      at += 2;
      if (row >= l.rows) return true;
    } else {  // `code` pixels as they are, in whole 16-bit words
      const std::int64_t bytes = l.bits == 8 ? code : (code + 1) / 2;
      at += (bytes + 1) / 2 * 2;
    }
  }
  return false;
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
                      kernels::bytesText(static_cast<std::uint64_t>(rowBytes)) +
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

// Reads the indices of a run-length BMP, whose stream was seen to reach its end, through Qt's reader
// into an image cleared beforehand: pixels the stream skips take colour 0, and the reader fills an
// image of its own size and format in place.
void readBmpRuns(const std::string& path, const BmpLayout& l, std::vector<Image8>& planes) {
  QImage image(static_cast<int>(l.width), static_cast<int>(l.rows), QImage::Format_Indexed8);
  if (image.isNull()) failBmp(path, "there is not enough memory to read it");
  image.fill(0);
  const uchar* cleared = image.constBits();
  // An image of the reader's size and format is filled as it is, whatever Qt's own limit on the images
  // it makes.
  QImageReader reader(QString::fromStdString(path), "bmp");
  if (!reader.read(&image) || image.isNull()) failBmp(path, reader.errorString().toStdString());
  if (image.constBits() != cleared) failBmp(path, "the image could not be read whole");
  for (Eigen::Index r = 0; r < l.rows; ++r)
    std::memcpy(planes[0].data() + r * l.width, image.constScanLine(static_cast<int>(r)),
                static_cast<std::size_t>(l.width));
}

// Reads a BMP whose header showed its pixels to be all there: the length of an uncompressed file is
// checked against its header first, and a run-length stream, which may skip pixels, is walked to its
// end. Uncompressed rows are read by the program itself, a band at a time; run-length images through
// Qt's reader, at one byte a pixel.
ImageData readBmp(const std::string& path, std::int64_t pixelLimit, std::int64_t margin) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) failBmp(path, file.errorString().toStdString());
  const std::int64_t size = file.size();
  if (size == 0) failBmp(path, "the file is empty");
  const uchar* bytes = file.map(0, size);
  if (bytes == nullptr) failBmp(path, file.errorString().toStdString());
  const BmpLayout l = bmpLayout(bytes, size, path, pixelLimit);
  const bool runs = l.compression == bmpRle8 || l.compression == bmpRle4;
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
      if (!runsComplete(bytes, l.pixelStart, size, l)) failBmp(path, "the file is truncated");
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
    file.close();
    readBmpRuns(path, l, data.planes);
  } else {
    readBmpRows(file, path, l, ReadMemory{l.width * l.rows * planes, margin}, data.planes);
  }
  return data;
}

}  // namespace

void checkUncompressedExtent(TiffHandle& file, const std::string& path, const std::string& what) {
  TIFF* t = file.get();
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE) return;
  const auto fileSize = static_cast<std::uint64_t>(QFileInfo(QString::fromStdString(path)).size());
  const bool tiled = TIFFIsTiled(t);
  std::uint32_t height = 0, rowsPerStrip = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max(height, 1u));
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (std::uint32_t i = 0; i < pieces; ++i) {
    // The last strip holds the rows left; every tile is stored whole.
    const std::uint64_t rows =
        tiled ? 0
              : std::min<std::uint64_t>(
                    rowsPerStrip, height - std::min<std::uint64_t>(height, std::uint64_t(i) * rowsPerStrip));
    const std::uint64_t bytes = static_cast<std::uint64_t>(
        tiled ? TIFFTileSize64(t) : TIFFVStripSize64(t, static_cast<std::uint32_t>(rows)));
    const std::uint64_t offset = TIFFGetStrileOffset(t, i);
    if (offset > fileSize || bytes > fileSize - offset) failTiff(what, path, "the file is truncated");
  }
}

std::string imageTooLargeText(std::int64_t width, std::int64_t height, std::int64_t pixelLimit) {
  return "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; at most " + std::to_string(pixelLimit) + " pixels are read)";
}

ImageData readImageFile(const std::string& path, GreyPlane grey, std::int64_t pixelLimit,
                        std::int64_t memoryMargin) {
  const std::string suffix = lowerSuffix(path);
  // A buffer that cannot be had is the machine's limit, not the file's fault: said in words.
  const auto outOfMemory = [&](const char* what) {
    return RuntimeError(fileFailureText(what, path, "there is not enough memory to read it"));
  };
  if (suffix == "tif" || suffix == "tiff") {
    try {
      return readTiff(path, grey, pixelLimit, memoryMargin);
    } catch (const std::bad_alloc&) {
      throw outOfMemory("Cannot read the TIFF image");
    }
  }
  if (suffix == "bmp") {
    try {
      return readBmp(path, pixelLimit, memoryMargin);
    } catch (const std::bad_alloc&) {
      throw outOfMemory("Cannot read the BMP image");
    }
  }
  throw RuntimeError("Unknown image file format \"" + path + "\".");
}

std::string resolutionDescription(double resolution) {
  return std::string(resolutionWord) + " " + numberToText(resolution);
}

std::vector<double> leadingNumbers(std::string_view text, std::size_t most) {
  // strtod reads numbers as "%f" does (hexadecimal ones, "inf" and "nan" included, and a number out of
  // range as an infinity or zero), in the "C" locale whatever the process's: Qt sets the user's.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod reads up to a NUL, as the scan of a line read in C would.
  const std::string copy(text.substr(0, text.find('\0')));
  std::vector<double> numbers;
  const char* p = copy.c_str();
  while (numbers.size() < most) {
    char* next = nullptr;
    const double x = strtod_l(p, &next, cLocale);
    if (next == p) break;
    numbers.push_back(x);
    p = next;
  }
  return numbers;
}

std::optional<std::vector<double>> resolutionNumbers(const std::string& description) {
  if (!description.starts_with(resolutionWord)) return std::nullopt;
  return leadingNumbers(std::string_view(description).substr(std::strlen(resolutionWord)));
}

void writeBilevelTiff(const std::string& path, const Image8& image, const std::string& description) {
  if (image.rows() == 0 || image.cols() == 0)
    throw RuntimeError("Cannot write the TIFF image \"" + path + "\": the image has no pixel.");
  const QByteArray encoded = encodeDescription(description);
  replaceFile(path, [&](const std::string& temporary) {
    TiffHandle file(temporary, "w");
    TIFF* t = file.get();
    if (t == nullptr) failTiff("Cannot write the TIFF image", path, file.error(), temporary);
    const auto width = static_cast<std::uint32_t>(image.cols()),
               height = static_cast<std::uint32_t>(image.rows());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!encoded.isEmpty()) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, encoded.constData());
    std::vector<std::uint8_t> row((width + 7) / 8);
    for (std::uint32_t r = 0; r < height; ++r) {
      std::fill(row.begin(), row.end(), 0);
      const std::uint8_t* px = image.data() + static_cast<Eigen::Index>(r) * image.cols();
      for (std::uint32_t c = 0; c < width; ++c)
        if (px[c] != 0) row[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
      if (TIFFWriteScanline(t, row.data(), r, 0) != 1)
        failTiff("Cannot write the TIFF image", path, file.error(), temporary);
    }
    if (!file.close()) failTiff("Cannot write the TIFF image", path, file.error(), temporary);
  });
}

void writeBilevelBmp(const std::string& path, const Image8& image) {
  const std::string failure = "Cannot write the BMP image \"" + path + "\": ";
  if (image.rows() == 0 || image.cols() == 0) throw RuntimeError(failure + "the image has no pixel.");
  if (image.rows() > INT_MAX || image.cols() > INT_MAX)
    throw RuntimeError(failure + "the image is too large.");
  QImage bits(static_cast<int>(image.cols()), static_cast<int>(image.rows()), QImage::Format_Mono);
  if (bits.isNull()) throw RuntimeError(failure + "there is not enough memory for the image.");
  bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  bits.fill(0);
  for (Eigen::Index r = 0; r < image.rows(); ++r) {
    uchar* line = bits.scanLine(static_cast<int>(r));
    const std::uint8_t* px = image.data() + r * image.cols();
    for (Eigen::Index c = 0; c < image.cols(); ++c)
      if (px[c] != 0) line[c / 8] |= static_cast<uchar>(0x80 >> (c % 8));
  }
  replaceFile(path, [&](const std::string& temporary) {
    QImageWriter writer(QString::fromStdString(temporary), "bmp");
    if (!writer.write(bits)) throw RuntimeError(failure + writer.errorString().toStdString() + ".");
  });
}

void writeBilevelImage(const std::string& path, const Image8& image) {
  if (lowerSuffix(path) == "bmp")
    writeBilevelBmp(path, image);
  else
    writeBilevelTiff(path, image, "");
}

}  // namespace rt
