// tiffRead.h — the first image of a TIFF file read into its planes.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/imageFiles.h"

namespace rt {

// Reads the first image of a TIFF file: see readImageFile.
ImageData readTiff(const std::string& path, GreyPlane grey, std::int64_t pixelLimit, std::int64_t margin);

}  // namespace rt
