// figEtend.h — the small dialog that asks how a convolved signal goes on past its ends.
#pragma once

namespace convolution {

// Extension codes: 0 not chosen yet (never returned), 1 cyclic, 2 symmetric, 3 constant.
inline constexpr int notChosen = 0;
inline constexpr int cyclic = 1;
inline constexpr int symmetric = 2;
inline constexpr int constant = 3;

// Adds the module figEtend. Called with one code it preselects that code's button (constant for any
// code other than 1 and 2) and returns {annul, type}; type only when confirmed.
void registerFigEtend();

}  // namespace convolution
