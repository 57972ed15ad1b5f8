/*
 * Sends an image read to the TIFF or BMP reader by the path's lowercased suffix, and reports a
 * failed allocation in words. Also writes one-bit images through replaceFile, so the target is
 * swapped in only once the new file is complete, and builds and parses the resolution description
 * that the writers store.
 */
#include "runtime/imageFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bmpRead.h"
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/tiffHandle.h"
#include "runtime/tiffRead.h"

namespace rt {

namespace {

constexpr const char* resolutionWord = "R\xC3\xA9solution";  // "Résolution" in UTF-8

// The text after the last dot, lowercased, so that "MAP.TIF" and "map.tif" reach the same reader;
// a name without a dot gives "".
std::string lowerSuffix(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
}

}  // namespace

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
  // Only std::bad_alloc is reworded; other exceptions from the readers pass through unchanged.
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
  // Any other suffix, an empty one included, ends here.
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
  // Each pass resumes where the last number ended. For example, "300 72x" gives {300, 72}: the
  // third strtod_l reads nothing at "x", leaves next equal to p, and the loop stops.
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
  // The numbers are read from just after the word. A description holding the word alone gives an
  // empty vector, not nullopt.
  if (!description.starts_with(resolutionWord)) return std::nullopt;
  return leadingNumbers(std::string_view(description).substr(std::strlen(resolutionWord)));
}

void writeBilevelTiff(const std::string& path, const Image8& image, const std::string& description) {
  if (image.rows() == 0 || image.cols() == 0)
    throw RuntimeError("Cannot write the TIFF image \"" + path + "\": the image has no pixel.");
  const QByteArray encoded = encodeDescription(description);
  replaceFile(path, [&](const std::string& temporary) {
    // The TIFF goes to the temporary path that replaceFile gives, while the error texts still name
    // the caller's path.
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
    // Passing 0 lets libtiff choose the rows per strip from its own default strip size.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!encoded.isEmpty()) TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, encoded.constData());
    // Eight pixels per byte, most significant bit first to match FILLORDER_MSB2LSB. For example, a
    // width of 10 takes 2 bytes, and pixel 9 is bit 0x40 of byte 1.
    std::vector<std::uint8_t> row((width + 7) / 8);
    for (std::uint32_t r = 0; r < height; ++r) {
      // Cleared for each row, because only the set bits are ORed in below.
      std::fill(row.begin(), row.end(), 0);
      // Row r is read as cols consecutive bytes from r * cols.
      const std::uint8_t* px = image.data() + static_cast<Eigen::Index>(r) * image.cols();
      for (std::uint32_t c = 0; c < width; ++c)
        if (px[c] != 0) row[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
      // Rows are written in order from 0, which a compressed strip needs.
      if (TIFFWriteScanline(t, row.data(), r, 0) != 1)
        failTiff("Cannot write the TIFF image", path, file.error(), temporary);
    }
    // Closing writes what is still buffered, so a failure here also gives up the replacement.
    if (!file.close()) failTiff("Cannot write the TIFF image", path, file.error(), temporary);
  });
}

void writeBilevelBmp(const std::string& path, const Image8& image) {
  const std::string failure = "Cannot write the BMP image \"" + path + "\": ";
  if (image.rows() == 0 || image.cols() == 0) throw RuntimeError(failure + "the image has no pixel.");
  // QImage takes int dimensions, so larger sizes are refused before the casts below.
  if (image.rows() > INT_MAX || image.cols() > INT_MAX)
    throw RuntimeError(failure + "the image is too large.");
  QImage bits(static_cast<int>(image.cols()), static_cast<int>(image.rows()), QImage::Format_Mono);
  // A null QImage is one whose pixel buffer could not be allocated.
  if (bits.isNull()) throw RuntimeError(failure + "there is not enough memory for the image.");
  // Index 0 is black and index 1 white, so a set bit shows white, as in the TIFF writer.
  bits.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Sets every byte to 0, so the bits ORed in below start from black.
  bits.fill(0);
  for (Eigen::Index r = 0; r < image.rows(); ++r) {
    // Each QImage line is fetched on its own, because its rows are padded and do not follow one
    // another at cols / 8 bytes.
    uchar* line = bits.scanLine(static_cast<int>(r));
    const std::uint8_t* px = image.data() + r * image.cols();
    for (Eigen::Index c = 0; c < image.cols(); ++c)
      if (px[c] != 0) line[c / 8] |= static_cast<uchar>(0x80 >> (c % 8));
  }
  // The image is built in full before replaceFile is called, so a memory failure above never
  // creates a temporary file.
  replaceFile(path, [&](const std::string& temporary) {
    QImageWriter writer(QString::fromStdString(temporary), "bmp");
    if (!writer.write(bits)) throw RuntimeError(failure + writer.errorString().toStdString() + ".");
  });
}

void writeBilevelImage(const std::string& path, const Image8& image) {
  // Any suffix other than "bmp", none included, gives a TIFF.
  if (lowerSuffix(path) == "bmp")
    writeBilevelBmp(path, image);
  else
    writeBilevelTiff(path, image, "");
}

}  // namespace rt
