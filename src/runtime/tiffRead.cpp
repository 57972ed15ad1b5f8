#include "runtime/tiffRead.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/format.h"
#include "runtime/readMemory.h"
#include "runtime/rowUnpack.h"
#include "runtime/tiffCodecs.h"
#include "runtime/tiffDeflate.h"
#include "runtime/tiffHandle.h"
#include "runtime/tiffJpeg.h"

namespace rt {

namespace {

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

// A file whose pieces (tiles, strips or rows, "tiles of 16144 x 16 pixels") would each take more memory
// to decode than its image allows. `more` is what else each piece would take, if anything.
[[noreturn]] void failTiffMemory(const std::string& path, const std::string& pieces, std::int64_t bytes,
                                 const std::vector<Image8>& planes, const std::string& more = "") {
  failTiff("Cannot read the TIFF image", path,
           "its " + pieces + " would take " + bytesText(static_cast<std::uint64_t>(bytes), Rounding::up) +
               " of memory each to decode" + more + ", more than an image of " +
               pixelsText(static_cast<std::uint64_t>(planes[0].cols()),
                          static_cast<std::uint64_t>(planes[0].rows())) +
               " needs");
}

std::string rowsText(std::uint32_t rows) {
  return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// The reason of a failed read: libtiff's, or the file's end when it gave none.
std::string readFailure(const TiffHandle& file) {
  return file.error().empty() ? "the file is truncated" : file.error();
}

// A decode stops the read when it failed, or when libtiff or a codec reported an error on the way
// though it gave its bytes: these are then not all the file's.
void checkDecoded(const TiffHandle& file, bool done, const std::string& path) {
  if (!done || !file.error().empty()) failTiff("Cannot read the TIFF image", path, readFailure(file));
}

// The first `rows` rows of a JPEG strip or tile decoded into `into`, a row every `rowBytes` bytes, as
// libtiff's read of the piece has them.
void decodeJpegPiece(TiffJpeg& jpeg, std::uint32_t piece, std::uint32_t rows, std::int64_t rowBytes,
                     std::uint8_t* into) {
  jpeg.decode(piece, rows,
              [&](std::uint32_t row) { return into + std::size_t(row) * std::size_t(rowBytes); });
}

// The samples of one plane as the file stores it: every sample of a pixel when they are stored together,
// else the one colour of plane `plane` alone, of 8 or 16 bits, unpacked into that plane of the image.
struct StoredPlane {
  SampleLayout layout;
  std::uint16_t plane = 0;
  bool apart = false;

  void unpack(const std::uint8_t* src, std::uint32_t count, std::vector<Image8>& out, Eigen::Index row,
              Eigen::Index col0) const {
    if (!apart) {
      layout.unpack(src, count, out, row, col0);
      return;
    }
    std::uint8_t* dst = out[plane].data() + row * out[plane].cols() + col0;
    if (layout.bitsPerSample == 8) {
      std::memcpy(dst, src, count);
      return;
    }
    // Rounded to 8 bits as libtiff's conversion, which read these files before, has them.
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint16_t v;
      std::memcpy(&v, src + 2 * std::size_t(i), 2);
      dst[i] = static_cast<std::uint8_t>((v + 128) / 257);
    }
  }
};

// The planes a file stores for the image's planes: one of all the samples, or one per colour when
// they are stored apart (an alpha plane after them is not read).
std::vector<StoredPlane> storedPlanes(const SampleLayout& layout, bool apart) {
  if (!apart) return {{layout, 0, false}};
  std::vector<StoredPlane> stored;
  for (int p = 0; p < layout.planes; ++p)
    stored.push_back({{layout.bitsPerSample, 1, 1, false}, static_cast<std::uint16_t>(p), true});
  return stored;
}

// Rows of JPEG decoded at a time: libjpeg gives them one by one, so that they are unpacked while the
// caches still hold them.
constexpr std::int64_t jpegBatchBytes = std::int64_t(1) << 20;

// Every row of the planes written with zeros: given to unpackRows, the planes' pages are had on a few
// threads at once, the first writes into a large image being what its reading costs most.
struct ZeroedRows {
  void unpack(const std::uint8_t*, std::uint32_t count, std::vector<Image8>& out, Eigen::Index row,
              Eigen::Index col0) const {
    for (Image8& plane : out)
      std::memset(plane.data() + row * plane.cols() + col0, 0, count);
  }
};

// JPEG strips, each decoded once by libjpeg driven here, its rows going into a batch of about 1 MB (held
// to the margin) whatever the strip's size; a full batch is unpacked into the planes. Nothing else of
// the size of a strip is held, so that a frame of several scans may have for its coefficients what the
// read may take besides its planes and the batch.
void readJpegStrips(TiffHandle& file, const std::string& path, const std::vector<StoredPlane>& stored,
                    const ReadMemory& memory, std::int64_t rowBytes, std::uint32_t rowsPerStrip,
                    std::vector<Image8>& planes) {
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  const auto batchRows = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(std::min(jpegBatchBytes, memory.margin) / rowBytes, 1, height));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rowBytes) * batchRows);
  TiffJpeg jpeg(file, path, memory, static_cast<std::int64_t>(buffer.size()));
  // libjpeg's rows come one at a time on one thread: the pages of planes larger than a batch are had on a
  // few first (a single batch is unpacked on a few).
  if (height > batchRows) unpackRows(buffer.data(), 0, ZeroedRows{}, width, planes, 0, height);
  for (const StoredPlane& plane : stored) {
    std::uint32_t batch0 = 0, filled = 0;
    const auto unpack = [&] {
      unpackRows(buffer.data(), rowBytes, plane, width, planes, batch0, batch0 + filled);
      batch0 += filled;
      filled = 0;
    };
    for (std::uint32_t row0 = 0; row0 < height; row0 += rowsPerStrip)
      jpeg.decode(TIFFComputeStrip(file.get(), row0, plane.plane), std::min(rowsPerStrip, height - row0),
                  [&](std::uint32_t) {
                    if (filled == batchRows) unpack();
                    return buffer.data() +
                           static_cast<std::size_t>(filled++) * static_cast<std::size_t>(rowBytes);
                  });
    unpack();
  }
}

