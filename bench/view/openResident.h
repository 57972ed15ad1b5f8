// openResident.h — the view benchmark started again to measure one opened document on its own.
#pragma once

#include <string>

namespace bench_view {

// The first argument that makes the program open the map named by the second and report, on one line
// of standard output, its resident memory in MB and the seconds from the menu to the drawn view.
inline constexpr const char* openResidentFlag = "--open-and-report-resident";

// Opens the map through File > Open of the real main window; the program's exit status.
int openAndReportResident(const std::string& path);

}  // namespace bench_view
