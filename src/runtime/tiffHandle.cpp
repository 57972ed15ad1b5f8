#include "runtime/tiffHandle.h"

// libjpeg's header needs the size types before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <fcntl.h>
#include <QFile>
#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "runtime/tiffDeflate.h"

namespace rt {

namespace {

std::string formatted(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// What a warning of a decoder tells of the pixels it gave.
enum class Kind {
  // Pixels made up (grey for libjpeg, white rows for the fax decoders) or left as the buffer held them
  // (the rows of an earlier strip): the read is refused.
  madeUp,
  // Nothing made up: the pixels are the stream's, the warning is of a tag the library corrected, of bytes
  // it skipped between markers, or of what it dropped past the strip's end.
  nothingMadeUp,
  // libjpeg passes on only its first warning of each strip or tile: after this one, a later "premature end
  // of data segment" would go unheard, so the stream is decoded again here, every warning heard (see
  // jpegLacksPixels). "Premature end of JPEG file" is one of these: libjpeg reads a few bytes ahead of the
  // code it decodes, so a stream that lacks only its end marker gives it while its last row is being
  // decoded, just as one whose last rows are missing does. (Old-style JPEG builds its stream from pieces
  // of the file and is not decoded again: there the row's reason is given for a data end, and its other
  // warnings are taken at their word.)
  decodedAgain,
};

// One row for each warning that libtiff 4.5's codecs, and libjpeg beneath its two JPEG codecs, can give
// while a strip or tile is decoded, or a directory read. A warning that is not here (libtiff's of an
// unknown tag, of a colour map it takes for 8-bit, of a compression level for writing) is no decoder's
// word on its pixels, and the file is read as it was before: every decoder that leaves bytes unfilled
// says so by one of these rows or by an error, which always refuses the read.
struct DataWarning {
  const char* module;  // the start of the name of the module that warns; "" for any (libtiff's file name)
  const char* start;   // the start of its message
  Kind kind;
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
    {jpegLib, "Corrupt JPEG data: premature end of data segment", Kind::madeUp, jpegEnds},
    {jpegLib, "Corrupt JPEG data: bad Huffman code", Kind::madeUp,
     "the JPEG data of a strip or tile holds a code its Huffman table does not have"},
    {jpegLib, "Corrupt JPEG data: bad arithmetic code", Kind::madeUp,
     "the JPEG data of a strip or tile holds a bad arithmetic code"},
    {jpegLib, "Corrupt JPEG data: found marker", Kind::madeUp,
     "the JPEG data of a strip or tile has lost a restart marker, and the rows after it"},
    {jpegLib, "Inconsistent progression sequence", Kind::madeUp,
     "the scans of the progressive JPEG data of a strip or tile do not build up its pixels in order"},
    {jpegLib, "Premature end of JPEG file", Kind::decodedAgain, jpegEnds},
    // Bytes between markers that libjpeg skips; an unknown revision of the JFIF header, colour transform
    // or ICC marker, which libtiff does not take its colours from; scan parameters that a sequential
    // stream has no use for; more rows asked than the frame has, which libtiff never does.
    {jpegLib, "Corrupt JPEG data: ", Kind::decodedAgain, jpegEnds},  // "... extraneous bytes before marker"
    {jpegLib, "Warning: unknown JFIF revision number", Kind::decodedAgain, jpegEnds},
    {jpegLib, "Unknown Adobe color transform code", Kind::decodedAgain, jpegEnds},
    {jpegLib, "Invalid SOS parameters for sequential JPEG", Kind::decodedAgain, jpegEnds},
    {jpegLib, "Application transferred too many scanlines", Kind::decodedAgain, jpegEnds},
    // tif_jpeg: a frame smaller than its strip or tile leaves the rest of its rows or columns unfilled; a
    // frame taller than the last strip is cut to it; a progressive frame decodes whole.
    {"JPEGPreDecode", "Improper JPEG strip/tile size", Kind::madeUp,
     "the JPEG frame of a strip or tile is smaller than it, and leaves its other pixels unfilled"},
    {"JPEGPreDecode", "JPEG strip size exceeds expected dimensions", Kind::nothingMadeUp, ""},
    {"JPEGPreDecode", "The JPEG strip/tile is encoded with progressive mode", Kind::nothingMadeUp, ""},
    {"", "fractional scanline not read", Kind::madeUp, "a row of a JPEG strip or tile is left unfilled"},
    // tif_jpeg and tif_ojpeg correct the subsampling tags from the stream while the directory is read.
    {"JPEGFixupTags", "", Kind::nothingMadeUp, ""},
    {"OJPEG", "", Kind::nothingMadeUp, ""},  // the subsampling corrected; the deprecated compression
    // tif_fax3: a row that ends early or late, or data that ends, filled in white.
    {"Fax", "Premature EOF", Kind::madeUp, "the fax data of a strip or tile ends before its pixels"},
    {"Fax", "Premature EOL", Kind::madeUp, "the fax data of a row ends before its pixels"},
    {"Fax", "Line length mismatch", Kind::madeUp, "the fax data of a row does not give it its pixels"},
    // tif_jbig: a stream whose NEWLEN marker shortens its height; libtiff returns the strip as decoded,
    // its other rows as the buffer held them.
    {"JBIG", "Only decoded", Kind::madeUp, "the JBIG data of a strip gives fewer rows than the strip holds"},
    // tif_lzw: old-style codes are read; data without its end code is refused by an error when rows lack.
    {"LZW", "Old-style LZW codes", Kind::nothingMadeUp, ""},
    {"LZW", "LZWDecode: Strip", Kind::nothingMadeUp, ""},
    // tif_packbits: a run past the end of what was asked is cut; data that ends leaves rows unfilled.
    {"PackBits", "Discarding", Kind::nothingMadeUp, ""},
    {"PackBits", "Terminating PackBitsDecode due to lack of data", Kind::madeUp,
     "the PackBits data of a strip or tile ends before its pixels"},
    // tif_pixarlog: a part of a row is left unconverted (never asked for: rows are read whole).
    {"PixarLog", "stride", Kind::madeUp, "a PixarLog row is left unfilled"},
    // tif_lerc: a blob of another version than the tag's, decoded as it is.
    {"LERC", "Unexpected version number", Kind::nothingMadeUp, ""},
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

// Decoding a JPEG stream again, as libtiff decodes it, hearing every warning.
struct Decoding {
  jpeg_error_mgr error{};
  jpeg_source_mgr source{};
  std::jmp_buf failed{};
  const JOCTET* next = nullptr;  // the bytes not yet handed to libjpeg
  std::size_t left = 0;
  const char* reason = nullptr;  // the first warning of pixels made up
  bool warned = false;           // any warning at all
  bool ranOut = false;           // the stream ended before its end marker
};

Decoding& decodingOf(j_common_ptr cinfo) {
  return *reinterpret_cast<Decoding*>(cinfo->err);
}
Decoding& decodingOf(j_decompress_ptr cinfo) {
  return decodingOf(reinterpret_cast<j_common_ptr>(cinfo));
}

// The bytes are handed over a few at a time: libjpeg-turbo decodes by a faster path, which passes over a
// bad Huffman code without a word, while it holds more than 512 bytes a block of a unit. As libtiff's source
// does, a stream that runs out is ended by an end marker of libjpeg's own.
boolean moreBytes(j_decompress_ptr cinfo) {
  static const JOCTET end[2] = {0xff, JPEG_EOI};
  Decoding& d = decodingOf(cinfo);
  if (d.left == 0) {
    d.ranOut = true;
    d.source.next_input_byte = end;
    d.source.bytes_in_buffer = 2;
    return TRUE;
  }
  const std::size_t count = std::min<std::size_t>(d.left, 256);
  d.source.next_input_byte = d.next;
  d.source.bytes_in_buffer = count;
  d.next += count;
  d.left -= count;
  return TRUE;
}

void skipBytes(j_decompress_ptr cinfo, long count) {
  Decoding& d = decodingOf(cinfo);
  auto skipped = static_cast<std::size_t>(std::max(count, 0L));
  while (skipped > d.source.bytes_in_buffer) {
    skipped -= d.source.bytes_in_buffer;
    d.source.bytes_in_buffer = 0;
    if (d.ranOut) return;
    moreBytes(cinfo);
  }
  d.source.next_input_byte += skipped;
  d.source.bytes_in_buffer -= skipped;
}

void nothing(j_decompress_ptr) {}

void fromBytes(jpeg_decompress_struct& cinfo, Decoding& d, const void* bytes, std::size_t size) {
  d.next = static_cast<const JOCTET*>(bytes);
  d.left = size;
  d.ranOut = false;
  d.source.next_input_byte = nullptr;
  d.source.bytes_in_buffer = 0;
  d.source.init_source = nothing;
  d.source.fill_input_buffer = moreBytes;
  d.source.skip_input_data = skipBytes;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = nothing;
  cinfo.src = &d.source;
}

// Whether the JPEG stream of the strip or tile libtiff decodes lacks pixels that libjpeg made up, read
// again from the file with libtiff's tables: the reason if it does, else nullptr. A stream whose data ends
// before its end marker lacks nothing when libjpeg, decoding its Huffman codes, found the code of every
// block of every scan of every component and had nothing else to say: a block whose code is cut gives
// "premature end of data segment", and data damaged into codes that happen to be valid leaves bytes over
// that it skips. Arithmetic coding reads zeros past the end without a word, so there a missing end cannot
// be told from missing pixels.
const char* jpegLacksPixels(TIFF* tif) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const std::uint32_t piece = tiled ? TIFFCurrentTile(tif) : TIFFCurrentStrip(tif);
  const std::uint64_t offset = TIFFGetStrileOffset(tif, piece), size = TIFFGetStrileByteCount(tif, piece);
  QFile file(QString::fromUtf8(TIFFFileName(tif)));
  // The strip was read whole by libtiff: its bytes are in the file.
  if (!file.open(QIODevice::ReadOnly) || !file.seek(static_cast<qint64>(offset))) return jpegEnds;
  const QByteArray stream = file.read(static_cast<qint64>(size));
  std::uint32_t tableBytes = 0;
  void* tables = nullptr;
  if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableBytes, &tables) != 1) tableBytes = 0;

