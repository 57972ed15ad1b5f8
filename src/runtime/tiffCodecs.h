// tiffCodecs.h — the headers of a TIFF's compressed streams, checked against the strips or tiles that
// hold them before any of them is decoded.
#pragma once

#include <string>

#include "runtime/readMemory.h"
#include "runtime/tiffHandle.h"

namespace rt {

// Some codec libraries size their memory from their stream's own header, not from the strip libtiff
// hands them: JBIG (its width and height), JPEG (its frame), WebP (its canvas), LERC (its rows,
// columns and depth), LZMA (its dictionary) and ZSTD (its content size). A stream whose header
// declares more than its strip or tile holds (a JPEG frame by the JPEG decoder's own rule, which lets the
// last strip of a plane be coded taller), or more memory than a piece of the read may take, is refused
// in words, naming what it declares, before libtiff decodes any stream of the file. So is a
// Huffman-coded JPEG stream, new-style or old-style, too short for the blocks of the pixels it must
// give, at least a bit each: its pixels cannot all be there, and no plane is made for them. The other
// compressions decode into the buffer libtiff gives them, sized from the directory, and need no check.
void checkCodecStreams(TiffHandle& file, const std::string& path, const ReadMemory& memory);

}  // namespace rt
