// Opening a large one-bit map as the open command does before it shows the image: reading the file into
// object codes, then looking for a curve; each phase on its own, then both. Then large images of the
// other ordinary layouts read the same way, and a resolution written into a map's description.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernels/curve.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "runtime/tiffDeflate.h"
#include "runtime/tiffDescription.h"
#include "support/jpegStreams.h"
#include "support/programProbe.h"

namespace {

enum MapKind { discs = 0, roads = 1, oneRoad = 2, serpentine = 3 };

// Positions from 0 to `side` a random 32 to 480 pixels apart, as roads of a town and its outskirts.
std::vector<std::uint32_t> roadPositions(std::uint32_t side, std::mt19937& random) {
  std::uniform_int_distribution<std::uint32_t> gap(32, 480);
  std::vector<std::uint32_t> at;
  for (std::uint32_t p = gap(random) / 2; p < side; p += gap(random))
    at.push_back(p);
  return at;
}

// Black one-pixel roads on white: a grid of straight roads, each crossing section between two others
// missing now and then, and diagonal roads; or black discs on white; or one road alone, a curve whose
// test goes through the whole image; or the serpentine, one chain filling the map: every other row
// black, the rows between holding one pixel that joins two black rows at alternate ends. Written row by
// row, so that making the file takes no image in memory; in PackBits, or in the given compression.
void writeLargeMap(const std::string& path, std::uint32_t side, MapKind kind,
                   std::uint16_t compression = COMPRESSION_PACKBITS) {
  std::mt19937 random(2024);
  const std::vector<std::uint32_t> across = roadPositions(side, random), down = roadPositions(side, random);
  std::bernoulli_distribution missing(0.1);
  // gaps[i][j]: the section of road i between crossings j and j + 1 is missing.
  std::vector<std::vector<bool>> acrossGaps(across.size()), downGaps(down.size());
  for (auto& g : acrossGaps)
    for (std::size_t j = 0; j <= down.size(); ++j)
      g.push_back(missing(random));
  for (auto& g : downGaps)
    for (std::size_t j = 0; j <= across.size(); ++j)
      g.push_back(missing(random));
  auto section = [](const std::vector<std::uint32_t>& crossings, std::uint32_t p) {
    return static_cast<std::size_t>(std::upper_bound(crossings.begin(), crossings.end(), p) -
                                    crossings.begin());
  };

  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<std::uint8_t> row((side + 7) / 8);
  auto black = [&](std::uint32_t c) { row[c / 8] &= static_cast<std::uint8_t>(~(0x80 >> (c % 8))); };
  for (std::uint32_t r = 0; r < side; ++r) {
    std::fill(row.begin(), row.end(), 0xff);
    if (kind == discs) {
      for (std::uint32_t c = 0; c < side; ++c) {
        const int dr = static_cast<int>(r % 64) - 32, dc = static_cast<int>(c % 64) - 32;
        if (dr * dr + dc * dc < 400) black(c);
      }
    } else if (kind == oneRoad) {
      black(side / 2 + r % 2);
    } else if (kind == serpentine) {
      // A joining pixel needs a black row below it.
      if (r % 2 == 0) std::fill(row.begin(), row.end(), 0x00);
      if (r % 2 == 1 && r + 1 < side) black(r % 4 == 1 ? side - 1 : 0);
    } else {
      const auto road = std::find(across.begin(), across.end(), r);
      if (road != across.end()) {
        const auto& gaps = acrossGaps[static_cast<std::size_t>(road - across.begin())];
        for (std::uint32_t c = 0; c < side; ++c)
          if (!gaps[section(down, c)]) black(c);
      }
      const std::size_t rowSection = section(across, r);
      for (std::size_t i = 0; i < down.size(); ++i)
        if (!downGaps[i][rowSection]) black(down[i]);
      for (std::uint32_t d = r % 4096; d < side; d += 4096)
        black(d);  // diagonals every 4096 columns
      black(side - 1 - r);
    }
    TIFFWriteScanline(t, row.data(), r, 0);
  }
  TIFFClose(t);
}

// A file of the benchmarks, written once per run by `write` and removed when the program ends.
const std::string& writtenOnce(const std::string& path,
                               const std::function<void(const std::string&)>& write) {
  struct Written : std::set<std::string> {
    ~Written() {
      for (const std::string& path : *this)
        std::remove(path.c_str());
    }
  };
  static Written written;
  auto it = written.find(path);
  if (it == written.end()) {
    write(path);
    it = written.insert(path).first;
  }
  return *it;
}

const std::string& largeMap(std::uint32_t side, MapKind kind,
                            std::uint16_t compression = COMPRESSION_PACKBITS) {
  std::string path =
      QDir::tempPath().toStdString() + "/bench_open_" + std::to_string(side) + "_" + std::to_string(kind);
  // Appended apart: GCC 12 takes a text added to a temporary for an overlapping copy (-Wrestrict).
  if (compression != COMPRESSION_PACKBITS) path.append("_").append(std::to_string(compression));
  path.append(".tif");
  return writtenOnce(path, [&](const std::string& p) { writeLargeMap(p, side, kind, compression); });
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void countPixels(benchmark::State& state, std::uint32_t side) {
  state.SetItemsProcessed(state.iterations() * std::int64_t(side) * side);
  state.counters["peakMB"] = peakMegabytes();
}

// Args: side, map (0 discs, 1 roads, 2 one road). The file is read as the open command reads it: black
// pixels 1.
void BM_ReadOneBitTiff(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const std::string& path = largeMap(side, MapKind(state.range(1)));
  for (auto _ : state) {
    rt::ImageData data = rt::readImageFile(path, rt::GreyPlane::blackMask);
    benchmark::DoNotOptimize(data.planes[0].data());
  }
  countPixels(state, side);
}

// The test whether the objects form one curve, run on every opened image.
void BM_ImageCurve(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const rt::ImageData data =
      rt::readImageFile(largeMap(side, MapKind(state.range(1))), rt::GreyPlane::blackMask);
  for (auto _ : state) {
    const kernels::ImageCurve curve = kernels::imageCurve(data.planes[0]);
    benchmark::DoNotOptimize(curve.isCurve);
  }
  countPixels(state, side);
}

void BM_OpenOneBitTiff(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const std::string& path = largeMap(side, MapKind(state.range(1)));
  for (auto _ : state) {
    const rt::ImageData data = rt::readImageFile(path, rt::GreyPlane::blackMask);
    const kernels::ImageCurve curve = kernels::imageCurve(data.planes[0]);
    benchmark::DoNotOptimize(curve.isCurve);
  }
  countPixels(state, side);
}

void largeMaps(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "map"})->Args({16384, roads})->Args({16384, discs})->Args({16384, oneRoad});
  b->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_ReadOneBitTiff)->Apply(largeMaps);
