// capture.h — helpers of the optimiser tests: console capture and error-text checks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "optimizer/console.h"
#include "runtime/Value.h"

namespace opt::testing {

// Records what the optimiser writes while it lives, then restores the previous sinks.
class CaptureConsole {
 public:
  CaptureConsole()
      : previousWarning_(setWarningSink([this](const std::string& t) { warnings.push_back(t); })),
        previousDisplay_(setDisplaySink([this](const std::string& t) { displays.push_back(t); })) {}
  ~CaptureConsole() {
    setWarningSink(previousWarning_);
    setDisplaySink(previousDisplay_);
  }
  CaptureConsole(const CaptureConsole&) = delete;
  CaptureConsole& operator=(const CaptureConsole&) = delete;

  std::vector<std::string> warnings;
  std::vector<std::string> displays;

 private:
  TextSink previousWarning_;
  TextSink previousDisplay_;
};

// The text of the rt::RuntimeError that `f` throws; "" when it returns normally.
inline std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::RuntimeError& e) {
    return e.what();
  }
  return "";
}

}  // namespace opt::testing
