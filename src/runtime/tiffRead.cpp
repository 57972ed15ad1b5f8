#include "runtime/tiffRead.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/format.h"
#include "runtime/readMemory.h"
#include "runtime/rowUnpack.h"
#include "runtime/tiffCodecs.h"
#include "runtime/tiffHandle.h"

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
// to decode than its image allows.
[[noreturn]] void failTiffMemory(const std::string& path, const std::string& pieces, std::int64_t bytes,
                                 const std::vector<Image8>& planes) {
  failTiff("Cannot read the TIFF image", path,
           "its " + pieces + " would take " + bytesText(static_cast<std::uint64_t>(bytes)) +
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
  checkCodecStreams(*file, path, memory);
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

}  // namespace rt
