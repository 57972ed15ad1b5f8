// The program's resident memory with a 16384² one-bit map opened through File > Open and drawn, and the
// time from the menu to the drawn view; the same for a map one pixel wide and 375,000,000 high in Deflate
// strips, whose view should cost a fraction of the map. Measured in a process of its own (this program
// started again with openResidentFlag), so that nothing the other benchmarks hold is counted.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "openResident.h"
#include "roadMap.h"
#include "runtime/axes.h"
#include "runtime/dialogs.h"
#include "runtime/handles.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/programProbe.h"

namespace {

// Opens `path` in a process of its own; counters: its resident memory with the map drawn, the most it
// held on the way, and the seconds from the menu to the drawn view.
void measureOpened(benchmark::State& state, const std::string& path) {
  double resident = 0, seconds = 0, peak = 0;
  for (auto _ : state) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString(bench_view::openResidentFlag), QString::fromStdString(path)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
      state.SkipWithError("the measuring process failed");
      return;
    }
    // The report is the last line; the program's own console lines come before it.
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    std::sscanf(lines.back().constData(), "%lf %lf %lf", &resident, &seconds, &peak);
  }
  state.counters["residentMB"] = resident;
  state.counters["peakMB"] = peak;
  state.counters["menuToViewSeconds"] = seconds;
}

// Arg: the map's side.
void BM_OpenedMapResident(benchmark::State& state) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("roads.tif").toStdString();
  // Roads are black in the file: the writer stores nonzero as white.
  rt::writeBilevelTiff(path,
                       (bench_view::roadMap(static_cast<int>(state.range(0))) == 0).cast<std::uint8_t>(), "");
  measureOpened(state, path);
}
BENCHMARK(BM_OpenedMapResident)->ArgName("side")->Arg(16384)->Iterations(1)->Unit(benchmark::kSecond);

// A one-bit map one pixel wide in Deflate strips of 2^23 rows: black dashes 50 pixels long every 100.
// A few hundred kB on disk, written a strip at a time.
void writeOneColumnMap(const std::string& path, std::uint32_t rows) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1U);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  constexpr std::uint32_t stripRows = 1U << 23;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, stripRows);
  std::vector<std::uint8_t> strip(stripRows);
  for (std::uint32_t first = 0, s = 0; first < rows; first += stripRows, ++s) {
    const std::uint32_t n = std::min(stripRows, rows - first);
    for (std::uint32_t r = 0; r < n; ++r)
      strip[r] = (first + r) / 50 % 2 == 0 ? 0x00 : 0x80;  // black (0) is an object
    TIFFWriteEncodedStrip(t, s, strip.data(), n);
  }
  TIFFClose(t);
}

// Arg: the map's height. Counter: the map's own size in MB, one byte a pixel.
void BM_OpenedOneColumnMapResident(benchmark::State& state) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("column.tif").toStdString();
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  writeOneColumnMap(path, rows);
  measureOpened(state, path);
  state.counters["mapMB"] = static_cast<double>(rows) / 1048576.0;
  state.counters["fileKB"] = static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1024.0;
}
BENCHMARK(BM_OpenedOneColumnMapResident)
    ->ArgName("rows")
    ->Arg(375000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

namespace bench_view {

int openAndReportResident(const std::string& path) {
  QTemporaryDir folder;  // the launch reads, and the end writes, the preferences of the current folder
  QDir::setCurrent(folder.path());
  app::registerModules();
  app::launchMainWindow();
  const QFileInfo file(QString::fromStdString(path));
  rt::setDialogs(std::make_unique<bench_support::DefaultAnswers>(
      rt::FileChoice{file.absolutePath().toStdString() + "/", file.fileName().toStdString(), 2}));
  QElapsedTimer clock;
  clock.start();
  rt::callByName(
      "figMain",
      {rt::Value("figMain_mnuOuvrir_Callback"), rt::Value(), rt::Value(), rt::Value(app::state().H)}, 0);
  auto* axe = rt::objectAs<rt::Axes>(app::state().H.at("axe").handle());
  if (axe == nullptr || app::state().IMG.size() == 0) return 1;
  axe->grab();  // the view drawn as the window shows it
  QCoreApplication::processEvents();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  std::printf("%.1f %.3f %.1f\n", bench_support::statusMegabytes("VmRSS:"), seconds,
              bench_support::statusMegabytes("VmHWM:"));
  for (QWidget* w : rt::programWindows())
    rt::deleteWindow(w);
  return 0;
}

}  // namespace bench_view
