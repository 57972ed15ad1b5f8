// jpegStreams.h — JPEG streams written by libjpeg itself, for tests, benchmarks and the generated corpus:
// in the kinds libtiff's own encoder does not write (restart markers, progressive scans, arithmetic
// coding, Huffman tables fitted to the image, components in scans of their own, streams whose tables are
// kept apart, segments of any kind before the frame), of grey samples, of RGB stored as it comes or as YCbCr
// of any subsampling libjpeg codes.
#pragma once

// libjpeg's header needs the size types before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// How a stream is coded.
struct JpegCoding {
  bool restarts = false;     // a restart marker after each row of blocks
  bool progressive = false;  // libjpeg's simple progression
  bool arithmetic = false;
  std::vector<jpeg_scan_info> script;  // the scans, when not empty
  bool fittedTables = false;           // Huffman tables fitted to the image, the tightest they code it
  unsigned restartInterval = 0;        // a restart marker every this many units, when not 0
  // Each component in scans of its own, never several in one: the only way libjpeg codes a frame whose
  // unit would hold more than 10 blocks (YCbCr sampled 4 x 4). Progressive, libjpeg's simple
  // progression with its scans of several components split.
  bool componentsApart = false;
  // An abbreviated stream: the quantisation and Huffman tables of jpegTables(), written with the same
  // samples and coding, left out. Tables fitted to the image are still written in the stream.
  bool withoutTables = false;
  int quality = 90;
  bool plainHeader = false;  // no JFIF or Adobe segment after the stream's start, as libtiff's encoder has it
  // Segments written before the frame and its tables: their marker (JPEG_APP0 + n, JPEG_COM) and bytes
  // (at most 65533).
  std::vector<std::pair<int, std::string>> segments = {};
};

// The samples a stream codes: grey, or RGB stored as it is given (JPEG's RGB, with no colour transform)
// or as YCbCr whose luma is sampled `across` x `down` times for each of its two colour samples.
struct JpegSamples {
  int components = 1;  // 1 or 3
  bool ycbcr = false;
  int across = 1, down = 1;
};

// Fills the samples of row `row` (0-based) of the frame: its width times the components, interleaved.
using JpegRows = std::function<void(std::uint32_t row, JSAMPLE* samples)>;

