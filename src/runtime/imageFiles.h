// imageFiles.h — images read from TIFF and BMP files with the information they are classified on, and
// bilevel TIFF files written with a description.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Value.h"

namespace rt {

// What the file says of its image.
struct ImageInfo {
  std::optional<std::string> ImageDescription;  // UTF-8; absent when the file has none
  std::string ColorType;                        // "grayscale", "indexed", "unknown", "truecolor" or another
  int BitDepth = 0;                             // bits per pixel
  std::vector<std::array<double, 3>> Colormap;  // one row per colour, components 0 to 1
  int Width = 0;
  int Height = 0;
};

// The pixels of an image: one plane (grey levels, colour indices, or the stored bits of a one-bit
// image) or three (red, green, blue). Samples wider than 8 bits are kept saturated at 255, which
// keeps 0 and 1 apart from every brighter level.
struct ImageData {
  ImageInfo info;
  std::vector<Image8> planes;
};

// Images larger than this many pixels are refused before anything is allocated for them.
inline constexpr std::int64_t maxImagePixels = std::int64_t(1) << 30;

// What the plane of a grey image ("grayscale": black is 0) holds; other images are read as stored.
enum class GreyPlane {
  levels,     // the levels as stored
  blackMask,  // 1 where the level is 0, 0 elsewhere: the black pixels of a map, made as its rows are
              // unpacked rather than by a pass of their own over a large image
};

// The reason a reader gives for an image of more than `pixelLimit` pixels.
std::string imageTooLargeText(std::int64_t width, std::int64_t height, std::int64_t pixelLimit);

// What a read may hold besides the planes it returns, in bytes. One decoded tile, strip, row or band
// of a file takes at most the larger of this and the bytes of the planes, and the whole read holds at
// most twice the planes and this much: what a file declares never sizes a buffer past that, so a small
// damaged file cannot take the machine's memory.
inline constexpr std::int64_t readMemoryMargin = std::int64_t(64) << 20;

// Reads the first image of a TIFF (".tif") or BMP (".bmp") file. A RuntimeError says why a file
// cannot be read (missing, damaged, larger than `pixelLimit` pixels, needing more memory than
// `memoryMargin` allows, of a layout not handled, or too large for the memory left).
ImageData readImageFile(const std::string& path, GreyPlane grey = GreyPlane::levels,
                        std::int64_t pixelLimit = maxImagePixels,
                        std::int64_t memoryMargin = readMemoryMargin);

// The resolution description as the image writers store it: "Résolution " and the number.
std::string resolutionDescription(double resolution);
// The resolution a description holds: the numbers after its first ten characters when these are
// "Résolution" exactly (none, one or several).
std::optional<std::vector<double>> resolutionNumbers(const std::string& description);

// The numbers at the start of a text as a repeated "%f" scan reads them: white space before each is
// skipped, and the scan stops at the first text that is not a number, at a NUL or after `most` numbers.
std::vector<double> leadingNumbers(std::string_view text, std::size_t most = SIZE_MAX);

// Writes a one-bit TIFF: every non-zero value is stored as 1 (white), 0 as 0 (black), with
// `description` (UTF-8; stored in Latin-1 when it can be) when not empty. The file is replaced whole.
void writeBilevelTiff(const std::string& path, const Image8& image, const std::string& description);

// Writes a one-bit BMP: every non-zero value is stored as white, 0 as black. The file is replaced whole.
void writeBilevelBmp(const std::string& path, const Image8& image);

// Writes a one-bit image without description in the format of the name's extension: BMP for ".bmp"
// (in any case), TIFF otherwise.
void writeBilevelImage(const std::string& path, const Image8& image);

}  // namespace rt
