// tiffDeflate.h — strips and tiles decoded whole as their streams hold them: Deflate by the faster of
// libtiff's two inflaters only where its answer is the stream's.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "runtime/tiffHandle.h"

namespace rt {

// Decodes strip or tile `index` (a strip's when the file is in strips) into `into`, at most `size`
// bytes (-1: the whole piece), as TIFFReadEncodedStrip and TIFFReadEncodedTile do, with their return
// value. A Deflate piece gives exactly what libtiff's zlib inflater gives for it: the bytes its stream
// holds, or a failure. libtiff's libdeflate path, twice as fast, takes a stream that codes more than its
// piece (a last strip coded with the rows of a whole strip) or one that was cut for a success, and leaves
// the last bytes as the buffer held them; its answer is kept only when it is the stream's.
tmsize_t readEncodedPiece(TiffHandle& file, std::uint32_t index, void* into, tmsize_t size);

// Has libtiff inflate every Deflate stream of the file with zlib, for reads of parts of a piece (rows
// read one at a time), which libtiff hands to libdeflate only when the part is a whole strip.
void inflateWithZlib(TiffHandle& file);

// The reason, in words, why libtiff's zlib inflater stopped without a message of zlib's own, for the
// piece libtiff was decoding: its stream asks for a preset dictionary, or it ends before its pixels.
std::string deflateStopReason(TIFF* tif);

}  // namespace rt
