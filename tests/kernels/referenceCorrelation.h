// referenceCorrelation.h — slow, obvious versions of the radial and correlation kernels for the tests
// (every window counted pixel by pixel), and a check of the errors their by-name entries give.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/kernelTable.h"
#include "runtime/Value.h"

namespace reference {

using rt::Image8;

// Object pixel (row, col), 0-based; outside the image is background.
inline bool object(const Image8& img, std::int64_t row, std::int64_t col) {
  return row >= 0 && col >= 0 && row < img.rows() && col < img.cols() && img(row, col) != 0;
}

inline bool inWindow(bool circle, std::int64_t dy, std::int64_t dx, std::int64_t k) {
  return circle ? dx * dx + dy * dy <= k * k : std::abs(dx) <= k && std::abs(dy) <= k;
}

// Object pixels of `img` in the window of radius k around (row, col), 0-based; `counted` limits the
// pixels that count to a rectangle [top, bottom) x [left, right).
struct Rect {
  std::int64_t top, left, bottom, right;
  bool holds(std::int64_t row, std::int64_t col) const {
    return row >= top && row < bottom && col >= left && col < right;
  }
};

inline std::int64_t windowMass(const Image8& img, std::int64_t row, std::int64_t col, std::int64_t k,
                               bool circle, const Rect& counted) {
  std::int64_t n = 0;
  for (std::int64_t dy = -k; dy <= k; ++dy)
    for (std::int64_t dx = -k; dx <= k; ++dx)
      if (inWindow(circle, dy, dx, k) && counted.holds(row + dy, col + dx) && object(img, row + dy, col + dx))
        ++n;
  return n;
}

inline Rect everywhere() {
  return {INT64_MIN / 4, INT64_MIN / 4, INT64_MAX / 4, INT64_MAX / 4};
}

// Mass per radius 0..largest around the 0-based centre.
inline std::vector<std::int64_t> radialMass(const Image8& img, std::int64_t row, std::int64_t col,
                                            int largest, bool circle) {
  std::vector<std::int64_t> out;
  for (int k = 0; k <= largest; ++k)
    out.push_back(windowMass(img, row, col, k, circle, everywhere()));
  return out;
}

// The correlation values for the rectangle `r` (0-based, inside the image) up to radius `largest`:
// type 0 counts the whole image, 1 keeps centres whose largest window fits in r and counts r only,
// 2 weighs each pair of r by the translation correction. Empty when there is no centre.
inline std::vector<double> correlation(const Image8& img, const Rect& r, int largest, int type, bool circle) {
  const double w = double(r.right - r.left), h = double(r.bottom - r.top);
  std::vector<double> out;
  std::int64_t centres = 0;
  for (std::int64_t y = r.top; y < r.bottom; ++y)
    for (std::int64_t x = r.left; x < r.right; ++x) {
      const bool inner =
          y - largest >= r.top && y + largest < r.bottom && x - largest >= r.left && x + largest < r.right;
      if (object(img, y, x) && (type != 1 || inner)) ++centres;
    }
  if (centres == 0) return out;
  for (int k = 0; k <= largest; ++k) {
    double sum = 0;
    for (std::int64_t y = r.top; y < r.bottom; ++y)
      for (std::int64_t x = r.left; x < r.right; ++x) {
        if (!object(img, y, x)) continue;
        if (type == 0) sum += double(windowMass(img, y, x, k, circle, everywhere()));
        if (type == 1 && y - largest >= r.top && y + largest < r.bottom && x - largest >= r.left &&
            x + largest < r.right)
          sum += double(windowMass(img, y, x, k, circle, r));
        if (type == 2)
          for (std::int64_t dy = -k; dy <= k; ++dy)
            for (std::int64_t dx = -k; dx <= k; ++dx)
              if (inWindow(circle, dy, dx, k) && r.holds(y + dy, x + dx) && object(img, y + dy, x + dx))
                sum += w * h / ((w - double(std::abs(dx))) * (h - double(std::abs(dy))));
      }
    out.push_back(sum / double(centres));
  }
  return out;
}

// Sandbox moments: rows k = 0..largest (square windows over the whole image), columns q = qMin + i.
inline rt::Matrix correlationMoments(const Image8& img, const Rect& r, int largest, int qMin, int qCount) {
  std::vector<std::pair<std::int64_t, std::int64_t>> centres;
  for (std::int64_t y = r.top; y < r.bottom; ++y)
    for (std::int64_t x = r.left; x < r.right; ++x)
      if (object(img, y, x)) centres.emplace_back(y, x);
  if (centres.empty()) return rt::Matrix(0, 0);
  const long double n = centres.size();
  rt::Matrix mq(largest + 1, qCount);
  for (int k = 0; k <= largest; ++k) {
    std::vector<long double> mass;
    for (const auto& [y, x] : centres)
      mass.push_back(windowMass(img, y, x, k, false, everywhere()));
    for (int i = 0; i < qCount; ++i) {
      long double sum = 0;
      for (long double m : mass)
        sum += std::pow(m / n, static_cast<long double>(qMin + i));
      mq(k, i) = static_cast<double>(sum / n);
    }
  }
  return mq;
}

// A call by name that must be refused with a runtime error whose text names the fault.
struct RefusedCall {
  const char* name;
  rt::List args;
  const char* inMessage;  // a part of the expected error text
};

template <std::size_t n>
void expectRefused(const char* kernel, const RefusedCall (&calls)[n], int resultsAsked) {
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    try {
      kernels::callKernel(kernel, c.args, resultsAsked);
      ADD_FAILURE() << "accepted";
    } catch (const rt::RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
  }
}

}  // namespace reference
