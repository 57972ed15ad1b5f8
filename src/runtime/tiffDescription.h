// tiffDescription.h — the image description of a TIFF file, read and replaced in place.
#pragma once

#include <optional>
#include <string>

namespace rt {

// Replaces the image description of the first image of a TIFF file. Every other tag, every further
// image and the pixel data stay as they are. The file is changed on a copy beside it that replaces it
// only once complete, so on any failure (a RuntimeError) the file is untouched. `description` is UTF-8;
// the file holds it in Latin-1 when every character has a Latin-1 code (one byte per character, as
// the readers of the description count them), else in UTF-8.
void rewriteImageDescription(const std::string& path, const std::string& description);

// The image description of the first image as UTF-8 (a description that is not UTF-8 is read as
// Latin-1); std::nullopt when the image has none. A RuntimeError when the file is no readable TIFF.
std::optional<std::string> readImageDescription(const std::string& path);

}  // namespace rt
