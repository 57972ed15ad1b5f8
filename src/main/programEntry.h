// programEntry.h — from the command line to the end of the program.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "runtime/modules.h"

namespace app {

// Registers every module of the program (once; later calls do nothing). Defined at the program's one
// wiring point, src/app, which knows every subsystem.
void registerModules();

// Runs the program with the command-line arguments (the program's own name excluded): without
// arguments figMain opens the main window; with arguments the first names the function to call with
// the others as texts. Waits until every window is closed and returns the exit status: 0 for a normal
// start; for a named function its first result truncated toward zero (0 without one) or 1 when it
// raised an error; 1 after an exception report.
int runProgram(const std::vector<std::string>& arguments);

// The first element of the first result truncated toward zero, 0 when there is none.
int exitStatus(const rt::Results& results);

// The console report of an error that reached the program entry.
std::string exceptionReport(const std::exception& error);

// While one lives (around the making of the application object), a graphics system that cannot start,
// such as a display that cannot be opened, is reported with exceptionReport and ends the process with
// status 1: Qt would abort. Qt's other messages pass on as before.
class GraphicsStartReport {
 public:
  GraphicsStartReport();
  ~GraphicsStartReport();
  GraphicsStartReport(const GraphicsStartReport&) = delete;
  GraphicsStartReport& operator=(const GraphicsStartReport&) = delete;
};

}  // namespace app
