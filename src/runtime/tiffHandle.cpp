#include "runtime/tiffHandle.h"

#include <cstdio>
#include <cstring>

#include "runtime/tiffMessages.h"

namespace rt {

namespace {

std::string formatted(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// One row for each warning that libtiff 4.5's codecs, and libjpeg beneath its two JPEG codecs, can give
// while a strip or tile is decoded, or a directory read. A warning that is not here (libtiff's of an
// unknown tag, of a colour map it takes for 8-bit, of a compression level for writing) is no decoder's
// word on its pixels, and the file is read as it was before: every decoder that leaves bytes unfilled
// says so by one of these rows or by an error, which always refuses the read. New-style JPEG strips are
// decoded by tiffJpeg.cpp, which hears every message of libjpeg and takes its rules from here; libtiff
// decodes old-style ones, and passes on only the first message of each.
struct DataWarning {
  const char* module;  // the start of the name of the module that warns; "" for any (libtiff's file name)
  const char* start;   // the start of its message
  WarningKind kind;
  const char* reason;  // in words, for a refusal
};

// The module names under which libtiff passes on libjpeg's own messages: new-style JPEG's and old-style's.
constexpr const char* jpegLib = "JPEGLib";
constexpr const char* ojpegLib = "LibJpeg";
bool fromLibjpeg(const char* module) {
  return std::strcmp(module, jpegLib) == 0 || std::strcmp(module, ojpegLib) == 0;
}

constexpr const char* jpegEnds = "the JPEG data of a strip or tile ends before its pixels";

constexpr DataWarning dataWarnings[] = {
    // libjpeg (JWRN_ codes), new-style or old-style JPEG. Its module name stands for both.
    {jpegLib, "Corrupt JPEG data: premature end of data segment", WarningKind::madeUp, jpegEnds},
    {jpegLib, "Corrupt JPEG data: bad Huffman code", WarningKind::madeUp,
     "the JPEG data of a strip or tile holds a code its Huffman table does not have"},
    {jpegLib, "Corrupt JPEG data: bad arithmetic code", WarningKind::madeUp,
     "the JPEG data of a strip or tile holds a bad arithmetic code"},
    // A restart marker other than the one expected: libjpeg discards it (its recovery action 1, the
    // marker too far from the expected one to be trusted), skips the data up to the next marker (2, a
    // marker already passed) or fills the blocks up to it with zeros (3, a marker still to come). The
    // reason is that of action 3.
    {jpegLib, "Corrupt JPEG data: found marker", WarningKind::byRecovery,
     "the JPEG data of a strip or tile has lost a restart marker, and the rows after it"},
    {jpegLib, "Inconsistent progression sequence", WarningKind::madeUp,
     "the scans of the progressive JPEG data of a strip or tile do not build up its pixels in order"},
    // The data ran out before the end marker. libjpeg reads a few bytes ahead of the code it decodes, so a
    // stream that lacks only its end marker gives it while its last row is being decoded, just as one
    // whose last rows are missing does: the blocks decoded tell them apart.
    {jpegLib, "Premature end of JPEG file", WarningKind::atTheEnd, jpegEnds},
    // Bytes between markers that libjpeg skips; an unknown revision of the JFIF header, colour transform
    // or ICC marker, which libtiff does not take its colours from; scan parameters that a sequential
    // stream has no use for; more rows asked than the frame has, which is never done.
    {jpegLib, "Corrupt JPEG data: ", WarningKind::nothingMadeUp, ""},  // "... extraneous bytes before marker"
    {jpegLib, "Warning: unknown JFIF revision number", WarningKind::nothingMadeUp, ""},
    {jpegLib, "Unknown Adobe color transform code", WarningKind::nothingMadeUp, ""},
    {jpegLib, "Invalid SOS parameters for sequential JPEG", WarningKind::nothingMadeUp, ""},
    {jpegLib, "Application transferred too many scanlines", WarningKind::nothingMadeUp, ""},
    // tif_jpeg: a frame smaller than its strip or tile leaves the rest of its rows or columns unfilled; a
    // frame taller than the last strip is cut to it; a progressive frame decodes whole.
    {"JPEGPreDecode", "Improper JPEG strip/tile size", WarningKind::madeUp,
     "the JPEG frame of a strip or tile is smaller than it, and leaves its other pixels unfilled"},
    {"JPEGPreDecode", "JPEG strip size exceeds expected dimensions", WarningKind::nothingMadeUp, ""},
    {"JPEGPreDecode", "The JPEG strip/tile is encoded with progressive mode", WarningKind::nothingMadeUp, ""},
    {"", "fractional scanline not read", WarningKind::madeUp,
     "a row of a JPEG strip or tile is left unfilled"},
    // tif_jpeg and tif_ojpeg correct the subsampling tags from the stream while the directory is read.
    {"JPEGFixupTags", "", WarningKind::nothingMadeUp, ""},
    {"OJPEG", "", WarningKind::nothingMadeUp, ""},  // the subsampling corrected; the deprecated compression
    // tif_fax3: a row that ends early or late, or data that ends, filled in white.
    {"Fax", "Premature EOF", WarningKind::madeUp, "the fax data of a strip or tile ends before its pixels"},
    {"Fax", "Premature EOL", WarningKind::madeUp, "the fax data of a row ends before its pixels"},
    {"Fax", "Line length mismatch", WarningKind::madeUp, "the fax data of a row does not give it its pixels"},
    // tif_jbig: a stream whose NEWLEN marker shortens its height; libtiff returns the strip as decoded,
    // its other rows as the buffer held them.
    {"JBIG", "Only decoded", WarningKind::madeUp,
     "the JBIG data of a strip gives fewer rows than the strip holds"},
    // tif_lzw: old-style codes are read; data without its end code is refused by an error when rows lack.
    {"LZW", "Old-style LZW codes", WarningKind::nothingMadeUp, ""},
    {"LZW", "LZWDecode: Strip", WarningKind::nothingMadeUp, ""},
    // tif_packbits: a run past the end of what was asked is cut; data that ends leaves rows unfilled.
    {"PackBits", "Discarding", WarningKind::nothingMadeUp, ""},
    {"PackBits", "Terminating PackBitsDecode due to lack of data", WarningKind::madeUp,
     "the PackBits data of a strip or tile ends before its pixels"},
    // tif_pixarlog: a part of a row is left unconverted (never asked for: rows are read whole).
    {"PixarLog", "stride", WarningKind::madeUp, "a PixarLog row is left unfilled"},
    // tif_lerc: a blob of another version than the tag's, decoded as it is.
    {"LERC", "Unexpected version number", WarningKind::nothingMadeUp, ""},
};

bool startsWith(const char* text, const char* start) {
  return std::strncmp(text, start, std::strlen(start)) == 0;
}

const DataWarning* dataWarning(const char* module, const std::string& text) {
  for (const DataWarning& w : dataWarnings) {
    const bool moduleMatches = w.module == jpegLib ? fromLibjpeg(module) : startsWith(module, w.module);
    if (moduleMatches && startsWith(text.c_str(), w.start)) return &w;
  }
  return nullptr;
}

}  // namespace

JpegWarningRule jpegWarningRule(const char* module, const char* text) {
  const DataWarning* w = dataWarning(module, text);
  if (w == nullptr) return {WarningKind::nothingMadeUp, ""};
  return {w->kind, w->reason};
}

int TiffHandle::onError(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
  auto* handle = static_cast<TiffHandle*>(user);
  if (!handle->error_.empty()) return 1;
  handle->error_ = tiffErrorReason(tif, module, format, args, handle->writing_);
  return 1;
}

int TiffHandle::onWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  // Only the program's own words of the table below are kept, never the warning's text.
  std::string* error = &static_cast<TiffHandle*>(user)->error_;
  if (module == nullptr || !error->empty()) return 1;
  const std::string text = formatted(format, args);
  // Through libtiff, only libjpeg's first message of a strip is heard, and neither the blocks it decoded
  // nor its recovery action at a restart marker: a data end or a restart marker out of place is then
  // taken for pixels made up.
  const DataWarning* w = dataWarning(module, text);
  if (w != nullptr && w->kind != WarningKind::nothingMadeUp) *error = w->reason;
  return 1;
}

}  // namespace rt
