// figBoxCounting.h — the dialog that asks for a box-counting analysis: box sizes, placing, iterations.
#pragma once

#include <optional>

#include "runtime/Value.h"

namespace dialogs {

// Adds the module figBoxCounting. Called without arguments it returns the record {annul, max, homo, nb,
// iter, nbIter}: iter 1 automatic, 2 fixed (with nbIter; 0 for boxes on a grid), 3 manual.
void registerFigBoxCounting();

// A confirmed record of the dialog, typed.
struct BoxCountingChoice {
  double max = 0;                // the largest box side, in pixels
  bool homo = true;              // exponential series; else linear
  double nb = 0;                 // the factor of the exponential series or the step of the linear one
  int iter = 2;                  // 1 automatic, 2 fixed, 3 manual
  std::optional<double> nbIter;  // only for fixed iterations
};

// The choice of a confirmed record; empty for a cancelled one.
std::optional<BoxCountingChoice> boxCountingChoice(const rt::Record& result);

}  // namespace dialogs