void readStrips(TiffHandle& file, const std::string& path, const std::vector<StoredPlane>& stored,
                const ReadMemory& memory, std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
  // A row of one stored plane.
  const std::int64_t rowBytes = TIFFScanlineSize64(t);
  if (rowBytes <= 0) failTiff("Cannot read the TIFF image", path, file.error());
  if (rowBytes > memory.piece())
    failTiffMemory(path, "rows of " + std::to_string(width) + " pixels", rowBytes, planes);
  checkUncompressedExtent(file, path, "Cannot read the TIFF image");
  if (isNewStyleJpeg(t)) {
    readJpegStrips(file, path, stored, memory, rowBytes, rowsPerStrip, planes);
    return;
  }
  const std::int64_t stripBytes = rowBytes * rowsPerStrip;
  // A strip larger than a piece is decoded a row at a time: libtiff reads the rows of a strip in turn.
  const bool byRows = stripBytes > memory.piece();
  if (byRows) inflateWithZlib(file);
  const std::uint32_t rowsPerRead = byRows ? 1 : rowsPerStrip;
  const std::int64_t readBytes = rowBytes * rowsPerRead;
  const auto readsPerBatch = static_cast<std::uint32_t>(std::max<std::int64_t>(1, batchBytes / readBytes));
  const std::uint32_t batchRows =
      static_cast<std::uint32_t>(std::min<std::int64_t>(height, std::int64_t(readsPerBatch) * rowsPerRead));
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rowBytes) * batchRows);
  PieceDecoder decoder(file);
  for (const StoredPlane& plane : stored)
    for (std::uint32_t batch0 = 0; batch0 < height; batch0 += batchRows) {
      const std::uint32_t batchEnd = std::min(height, batch0 + batchRows);
      for (std::uint32_t row0 = batch0; row0 < batchEnd; row0 += rowsPerRead) {
        std::uint8_t* into = buffer.data() + static_cast<std::size_t>(row0 - batch0) * rowBytes;
        file.clearError();
        if (byRows) {
          checkDecoded(file, TIFFReadScanline(t, into, row0, plane.plane) == 1, path);
          continue;
        }
        const tmsize_t wanted = rowBytes * std::min(rowsPerStrip, height - row0);
        checkDecoded(file, decoder.decode(TIFFComputeStrip(t, row0, plane.plane), into, wanted) >= wanted,
                     path);
      }
      unpackRows(buffer.data(), rowBytes, plane, width, planes, batch0, batchEnd);
    }
}

