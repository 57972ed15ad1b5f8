#include "runtime/tiffJpeg.h"

// libjpeg's header needs the size types before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "runtime/format.h"
#include "runtime/jpegMessages.h"

namespace rt {

namespace {

// libtiff hands libjpeg the whole strip at once, and then libjpeg-turbo decodes most blocks by a faster
// path that makes a bad Huffman code 0 without a word. It takes that path only while it holds 512 bytes a
// block of a unit or more: handed a few bytes at a time, it decodes every block by its careful path, which
// gives the same pixels and says when a code is bad.
constexpr std::size_t bytesAtATime = 256;

// The pages of the mapped file whose bytes libjpeg has had are let go this many bytes at a time.
constexpr std::size_t letGoBytes = std::size_t(1) << 20;

// libtiff's limit of the scans of a JPEG strip, and its way of reading the variable that sets another.
int scanLimit() {
  const char* set = std::getenv("LIBTIFF_JPEG_MAX_ALLOWED_SCAN_NUMBER");
  return set != nullptr ? std::atoi(set) : 100;
}

// The reason the warning table gives beside a message of libjpeg or of libtiff's JPEG codec.
const char* refusalOf(const char* module, const char* text) {
  return jpegWarningRule(module, text).reason;
}

constexpr const char* restartSkipped =
    "the JPEG data of a strip or tile has a restart marker out of order, and the data after it is skipped";
constexpr const char* scanMissing = "a scan of the JPEG data of a strip or tile is missing";
constexpr std::string_view tablesData = "the JPEG data of the file's tables (JPEGTables)";

}  // namespace

struct TiffJpeg::State {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr error{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  std::jmp_buf failed{};

  TiffHandle& file;
  TIFF* tif;
  JpegPieces pieces;
  std::string path;
  ReadMemory memory;
  std::int64_t held;
  int scans = scanLimit();
  bool tablesRead = false;

  // The file's bytes, mapped where libtiff can map it, else each stream copied in turn; the mapped pages
  // before `kept` are not held.
  void* base = nullptr;
  toff_t mapped = 0;
  const JOCTET* kept = nullptr;
  std::vector<JOCTET> copy;

  // The stream of the piece being decoded, and the bytes of it not yet handed to libjpeg.
  const JOCTET* pieceBytes = nullptr;
  std::size_t pieceSize = 0;
  const JOCTET* next = nullptr;
  std::size_t left = 0;
  bool ranOut = false;  // the stream ended before its end marker
  // What the piece's messages said: the first reason of pixels made up, or libjpeg's error in words.
  const char* madeUp = nullptr;
  std::string failure;
  std::string_view reading = jpegPieceData;  // the stream libjpeg reads: the file's tables, or the piece
  bool resyncing = false;
  bool seen[MAX_COMPONENTS] = {};  // components a scan held

  State(TiffHandle& f, const std::string& p, const ReadMemory& m, std::int64_t h)
      : file(f), tif(f.get()), pieces(f.get()), path(p), memory(m), held(h) {}

  static State& of(j_common_ptr c) { return *static_cast<State*>(c->client_data); }
  static State& of(j_decompress_ptr c) { return *static_cast<State*>(c->client_data); }

