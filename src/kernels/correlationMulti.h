// correlationMulti.h — multifractal moments of the mass around each object pixel (sandbox moments).
//
// Method: correlation (sandbox) multifractals (Pastor-Satorras & Riedi 1996, J. Phys. A).
//   One summed-area table (Crow 1984) of the rectangle widened by the largest half window gives the
//   mass n_c around every centre for each window in four reads; a histogram of the masses lets each
//   power be taken once per distinct mass, in long double.
// Choices: object pixel = non-zero; outside the image = background; centres = object pixels of the
//   rectangle (x1, y1, w, h), 1-based, x1 and y1 rounded, w, h and the half window floored; the windows
//   are squares of side 2k + 1, k = 0..max, reaching past the rectangle into the image;
//   M(k, q) = (1/N)·Σ_c (n_c(k)/N)^q with N the number of centres, so that M scales as side^(qD);
//   q = qMin, qMin + 1, ... ≤ qMax. No centre, or a stop request, gives no result (0 columns).
#pragma once

#include "kernels/common.h"
#include "kernels/parallel.h"

namespace kernels {

// Rows: window sides 1, 3, ..., 2·max + 1; columns: q = qMin, qMin + 1, ... up to qMax.
Matrix correlationMulti(const Image8& img, double x1, double y1, double w, double h, double max, double qMin,
                        double qMax, const Control* control = nullptr);

// The memory, in bytes, that the counts of the masses may take at most whatever the map (by default
// 2 GiB; 0 restores it). Tests lower it to count in ranges of masses on small maps.
void setMassCountMemory(std::int64_t bytes);

}  // namespace kernels
