// jpegStreams.h — JPEG streams written by libjpeg itself, for the tests of TIFF files' JPEG strips: the
// kinds libtiff's own encoder does not write (restart markers, progressive scans, arithmetic codes,
// Huffman tables fitted to the image).
#pragma once

#include <cstdint>
#include <cstdio>  // FILE, which jpeglib.h uses without including it
#include <cstdlib>
#include <functional>
#include <string>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace file_fixtures {

// A stream of `width` x `height` grey samples, row r given by `row(r)`, coded as `configure` changes
// libjpeg's default settings.
inline std::string greyJpegStream(std::uint32_t width, std::uint32_t height,
                                  const std::function<const std::uint8_t*(std::uint32_t)>& row,
                                  const std::function<void(jpeg_compress_struct&)>& configure) {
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
  configure(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    auto* samples = const_cast<JSAMPLE*>(row(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &samples, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string stream(reinterpret_cast<const char*>(out), size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return stream;
}

}  // namespace file_fixtures