  void bytesOf(std::uint32_t piece, const JOCTET*& bytes, std::size_t& size);
  void from(const JOCTET* bytes, std::size_t size);
  void take(std::uint32_t piece);
  void letGo();
  bool readHeader();
  bool headerReads();
  bool run(const JpegSegment& segment, std::uint32_t rows, const RowTarget& rowAt);
  bool frameFits(const JpegSegment& segment);
  bool everyCoefficientRefined();
};

namespace {

// As libtiff's source does, a stream that runs out is ended by an end marker of libjpeg's own.
boolean moreBytes(j_decompress_ptr cinfo) {
  static const JOCTET end[2] = {0xff, JPEG_EOI};
  auto& s = TiffJpeg::State::of(cinfo);
  s.letGo();
  if (s.left == 0) {
    s.ranOut = true;
    s.source.next_input_byte = end;
    s.source.bytes_in_buffer = 2;
    return TRUE;
  }
  const std::size_t count = std::min(s.left, bytesAtATime);
  s.source.next_input_byte = s.next;
  s.source.bytes_in_buffer = count;
  s.next += count;
  s.left -= count;
  return TRUE;
}

void skipBytes(j_decompress_ptr cinfo, long count) {
  auto& s = TiffJpeg::State::of(cinfo);
  auto skipped = static_cast<std::size_t>(std::max(count, 0L));
  while (skipped > s.source.bytes_in_buffer) {
    skipped -= s.source.bytes_in_buffer;
    s.source.bytes_in_buffer = 0;
    if (s.ranOut) return;
    moreBytes(cinfo);
  }
  s.source.next_input_byte += skipped;
  s.source.bytes_in_buffer -= skipped;
}

void nothing(j_decompress_ptr) {}

// libjpeg's own resynchronisation, its recovery action heard as it traces it (see hear).
boolean resync(j_decompress_ptr cinfo, int desired) {
  auto& s = TiffJpeg::State::of(cinfo);
  s.resyncing = true;
  const boolean done = jpeg_resync_to_restart(cinfo, desired);
  s.resyncing = false;
  return done;
}

void hear(j_common_ptr cinfo, int level) {
  auto& s = TiffJpeg::State::of(cinfo);
  if (s.resyncing && cinfo->err->msg_code == JTRC_RECOVERY_ACTION) {
    // 1: the marker discarded, nothing lost; 2: the data up to the next marker skipped; 3: the blocks
    // up to the marker filled with zeros.
    const int action = cinfo->err->msg_parm.i[1];
    if (s.madeUp == nullptr && action == 2) s.madeUp = restartSkipped;
    if (s.madeUp == nullptr && action == 3)
      s.madeUp = refusalOf("JPEGLib", "Corrupt JPEG data: found marker");
    return;
  }
  if (level >= 0) return;  // a trace, not a warning
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  const JpegWarningRule rule = jpegWarningRule("JPEGLib", text);
  if (rule.kind == WarningKind::madeUp && s.madeUp == nullptr) s.madeUp = rule.reason;
  // A restart marker out of place (WarningKind::byRecovery) is judged by the action that follows it, the
  // data's end (WarningKind::atTheEnd) by the blocks decoded: this source sees it, and sets ranOut.
}

[[noreturn]] void fail(j_common_ptr cinfo) {
  auto& s = TiffJpeg::State::of(cinfo);
  s.failure = jpegErrorReason(cinfo->err->msg_code, cinfo->err->msg_parm.i, s.reading);
  std::longjmp(s.failed, 1);
}

void quiet(j_common_ptr) {}

// libtiff's progress monitor stops the decode at its limit of scans; the components of each scan are
// noted on the way.
void monitor(j_common_ptr cinfo) {
  auto& s = TiffJpeg::State::of(cinfo);
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number >= s.scans) {
    s.failure = "the JPEG data of a strip or tile has " + std::to_string(s.scans) +
                " scans or more, more than are read";
    std::longjmp(s.failed, 1);
  }
  for (int i = 0; i < d->comps_in_scan; ++i)
    s.seen[d->cur_comp_info[i]->component_index] = true;
}

}  // namespace

bool isNewStyleJpeg(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  return compression == COMPRESSION_JPEG;
}

TiffJpeg::TiffJpeg(TiffHandle& file, const std::string& path, const ReadMemory& memory, std::int64_t held)
    : state_(std::make_unique<State>(file, path, memory, held)) {
  State& s = *state_;
  s.cinfo.client_data = &s;
  s.cinfo.err = jpeg_std_error(&s.error);
  s.error.error_exit = fail;
  s.error.emit_message = hear;
  s.error.output_message = quiet;
  // Creating the decompressor fails only when memory does: no jump is taken before it is made.
  jpeg_create_decompress(&s.cinfo);
  s.cinfo.client_data = &s;
  s.progress.progress_monitor = monitor;
  s.cinfo.progress = &s.progress;
  s.source.init_source = nothing;
  s.source.fill_input_buffer = moreBytes;
  s.source.skip_input_data = skipBytes;
  s.source.resync_to_restart = resync;
  s.source.term_source = nothing;
  s.cinfo.src = &s.source;
  if (TIFFGetMapFileProc(s.tif)(TIFFClientdata(s.tif), &s.base, &s.mapped) != 1) s.base = nullptr;
  s.kept = static_cast<const JOCTET*>(s.base);
}

TiffJpeg::~TiffJpeg() {
  State& s = *state_;
  jpeg_destroy_decompress(&s.cinfo);
  if (s.base != nullptr) TIFFGetUnmapFileProc(s.tif)(TIFFClientdata(s.tif), s.base, s.mapped);
}

JpegPieces::JpegPieces(TIFF* tif) : tiled_(TIFFIsTiled(tif) != 0) {
  std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width_);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height_);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_YCBCR)
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &across_, &down_);
  across_ = std::max<std::uint16_t>(across_, 1);
  down_ = std::max<std::uint16_t>(down_, 1);
  apart_ = planar == PLANARCONFIG_SEPARATE;
  const std::uint32_t planes = apart_ ? std::max<std::uint16_t>(samples, 1) : 1;
  if (tiled_) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &pieceWidth_);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceRows_);
    perPlane_ = std::max<std::uint32_t>(1, TIFFNumberOfTiles(tif) / planes);
  } else {
    pieceWidth_ = width_;
    pieceRows_ = height_;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &pieceRows_);
    pieceRows_ = std::max<std::uint32_t>(pieceRows_, 1);
    perPlane_ = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>((std::uint64_t(height_) + pieceRows_ - 1) / pieceRows_));
  }
}

