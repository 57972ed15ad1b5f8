#include "runtime/imageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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
        const std::uint8_t v = sample(src, i * samplesPerPixel + p);
        dst[i] = blackMask ? v == 0 : v;
      }
    }
  }

  std::uint8_t sample(const std::uint8_t* src, std::uint32_t index) const {
    switch (bitsPerSample) {
      case 8:
        return src[index];
      case 16: {
        std::uint16_t v;
        std::memcpy(&v, src + 2 * index, 2);  // libtiff hands samples over in the machine's order
        return static_cast<std::uint8_t>(std::min<std::uint16_t>(v, 255));
      }
      default: {  // 1, 2 or 4 bits, most significant first
        const std::uint32_t bit = index * bitsPerSample;
        const int shift = 8 - bitsPerSample - static_cast<int>(bit % 8);
        return static_cast<std::uint8_t>((src[bit / 8] >> shift) & ((1 << bitsPerSample) - 1));
      }
    }
  }
};

// Unpacks rows first..end-1 of the image from `packed` (row `first` at its start) on a few threads,
// each taking its own band of rows.
void unpackRows(const std::uint8_t* packed, std::size_t rowBytes, const SampleLayout& layout,
                std::uint32_t width, std::vector<Image8>& planes, std::uint32_t first, std::uint32_t end) {
  const std::uint32_t rows = end - first;
  const std::uint32_t bands = std::clamp<std::uint32_t>(std::min(8u, std::thread::hardware_concurrency()), 1,
                                                        std::max(1u, rows / 64));
  auto band = [&](std::uint32_t k) {
    const std::uint32_t r0 = first + rows * k / bands, r1 = first + rows * (k + 1) / bands;
    for (std::uint32_t r = r0; r < r1; ++r)
      layout.unpack(packed + (r - first) * rowBytes, width, planes, r, 0);
  };
  std::vector<std::thread> workers;
  for (std::uint32_t k = 1; k < bands; ++k)
    workers.emplace_back(band, k);
  band(0);
  for (std::thread& w : workers)
    w.join();
}

void readStrips(TiffHandle& file, const std::string& path, const SampleLayout& layout,
                std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
  const tmsize_t rowBytes = TIFFScanlineSize(t);
  if (rowBytes <= 0) failTiff("Cannot read the TIFF image", path, file.error());
  // Strips are decoded in batches of about 16 MB whose rows are then unpacked on several threads: the
  // first writes into a large image are what its reading costs most.
  const std::uint32_t stripsPerBatch = std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>((std::size_t(16) << 20) / (rowBytes * rowsPerStrip)));
  const std::uint32_t batchRows = std::min(height, stripsPerBatch * rowsPerStrip);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rowBytes) * batchRows);
  for (std::uint32_t batch0 = 0; batch0 < height; batch0 += batchRows) {
    const std::uint32_t batchEnd = std::min(height, batch0 + batchRows);
    for (std::uint32_t row0 = batch0; row0 < batchEnd; row0 += rowsPerStrip) {
      const std::uint32_t rows = std::min(rowsPerStrip, height - row0);
      const tmsize_t wanted = rowBytes * rows;
      const tmsize_t got = TIFFReadEncodedStrip(t, TIFFComputeStrip(t, row0, 0),
                                                buffer.data() + (row0 - batch0) * rowBytes, wanted);
      if (got < wanted)
        failTiff("Cannot read the TIFF image", path,
                 file.error().empty() ? "the file is truncated" : file.error());
    }
    unpackRows(buffer.data(), static_cast<std::size_t>(rowBytes), layout, width, planes, batch0, batchEnd);
  }
}

void readTiles(TiffHandle& file, const std::string& path, const SampleLayout& layout,
               std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint32_t tileWidth = 0, tileHeight = 0;
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
  const tmsize_t rowBytes = TIFFTileRowSize(t);
  const tmsize_t tileBytes = TIFFTileSize(t);
  if (tileWidth == 0 || tileHeight == 0 || rowBytes <= 0 || tileBytes <= 0)
    failTiff("Cannot read the TIFF image", path, file.error().empty() ? "bad tile layout" : file.error());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(tileBytes));
  for (std::uint32_t y = 0; y < height; y += tileHeight)
    for (std::uint32_t x = 0; x < width; x += tileWidth) {
      if (TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), buffer.data(), tileBytes) < tileBytes)
        failTiff("Cannot read the TIFF image", path,
                 file.error().empty() ? "the file is truncated" : file.error());
      const std::uint32_t rows = std::min(tileHeight, height - y), cols = std::min(tileWidth, width - x);
      for (std::uint32_t r = 0; r < rows; ++r)
        layout.unpack(buffer.data() + r * rowBytes, cols, planes, y + r, x);
    }
}

