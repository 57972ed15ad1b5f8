// Opening a large one-bit map: reading the file, turning it into object codes and looking for a curve,
// as the open command does before it shows the image.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <QDir>
#include <cstdio>
#include <string>
#include <vector>

#include "kernels/curve.h"
#include "runtime/imageFiles.h"

namespace {

// A map of discs written row by row, so that making it takes no image in memory.
std::string writeLargeMap(std::uint32_t side) {
  const std::string path = QDir::tempPath().toStdString() + "/bench_open_" + std::to_string(side) + ".tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<std::uint8_t> row((side + 7) / 8);
  for (std::uint32_t r = 0; r < side; ++r) {
    std::fill(row.begin(), row.end(), 0xff);
    for (std::uint32_t c = 0; c < side; ++c) {
      const int dr = static_cast<int>(r % 64) - 32, dc = static_cast<int>(c % 64) - 32;
      if (dr * dr + dc * dc < 400) row[c / 8] &= static_cast<std::uint8_t>(~(0x80 >> (c % 8)));
    }
    TIFFWriteScanline(t, row.data(), r, 0);
  }
  TIFFClose(t);
  return path;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_OpenOneBitTiff(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const std::string path = writeLargeMap(side);
  for (auto _ : state) {
    rt::ImageData data = rt::readImageFile(path);
    rt::Image8& img = data.planes[0];
    kernels::swapObjectBackground(img);
    const kernels::ImageCurve curve = kernels::imageCurve(img);
    benchmark::DoNotOptimize(curve.isCurve);
  }
  state.counters["peakMB"] = peakMegabytes();
  state.counters["pixels"] = static_cast<double>(side) * side;
  std::remove(path.c_str());
}
BENCHMARK(BM_OpenOneBitTiff)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