BENCHMARK(BM_ImageCurve)->Apply(largeMaps);
BENCHMARK(BM_OpenOneBitTiff)->Apply(largeMaps);

// ---- A map that is one long chain, the serpentine: its curve takes 16 bytes a chain pixel, its test
// should hold nothing more.

// The peak of the process in bytes since the last reset, which sets it to what is held now.
double residentPeakBytes(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  return bench_support::statusMegabytes("VmHWM:") * 1048576.0;
}

// The open command's curve test on the serpentine, then the curve written into its columns as when the
// user takes it; with read 1, the file's read before them, as the open command runs them. Counters: the
// chain's pixels, the map's and the curve's own sizes, and the peak beyond what the process held
// before, in MB: the curve test alone should add the curve (16 bytes a chain pixel) and nothing more.
// Args: side, read.
void BM_SerpentineCurve(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const bool read = state.range(1) != 0;
  const std::string& path = largeMap(side, serpentine);
  std::optional<rt::ImageData> held;
  if (!read) held = rt::readImageFile(path, rt::GreyPlane::blackMask);
  kernels::Count pixels = 0, mapPixels = 0;
  double beyond = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = bench_support::statusMegabytes("VmRSS:") * 1048576.0;
    residentPeakBytes(true);
    state.ResumeTiming();
    {
      std::optional<rt::ImageData> opened;
      if (read) opened = rt::readImageFile(path, rt::GreyPlane::blackMask);
      const rt::Image8& map = (read ? opened : held)->planes[0];
      rt::Matrix rows, cols;
      const kernels::ChainShape chain = kernels::chainShape(map);
      if (chain.isChain) kernels::writeChain(map, chain, rows, cols);
      benchmark::DoNotOptimize(rows.data());
      pixels = chain.pixels;
      mapPixels = map.size();
      state.PauseTiming();
      beyond = std::max(beyond, residentPeakBytes(false) - before);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["chainPixels"] = static_cast<double>(pixels);
  state.counters["mapMB"] = static_cast<double>(mapPixels) / 1e6;
  state.counters["curveMB"] = 16.0 * static_cast<double>(pixels) / 1e6;
  state.counters["peakBeyondMB"] = beyond / 1e6;
}
BENCHMARK(BM_SerpentineCurve)
    ->ArgNames({"side", "read"})
    ->Args({4096, 0})
    ->Args({8192, 0})
    ->Args({4096, 1})
    ->Args({8192, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- The other ordinary layouts: BMP maps of one bit and of 24, uncompressed and run-length; TIFF
// of 8-bit grey in strips and in tiles, RGB, RGB of separate planes, and colour in one strip: RGB of
// separate planes in LZW and YCbCr in JPEG, as image programs write them.

// Black discs 40 pixels across every 64 pixels, on white or on a colour that changes along the row.
bool inDisc(std::uint32_t r, std::uint32_t c) {
  const int dr = static_cast<int>(r % 64) - 32, dc = static_cast<int>(c % 64) - 32;
  return dr * dr + dc * dc < 400;
}

enum Layout {
  bmp1 = 0,
  bmp24,
  bmpRle8,
  tiffGrey8,
  tiffGrey8Tiled,
  tiffRgb,
  tiffRgbSeparate,
  tiffRgbSeparateOneStrip,
  tiffJpegOneStrip,
  tiffGrey8Deflate,
  tiffGrey8DeflateTiled
};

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

void writeLayoutTiff(const std::string& path, std::uint32_t side, Layout layout) {
  const bool deflate = layout == tiffGrey8Deflate || layout == tiffGrey8DeflateTiled;
  const bool separate = layout == tiffRgbSeparate || layout == tiffRgbSeparateOneStrip;
  const int samples = layout == tiffRgb || separate || layout == tiffJpegOneStrip ? 3 : 1;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (layout == tiffJpegOneStrip) {
    // Given RGB rows, which the JPEG library turns into YCbCr.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION,
                 deflate                             ? COMPRESSION_ADOBE_DEFLATE
                 : layout == tiffRgbSeparateOneStrip ? COMPRESSION_LZW
                                                     : COMPRESSION_PACKBITS);
  }
  const auto sample = [](std::uint32_t r, std::uint32_t c, int s) {
    return static_cast<std::uint8_t>(inDisc(r, c) ? 0 : s == 0 ? c % 251 : s == 1 ? r % 241 : 200);
  };
  if (layout == tiffGrey8Tiled || layout == tiffGrey8DeflateTiled) {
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
    const bool oneStrip = layout == tiffRgbSeparateOneStrip || layout == tiffJpegOneStrip;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, oneStrip ? side : TIFFDefaultStripSize(t, 0));
    const int planes = separate ? 3 : 1, perPixel = samples / planes;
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

const std::string& imageFile(std::uint32_t side, Layout layout) {
  const bool bmp = layout <= bmpRle8;
  const std::string path = QDir::tempPath().toStdString() + "/bench_open_layout_" + std::to_string(side) +
                           "_" + std::to_string(layout) + (bmp ? ".bmp" : ".tif");
  return writtenOnce(path, [&](const std::string& p) {
    bmp ? writeBmp(p, side, layout) : writeLayoutTiff(p, side, layout);
  });
}

// Args: side, layout (0 BMP of 1 bit, 1 BMP of 24 bits, 2 BMP run-length of 8 bits, 3 TIFF grey in
// strips, 4 the same in tiles of 256, 5 TIFF RGB, 6 TIFF RGB of separate planes, 7 the same in one
// strip of each plane in LZW, 8 TIFF YCbCr in one strip of JPEG, 9 and 10 TIFF grey in Deflate strips
// and tiles of 256).
// Reads the image file of `pixels` pixels as the open command reads it, for each iteration.
void timeImageReads(benchmark::State& state, const std::string& path, std::int64_t pixels) {
  for (auto _ : state) {
    rt::ImageData data = rt::readImageFile(path, rt::GreyPlane::blackMask);
    benchmark::DoNotOptimize(data.planes[0].data());
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["peakMB"] = peakMegabytes();
}

void BM_ReadImageLayout(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  timeImageReads(state, imageFile(side, Layout(state.range(1))), std::int64_t(side) * side);
}
BENCHMARK(BM_ReadImageLayout)
    ->ArgNames({"side", "layout"})
    ->Args({16384, bmp1})
    ->Args({5000, bmp1})
    ->Args({8192, bmp24})
    ->Args({5000, bmp24})
    ->Args({16384, bmpRle8})
    ->Args({8192, bmpRle8})
    ->Args({5000, bmpRle8})
    ->Args({8192, tiffGrey8})
    ->Args({8192, tiffGrey8Tiled})
    ->Args({8192, tiffRgb})
    ->Args({8192, tiffRgbSeparate})
    ->Args({4200, tiffRgbSeparateOneStrip})
    ->Args({8000, tiffRgbSeparateOneStrip})
    ->Args({5400, tiffJpegOneStrip})
    ->Args({8192, tiffGrey8Deflate})
    ->Args({8192, tiffGrey8DeflateTiled})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The large one-bit maps in Deflate strips, which libtiff inflates whole: args side, map.
void BM_ReadDeflateMap(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  timeImageReads(state, largeMap(side, MapKind(state.range(1)), COMPRESSION_ADOBE_DEFLATE),
                 std::int64_t(side) * side);
}
BENCHMARK(BM_ReadDeflateMap)
    ->ArgNames({"side", "map"})
    ->Args({16384, roads})
    ->Args({16384, discs})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- Deflate strips padded after their streams, as writers that store each strip in whole words do
// (here every stream followed by 1 to 4 zeros, so that the one strip is padded too), beside the same
// streams unpadded: each padded strip is inflated once, as its twin is. Shapes: 0 the
// 8192² grey map in strips of 8 KB, 1 the same in one strip, 2 one column of 8192² pixels in strips of
// 8 KB.

// A grey image of 8-bit samples, `width` x `height` in strips of `rowsPerStrip` rows, in Deflate or
// in `compression`.
void writeGreyStrips(const std::string& path, std::uint32_t width, std::uint32_t height,
                     std::uint32_t rowsPerStrip, std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  std::vector<std::uint8_t> strip;
  for (std::uint32_t y = 0, s = 0; y < height; y += rowsPerStrip, ++s) {
    const std::uint32_t rows = std::min(rowsPerStrip, height - y);
    strip.resize(std::size_t(rows) * width);
    for (std::size_t i = 0; i < strip.size(); ++i) {
      // A column is its rows laid side by side, 8192 of them at a time.
      const std::uint64_t at = std::uint64_t(y) * width + i;
      const auto r = static_cast<std::uint32_t>(width == 1 ? at % 8192 : at / width);
      const auto c = static_cast<std::uint32_t>(width == 1 ? at / 8192 : at % width);
      strip[i] = static_cast<std::uint8_t>(inDisc(r, c) ? 0 : c % 251);
    }
    TIFFWriteEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
  }
  TIFFClose(t);
}

// The file at `from` again, each strip's stream followed by 1 to 4 zeros, to a whole number of words.
void writePadded(const std::string& from, const std::string& path) {
  TIFF* in = TIFFOpen(from.c_str(), "r");
  TIFF* out = TIFFOpen(path.c_str(), "w");
  std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  std::vector<std::uint8_t> stream;
  for (std::uint32_t s = 0; s < TIFFNumberOfStrips(in); ++s) {
    stream.resize(static_cast<std::size_t>(TIFFGetStrileByteCount(in, s)));
    TIFFReadRawStrip(in, s, stream.data(), static_cast<tmsize_t>(stream.size()));
    stream.resize(stream.size() / 4 * 4 + 4, 0);
    TIFFWriteRawStrip(out, s, stream.data(), static_cast<tmsize_t>(stream.size()));
  }
  TIFFClose(out);
  TIFFClose(in);
}

// Args: shape, padded. Counter: the strips of one read inflated a second time.
void BM_ReadDeflatePadded(benchmark::State& state) {
  const auto shape = state.range(0);
  const bool padded = state.range(1) != 0;
  const std::uint32_t side = 8192, width = shape == 2 ? 1 : side, height = shape == 2 ? side * side : side;
  const std::uint32_t rowsPerStrip = shape == 1 ? height : (std::uint32_t(8) << 10) / width;
  const std::string name = QDir::tempPath().toStdString() + "/bench_open_deflate_" + std::to_string(shape);
  const std::string& twin = writtenOnce(
      name + ".tif", [&](const std::string& p) { writeGreyStrips(p, width, height, rowsPerStrip); });
  const std::string& path =
      padded ? writtenOnce(name + "_padded.tif", [&](const std::string& p) { writePadded(twin, p); }) : twin;
  const std::uint64_t before = rt::deflatePiecesInflatedTwice();
  timeImageReads(state, path, std::int64_t(width) * height);
  state.counters["inflatedTwice"] = static_cast<double>(rt::deflatePiecesInflatedTwice() - before) /
                                    static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadDeflatePadded)
    ->ArgNames({"shape", "padded"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- A resolution written into the description of an uncompressed 8192² grey map (64 MB) in strips of
// one row and in one strip, and of one column of as many pixels in strips of 8192 rows: the file is read
// as the open command reads it, copied whole, and its directory written again at the copy's end.

void BM_RewriteDescription(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0)), rowsPerStrip = std::uint32_t(state.range(1));
  const std::uint32_t height = 8192 * 8192 / width;
  const std::string& path = writtenOnce(
      QDir::tempPath().toStdString() + "/bench_open_description_" + std::to_string(width) + "_" +
          std::to_string(rowsPerStrip) + ".tif",
      [&](const std::string& p) { writeGreyStrips(p, width, height, rowsPerStrip, COMPRESSION_NONE); });
  int resolution = 1;
  for (auto _ : state)
    rt::rewriteImageDescription(path, rt::resolutionDescription(++resolution));
  state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height);
}
BENCHMARK(BM_RewriteDescription)
    ->ArgNames({"width", "rowsPerStrip"})
    ->Args({8192, 1})
    ->Args({8192, 8192})
    ->Args({1, 8192})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- Colour of 8-bit samples stored together in one LZW strip: RGB, and YCbCr of one colour sample a
// pixel, which libtiff's conversion turns into colours. Of the same sizes, so that the two are timed
// side by side.

// A file of 8-bit colour samples stored together in LZW, open for its pixels to be written.
TIFF* openLzwColour(const std::string& path, std::uint32_t width, std::uint32_t height,
                    std::uint16_t photometric) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  return t;
}

void writeOneStripColour(const std::string& path, std::uint32_t width, std::uint32_t height, bool ycbcr) {
  TIFF* t = openLzwColour(path, width, height, ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
  if (ycbcr) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  // Black discs on colours that change along the rows and down the columns; in YCbCr, dark discs on
  // the same samples taken as luma and colour.
  std::vector<std::uint8_t> row(std::size_t(width) * 3);
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t c = 0; c < width; ++c) {
      const bool black = inDisc(r, c);
      row[3 * std::size_t(c)] = static_cast<std::uint8_t>(black ? 0 : c % 251);
      row[3 * std::size_t(c) + 1] = static_cast<std::uint8_t>(black ? 128 : r % 241);
      row[3 * std::size_t(c) + 2] = static_cast<std::uint8_t>(black ? 128 : 200);
    }
    TIFFWriteScanline(t, row.data(), r, 0);
  }
  TIFFClose(t);
}

// Args: width, height, 0 RGB or 1 YCbCr.
void BM_ReadOneStripColour(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const bool ycbcr = state.range(2) == 1;
  const std::string& path =
      writtenOnce(QDir::tempPath().toStdString() + "/bench_open_colour_" + std::to_string(width) + "x" +
                      std::to_string(height) + (ycbcr ? "_ycbcr" : "_rgb") + ".tif",
                  [&](const std::string& p) { writeOneStripColour(p, width, height, ycbcr); });
  timeImageReads(state, path, std::int64_t(width) * height);
}
BENCHMARK(BM_ReadOneStripColour)
    ->ArgNames({"width", "height", "ycbcr"})
    ->Args({4000, 3000, 0})
    ->Args({4000, 3000, 1})
    ->Args({8000, 6000, 0})
    ->Args({8000, 6000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- YCbCr in tiles of LZW, whose colour samples libtiff's conversion turns into colours a band of a
// tile at a time: 1024-wide tiles of 2 x 1 that hold one band, and the last column of tiles clipped to
// 4 of its 1024 columns; 256² tiles of 2 x 2; 512² tiles of 4 x 4 clipped at the right.

void writeYCbCrTiles(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t tile,
                     std::uint32_t tileRows, std::uint16_t across, std::uint16_t down) {
  TIFF* t = openLzwColour(path, width, height, PHOTOMETRIC_YCBCR);
  TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, across, down);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
  TIFFSetField(t, TIFFTAG_TILELENGTH, tileRows);
  // Dark discs: the luma samples of a block from the discs, its colour samples from where it lies.
  const std::size_t blockBytes = std::size_t(across) * down + 2;
  const std::uint32_t blocksAcross = (tile + across - 1) / across;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(TIFFTileSize(t)));
  for (std::uint32_t y = 0; y < height; y += tileRows)
    for (std::uint32_t x = 0; x < width; x += tile) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t block = i / blockBytes, in = i % blockBytes;
        const std::uint32_t r =
            y + static_cast<std::uint32_t>(block / blocksAcross) * down + in / across % down;
        const std::uint32_t c = x + static_cast<std::uint32_t>(block % blocksAcross) * across + in % across;
        bytes[i] = static_cast<std::uint8_t>(in >= blockBytes - 2 ? 96 + (in == blockBytes - 1 ? r : c) % 64
                                             : inDisc(r, c)       ? 16
                                                                  : 200 + c % 41);
      }
      TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), bytes.data(),
                           static_cast<tmsize_t>(bytes.size()));
    }
  TIFFClose(t);
}

