// Opening a large one-bit map as the open command does before it shows the image: reading the file into
// object codes, then looking for a curve; each phase on its own, then both.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <QDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernels/curve.h"
#include "runtime/imageFiles.h"

namespace {

enum MapKind { discs = 0, roads = 1, oneRoad = 2 };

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
// test goes through the whole image. Written row by row, so that making the file takes no image in
// memory.
std::string writeLargeMap(std::uint32_t side, MapKind kind) {
  const std::string path = QDir::tempPath().toStdString() + "/bench_open_" + std::to_string(side) + "_" +
                           std::to_string(kind) + ".tif";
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
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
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
  return path;
}

// Each map is written once per run and removed when the program ends.
const std::string& largeMap(std::uint32_t side, MapKind kind) {
  struct Written : std::map<std::pair<std::uint32_t, MapKind>, std::string> {
    ~Written() {
      for (const auto& [key, path] : *this)
        std::remove(path.c_str());
    }
  };
  static Written written;
  auto it = written.find({side, kind});
  if (it == written.end()) it = written.emplace(std::pair{side, kind}, writeLargeMap(side, kind)).first;
  return it->second;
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

}  // namespace
