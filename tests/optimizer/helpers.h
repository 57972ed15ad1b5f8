// helpers.h — helpers of the optimiser tests: console capture, error texts, columns, seeded options.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "optimizer/console.h"
#include "optimizer/esOptions.h"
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

// A column of the given numbers.
inline Eigen::VectorXd col(std::initializer_list<double> xs) {
  return OptionValue::column(xs).matrix().col(0);
}

// The default options for N with a fixed seed, so that runs repeat.
inline EsOptions seeded(double N, double seed = 11) {
  EsOptions o = es_options_new(N);
  o.randomseed = seed;
  return o;
}

}  // namespace opt::testing