// Colour layouts the samples cannot be taken from directly (YCbCr, separate planes, odd depths):
// libtiff turns them into RGBA.
void readAsRgba(TiffHandle& file, const std::string& path, std::vector<Image8>& planes) {
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(file.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) != 1)
    failTiff("Cannot read the TIFF image", path, file.error());
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    planes[0].data()[i] = static_cast<std::uint8_t>(TIFFGetR(rgba[i]));
    planes[1].data()[i] = static_cast<std::uint8_t>(TIFFGetG(rgba[i]));
    planes[2].data()[i] = static_cast<std::uint8_t>(TIFFGetB(rgba[i]));
  }
}

ImageData readTiff(const std::string& path, GreyPlane grey, std::int64_t pixelLimit) {
  TiffHandle file(path, "r");
  if (file.get() == nullptr) failTiff("Cannot read the TIFF image", path, file.error());
  TIFF* t = file.get();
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
  if (std::int64_t(width) * height > pixelLimit)
    failTiff("Cannot read the TIFF image", path,
             "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");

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
  // Each plane is made in place: a copy of a plane would double the memory of a large map for a while.
  for (int p = 0; p < layout.planes; ++p)
    data.planes.emplace_back(height, width);
  const bool direct = format == SAMPLEFORMAT_UINT &&
                      (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                      (planar == PLANARCONFIG_CONTIG || samples == 1) && photometric != PHOTOMETRIC_YCBCR &&
                      samples >= layout.planes;
  if (direct && TIFFIsTiled(t))
    readTiles(file, path, layout, data.planes);
  else if (direct)
    readStrips(file, path, layout, data.planes);
  else if (colour)
    readAsRgba(file, path, data.planes);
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
  int bits = 0;
  std::uint32_t compression = bmpRgb;
  std::int64_t pixelStart = 0;  // where the reader takes the pixels from
};

BmpLayout bmpLayout(const uchar* file, std::int64_t size, const std::string& path, std::int64_t pixelLimit) {
  if (size < 2 || file[0] != 'B' || file[1] != 'M') failBmp(path, "the file is not a BMP image");
  if (size < 26) failBmp(path, "the file is truncated");
  const std::uint32_t offset = littleEndian(file + 10, 4), headerSize = littleEndian(file + 14, 4);
  BmpLayout l;
  std::int64_t colours = 0, colourBytes = 4, maskBytes = 0;
  if (headerSize == 12) {  // the oldest header: sizes of 16 bits, colours of 3 bytes
    l.width = littleEndian(file + 18, 2);
    l.rows = littleEndian(file + 20, 2);
    l.bits = static_cast<int>(littleEndian(file + 24, 2));
    colourBytes = 3;
    if (l.bits <= 8) colours = std::int64_t{1} << l.bits;
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (size < 14 + 40) failBmp(path, "the file is truncated");
    l.width = static_cast<std::int32_t>(littleEndian(file + 18, 4));
    l.rows = std::abs(std::int64_t{static_cast<std::int32_t>(littleEndian(file + 22, 4))});  // < 0: top-down
    l.bits = static_cast<int>(littleEndian(file + 28, 2));
    l.compression = littleEndian(file + 30, 4);
    const std::uint32_t used = littleEndian(file + 46, 4);
    if (l.bits <= 8) colours = used != 0 ? used : std::int64_t{1} << l.bits;
    // The colour masks follow the smallest of these headers; the larger ones hold them.
    if (headerSize == 40 && l.compression == bmpBitfields) maskBytes = 12;
    if (headerSize == 40 && l.compression == bmpAlphaBitfields) maskBytes = 16;
  } else {
    failBmp(path, "its header is of no known kind");
  }
  if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
    failBmp(path, "pixels of " + std::to_string(l.bits) + " bits are not read");
  if (l.width <= 0 || l.rows == 0) failBmp(path, "the image has no pixel");
  if (l.width * l.rows > pixelLimit)
    failBmp(path,
            "the image is too large (" + std::to_string(l.width) + " x " + std::to_string(l.rows) + ")");
  // The pixels start at the offset the file gives, or right after its colours when it gives less.
  l.pixelStart = std::max<std::int64_t>(offset, 14 + headerSize + maskBytes + colours * colourBytes);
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

// Reads the pixels of a BMP file that its header showed to be all there. Qt's reader hands back what
// it could read of a short file, with the rest of the image left as the memory was: so the length of
// an uncompressed file is checked against its header first, and a run-length image, which may skip
// pixels, is read into an image cleared beforehand and its stream is walked to its end.
QImage readBmpPixels(const std::string& path, std::int64_t pixelLimit) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) failBmp(path, file.errorString().toStdString());
  const std::int64_t size = file.size();
  if (size == 0) failBmp(path, "the file is empty");
  const uchar* bytes = file.map(0, size);
  if (bytes == nullptr) failBmp(path, file.errorString().toStdString());
  const BmpLayout l = bmpLayout(bytes, size, path, pixelLimit);
  QImage image;
  switch (l.compression) {
    case bmpRgb:
    case bmpBitfields:
    case bmpAlphaBitfields: {
      const std::int64_t rowBytes = (l.width * l.bits + 31) / 32 * 4;
      if (l.pixelStart + rowBytes * l.rows > size) failBmp(path, "the file is truncated");
      break;
    }
    case bmpRle8:
    case bmpRle4:
      if (l.bits != (l.compression == bmpRle8 ? 8 : 4))
        failBmp(path, "its compression does not fit its depth");
      if (!runsComplete(bytes, l.pixelStart, size, l)) failBmp(path, "the file is truncated");
      // Pixels the stream skips take colour 0; the reader fills an image of its own size and format in
      // place.
      image = QImage(static_cast<int>(l.width), static_cast<int>(l.rows), QImage::Format_Indexed8);
      if (image.isNull()) failBmp(path, "there is not enough memory for the image");
      image.fill(0);
      break;
    default:
      failBmp(path, "its compression (" + std::to_string(l.compression) + ") is not read");
  }
  file.close();
  const uchar* cleared = image.isNull() ? nullptr : image.constBits();
  QImageReader reader(QString::fromStdString(path), "bmp");
  if (!reader.read(&image) || image.isNull()) failBmp(path, reader.errorString().toStdString());
  if (cleared != nullptr && image.constBits() != cleared) failBmp(path, "the image could not be read whole");
  return image;
}

