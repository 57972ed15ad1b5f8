// curveScale.h — the scale in pixels of each smoothing step of a plane curve.
//
// The estimation reads a curve's scales as pixels, and only a scale in pixels gives the slope −D of a
// curve of dimension D: σ points along a self-similar curve span about σ^(1/D) pixels, so a length
// against σ would give 2 − 1/D. The scale r_k of step k (width σ_k points) is therefore measured on the
// input points: the mean chord, the mean distance between the input points σ_k apart along the curve.
//
// Method: a point at a fractional distance is interpolated on the segment it lies on; pairs wrap past
//   the last point on a closed (cyclic) curve and lie among the input points on an open one. One pair
//   starts in each run of m points, m = max(1, floor(t / 65536)), at an offset in the run drawn from the
//   golden-ratio Weyl sequence (Weyl 1916, Math. Ann. 77:313–352): a few tens of thousands of chords
//   give the mean to well under a percent at a small share of a step's cost, and no phase of a periodic
//   curve is favoured. On points one unit apart along a straight line r_k = σ_k.
// Choices: step k is measured where some pair lies σ_k apart and r_k is above 0 and above the chord
//   of the last measured step before it; there fx_k = r_k. The other steps (no pair, a chord of 0, or
//   one not above the last measured chord: a cyclic chord shrinks past σ = t/2, a coarse curve may
//   dip at one width) keep the measured ones around them: between measured steps a and b the power law
//   through both, fx_k = r_a · (r_b / r_a)^(log(σ_k / σ_a) / log(σ_b / σ_a)); before the first
//   measured step and after the last, fx_k in proportion to σ_k from it; fx_k = σ_k when no step is
//   measured. The measured chords grow strictly by this choice, a power law between two of them lies
//   strictly between them, and σ grows with k: so fx grows strictly with k, as the bound search of the
//   estimation needs.
#pragma once

#include <vector>

namespace kernels {

// The mean chord of the curve (x, y) at a width of `sigma` points (sigma ≥ 0), wrapping past the last
// point when `cyclic`; NaN when no pair lies sigma apart (a single point, or an open curve shorter
// than sigma).
double meanChord(const std::vector<double>& x, const std::vector<double>& y, double sigma, bool cyclic);

// The scales fx_k of steps of strictly growing widths sigmas[k] from their mean chords (NaN where
// there is no pair).
std::vector<double> stepScales(const std::vector<double>& sigmas, const std::vector<double>& chords);

}  // namespace kernels