  jpeg_decompress_struct cinfo{};
  Decoding decoding;
  cinfo.err = jpeg_std_error(&decoding.error);
  decoding.error.error_exit = [](j_common_ptr c) { std::longjmp(decodingOf(c).failed, 1); };
  decoding.error.output_message = [](j_common_ptr) {};
  decoding.error.emit_message = [](j_common_ptr c, int level) {
    Decoding& d = decodingOf(c);
    if (level >= 0 || d.reason != nullptr) return;
    d.warned = true;
    char text[JMSG_LENGTH_MAX];
    c->err->format_message(c, text);
    const DataWarning* w = dataWarning(jpegLib, text);
    if (w != nullptr && w->kind == Kind::madeUp) d.reason = w->reason;
  };
  bool seen[MAX_COMPONENTS] = {};
  const char* lacking = nullptr;
  // No object with a destructor lives between here and the jump back.
  if (setjmp(decoding.failed) == 0) {
    jpeg_create_decompress(&cinfo);
    if (tableBytes > 4 && tables != nullptr) {
      fromBytes(cinfo, decoding, tables, tableBytes);
      jpeg_read_header(&cinfo, FALSE);
    }
    fromBytes(cinfo, decoding, stream.constData(), static_cast<std::size_t>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    // No colours made: only what the scans hold matters.
    cinfo.out_color_space = cinfo.jpeg_color_space;
    if (!cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components) {
      // One scan of every component: decoded a row at a time, in the memory of a few rows of blocks.
      jpeg_start_decompress(&cinfo);
      JSAMPARRAY row = cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * cinfo.output_components, 1);
      while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, row, 1);
      jpeg_finish_decompress(&cinfo);
      std::fill(seen, seen + cinfo.num_components, true);
    } else {
      // Several scans: their coefficients kept for the whole frame, as libtiff's decoding kept them, and
      // the components of each scan noted.
      cinfo.buffered_image = TRUE;
      jpeg_start_decompress(&cinfo);
      for (int state = JPEG_REACHED_SOS; state != JPEG_REACHED_EOI && state != JPEG_SUSPENDED;
           state = jpeg_consume_input(&cinfo))
        if (state == JPEG_REACHED_SOS)
          for (int i = 0; i < cinfo.comps_in_scan; ++i)
            seen[cinfo.cur_comp_info[i]->component_index] = true;
    }
    lacking = decoding.reason;
    if (lacking == nullptr && decoding.ranOut && (cinfo.arith_code || decoding.warned)) lacking = jpegEnds;
    for (int c = 0; c < cinfo.num_components && lacking == nullptr; ++c) {
      if (!seen[c]) lacking = "a scan of the JPEG data of a strip or tile is missing";
      // A progressive stream refines each coefficient to its last bit (0) in its last scan.
      for (int k = 0; cinfo.progressive_mode && cinfo.coef_bits != nullptr && k < DCTSIZE2; ++k)
        if (cinfo.coef_bits[c][k] != 0) lacking = "a scan of the JPEG data of a strip or tile is missing";
    }
  } else {
    lacking = decoding.reason != nullptr ? decoding.reason : jpegEnds;
  }
  jpeg_destroy_decompress(&cinfo);
  return lacking;
}

}  // namespace