ImageData readBmp(const std::string& path, std::int64_t pixelLimit) {
  const QImage image = readBmpPixels(path, pixelLimit);
  ImageData data;
  ImageInfo& info = data.info;
  info.Width = image.width();
  info.Height = image.height();
  info.BitDepth = image.depth();
  const Eigen::Index rows = image.height(), cols = image.width();
  if (!image.colorTable().isEmpty() && image.depth() <= 8) {
    info.ColorType = "indexed";
    for (const QRgb c : image.colorTable())
      info.Colormap.push_back({qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0});
    // One-bit rows are unpacked here rather than through an 8-bit copy of the whole image.
    const QImage indices = image.format() == QImage::Format_Mono
                               ? image
                               : image.convertToFormat(QImage::Format_Indexed8, image.colorTable());
    const SampleLayout oneBit{1, 1, 1};
    data.planes.emplace_back(rows, cols);
    for (Eigen::Index r = 0; r < rows; ++r) {
      const uchar* line = indices.constScanLine(static_cast<int>(r));
      if (indices.format() == QImage::Format_Mono)
        oneBit.unpack(line, static_cast<std::uint32_t>(cols), data.planes, r, 0);
      else
        std::memcpy(data.planes[0].data() + r * cols, line, static_cast<std::size_t>(cols));
    }
    return data;
  }
  info.ColorType = "truecolor";
  for (int p = 0; p < 3; ++p)
    data.planes.emplace_back(rows, cols);
  // `channels(line, c)`: the red, green and blue of pixel c of a row of `from`.
  auto copyRows = [&](const QImage& from, auto channels) {
    for (Eigen::Index r = 0; r < rows; ++r) {
      const uchar* line = from.constScanLine(static_cast<int>(r));
      for (Eigen::Index c = 0; c < cols; ++c) {
        const std::array<std::uint8_t, 3> v = channels(line, c);
        for (int p = 0; p < 3; ++p)
          data.planes[p].data()[r * cols + c] = v[p];
      }
    }
  };
  // The reader's own 32-bit pixels, without alpha, are taken as they are: a converted copy would be as
  // large as the image.
  if (image.format() == QImage::Format_RGB32)
    copyRows(image, [](const uchar* line, Eigen::Index c) {
      const QRgb v = reinterpret_cast<const QRgb*>(line)[c];
      return std::array{static_cast<std::uint8_t>(qRed(v)), static_cast<std::uint8_t>(qGreen(v)),
                        static_cast<std::uint8_t>(qBlue(v))};
    });
  else
    copyRows(image.convertToFormat(QImage::Format_RGB888), [](const uchar* line, Eigen::Index c) {
      return std::array{line[3 * c], line[3 * c + 1], line[3 * c + 2]};
    });
  return data;
}

}  // namespace

ImageData readImageFile(const std::string& path, GreyPlane grey, std::int64_t pixelLimit) {
  const std::string suffix = lowerSuffix(path);
  if (suffix == "tif" || suffix == "tiff") return readTiff(path, grey, pixelLimit);
  if (suffix == "bmp") return readBmp(path, pixelLimit);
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
