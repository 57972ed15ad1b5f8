// bmpRead.h — the image of a BMP file read into its planes.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/imageFiles.h"

namespace rt {

// Reads the image of a BMP file: see readImageFile.
ImageData readBmp(const std::string& path, std::int64_t pixelLimit, std::int64_t margin);

}  // namespace rt
