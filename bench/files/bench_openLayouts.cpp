// Reading large images of the other ordinary layouts as the open command reads them: BMP maps of one bit
// and of 24, uncompressed and run-length; TIFF of 8-bit grey in strips and in tiles, RGB, and RGB of
// separate planes (read through libtiff's RGBA).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <QDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/imageFiles.h"

namespace {

// Black discs 40 pixels across every 64 pixels, on white or on a colour that changes along the row.
bool inDisc(std::uint32_t r, std::uint32_t c) {
  const int dr = static_cast<int>(r % 64) - 32, dc = static_cast<int>(c % 64) - 32;
  return dr * dr + dc * dc < 400;
}

enum Layout { bmp1 = 0, bmp24, bmpRle8, tiffGrey8, tiffGrey8Tiled, tiffRgb, tiffRgbSeparate };

void put(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

void writeBmp(const std::string& path, std::uint32_t side, Layout layout) {
  const int bits = layout == bmp1 ? 1 : layout == bmp24 ? 24 : 8;
  const std::uint32_t rowBytes = (side * bits + 31) / 32 * 4;
  // The run-length rows: runs of at most 255 pixels of one index, then the end of the row.
  auto runs = [&](std::uint32_t r) {
    std::string out;
    for (std::uint32_t c = 0; c < side;) {
      const bool black = inDisc(r, c);
      std::uint32_t n = 1;
      while (c + n < side && n < 255 && inDisc(r, c + n) == black)
        ++n;
      out += {static_cast<char>(n), static_cast<char>(black ? 1 : 0)};
      c += n;
    }
    return out + std::string("\0\0", 2);
  };
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t colours = bits == 24 ? 0 : 2, offset = 14 + 40 + 4 * colours;
  out << "BM";
  put(out, 0, 4);  // the file's size, which readers do not need
  put(out, 0, 4);
  put(out, offset, 4);
  put(out, 40, 4);
  put(out, side, 4);
  put(out, side, 4);
  put(out, 1, 2);
  put(out, static_cast<std::uint32_t>(bits), 2);
  put(out, layout == bmpRle8 ? 1 : 0, 4);
  put(out, 0, 4);
  put(out, 2835, 4);
  put(out, 2835, 4);
  put(out, colours, 4);
  put(out, 0, 4);
  if (colours != 0) {
    put(out, 0xffffff, 4);  // white, then black
    put(out, 0, 4);
  }
  std::string row(rowBytes, '\0');
  for (std::uint32_t k = 0; k < side; ++k) {
    const std::uint32_t r = side - 1 - k;  // bottom row first
    if (layout == bmpRle8) {
      out << runs(r);
      continue;
    }
    std::fill(row.begin(), row.end(), '\0');
    for (std::uint32_t c = 0; c < side; ++c) {
      const bool black = inDisc(r, c);
      if (bits == 1 && black) row[c / 8] = static_cast<char>(row[c / 8] | (0x80 >> (c % 8)));
      if (bits == 24 && !black) row.replace(3 * c, 3, {char(c % 251), char(r % 241), char(200)});
    }
    out << row;
  }
  if (layout == bmpRle8) out << std::string("\0\1", 2);
}

void writeTiff(const std::string& path, std::uint32_t side, Layout layout) {
  const int samples = layout == tiffRgb || layout == tiffRgbSeparate ? 3 : 1;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG,
               layout == tiffRgbSeparate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  const auto sample = [](std::uint32_t r, std::uint32_t c, int s) {
    return static_cast<std::uint8_t>(inDisc(r, c) ? 0 : s == 0 ? c % 251 : s == 1 ? r % 241 : 200);
  };
  if (layout == tiffGrey8Tiled) {
    const std::uint32_t tile = 256;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    std::vector<std::uint8_t> buffer(tile * tile);
    for (std::uint32_t y = 0; y < side; y += tile)
      for (std::uint32_t x = 0; x < side; x += tile) {
        for (std::uint32_t r = 0; r < tile; ++r)
          for (std::uint32_t c = 0; c < tile; ++c)
            buffer[r * tile + c] = sample(y + r, x + c, 0);
        TIFFWriteTile(t, buffer.data(), x, y, 0, 0);
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    const int planes = layout == tiffRgbSeparate ? 3 : 1, perPixel = samples / planes;
    std::vector<std::uint8_t> row(std::size_t(side) * perPixel);
    for (int p = 0; p < planes; ++p)
      for (std::uint32_t r = 0; r < side; ++r) {
        for (std::uint32_t c = 0; c < side; ++c)
          for (int s = 0; s < perPixel; ++s)
            row[std::size_t(c) * perPixel + s] = sample(r, c, planes == 3 ? p : s);
        TIFFWriteScanline(t, row.data(), r, static_cast<std::uint16_t>(p));
      }
  }
  TIFFClose(t);
}

// Each file is written once per run and removed when the program ends.
const std::string& imageFile(std::uint32_t side, Layout layout) {
  struct Written : std::map<std::pair<std::uint32_t, Layout>, std::string> {
    ~Written() {
      for (const auto& [key, path] : *this)
        std::remove(path.c_str());
    }
  };
  static Written written;
  auto it = written.find({side, layout});
  if (it == written.end()) {
    const bool bmp = layout <= bmpRle8;
    const std::string path = QDir::tempPath().toStdString() + "/bench_openLayouts_" + std::to_string(side) +
                             "_" + std::to_string(layout) + (bmp ? ".bmp" : ".tif");
    if (bmp)
      writeBmp(path, side, layout);
    else
      writeTiff(path, side, layout);
    it = written.emplace(std::pair{side, layout}, path).first;
  }
  return it->second;
}

// Args: side, layout (0 BMP of 1 bit, 1 BMP of 24 bits, 2 BMP run-length of 8 bits, 3 TIFF grey in
// strips, 4 the same in tiles of 256, 5 TIFF RGB, 6 TIFF RGB of separate planes).
void BM_ReadImageLayout(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const std::string& path = imageFile(side, Layout(state.range(1)));
  for (auto _ : state) {
    rt::ImageData data = rt::readImageFile(path, rt::GreyPlane::blackMask);
    benchmark::DoNotOptimize(data.planes[0].data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(side) * side);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReadImageLayout)
    ->ArgNames({"side", "layout"})
    ->Args({16384, bmp1})
    ->Args({5000, bmp1})
    ->Args({8192, bmp24})
    ->Args({5000, bmp24})
    ->Args({8192, bmpRle8})
    ->Args({5000, bmpRle8})
    ->Args({8192, tiffGrey8})
    ->Args({8192, tiffGrey8Tiled})
    ->Args({8192, tiffRgb})
    ->Args({8192, tiffRgbSeparate})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
