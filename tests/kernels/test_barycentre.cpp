// Centre of the object pixels in a rectangle.
#include <gtest/gtest.h>

#include <cmath>

#include "kernels/barycentre.h"
#include "kernels/parallel.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

TEST(Barycentre, KnownCentres) {
  Image8 pair = Image8::Zero(10, 10);
  pair(1, 2) = 1;  // column 3, row 2 (1-based)
  pair(4, 7) = 1;  // column 8, row 5
  struct Case {
    const char* name;
    Image8 image;
    double x1, y1, w, h;
    double cx, cy;
  };
  const Case cases[] = {
      // A 5×5 square at rows 3..7 and columns 11..15 (1-based).
      {"square", fixtures::filledSquare(20, 30, 2, 10, 5), 1, 1, 30, 20, 13, 5},
      {"disc", fixtures::disc(40, 40, 20, 9, 6), 1, 1, 40, 40, 10, 21},
      // Midpoint (5.5, 3.5) rounds away from zero.
      {"symmetric pair", pair, 1, 1, 10, 10, 6, 4},
      {"rectangle keeps one of the pair", pair, 6, 3, 5, 5, 8, 5},
      {"none in the rectangle", pair, 4, 6, 3, 3, 0, 0},
      {"empty image", fixtures::blank(5, 5), 1, 1, 5, 5, 0, 0},
      {"rectangle past the image", pair, -3, -3, 100, 100, 6, 4},
      {"rectangle outside the image", pair, 50, 50, 4, 4, 0, 0},
      {"negative size", pair, 1, 1, -4, 10, 0, 0},
      {"grey codes count", Image8::Constant(3, 3, 2), 1, 1, 3, 3, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Centre centre = barycentre(c.image, c.x1, c.y1, c.w, c.h);
    EXPECT_EQ(centre.x, c.cx);
    EXPECT_EQ(centre.y, c.cy);
  }
}

// The centre as the definition gives it, pixel by pixel.
Centre plainCentre(const Image8& image, int col0, int row0, int cols, int rows) {
  double n = 0, sx = 0, sy = 0;
  for (int r = row0; r < row0 + rows; ++r)
    for (int c = col0; c < col0 + cols; ++c)
      if (image(r, c) != 0) {
        ++n;
        sx += c + 1;
        sy += r + 1;
      }
  if (n == 0) return {};
  return {std::round(sx / n), std::round(sy / n)};
}

// Rectangles whose widths are not multiples of the vector width and whose heights cross the bands in
// which columns are counted in bytes, on maps of other values than 0 and 1; every thread count.
TEST(Barycentre, SameCentreAsPixelByPixelWhateverTheThreads) {
  Image8 uneven = fixtures::randomImage(700, 301, 0.3, 7);
  uneven.block(0, 0, 700, 3).setConstant(200);  // three full columns: 700 rows overflow a byte count
  uneven(650, 299) = 2;
  struct Case {
    const char* name;
    Image8 image;
    int col0, row0, cols, rows;
  };
  const Case cases[] = {
      {"whole uneven map", uneven, 0, 0, 301, 700},
      {"rows past two bands", uneven, 1, 5, 299, 600},
      {"narrower than a vector", uneven, 290, 100, 11, 550},
      {"one row", uneven, 0, 699, 301, 1},
      {"dense", fixtures::randomImage(520, 97, 0.9, 3), 4, 2, 93, 517},
      {"sparse corner", fixtures::pixels(300, 300, {{299, 299}, {298, 297}}), 200, 200, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Centre expected = plainCentre(c.image, c.col0, c.row0, c.cols, c.rows);
    for (const int threads : {1, 2, 3, 8}) {
      setThreadCount(threads);
      const Centre centre = barycentre(c.image, c.col0 + 1, c.row0 + 1, c.cols, c.rows);
      EXPECT_EQ(centre.x, expected.x) << threads << " threads";
      EXPECT_EQ(centre.y, expected.y) << threads << " threads";
    }
  }
  setThreadCount(0);
}

TEST(Barycentre, RefusesNonFiniteBounds) {
  EXPECT_THROW(barycentre(fixtures::full(3, 3), NAN, 1, 3, 3), std::invalid_argument);
  EXPECT_THROW(barycentre(fixtures::full(3, 3), 1, 1, INFINITY, 3), std::invalid_argument);
}

}  // namespace
}  // namespace kernels
