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
// Choices: fx_k = r_k where r_k is measured (some pair lies σ_k apart), above 0 and above the scale of
//   the step before. Any other step (no pair, a chord of 0, or one not above the step before: a cyclic
//   chord shrinks past σ = t/2) takes fx_k = fx_k−1 · σ_k / σ_k−1; steps before the first measured one
//   are scaled from it the same way, and fx_k = σ_k when no step is measured. Widths grow with k, so fx
//   grows with k, as the bound search of the estimation needs.
#pragma once

#include <vector>

namespace kernels {

// The mean chord of the curve (x, y) at a width of `sigma` points (sigma ≥ 0), wrapping past the last
// point when `cyclic`; NaN when no pair lies sigma apart (a single point, or an open curve shorter
// than sigma).
double meanChord(const std::vector<double>& x, const std::vector<double>& y, double sigma, bool cyclic);

// The scales fx_k of steps of growing widths sigmas[k] from their mean chords (NaN where not measured).
std::vector<double> stepScales(const std::vector<double>& sigmas, const std::vector<double>& chords);

}  // namespace kernels