JpegSegment JpegPieces::segmentOf(std::uint32_t piece) const {
  JpegSegment segment;
  segment.tiled = tiled_;
  segment.width = pieceWidth_;
  segment.height = pieceRows_;
  std::uint64_t firstRow = 0;
  if (!tiled_) {
    firstRow = std::uint64_t(piece % perPlane_) * pieceRows_;
    segment.height = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pieceRows_, height_ - std::min<std::uint64_t>(height_, firstRow)));
  }
  // The colour planes after the first of YCbCr stored apart hold their subsampled samples.
  if (apart_ && piece >= perPlane_) {
    segment.width = (segment.width + across_ - 1) / across_;
    segment.height = (segment.height + down_ - 1) / down_;
  }
  segment.lastStrip = !tiled_ && firstRow + segment.height == height_;
  return segment;
}

std::string jpegFrameSizeProblem(const JpegSegment& segment, std::uint32_t frameWidth,
                                 std::uint32_t frameHeight) {
  if (frameWidth < segment.width || frameHeight < segment.height)
    return refusalOf("JPEGPreDecode", "Improper JPEG strip/tile size");
  const bool tallerLast = frameWidth == segment.width && segment.lastStrip;
  if (frameWidth > segment.width || (frameHeight > segment.height && !tallerLast))
    return "its JPEG stream declares " + pixelsText(frameWidth, frameHeight) + ", for " +
           (segment.tiled ? "a tile of " : "a strip of ") + pixelsText(segment.width, segment.height);
  return "";
}

void TiffJpeg::State::bytesOf(std::uint32_t piece, const JOCTET*& bytes, std::size_t& size) {
  const std::uint64_t offset = TIFFGetStrileOffset(tif, piece), count = TIFFGetStrileByteCount(tif, piece);
  if (base != nullptr && count > 0 && offset <= mapped && count <= mapped - offset) {
    bytes = static_cast<const JOCTET*>(base) + offset;
    size = static_cast<std::size_t>(count);
    return;
  }
  // A stream that runs past the file's end is not copied first: its byte count may be any number.
  const std::uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
  if (offset > fileSize || count > fileSize - offset)
    failTiff("Cannot read the TIFF image", path, "the file is truncated");
  // libtiff's read of the stream says what is wrong with it, if anything.
  copy.resize(static_cast<std::size_t>(count));
  file.clearError();
  const tmsize_t got = TIFFIsTiled(tif)
                           ? TIFFReadRawTile(tif, piece, copy.data(), static_cast<tmsize_t>(count))
                           : TIFFReadRawStrip(tif, piece, copy.data(), static_cast<tmsize_t>(count));
  if (got < 0 || static_cast<std::uint64_t>(got) != count || !file.error().empty())
    failTiff("Cannot read the TIFF image", path,
             file.error().empty() ? "the file is truncated" : file.error());
  bytes = copy.data();
  size = copy.size();
}

