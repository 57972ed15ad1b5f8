// figAffConv.h — the dialog that chooses which convolution steps the main window shows.
#pragma once

#include <optional>
#include <string>

namespace display {

// Step choice codes: -1 no step, 0 all steps, k > 0 step k alone.
inline constexpr double noStep = -1;
inline constexpr double allSteps = 0;

// Why a typed step number is refused with `total` steps, or nullopt when it is accepted: a step is a
// whole number from 1 to the whole part of the total (a fractional step would be drawn as no column).
std::optional<std::string> stepRefusal(const std::string& typed, double total);

// Adds the module figAffConv. Opened with exactly two arguments (the current code, the number of steps),
// it returns {annul, val}: val, the chosen code, only when confirmed.
void registerFigAffConv();

}  // namespace display