void readTiles(TiffHandle& file, const std::string& path, const std::vector<StoredPlane>& stored,
               const ReadMemory& memory, std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint32_t tileWidth = 0, tileHeight = 0;
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
  // A tile of one stored plane.
  const std::int64_t rowBytes = TIFFTileRowSize64(t);
  const std::int64_t tileBytes = TIFFTileSize64(t);
  if (tileWidth == 0 || tileHeight == 0 || rowBytes <= 0 || tileBytes <= 0)
    failTiff("Cannot read the TIFF image", path, file.error().empty() ? "bad tile layout" : file.error());
  if (tileBytes > memory.piece())
    failTiffMemory(path, "tiles of " + pixelsText(tileWidth, tileHeight), tileBytes, planes);
  checkUncompressedExtent(file, path, "Cannot read the TIFF image");
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(tileBytes));
  std::optional<TiffJpeg> jpeg;
  if (isNewStyleJpeg(t)) jpeg.emplace(file, path, memory, tileBytes);
  PieceDecoder decoder(file);
  for (const StoredPlane& plane : stored)
    for (std::uint32_t y = 0; y < height; y += tileHeight)
      for (std::uint32_t x = 0; x < width; x += tileWidth) {
        const std::uint32_t tile = TIFFComputeTile(t, x, y, 0, plane.plane);
        const std::uint32_t rows = std::min(tileHeight, height - y), cols = std::min(tileWidth, width - x);
        // A JPEG tile clipped at the bottom is decoded only down to the image's last row, as a last
        // strip coded taller is: its rows past the image may be missing, which libtiff only warns of.
        // One clipped at the right is decoded across its whole width, in which its rows are coded.
        if (jpeg) {
          decodeJpegPiece(*jpeg, tile, rows, rowBytes, buffer.data());
        } else {
          file.clearError();
          checkDecoded(file, decoder.decode(tile, buffer.data(), tileBytes) >= tileBytes, path);
        }
        for (std::uint32_t r = 0; r < rows; ++r)
          plane.unpack(buffer.data() + static_cast<std::size_t>(r) * rowBytes, cols, planes, y + r, x);
      }
}

// How libtiff's conversion turns a file's rows and columns to show it with its first row at the top
// and its first column at the left: the orientations that start at the bottom are turned upside
// down, those that start at the right from right to left (the ones that swap rows for columns, only
// so).
struct Turn {
  bool upsideDown = false;
  bool rightToLeft = false;
};

Turn turnOf(std::uint16_t orientation) {
  switch (orientation) {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
      return {false, true};
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
      return {true, true};
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_LEFTBOT:
      return {true, false};
    default:
      return {};
  }
}

void turn(const Turn& how, std::vector<Image8>& planes) {
  for (Image8& plane : planes) {
    const Eigen::Index rows = plane.rows(), cols = plane.cols();
    std::uint8_t* data = plane.data();
    if (how.upsideDown)
      for (Eigen::Index r = 0; r < rows / 2; ++r)
        std::swap_ranges(data + r * cols, data + (r + 1) * cols, data + (rows - 1 - r) * cols);
    if (how.rightToLeft)
      for (Eigen::Index r = 0; r < rows; ++r)
        std::reverse(data + r * cols, data + (r + 1) * cols);
  }
}

// Colour layouts whose samples cannot be taken as they are stored (YCbCr other than JPEG's, samples of
// a signed or undefined format): libtiff's conversion turns them into colours. Each strip or tile, of
// each plane stored apart, is decoded once and turned a band of its rows at a time, so that neither a
// strip decoded again for each band nor a copy of the whole image at four bytes a pixel is ever had.
// The samples are decoded and turned as libtiff's read of the whole image decodes and turns them,
// except where that read gives colours the file does not hold: YCbCr in tiles clipped at the right, of
// 4 x 4, and of 2 x 1, 2 x 2, 4 x 1 and 4 x 2 in some tiles no whole number of blocks wide, and 4 x 4
// in strips of an odd number of blocks across (see `turnPiece` and `wanted`), has the colours of its
// stored samples, each pixel those of its own block.
// The refusal of libtiff's conversion into colours, in words: the reason libtiff gave while it looked
// at the file, or else what of the layout the conversion does not take.
[[noreturn]] void failColourConversion(const TiffHandle& file, const std::string& path, const char* message) {
  failTiff("Cannot read the TIFF image", path,
           file.error().empty() ? tiffColourRefusalReason(file.get(), message) : file.error());
}