// The stream of `piece`, to be decoded next.
void TiffJpeg::State::take(std::uint32_t piece) {
  bytesOf(piece, pieceBytes, pieceSize);
  failure.clear();
}

void TiffJpeg::State::from(const JOCTET* bytes, std::size_t size) {
  next = bytes;
  left = size;
  ranOut = false;
  source.next_input_byte = nullptr;
  source.bytes_in_buffer = 0;
}

// The file's JPEG tables, read once, then the header of the piece's stream up to its first scan, as
// libtiff reads them: false with `failure` set when the tables are no tables. Within the jump back of
// libjpeg's errors (see run).
bool TiffJpeg::State::readHeader() {
  std::uint32_t tableBytes = 0;
  void* tables = nullptr;
  if (!tablesRead && TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableBytes, &tables) == 1 && tableBytes > 0 &&
      tables != nullptr) {
    reading = tablesData;
    from(static_cast<const JOCTET*>(tables), tableBytes);
    if (jpeg_read_header(&cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY) {
      failure = "the file's JPEG tables (JPEGTables) are not a JPEG stream of tables";
      return false;
    }
    reading = jpegPieceData;
  }
  tablesRead = true;
  jpeg_abort_decompress(&cinfo);
  madeUp = nullptr;
  std::fill(std::begin(seen), std::end(seen), false);
  from(pieceBytes, pieceSize);
  jpeg_read_header(&cinfo, TRUE);
  return true;
}

// The tables and the header of the piece read: false with `failure` set. (Where libjpeg reads a frame,
// the check of the streams found the same, and held it to its piece.) Nothing with a destructor is made
// here.
bool TiffJpeg::State::headerReads() {
  // libjpeg's error, in words, is the reason (see fail).
  if (setjmp(failed) != 0) return false;
  return readHeader();
}

