#include "runtime/tiffDescription.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"
#include "runtime/imageFiles.h"
#include "runtime/tiffHandle.h"
#include "runtime/tiffRead.h"

namespace rt {

namespace {

// A file open for this process, closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes the file; false, errno set, when the system reports a failure of what was written.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Copies the image `from` to `to`, the temporary file that is to take its place: the errors name `from`,
// the file the user chose, with the system's reason.
void copyFile(const std::string& from, const std::string& to) {
  const auto fail = [&](const char* what) { failTiff(what, from, systemReason(errno)); };
  const Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) fail("Cannot read the TIFF image");
  Descriptor copy(::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (copy.get() < 0) fail("Cannot write the TIFF image");
  std::vector<char> bytes(std::size_t(1) << 20);
  for (;;) {
    const ssize_t count = ::read(source.get(), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail("Cannot read the TIFF image");
    if (count == 0) break;
    // The system may take fewer bytes than it is given: the rest goes again, until it refuses.
    for (ssize_t done = 0; done < count;) {
      const ssize_t written = ::write(copy.get(), bytes.data() + done, std::size_t(count - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) fail("Cannot write the TIFF image");
      done += written;
    }
  }
  if (!copy.close()) fail("Cannot write the TIFF image");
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
