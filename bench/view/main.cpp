// The view benchmarks draw real widgets: they need an application object.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "openResident.h"

int main(int argc, char** argv) {
  // Uses the offscreen platform unless the environment already names one, so widgets can be drawn
  // without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  // The resident mode is handled before the benchmark library reads the arguments, so that library
  // never sees its flag.
  if (argc == 3 && std::strcmp(argv[1], bench_view::openResidentFlag) == 0)
    return bench_view::openAndReportResident(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