// Args: width, height, tile width, tile height, colour samples across, down.
void BM_ReadYCbCrTiles(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto tile = static_cast<std::uint32_t>(state.range(2));
  const auto tileRows = static_cast<std::uint32_t>(state.range(3));
  const auto across = static_cast<std::uint16_t>(state.range(4));
  const auto down = static_cast<std::uint16_t>(state.range(5));
  const std::string& path = writtenOnce(
      QDir::tempPath().toStdString() + "/bench_open_ycbcr_" + std::to_string(width) + "x" +
          std::to_string(height) + "_tiles" + std::to_string(tile) + "x" + std::to_string(tileRows) + "_" +
          std::to_string(across) + std::to_string(down) + ".tif",
      [&](const std::string& p) { writeYCbCrTiles(p, width, height, tile, tileRows, across, down); });
  timeImageReads(state, path, std::int64_t(width) * height);
}
BENCHMARK(BM_ReadYCbCrTiles)
    ->ArgNames({"width", "height", "tile", "tileRows", "across", "down"})
    ->Args({4096, 3072, 1024, 256, 2, 1})
    ->Args({4100, 3072, 1024, 256, 2, 1})
    ->Args({4096, 3072, 256, 256, 2, 2})
    ->Args({4000, 3000, 512, 512, 4, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- Damaged JPEG strips, each beside its intact twin: a progressive strip followed by 3,000 cheap scans,
// with 3 stray bytes before its first scan (the twin without them); a progressive strip with 3 stray
// bytes before its end marker; a map of 16000 x 16000 in strips of 16 rows, 3 stray bytes before the
// scan of every strip. Stray bytes are a warning of libjpeg that makes nothing up. Grey samples. And a
// file of 6 kB whose one strip declares 9252 x 63239 pixels, refused before its planes are made.

std::uint8_t discsOnGradient(std::uint32_t r, std::uint32_t c) {
  return static_cast<std::uint8_t>(inDisc(r, c) ? 0 : 80 + (c + r) % 160);
}

// 3 stray bytes before the first marker `marker` from `from`.
std::string strayBytesBefore(const std::string& stream, const char* marker, std::size_t from = 0) {
  const std::size_t at = stream.find(marker, from);
  return stream.substr(0, at) + "\x01\x02\x03" + stream.substr(at);
}

// A grey TIFF whose strips of `rowsPerStrip` rows are the given JPEG streams, written as they are.
void writeJpegTiff(const std::string& path, std::uint32_t width, std::uint32_t height,
                   std::uint32_t rowsPerStrip,
                   const std::function<std::string(std::uint32_t strip)>& stream) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  for (std::uint32_t strip = 0; strip * rowsPerStrip < height; ++strip) {
    std::string bytes = stream(strip);
    TIFFWriteRawStrip(t, strip, bytes.data(), static_cast<tmsize_t>(bytes.size()));
  }
  TIFFClose(t);
}

enum DamagedJpeg { manyScans = 0, strayBeforeEnd = 1, strayInEveryStrip = 2, bogusTables = 3 };

// The progressive stream of the 4000 x 4000 map, then 3,000 scans of one coefficient of a flat frame:
// a few bytes each, which libjpeg takes as refining nothing.
std::string progressiveWithManyScans(bool stray) {
  const std::string real =
      testing_support::greyJpegStream(4000, 4000, discsOnGradient, {false, true, false, {}});
  std::vector<jpeg_scan_info> script{{1, {0}, 0, 0, 0, 0}, {1, {0}, 63, 63, 0, 0}};
  const std::string flat = testing_support::greyJpegStream(
      4000, 4000, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 128; },
      {false, false, false, script});
  // From the tables of the second scan to the end marker.
  const std::size_t second = flat.find("\xff\xda", flat.find("\xff\xda") + 2);
  const std::size_t tables = flat.rfind("\xff\xc4", second);
  const std::string cheap = flat.substr(tables, flat.size() - 2 - tables);
  std::string stream = real.substr(0, real.size() - 2);
  for (int i = 0; i < 3000; ++i)
    stream += cheap;
  stream += "\xff\xd9";
  return stray ? strayBytesBefore(stream, "\xff\xda") : stream;
}

