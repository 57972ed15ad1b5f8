// programProbe.h — what the benchmarks of whole commands share: dialogs that answer by themselves, and
// the process's memory as the kernel reports it.
#pragma once

#include <malloc.h>  // mallinfo2

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dialogs.h"

namespace bench_support {

// Answers the open dialog with one file and every question with its default; warnings and errors go to
// the error stream, so that a benchmark that went wrong says why.
class DefaultAnswers : public rt::StandardDialogs {
 public:
  explicit DefaultAnswers(rt::FileChoice file) : file_(std::move(file)) {}
  void warning(const std::string& message, const std::string&, rt::BoxWait) override {
    std::fprintf(stderr, "warning: %s\n", message.c_str());
  }
  void error(const std::string& message, const std::string&, rt::BoxWait) override {
    std::fprintf(stderr, "error: %s\n", message.c_str());
  }
  void message(const std::string&, const std::string&, rt::BoxWait, bool) override {}
  std::string question(const std::string&, const std::string&, const std::vector<std::string>&,
                       const std::string& defaultButton) override {
    return defaultButton;
  }
  std::optional<rt::FileChoice> openFile(const std::vector<rt::FileFilter>&, const std::string&,
                                         const std::string&) override {
    return file_;
  }
  std::optional<rt::FileChoice> saveFile(const std::vector<rt::FileFilter>&, const std::string&,
                                         const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  rt::FileChoice file_;
};

// A size of /proc/self/status ("VmRSS:", "VmHWM:") in megabytes; 0 when the line is missing.
inline double statusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return 0;
}

// The C library's live blocks in megabytes: in use in all its heaps, and mapped one by one.
inline double liveHeapMegabytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / 1048576.0;
}

}  // namespace bench_support
