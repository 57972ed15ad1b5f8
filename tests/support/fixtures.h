// fixtures.h — binary test images made in code: known fractals, simple shapes, seeded noise.
//
// Images are 8-bit, 1 = object, 0 = background, row-major (rows = height). Header-only and without
// Qt, so that the kernel tests and the benchmarks can use it.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <utility>

#include "runtime/Value.h"

namespace fixtures {

using rt::Image8;

inline Image8 blank(int rows, int cols) {
  return Image8::Zero(rows, cols);
}

// An image written out row by row, any pixel values.
inline Image8 fromRows(std::initializer_list<std::initializer_list<int>> rows) {
  Image8 img(Eigen::Index(rows.size()), Eigen::Index(rows.begin()->size()));
  int r = 0;
  for (const auto& row : rows) {
    int c = 0;
    for (int v : row)
      img(r, c++) = std::uint8_t(v);
    ++r;
  }
  return img;
}

// Object pixels at the given (row, column) positions, 0-based.
inline Image8 pixels(int rows, int cols, std::initializer_list<std::pair<int, int>> at) {
  Image8 img = blank(rows, cols);
  for (const auto& [r, c] : at)
    img(r, c) = 1;
  return img;
}

inline Image8 full(int rows, int cols) {
  return Image8::Ones(rows, cols);
}

// A filled side x side square whose top-left pixel is (row0, col0), 0-based, in a rows x cols image.
inline Image8 filledSquare(int rows, int cols, int row0, int col0, int side) {
  Image8 img = blank(rows, cols);
  img.block(row0, col0, side, side).setOnes();
  return img;
}

// The disc dx^2 + dy^2 <= r^2 around the pixel (rowC, colC), 0-based.
inline Image8 disc(int rows, int cols, int rowC, int colC, double r) {
  Image8 img = blank(rows, cols);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      if (double(x - colC) * (x - colC) + double(y - rowC) * (y - rowC) <= r * r) img(y, x) = 1;
  return img;
}

// Sierpinski carpet of 3^level pixels a side: 8^level object pixels, 8^(level-j) boxes of side 3^j.
inline Image8 sierpinskiCarpet(int level) {
  int side = 1;
  for (int i = 0; i < level; ++i)
    side *= 3;
  Image8 img = full(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int a = y, b = x; a > 0 || b > 0; a /= 3, b /= 3)
        if (a % 3 == 1 && b % 3 == 1) {
          img(y, x) = 0;
          break;
        }
  return img;
}

// Sierpinski gasket (Pascal's triangle mod 2) of 2^level pixels a side: 3^level object pixels,
// 3^(level-j) occupied boxes of side 2^j on the grid anchored at the top-left.
inline Image8 sierpinskiGasket(int level) {
  const int side = 1 << level;
  Image8 img = blank(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if ((x & y) == 0) img(y, x) = 1;
  return img;
}

// Seeded noise: each pixel is an object pixel with the given probability.
inline Image8 randomImage(int rows, int cols, double density, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Image8 img(rows, cols);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      img(y, x) = u(engine) < density ? 1 : 0;
  return img;
}

// A sparse road-like network: horizontal and vertical one-pixel lines every `spacing` pixels with
// random gaps, plus a few diagonals; seeded.
inline Image8 roadNetwork(int rows, int cols, int spacing, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> jitter(0, spacing / 2);
  std::bernoulli_distribution keep(0.9);
  Image8 img = blank(rows, cols);
  for (int y = jitter(engine); y < rows; y += spacing + jitter(engine))
    for (int x = 0; x < cols; ++x)
      if (x % spacing != 0 || keep(engine)) img(y, x) = 1;
  for (int x = jitter(engine); x < cols; x += spacing + jitter(engine))
    for (int y = 0; y < rows; ++y)
      if (y % spacing != 0 || keep(engine)) img(y, x) = 1;
  for (int d = 0; d < std::min(rows, cols); ++d)
    img(d, d) = 1;
  return img;
}

// Site percolation near its threshold gives a fractal-like map at every scale; seeded.
inline Image8 percolationMap(int rows, int cols, std::uint32_t seed) {
  return randomImage(rows, cols, 0.5927, seed);
}

}  // namespace fixtures
