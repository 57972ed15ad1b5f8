#include "runtime/tiffDescription.h"

#include <tiffio.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <new>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"
#include "runtime/imageFiles.h"
#include "runtime/tiffHandle.h"
#include "runtime/tiffRead.h"

namespace rt {

namespace {

// Copies the image `from` to `to`, the temporary file that is to take its place: the errors name `from`,
// the file the user chose, with the system's reason.
void copyFile(const std::string& from, const std::string& to) {
  QFile source(QString::fromStdString(from));
  QFile copy(QString::fromStdString(to));
  const auto reason = [](const QFile& file) { return file.errorString().toStdString(); };
  if (!source.open(QIODevice::ReadOnly)) failTiff("Cannot read the TIFF image", from, reason(source));
  if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
    failTiff("Cannot write the TIFF image", from, reason(copy));
  constexpr qint64 chunk = qint64(1) << 20;
  while (!source.atEnd()) {
    const QByteArray bytes = source.read(chunk);
    if (bytes.isEmpty()) failTiff("Cannot read the TIFF image", from, reason(source));
    if (copy.write(bytes) != bytes.size()) failTiff("Cannot write the TIFF image", from, reason(copy));
  }
  if (!copy.flush()) failTiff("Cannot write the TIFF image", from, reason(copy));
}

}  // namespace

void rewriteImageDescription(const std::string& path, const std::string& description) {
  // Opened for writing, libtiff cuts a single uncompressed strip into strips of a few rows and holds the
  // place of each: an image the open command would refuse for its size is refused here first, read
  // with its strips as they are ("c").
  std::int64_t largestAllocation = readMemoryMargin;
  {
    // Read first: a file that is not a TIFF is reported as such, not as a failed write.
    TiffHandle original(path, "rc", readMemoryMargin);
    if (original.get() == nullptr) failTiff("Cannot read the TIFF image", path, original.error());
    std::uint32_t width = 0, height = 0;
    TIFFGetField(original.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(original.get(), TIFFTAG_IMAGELENGTH, &height);
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > static_cast<std::uint64_t>(maxImagePixels))
      failTiff("Cannot write the TIFF image", path, imageTooLargeText(width, height, maxImagePixels));
    // libtiff would write the places of strips that the file does not hold.
    checkUncompressedExtent(original, path, "Cannot write the TIFF image");
    largestAllocation = std::max(largestAllocation, static_cast<std::int64_t>(pixels));
  }
  // A file the open command refuses is left as it is: its pixels are read as that command reads them,
  // within the same bound, so that a file whose data cannot be decoded is not given a description.
  try {
    readTiff(path, GreyPlane::blackMask, maxImagePixels, readMemoryMargin);
  } catch (const std::bad_alloc&) {
    failTiff("Cannot read the TIFF image", path, "there is not enough memory to read it");
  }
  const QByteArray encoded = encodeDescription(description);
  replaceFile(path, [&](const std::string& temporaryPath) {
    copyFile(path, temporaryPath);
    // In place on the copy: only the first directory is written again (at the end of the file), so
    // pixels, colour map, compression, further images and unknown tags stay byte for byte.
    TiffHandle copy(temporaryPath, "r+", largestAllocation);
    if (copy.get() == nullptr) failTiff("Cannot write the TIFF image", path, copy.error(), temporaryPath);
    if (TIFFSetField(copy.get(), TIFFTAG_IMAGEDESCRIPTION, encoded.constData()) != 1 ||
        TIFFRewriteDirectory(copy.get()) != 1 || !copy.close())
      failTiff("Cannot write the TIFF image", path, copy.error(), temporaryPath);
  });
}

std::optional<std::string> readImageDescription(const std::string& path) {
  // The description alone: the strips are left as the file has them, never cut into rows.
  TiffHandle file(path, "rc", readMemoryMargin);
  if (file.get() == nullptr) failTiff("Cannot read the TIFF image", path, file.error());
  char* text = nullptr;
  if (TIFFGetField(file.get(), TIFFTAG_IMAGEDESCRIPTION, &text) != 1 || text == nullptr) return std::nullopt;
  return decodeDescription(text);
}

}  // namespace rt
