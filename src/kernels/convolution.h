// convolution.h — step-by-step Gaussian smoothing of a series or a plane curve, with the measurement
// curve of each step and, for curves, the inflection points of each smoothed curve.
//
// Method: each step convolves the input with a sampled Gaussian, normalised to sum 1 and truncated where
//   its taps fall below 1e-16 of the centre tap. Narrow kernels: the direct sum, every narrow step at
//   once over each block of the signal (convolutionDirect.h). Wide kernels: the
//   extended signal, zero-padded, transformed once by FFTW (real DFT), times the kernel's closed-form
//   spectrum (Poisson summation of the sampled Gaussian) per step, transformed back. A wide kernel
//   passes only the lowest frequencies, so the way back is taken as D interleaved sub-sampled
//   transforms of length n/D (every D-th value, each from the passed frequencies turned by its
//   offset), exact since no passed frequency folds over. Both agree with the direct sum to rounding
//   (Getreuer 2013, IPOL 3:286, reviews the methods; Lindeberg 1990 for the sampled kernel). Each step
//   takes the way that costs less for its width and the series' length, from costs measured per point.
// Choices: K = floor(steps) steps; step k has the variance k · var · t (points², t = number of input
//   points), so σ_k = sqrt(k · var · t); a curve smooths x and y with the same kernel over the point
//   index.
// Series: fx_k = σ_k (a series' abscissa is its point index) and fy_k = total variation / σ_k.
// Curves: fx_k = the scale of step k in pixels, measured on the input curve (curveScale.h), and
//   fy_k = L_k / fx_k, the smoothed polygon's length L_k (the closing side included with the cyclic
//   extension) counted in steps of fx_k.
//
// Extensions, for input points s_1 .. s_t and any index i:
//   cyclic     ... s_t-1 s_t | s_1 s_2 ... s_t | s_1 s_2 ...     (period t)
//   symmetric  ... s_2 s_1   | s_1 s_2 ... s_t | s_t s_t-1 ...   (half-sample mirror, period 2t)
//   constant   ... s_1 s_1   | s_1 s_2 ... s_t | s_t s_t ...     (end value repeated)
// The extended signal returned has d = the half-width of the last step's kernel points at each end.
//
// Inflections (curves only, when asked): at each point the curvature sign of x'y'' − y'x'' from
// central differences of the smoothed curve (its extension gives the neighbours of the end points),
// values at rounding level taken as zero; a point is marked where the sign differs from the last
// non-zero sign before it (cyclically for the cyclic extension), so a straight line has none.
#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

enum class Extension { cyclic = 1, symmetric = 2, constant = 3 };

// How each step is computed: automatic picks the cheaper way per step; direct always sums; transform
// uses the transform for every step with σ ≥ 1 (narrower kernels are always summed). For tests.
enum class SmoothingMethod { automatic, direct, transform };

// Largest number of values (points × steps) one smoothed output may hold.
inline constexpr Count convolutionValueLimit = 100'000'000;

// The extension of an extension code 1, 2 or 3; refuses anything else.
Extension extensionFromCode(double code);

struct SeriesConvolution {
  Eigen::MatrixXd conv;          // t × K, column k − 1 = step k
  std::vector<double> fx;        // K scales σ_k, in points
  std::vector<double> fy;        // K measured values
  std::vector<double> extended;  // d + t + d values: the input with its extension
};

struct CurveConvolution {
  Eigen::MatrixXd convc;          // t × K smoothed x
  Eigen::MatrixXd convl;          // t × K smoothed y
  std::vector<double> fx;         // K scales, in pixels (curveScale.h)
  std::vector<double> fy;         // K lengths L_k / r_k
  std::vector<double> extendedX;  // d + t + d values
  std::vector<double> extendedY;
  Image8 ptInflex;  // K × t, 1 at the inflection points of step k (row k − 1); empty unless asked
};

// What a caller keeps from one call to the next, so that smoothing the same signal again (another number
// of steps, another variance) skips the setting up that the last call did: the transform plans of the
// lengths it used, with their twiddle factors, and the work buffers of its threads, already in memory. A call
// leaves in it only what it used itself: at most one call's worth, for a signal of a few million points and
// all the kernel threads some hundreds of megabytes. One call at a time may use a cache; it may be made,
// handed on and destroyed on any thread while no call uses it.
class SmoothingCache {
 public:
  SmoothingCache();
  ~SmoothingCache();
  SmoothingCache(const SmoothingCache&) = delete;
  SmoothingCache& operator=(const SmoothingCache&) = delete;

  struct Resources;  // the calls' own
  Resources& resources() const { return *resources_; }

 private:
  std::unique_ptr<Resources> resources_;
};

// Both forms run the steps on the kernel threads (the result does not depend on their number, nor on a
// cache given or what it holds) and report progress by step; a stop request ends the call with
// rt::RuntimeError, as the callers need every column.

// Smooths the series y (t ≥ 1 values) in floor(steps) steps; steps ≥ 1, variance in ]0, 1].
// Refuses, once the steps are smoothed, a series whose smoothed values or measured values are not all
// finite numbers in its own units, and one whose measured values are subnormal there. A series of
// magnitude beyond 2^±256 is smoothed in a unit near its largest magnitude, so that its sums neither
// overflow nor sink into subnormals: the results are those of the series in its own units, to rounding.
SeriesConvolution convolveSeries(const std::vector<double>& y, double steps, double variance,
                                 Extension extension, const Control* control = nullptr,
                                 SmoothingMethod method = SmoothingMethod::automatic,
                                 SmoothingCache* cache = nullptr);

// Smooths the curve (x, y) (t ≥ 1 points) in floor(steps) steps; note the argument order of the caller.
CurveConvolution convolveCurve(const std::vector<double>& x, const std::vector<double>& y,
                               Extension extension, double steps, double variance, bool wantInflections,
                               const Control* control = nullptr,
                               SmoothingMethod method = SmoothingMethod::automatic,
                               SmoothingCache* cache = nullptr);

}  // namespace kernels