const std::string& damagedJpegFile(DamagedJpeg kind, bool damaged) {
  const std::string path = QDir::tempPath().toStdString() + "/bench_open_jpeg_" + std::to_string(kind) +
                           (damaged ? "_damaged" : "_intact") + ".tif";
  return writtenOnce(path, [&](const std::string& p) {
    if (kind == manyScans) {
      writeJpegTiff(p, 4000, 4000, 4000, [&](std::uint32_t) { return progressiveWithManyScans(damaged); });
    } else if (kind == strayBeforeEnd) {
      writeJpegTiff(p, 4000, 4000, 4000, [&](std::uint32_t) {
        const std::string stream =
            testing_support::greyJpegStream(4000, 4000, discsOnGradient, {false, true, false, {}});
        return damaged ? strayBytesBefore(stream, "\xff\xd9", stream.size() - 2) : stream;
      });
    } else if (kind == bogusTables) {
      writeJpegTiff(p, 9252, 63239, 63239, [](std::uint32_t) {
        return testing_support::streamDeclaring(9252, 63239, 6144, testing_support::tablesOfBogusLength());
      });
    } else {
      writeJpegTiff(p, 16000, 16000, 16, [&](std::uint32_t strip) {
        const std::string stream = testing_support::greyJpegStream(
            16000, 16, [&](std::uint32_t r, std::uint32_t c) { return discsOnGradient(strip * 16 + r, c); });
        return damaged ? strayBytesBefore(stream, "\xff\xda") : stream;
      });
    }
  });
}