int TiffHandle::onError(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
  auto* error = static_cast<std::string*>(user);
  if (!error->empty()) return 1;
  *error = formatted(format, args);
  // libtiff names libwebp's failure to decode a stream by the kind of its status alone ("Unrecognized
  // error.", "Invalid parameter used."), which tells a reader nothing of the file: said in words.
  if (module != nullptr && std::strcmp(module, "WebPDecode") == 0 &&
      (startsWith(error->c_str(), "Unrecognized error") || startsWith(error->c_str(), "Invalid parameter")))
    *error = "the WebP data of a strip or tile cannot be decoded";
  // libtiff gives zlib's message after its own words, and zlib has none when it stops for want of data.
  if (module != nullptr && std::strcmp(module, "ZIPDecode") == 0 && *error == "ZLib error: ")
    *error = deflateStopReason(tif);
  return 1;
}

int TiffHandle::onWarning(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
  auto* error = static_cast<std::string*>(user);
  if (module == nullptr || !error->empty()) return 1;
  const std::string text = formatted(format, args);
  const DataWarning* w = dataWarning(module, text);
  if (w == nullptr || w->kind == Kind::nothingMadeUp) return 1;
  if (w->kind == Kind::madeUp) {
    *error = w->reason;
  } else if (std::strcmp(module, jpegLib) == 0 && TIFFGetMode(tif) == O_RDONLY) {
    // New-style JPEG, being read: its strip or tile is in the file as libtiff decodes it.
    if (const char* reason = jpegLacksPixels(tif)) *error = reason;
  } else if (std::strcmp(module, ojpegLib) == 0) {
    // Old-style JPEG: the end of its data is an error of libtiff's source, should libjpeg's come first.
    if (startsWith(text.c_str(), "Premature end of JPEG file")) *error = w->reason;
  }
  return 1;
}

}  // namespace rt