// The pages of the mapped file before the next bytes to hand libjpeg, a few MB at a time: libjpeg has had
// every byte of them and never reads back, so that a stream of tens of MB, or thousands of small ones,
// are not held beside the planes while they are decoded. libtiff maps the file's own pages (mmap), which
// would be read from it again were they ever needed.
void TiffJpeg::State::letGo() {
  if (base == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(base), at = reinterpret_cast<std::uintptr_t>(next);
  if (at < start || at - start > mapped) return;  // the file's JPEG tables, or a copy of a stream
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t upTo = start + (at - start) / page * page;
  // A stream before the last one in the file starts again from its own pages.
  const std::uintptr_t from = std::min(reinterpret_cast<std::uintptr_t>(kept), upTo);
  kept = reinterpret_cast<const JOCTET*>(from);
  if (upTo - from < letGoBytes) return;
  madvise(reinterpret_cast<void*>(from), upTo - from, MADV_DONTNEED);
  kept = reinterpret_cast<const JOCTET*>(upTo);
}

// libtiff's checks of a frame against its strip or tile (tif_jpeg.c, JPEGPreDecode), each refusal in
// words; false with `failure` set.
bool TiffJpeg::State::frameFits(const JpegSegment& segment) {
  std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t across = 1, down = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  const bool contig = planar == PLANARCONFIG_CONTIG;
  failure = jpegFrameSizeProblem(segment, cinfo.image_width, cinfo.image_height);
  if (!failure.empty()) return false;
  const int components = contig ? samples : 1;
  if (cinfo.num_components != components) {
    failure = "its JPEG stream holds " + std::to_string(cinfo.num_components) + " components, for " +
              std::to_string(components) + " samples a pixel";
    return false;
  }
  if (cinfo.data_precision != bits) {
    failure = "its JPEG stream holds samples of " + std::to_string(cinfo.data_precision) +
              " bits, for samples of " + std::to_string(bits) + " bits";
    return false;
  }
  // The first component sampled as the file's YCbCr subsampling says, every other at full size.
  for (int c = 0; c < cinfo.num_components; ++c) {
    const bool first = c == 0 && contig;
    if (cinfo.comp_info[c].h_samp_factor != (first ? across : 1) ||
        cinfo.comp_info[c].v_samp_factor != (first ? down : 1)) {
      failure = "its JPEG stream samples its components otherwise than the file's subsampling says";
      return false;
    }
  }
  int mode = JPEGCOLORMODE_RAW;
  TIFFGetField(tif, TIFFTAG_JPEGCOLORMODE, &mode);
  if (contig && photometric == PHOTOMETRIC_YCBCR && mode == JPEGCOLORMODE_RGB) {
    cinfo.jpeg_color_space = JCS_YCbCr;
    cinfo.out_color_space = JCS_RGB;
  } else if (contig && (across != 1 || down != 1)) {
    // libtiff would hand over the subsampled samples themselves, which no read here asks for.
    failure = "YCbCr samples of JPEG kept subsampled are not read";
    return false;
  } else {
    // The samples as the stream holds them, whatever its markers say of their colours.
    cinfo.jpeg_color_space = JCS_UNKNOWN;
    cinfo.out_color_space = JCS_UNKNOWN;
  }
  // A frame of several scans keeps the coefficients of every block until its last scan.
  if (jpeg_has_multiple_scans(&cinfo)) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& k = cinfo.comp_info[c];
      const std::uint64_t h = std::max(k.h_samp_factor, 1), v = std::max(k.v_samp_factor, 1);
      bytes += (k.width_in_blocks + h - 1) / h * h * ((k.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
    }
    const std::int64_t room = memory.allowance() - held;
    if (static_cast<std::int64_t>(bytes) > room) {
      failure = "its JPEG stream declares a frame of " + pixelsText(cinfo.image_width, cinfo.image_height) +
                " in several scans, which would take " + bytesText(bytes, Rounding::up) +
                " of memory to decode, more than the read of this image may take besides its planes (" +
                bytesText(static_cast<std::uint64_t>(std::max<std::int64_t>(room, 0)), Rounding::down) + ")";
      return false;
    }
  }
  return true;
}

// A progressive stream refines each coefficient of each component to its last bit (0) in its last scan.
bool TiffJpeg::State::everyCoefficientRefined() {
  if (!cinfo.progressive_mode || cinfo.coef_bits == nullptr) return true;
  for (int c = 0; c < cinfo.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo.coef_bits[c][k] != 0) return false;
  return true;
}

// The decode of one piece, from the jump back of every libjpeg error: false with `failure` set. Nothing
// with a destructor is made here.
bool TiffJpeg::State::run(const JpegSegment& segment, std::uint32_t rows, const RowTarget& rowAt) {
  if (setjmp(failed) != 0) return false;
  if (!readHeader() || !frameFits(segment)) return false;
  jpeg_start_decompress(&cinfo);
  // Every scan of a frame of several is read by now.
  if (!everyCoefficientRefined()) {
    failure = scanMissing;
    return false;
  }
  const std::uint32_t wanted = std::min(rows, cinfo.output_height);
  for (std::uint32_t r = 0; r < wanted && madeUp == nullptr; ++r) {
    JSAMPROW row = rowAt(r);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // As libtiff, the end of the stream is read only once its last row is: a last strip coded taller is
  // not.
  if (madeUp == nullptr && cinfo.output_scanline == cinfo.output_height) jpeg_finish_decompress(&cinfo);
  if (madeUp != nullptr) {
    failure = madeUp;
    return false;
  }
  // Arithmetic coding reads zeros past the end without a word: there a missing end marker cannot be told
  // from missing blocks. A Huffman code cut short is heard ("premature end of data segment").
  if (ranOut && cinfo.arith_code) {
    failure = refusalOf("JPEGLib", "Premature end of JPEG file");
    return false;
  }
  for (int c = 0; c < cinfo.num_components; ++c)
    if (!seen[c]) {
      failure = scanMissing;
      return false;
    }
  return true;
}

void TiffJpeg::decode(std::uint32_t piece, std::uint32_t rows, const RowTarget& rowAt) {
  State& s = *state_;
  s.take(piece);
  if (!s.run(s.pieces.segmentOf(piece), rows, rowAt))
    failTiff("Cannot read the TIFF image", s.path, s.failure);
}

void TiffJpeg::checkFirstHeader() {
  State& s = *state_;
  s.take(0);
  if (!s.headerReads()) failTiff("Cannot read the TIFF image", s.path, s.failure);
}
}  // namespace rt
