#include "runtime/tiffDescription.h"

#include <tiffio.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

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
  const auto fail = [&](const char* what) { failTiff(what, from, systemReason(errno != 0 ? errno : EIO)); };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen(from.c_str(), "rb"), &std::fclose);
  if (!source) fail("Cannot read the TIFF image");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> copy(std::fopen(to.c_str(), "wb"), &std::fclose);
  if (!copy) fail("Cannot write the TIFF image");
  std::vector<char> bytes(std::size_t(1) << 20);
  for (;;) {
    errno = 0;
    const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), source.get());
    if (count == 0 && std::ferror(source.get()) != 0) fail("Cannot read the TIFF image");
    if (count == 0) break;
    if (std::fwrite(bytes.data(), 1, count, copy.get()) != count) fail("Cannot write the TIFF image");
  }
  errno = 0;
  if (std::fclose(copy.release()) != 0) fail("Cannot write the TIFF image");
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
