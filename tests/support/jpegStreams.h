// jpegStreams.h — JPEG streams of grey samples written by libjpeg itself, for tests and benchmarks: in the
// kinds libtiff's own encoder does not write (restart markers, progressive scans, arithmetic coding,
// Huffman tables fitted to the image).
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
#include <vector>

namespace testing_support {

struct GreyJpeg {
  bool restarts = false;     // a restart marker after each row of blocks
  bool progressive = false;  // libjpeg's simple progression
  bool arithmetic = false;
  std::vector<jpeg_scan_info> script;  // the scans, when not empty
  bool fittedTables = false;           // Huffman tables fitted to the image, the tightest they code it
};

// A whole stream, with a JFIF header, of quality 90, of the grey samples `sample(row, column)`.
inline std::string greyJpegStream(std::uint32_t width, std::uint32_t height,
                                  const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& sample,
                                  const GreyJpeg& kind = {}) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (kind.restarts) cinfo.restart_in_rows = 1;
  if (kind.progressive) jpeg_simple_progression(&cinfo);
  if (!kind.script.empty()) {
    cinfo.scan_info = kind.script.data();
    cinfo.num_scans = static_cast<int>(kind.script.size());
  }
  cinfo.arith_code = kind.arithmetic ? TRUE : FALSE;
  cinfo.optimize_coding = kind.fittedTables ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(width);
  while (cinfo.next_scanline < height) {
    for (std::uint32_t c = 0; c < width; ++c)
      row[c] = sample(cinfo.next_scanline, c);
    JSAMPROW at = row.data();
    jpeg_write_scanlines(&cinfo, &at, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string stream(reinterpret_cast<const char*>(out), size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return stream;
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