// Reads `path` as the open command reads it, for each iteration. Counters: refused (1 when the read is
// refused), and the peak beyond what the process held before the read, in MB.
void timeReadsAndPeak(benchmark::State& state, const std::string& path) {
  double beyond = 0;
  bool refused = false;
  for (auto _ : state) {
    state.PauseTiming();
    // What the reads before left in the heap is given back, so that this read's peak is its own.
    malloc_trim(0);
    const double before = bench_support::statusMegabytes("VmRSS:") * 1048576.0;
    residentPeakBytes(true);
    state.ResumeTiming();
    try {
      rt::ImageData data = rt::readImageFile(path, rt::GreyPlane::blackMask);
      benchmark::DoNotOptimize(data.planes[0].data());
    } catch (const rt::RuntimeError&) {
      refused = true;
    }
    state.PauseTiming();
    beyond = std::max(beyond, residentPeakBytes(false) - before);
    state.ResumeTiming();
  }
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["peakBeyondMB"] = beyond / 1e6;
}

// Args: file (0 many scans, 1 stray bytes before the end marker, 2 a warning in every strip, 3 the 6 kB
// stream of one strip declaring 9252 x 63239 pixels whose tables libjpeg cannot read, damaged only),
// damaged.
void BM_ReadDamagedJpeg(benchmark::State& state) {
  timeReadsAndPeak(state, damagedJpegFile(DamagedJpeg(state.range(0)), state.range(1) != 0));
}
BENCHMARK(BM_ReadDamagedJpeg)
    ->ArgNames({"file", "damaged"})
    ->Args({manyScans, 0})
    ->Args({manyScans, 1})
    ->Args({strayBeforeEnd, 0})
    ->Args({strayBeforeEnd, 1})
    ->Args({strayInEveryStrip, 0})
    ->Args({strayInEveryStrip, 1})
    ->Args({bogusTables, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- Grey maps in JPEG strips as libtiff writes them, their tables shared, of the extreme shapes: one
// strip of the whole map, and a map 8 pixels wide in strips of one row of blocks, each a few bytes.

// Args: width, height, rows per strip.
void BM_ReadLibtiffJpegMap(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto rowsPerStrip = static_cast<std::uint32_t>(state.range(2));
  const std::string& path =
      writtenOnce(QDir::tempPath().toStdString() + "/bench_open_libtiff_jpeg_map_" + std::to_string(width) +
                      "x" + std::to_string(height) + "_" + std::to_string(rowsPerStrip) + ".tif",
                  [&](const std::string& p) {
                    TIFF* t = TIFFOpen(p.c_str(), "w");
                    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
                    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
                    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
                    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
                    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
                    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
                    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
                    std::vector<std::uint8_t> row(width);
                    for (std::uint32_t r = 0; r < height; ++r) {
                      for (std::uint32_t c = 0; c < width; ++c)
                        row[c] = discsOnGradient(r, c);
                      TIFFWriteScanline(t, row.data(), r, 0);
                    }
                    TIFFClose(t);
                  });
  timeImageReads(state, path, std::int64_t(width) * height);
}
BENCHMARK(BM_ReadLibtiffJpegMap)
    ->ArgNames({"width", "height", "rowsPerStrip"})
    ->Args({16000, 16000, 16000})
    ->Args({8, 2000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- Grey maps in JPEG strips: in one strip, whose decode should hold the plane, a batch of rows and,
// for a progressive frame, its coefficients, nothing the size of the strip; in strips of 16 rows and of
// one row; one column wide. Black discs on white, as a map, or on a gradient: at 16384², JPEG codes either
// in some 60 MB, whose pages the read maps. Counters as for the damaged strips, and the plane's size in
// MB; the CPU time is the process's, its unpacking threads' too.

// Args: width, height, rows per strip (0: one strip), progressive, gradient.
void BM_ReadJpegMap(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto rowsPerStrip = static_cast<std::uint32_t>(state.range(2) == 0 ? height : state.range(2));
  const bool progressive = state.range(3) != 0, gradient = state.range(4) != 0;
  const std::string& path =
      writtenOnce(QDir::tempPath().toStdString() + "/bench_open_jpeg_map_" + std::to_string(width) + "x" +
                      std::to_string(height) + "_" + std::to_string(rowsPerStrip) +
                      (progressive ? "_progressive" : "") + (gradient ? "_gradient" : "") + ".tif",
                  [&](const std::string& p) {
                    writeJpegTiff(p, width, height, rowsPerStrip, [&](std::uint32_t strip) {
                      const std::uint32_t row0 = strip * rowsPerStrip;
                      return testing_support::greyJpegStream(
                          width, std::min(rowsPerStrip, height - row0),
                          [&](std::uint32_t r, std::uint32_t c) -> std::uint8_t {
                            return gradient ? discsOnGradient(row0 + r, c) : inDisc(row0 + r, c) ? 0 : 255;
                          },
                          {false, progressive, false, {}});
                    });
                  });
  timeReadsAndPeak(state, path);
  state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
  state.counters["planeMB"] = double(width) * height / 1e6;
}
BENCHMARK(BM_ReadJpegMap)
    ->ArgNames({"width", "height", "rowsPerStrip", "progressive", "gradient"})
    ->Args({16384, 16384, 0, 0, 0})
    ->Args({16384, 16384, 0, 0, 1})
    ->Args({16384, 16384, 16, 0, 0})
    ->Args({16384, 16384, 1, 0, 0})
    ->Args({5900, 5900, 0, 1, 0})
    ->Args({5900, 5900, 0, 1, 1})
    ->Args({1, 65000, 0, 0, 0})
    ->Args({1, 65000, 1, 0, 0})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