namespace detail {

// The scans of libjpeg's simple progression of the set-up frame, each of several components split into
// scans of one; or one sequential scan for each component.
inline std::vector<jpeg_scan_info> scansApart(jpeg_compress_struct& cinfo, bool progressive) {
  std::vector<jpeg_scan_info> scans;
  if (!progressive) {
    for (int c = 0; c < cinfo.num_components; ++c)
      scans.push_back({1, {c}, 0, DCTSIZE2 - 1, 0, 0});
    return scans;
  }
  jpeg_simple_progression(&cinfo);
  for (int s = 0; s < cinfo.num_scans; ++s) {
    const jpeg_scan_info& scan = cinfo.scan_info[s];
    for (int k = 0; k < scan.comps_in_scan; ++k)
      scans.push_back({1, {scan.component_index[k]}, scan.Ss, scan.Se, scan.Ah, scan.Al});
  }
  return scans;
}

// A compressor set up for a frame of `width` x `height` samples of the kind given; the scans are kept
// in `scans`, which must outlive the compression.
inline void setUp(jpeg_compress_struct& cinfo, std::uint32_t width, std::uint32_t height,
                  const JpegSamples& samples, const JpegCoding& coding, std::vector<jpeg_scan_info>& scans) {
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = samples.components;
  cinfo.in_color_space = samples.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, samples.components == 1 ? JCS_GRAYSCALE : samples.ycbcr ? JCS_YCbCr : JCS_RGB);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = c == 0 ? samples.across : 1;
    cinfo.comp_info[c].v_samp_factor = c == 0 ? samples.down : 1;
  }
  jpeg_set_quality(&cinfo, coding.quality, TRUE);
  if (coding.restarts) cinfo.restart_in_rows = 1;
  if (coding.restartInterval != 0) cinfo.restart_interval = coding.restartInterval;
  scans = coding.script;
  if (scans.empty() && coding.componentsApart) {
    scans = scansApart(cinfo, coding.progressive);
  } else if (scans.empty() && coding.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  if (!scans.empty()) {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
  cinfo.optimize_coding = coding.fittedTables ? TRUE : FALSE;
  if (coding.plainHeader) cinfo.write_JFIF_header = cinfo.write_Adobe_marker = FALSE;
}

// A compressor writing into memory, set up for a frame of `width` x `height` samples of the kind given.
class Compressor {
 public:
  Compressor(std::uint32_t width, std::uint32_t height, const JpegSamples& samples,
             const JpegCoding& coding) {
    cinfo.err = jpeg_std_error(&error_);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out_, &size_);
    setUp(cinfo, width, height, samples, coding, scans_);
  }
  ~Compressor() {
    jpeg_destroy_compress(&cinfo);
    std::free(out_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // What it wrote, once the stream is finished.
  std::string bytes() const { return {reinterpret_cast<const char*>(out_), size_}; }

  jpeg_compress_struct cinfo{};

 private:
  jpeg_error_mgr error_{};
  std::vector<jpeg_scan_info> scans_;
  unsigned char* out_ = nullptr;
  unsigned long size_ = 0;
};

}  // namespace detail

// A whole stream, with a JFIF (or, for RGB, Adobe) header unless the coding asks none, of the frame of
// `width` x `height` samples that `rows` fills.
inline std::string jpegStream(std::uint32_t width, std::uint32_t height, const JpegSamples& samples,
                              const JpegRows& rows, const JpegCoding& coding = {}) {
  detail::Compressor c(width, height, samples, coding);
  if (coding.withoutTables) jpeg_suppress_tables(&c.cinfo, TRUE);
  jpeg_start_compress(&c.cinfo, coding.withoutTables ? FALSE : TRUE);
  for (const auto& [marker, bytes] : coding.segments)
    jpeg_write_marker(&c.cinfo, marker, reinterpret_cast<const JOCTET*>(bytes.data()),
                      static_cast<unsigned>(bytes.size()));
  std::vector<JSAMPLE> row(std::size_t(width) * static_cast<std::size_t>(samples.components));
  while (c.cinfo.next_scanline < height) {
    rows(c.cinfo.next_scanline, row.data());
    JSAMPROW at = row.data();
    jpeg_write_scanlines(&c.cinfo, &at, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  return c.bytes();
}

// The tables-only stream (quantisation tables, and the standard Huffman tables unless the coding is
// arithmetic) that the streams of the same samples and coding written `withoutTables` leave out: what
// a TIFF keeps in its JPEGTables.
inline std::string jpegTables(const JpegSamples& samples, const JpegCoding& coding = {}) {
  detail::Compressor c(8, 8, samples, coding);
  jpeg_write_tables(&c.cinfo);
  return c.bytes();
}

// A whole stream, with a JFIF header, of quality 90, of the grey samples `sample(row, column)`.
inline std::string greyJpegStream(std::uint32_t width, std::uint32_t height,
                                  const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& sample,
                                  const JpegCoding& coding = {}) {
  return jpegStream(
      width, height, {},
      [&](std::uint32_t r, JSAMPLE* samples) {
        for (std::uint32_t c = 0; c < width; ++c)
          samples[c] = sample(r, c);
      },
      coding);
}

// A grey stream of `bytes` bytes (a few hundred at least) whose frame declares `width` x `height` pixels,
// with `beforeFrame` put just before the frame, and a scan of bytes that code nothing.
inline std::string streamDeclaring(std::uint32_t width, std::uint32_t height, std::size_t bytes,
                                   const std::string& beforeFrame) {
  std::string stream =
      greyJpegStream(16, 16, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 200; });
  const std::size_t frame = stream.find("\xff\xc0");
  const char size[4] = {static_cast<char>(height >> 8), static_cast<char>(height & 0xff),
                        static_cast<char>(width >> 8), static_cast<char>(width & 0xff)};
  stream.replace(frame + 5, 4, size, 4);
  stream.insert(frame, beforeFrame);
  return stream.insert(stream.size() - 2, std::string(bytes - stream.size(), '\x55'));
}

// Two tables of quantisation (DQT) whose length counts the first and 10 bytes of the second: libjpeg reads
// them by their contents and refuses the length. Skipped by that length, the second table reads as a
// comment marker whose length, 65535 bytes, runs past a short stream.
inline std::string tablesOfBogusLength() {
  std::string tables = std::string("\xff\xdb\x00\x4d\x00", 5) + std::string(64, '\x01') + '\x01';
  for (int i = 0; i < 16; ++i)
    tables += "\xff\xfe\xff\xff";
  return tables;
}

}  // namespace testing_support
