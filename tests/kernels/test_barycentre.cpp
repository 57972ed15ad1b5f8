// Centre of the object pixels in a rectangle.
#include <gtest/gtest.h>

#include "kernels/barycentre.h"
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

TEST(Barycentre, RefusesNonFiniteBounds) {
  EXPECT_THROW(barycentre(fixtures::full(3, 3), NAN, 1, 3, 3), std::invalid_argument);
  EXPECT_THROW(barycentre(fixtures::full(3, 3), 1, 1, INFINITY, 3), std::invalid_argument);
}

}  // namespace
}  // namespace kernels