// Refuses a layout that libtiff's conversion into colours does not take.
void checkColourConversion(TiffHandle& file, const std::string& path) {
  char message[1024] = "";
  file.clearError();
  if (TIFFRGBAImageOK(file.get(), message) != 1) failColourConversion(file, path, message);
}

void readAsRgba(TiffHandle& file, const std::string& path, const ReadMemory& memory,
                std::vector<Image8>& planes) {
  TIFF* t = file.get();
  const auto height = static_cast<std::uint32_t>(planes[0].rows());
  const auto width = static_cast<std::uint32_t>(planes[0].cols());
  std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  const bool tiled = TIFFIsTiled(t);
  std::uint32_t pieceRows = height, pieceCols = width;
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &pieceCols);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &pieceRows);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &pieceRows);
  }
  const std::uint32_t declaredRows = pieceRows;
  pieceRows = std::clamp<std::uint32_t>(pieceRows, 1, height);
  const int storedPlanes = planar == PLANARCONFIG_SEPARATE ? std::min<int>(samples, 4) : 1;
  std::string pieces =
      tiled ? "tiles of " + pixelsText(pieceCols, declaredRows) : "strips of " + rowsText(pieceRows);
  if (storedPlanes > 1) pieces += " in " + std::to_string(storedPlanes) + " planes";
  // A band of colours is as wide as a strip, or as the part of a tile inside the image.
  const std::int64_t rgbaRowBytes = std::int64_t(4) * std::max<std::uint32_t>(1, std::min(pieceCols, width));
  // What one strip or tile of every stored plane takes decoded, as the conversion's settings have it
  // (it has libtiff's JPEG decoder give RGB), and the rows of colours a band may then have: whole
  // blocks of YCbCr samples, as many as take about 1 MB, which the caches keep for their turn into
  // the planes, and never more than the read may hold beside the decoded strip.
  const auto sizes = [&](std::int64_t block) {
    const std::int64_t pieceBytes = (tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)) * storedPlanes;
    if (pieceBytes <= 0 || (tiled && pieceCols == 0))
      failTiff("Cannot read the TIFF image", path, readFailure(file));
    if (pieceBytes > memory.piece()) failTiffMemory(path, pieces, pieceBytes, planes);
    const std::int64_t wantedRows =
        std::max(block, std::min(std::int64_t(1) << 20, memory.margin) / rgbaRowBytes);
    const std::int64_t fittingRows =
        std::min(wantedRows, (memory.allowance() - pieceBytes) / rgbaRowBytes) / block * block;
    if (fittingRows < 1)
      failTiffMemory(path, pieces, pieceBytes, planes,
                     " and " + bytesText(static_cast<std::uint64_t>(rgbaRowBytes), Rounding::up) +
                         " more for each row of its colours");
    return std::pair{pieceBytes / storedPlanes, fittingRows};
  };
  std::uint16_t photometric = PHOTOMETRIC_RGB, across = 1, down = 1;
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  sizes(std::max<std::uint16_t>(down, 1));

  checkUncompressedExtent(file, path, "Cannot read the TIFF image");

  checkColourConversion(file, path);
  TIFFRGBAImage reader{};
  char message[1024] = "";
  file.clearError();
  if (TIFFRGBAImageBegin(&reader, t, 1, message) != 1) failColourConversion(file, path, message);
  struct End {
    TIFFRGBAImage* reader;
    ~End() { TIFFRGBAImageEnd(reader); }
  } end{&reader};
  // Samples stored together of YCbCr come in blocks of `down` rows, each of its own bytes.
  const bool contig = reader.isContig != 0;
  const std::int64_t block =
      contig && reader.photometric == PHOTOMETRIC_YCBCR ? std::max<std::uint16_t>(down, 1) : 1;
  // Named apart, not bound from the pair: clang before 16 does not let the lambdas below take a binding.
  const std::pair<std::int64_t, std::int64_t> pieceAndBand = sizes(block);
  const std::int64_t pieceBytes = pieceAndBand.first, bandRows = pieceAndBand.second;
  // The bytes of a block of rows of a piece as libtiff sizes them. Not a row's size times the rows: the
  // size of a tile's row counts every pixel's samples, though YCbCr takes its colour samples once a
  // block, and the size of a strip's row is rounded down where a block's bytes do not split evenly
  // into its rows.
  const auto blockBytes =
      static_cast<std::int64_t>(tiled ? TIFFVTileSize64(t, static_cast<std::uint32_t>(block))
                                      : TIFFVStripSize64(t, static_cast<std::uint32_t>(block)));
  if (blockBytes <= 0) failTiff("Cannot read the TIFF image", path, readFailure(file));

  // The colour planes in turn, then alpha, which libtiff's conversion of some layouts weighs the colours by.
  const int readPlanes = contig ? 1 : 3 + (reader.alpha != 0 ? 1 : 0);
  // One buffer for each plane, kept from piece to piece as libtiff's own read keeps its one.
  std::vector<std::uint8_t> decoded(static_cast<std::size_t>(pieceBytes) * readPlanes);
  std::uint8_t* plane[4] = {};
  for (int p = 0; p < readPlanes; ++p)
    plane[p] = decoded.data() + static_cast<std::size_t>(pieceBytes) * p;
  const auto bandCols = static_cast<std::size_t>(rgbaRowBytes / 4);
  const auto bandSize = bandCols * static_cast<std::size_t>(bandRows);
  // The bands of a piece are turned on a few threads, each into its own band of colours, as many as
  // the read may hold beside the decoded piece.
  const auto threads = static_cast<int>(std::clamp<std::int64_t>(
      std::min<std::int64_t>(std::thread::hardware_concurrency(),
                             (memory.allowance() - pieceBytes * readPlanes) / (bandRows * rgbaRowBytes)),
      1, 8));
  std::vector<std::uint32_t> rgba(bandSize * static_cast<std::size_t>(threads));
  const Turn how = turnOf(orientation);

  // Rows row0.. of the piece at (row0, col0) of the file, `cols` of its `cols + skip` columns, turned
  // into colours a band at a time and placed where the file's orientation shows them. A tile clipped at
  // the right is turned a row of blocks at a time, whatever its subsampling: after each row of blocks,
  // libtiff's turn steps over the columns past the image by a count of bytes of its own, which is wrong
  // for 4 x 4 YCbCr (10 bytes for each 4 columns, as though its blocks were 4 x 2 ones, not 18) and, in
  // tiles no whole number of blocks wide (which TIFF does not allow, but libtiff reads), for 2 x 1,
  // 2 x 2, 4 x 1 and 4 x 2 too (the columns counted in whole blocks rounded down, where the tile's
  // last block is cut: a block short for some widths of the part the image shows). Every row of blocks
  // after the first of one turn is then taken from the wrong bytes, as libtiff's own read of the whole
  // image shows them. Turned a row of blocks at a time, each pixel has the colours of its own block, as
  // in an image as wide as its tiles; where libtiff's step is right, the colours are the same.
  const auto turnPiece = [&](std::uint32_t row0, std::uint32_t col0, std::uint32_t rows, std::uint32_t cols,
                             std::int32_t skip) {
    const auto step = static_cast<std::uint32_t>(skip == 0 ? bandRows : block);
    const auto bands = static_cast<int>((rows + bandRows - 1) / bandRows);
    const int workers = std::min(threads, bands);
    const auto turnBands = [&](int first) {
      std::uint32_t* colours = rgba.data() + bandSize * static_cast<std::size_t>(first);
      for (int band = first; band < bands; band += workers) {
        const auto b0 = static_cast<std::uint32_t>(band * bandRows);
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(bandRows, rows - b0));
        for (std::uint32_t r = b0; r < b0 + n; r += step) {
          const std::size_t at = static_cast<std::size_t>(r / block * blockBytes);
          std::uint32_t* into = colours + static_cast<std::size_t>(r - b0) * cols;
          const std::uint32_t m = std::min(step, b0 + n - r);
          if (contig)
            reader.put.contig(&reader, into, col0, row0 + r, cols, m, skip, 0, plane[0] + at);
          else
            reader.put.separate(&reader, into, col0, row0 + r, cols, m, skip, 0, plane[0] + at, plane[1] + at,
                                plane[2] + at, readPlanes > 3 ? plane[3] + at : nullptr);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
          const std::uint32_t fileRow = row0 + b0 + i;
          const std::size_t to =
              static_cast<std::size_t>(how.upsideDown ? height - 1 - fileRow : fileRow) * width;
          const std::uint32_t* from = colours + static_cast<std::size_t>(i) * cols;
          std::uint8_t* red = planes[0].data() + to;
          std::uint8_t* green = planes[1].data() + to;
          std::uint8_t* blue = planes[2].data() + to;
          for (std::uint32_t c = 0; c < cols; ++c) {
            const std::size_t x = how.rightToLeft ? width - 1 - (col0 + c) : col0 + c;
            red[x] = static_cast<std::uint8_t>(TIFFGetR(from[c]));
            green[x] = static_cast<std::uint8_t>(TIFFGetG(from[c]));
            blue[x] = static_cast<std::uint8_t>(TIFFGetB(from[c]));
          }
        }
      }
    };
    std::vector<std::thread> others;
    for (int k = 1; k < workers; ++k)
      others.emplace_back(turnBands, k);
    turnBands(0);
    for (std::thread& other : others)
      other.join();
  };

  // JPEG strips and tiles are decoded by libjpeg driven here, with the colours the conversion asked of
  // libtiff's decoder.
  // Its pieces come in blocks of one row: the conversion has libjpeg give YCbCr as RGB, and the decoder
  // refuses subsampled samples handed over as they are stored.
  std::optional<TiffJpeg> jpeg;
  if (isNewStyleJpeg(t))
    jpeg.emplace(file, path, memory, static_cast<std::int64_t>(decoded.size() + rgba.size() * 4));
  // Stopped at the first strip or tile that cannot be read: left to go on, libtiff would leave its
  // pixels as they were and the image would be read with wrong pixels.
  PieceDecoder decoder(file);
  if (tiled) {
    for (std::uint32_t y = 0; y < height; y += pieceRows)
      for (std::uint32_t x = 0; x < width; x += pieceCols) {
        for (int p = 0; p < readPlanes; ++p) {
          if (jpeg) {
            decodeJpegPiece(*jpeg, TIFFComputeTile(t, x, y, 0, static_cast<std::uint16_t>(p)),
                            std::min(pieceRows, height - y), blockBytes, plane[p]);
            continue;
          }
          file.clearError();
          checkDecoded(
              file,
              decoder.decode(TIFFComputeTile(t, x, y, 0, static_cast<std::uint16_t>(p)), plane[p], -1) != -1,
              path);
        }
        const std::uint32_t cols = std::min(pieceCols, width - x);
        turnPiece(y, x, std::min(pieceRows, height - y), cols, static_cast<std::int32_t>(pieceCols - cols));
      }
    return;
  }
  for (std::uint32_t row0 = 0; row0 < height; row0 += pieceRows) {
    const std::uint32_t rows = std::min(pieceRows, height - row0);
    // Whole blocks of rows, every byte of each: libtiff's own read asks the rows' count times the
    // rounded size of a row, which in 4 x 4 YCbCr of an odd number of blocks across is two bytes short
    // for each row of blocks, and leaves the strip's last bytes as its buffer held them.
    const auto wanted = static_cast<tmsize_t>((rows + block - 1) / block * blockBytes);
    for (int p = 0; p < readPlanes; ++p) {
      const std::uint32_t strip = TIFFComputeStrip(t, row0, static_cast<std::uint16_t>(p));
      if (jpeg) {
        decodeJpegPiece(*jpeg, strip, static_cast<std::uint32_t>(wanted / blockBytes), blockBytes, plane[p]);
        continue;
      }
      file.clearError();
      checkDecoded(file, decoder.decode(strip, plane[p], wanted) != -1, path);
    }
    turnPiece(row0, 0, rows, width, 0);
  }
}

}  // namespace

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
  // A compression libtiff has no decoder for, or a layout no read takes, is refused before the planes
  // are made: a few bytes may declare an image of hundreds of MB whose first strip libtiff would then
  // refuse.
  std::uint16_t scheme = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(file->get(), TIFFTAG_COMPRESSION, &scheme);
  if (TIFFIsCODECConfigured(scheme) != 1)
    failTiff("Cannot read the TIFF image", path,
             "its compression, of scheme " + std::to_string(scheme) + ", is not one that can be decoded");
  checkCodecStreams(*file, path, memory);
  std::uint16_t compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(file->get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(file->get(), TIFFTAG_ORIENTATION, &orientation);
  // JPEG's YCbCr is turned into RGB by the JPEG library a row at a time as it decodes, as libtiff's
  // own conversion has it done: the file is then read as one of RGB samples.
  const bool jpegRgb = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
                       planar == PLANARCONFIG_CONTIG && bits == 8 && samples == 3 &&
                       TIFFSetField(file->get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
  // Colours stored apart, of 8 or 16 bits, are read a plane at a time; libtiff's conversion reads
  // those of other depths, or none.
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  const bool direct = format == SAMPLEFORMAT_UINT &&
                      (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                      (!separate || (colour && (bits == 8 || bits == 16))) &&
                      (photometric != PHOTOMETRIC_YCBCR || jpegRgb) && samples >= layout.planes;
  if (!direct && !colour)
    failTiff("Cannot read the TIFF image", path,
             "samples of " + std::to_string(bits) + " bits in this layout are not read");
  // So is a layout that libtiff's conversion into colours does not take, and a first JPEG stream that
  // libjpeg cannot read up to its frame, whose pixels no check above could count.
  if (!direct) checkColourConversion(*file, path);
  if (isNewStyleJpeg(file->get())) TiffJpeg(*file, path, memory, 0).checkFirstHeader();
  // Each plane is made in place: a copy of a plane would double the memory of a large map for a while.
  for (int p = 0; p < layout.planes; ++p)
    data.planes.emplace_back(height, width);
  const std::vector<StoredPlane> stored = storedPlanes(layout, separate);
  if (direct && TIFFIsTiled(file->get()))
    readTiles(*file, path, stored, memory, data.planes);
  else if (direct)
    readStrips(*file, path, stored, memory, data.planes);
  else
    readAsRgba(*file, path, memory, data.planes);
  // The colour layouts that libtiff's conversion read before are shown as it turned them.
  if (direct && colour && (separate || jpegRgb)) turn(turnOf(orientation), data.planes);
  return data;
}

void checkUncompressedExtent(TiffHandle& file, const std::string& path, const std::string& what) {
  TIFF* t = file.get();
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  // Old-style JPEG finds its data its own way, whatever the byte counts say.
  if (compression == COMPRESSION_OJPEG) return;
  const auto fileSize = static_cast<std::uint64_t>(QFileInfo(QString::fromStdString(path)).size());
  const bool tiled = TIFFIsTiled(t);
  std::uint32_t height = 0, rowsPerStrip = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max(height, 1u));
  // Planes stored apart follow one another, each in strips of the same rows.
  const std::uint64_t stripsPerPlane = (std::uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (std::uint32_t i = 0; i < pieces; ++i) {
    std::uint64_t bytes = 0;
    if (compression != COMPRESSION_NONE) {
      // Compressed data as long as the file says: an empty piece is libtiff's to judge.
      bytes = TIFFGetStrileByteCount(t, i);
      if (bytes == 0) continue;
    } else if (tiled) {
      bytes = static_cast<std::uint64_t>(TIFFTileSize64(t));  // every tile is stored whole
    } else {
      // The last strip of a plane holds the rows left.
      const std::uint64_t first = stripsPerPlane == 0 ? 0 : i % stripsPerPlane * rowsPerStrip;
      const std::uint64_t rows =
          std::min<std::uint64_t>(rowsPerStrip, height - std::min<std::uint64_t>(height, first));
      bytes = static_cast<std::uint64_t>(TIFFVStripSize64(t, static_cast<std::uint32_t>(rows)));
    }
    const std::uint64_t offset = TIFFGetStrileOffset(t, i);
    if (offset > fileSize || bytes > fileSize - offset) failTiff(what, path, "the file is truncated");
  }
}

}  // namespace rt
