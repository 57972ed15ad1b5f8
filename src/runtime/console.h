// console.h — the program's console: start line, notes, and the text of errors caught in callbacks.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace rt {

// Writes one line (a line end is added) to the console stream.
void printLine(std::string_view text);

// The stream the console writes to: standard output unless a test redirects it.
std::ostream& consoleStream();

// Redirects the console into a string for the lifetime of the object (tests).
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::string text() const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rt
