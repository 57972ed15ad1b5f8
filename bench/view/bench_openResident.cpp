// The program's resident memory with a 16384² one-bit map opened through File > Open and drawn, and the
// time from the menu to the drawn view. Measured in a process of its own (this program started again with
// openResidentFlag), so that nothing the other benchmarks hold is counted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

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

// Arg: the map's side.
void BM_OpenedMapResident(benchmark::State& state) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("roads.tif").toStdString();
  // Roads are black in the file: the writer stores nonzero as white.
  rt::writeBilevelTiff(path,
                       (bench_view::roadMap(static_cast<int>(state.range(0))) == 0).cast<std::uint8_t>(), "");
  double resident = 0, seconds = 0;
  for (auto _ : state) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString(bench_view::openResidentFlag), QString::fromStdString(path)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
      state.SkipWithError("the measuring process failed");
      return;
    }
    // The report is the last line; the program's own console lines come before it.
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    std::sscanf(lines.back().constData(), "%lf %lf", &resident, &seconds);
  }
  state.counters["residentMB"] = resident;
  state.counters["menuToViewSeconds"] = seconds;
}
BENCHMARK(BM_OpenedMapResident)->ArgName("side")->Arg(16384)->Iterations(1)->Unit(benchmark::kSecond);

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
  std::printf("%.1f %.3f\n", bench_support::statusMegabytes("VmRSS:"), seconds);
  for (QWidget* w : rt::programWindows())
    rt::deleteWindow(w);
  return 0;
}

}  // namespace bench_view
