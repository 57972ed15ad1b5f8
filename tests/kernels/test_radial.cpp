// Radial mass: hand counts on simple shapes, the naive window count on random images, the by-name entry.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/kernelTable.h"
#include "kernels/radial.h"
#include "referenceCorrelation.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

std::vector<Count> squares(int largest) {
  std::vector<Count> out;
  for (Count k = 0; k <= largest; ++k)
    out.push_back((2 * k + 1) * (2 * k + 1));
  return out;
}

TEST(RadialMass, KnownShapes) {
  // Gauss circle counts #{dx² + dy² ≤ k²}, k = 0..5 (OEIS A000328).
  const std::vector<Count> gauss{1, 5, 13, 29, 49, 81};
  Image8 line = fixtures::blank(21, 21);
  line.row(10).setOnes();
  Image8 dot = fixtures::blank(21, 21);
  dot(10, 10) = 1;
  // A filled disc of radius 3 holds 29 pixels; circles past it see no more.
  const Image8 disc = fixtures::disc(21, 21, 10, 10, 3);
  // A filled 5 x 5 square around the centre: windows up to radius 2 are full, then 25.
  const Image8 square = fixtures::filledSquare(21, 21, 8, 8, 5);
  struct Case {
    const char* name;
    Image8 img;
    WindowShape shape;
    std::vector<Count> mass;
  };
  const Case cases[] = {
      {"full, squares", fixtures::full(21, 21), WindowShape::square, squares(5)},
      {"full, circles", fixtures::full(21, 21), WindowShape::circle, gauss},
      // Any non-zero value is an object pixel (2 marks pixels outside an open analysis's selection).
      {"full of 2, circles", Image8(Image8::Constant(21, 21, 2)), WindowShape::circle, gauss},
      {"line, squares", line, WindowShape::square, {1, 3, 5, 7, 9, 11}},
      {"line, circles", line, WindowShape::circle, {1, 3, 5, 7, 9, 11}},
      {"one pixel", dot, WindowShape::circle, {1, 1, 1, 1, 1, 1}},
      {"empty", fixtures::blank(21, 21), WindowShape::square, {0, 0, 0, 0, 0, 0}},
      {"disc r = 3, circles", disc, WindowShape::circle, {1, 5, 13, 29, 29, 29}},
      {"disc r = 3, squares", disc, WindowShape::square, {1, 9, 25, 29, 29, 29}},
      {"5 x 5 square, squares", square, WindowShape::square, {1, 9, 25, 25, 25, 25}},
      {"5 x 5 square, circles", square, WindowShape::circle, {1, 5, 13, 25, 25, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RadialMass m = analyseRadialeOptim(c.img, 11, 11, c.shape, 5);
    EXPECT_EQ(m.radii, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m.mass, c.mass);
  }
  // Larger radii of the Gauss circle problem.
  EXPECT_EQ(analyseRadialeOptim(fixtures::full(201, 201), 101, 101, WindowShape::circle, 100).mass[10], 317);
  EXPECT_EQ(analyseRadialeOptim(fixtures::full(201, 201), 101, 101, WindowShape::circle, 100).mass[100],
            31417);
}

TEST(RadialMass, CentreRoundingAndBorders) {
  const Image8 img = fixtures::randomImage(30, 40, 0.4, 7);
  struct Case {
    const char* name;
    double x, y, nc;
    double sameX, sameY;
  };
  const Case cases[] = {
      {"fractional centre and radius", 10.4, 7.6, 5.9, 10, 8},
      {"halves away from zero", 10.5, 7.5, 5, 11, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto shape : {WindowShape::square, WindowShape::circle})
      EXPECT_EQ(analyseRadialeOptim(img, c.x, c.y, shape, c.nc).mass,
                analyseRadialeOptim(img, c.sameX, c.sameY, shape, 5).mass);
  }
  // A centre on any border gives the largest radius 0 and one point, the centre's own pixel.
  for (auto [x, y] : {std::pair{1, 15}, std::pair{40, 15}, std::pair{20, 1}, std::pair{20, 30}}) {
    const RadialMass m = analyseRadialeOptim(img, x, y, WindowShape::circle, 0);
    EXPECT_EQ(m.radii, std::vector<double>{0});
    EXPECT_EQ(m.mass, std::vector<Count>{img(y - 1, x - 1)});
  }
}

TEST(RadialMass, EqualsWindowCountOnRandomImages) {
  for (int threads : {1, 4}) {
    setThreadCount(threads);
    for (int side : {64, 131, 256}) {
      const Image8 img = fixtures::randomImage(side, side + 9, 0.3, 100 + side);
      for (auto shape : {WindowShape::square, WindowShape::circle}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, side " << side << ", shape " << int(shape));
        // Centres near a corner with a radius reaching out of the image, and one well inside.
        for (auto [x, y, nc] : {std::tuple{3, 5, 20}, std::tuple{side / 2, side / 2, side / 2 - 1}}) {
          const auto expected = reference::radialMass(img, y - 1, x - 1, nc, shape == WindowShape::circle);
          EXPECT_EQ(analyseRadialeOptim(img, x, y, shape, nc).mass, expected);
        }
      }
    }
  }
  setThreadCount(0);
}

rt::List radialArgs(rt::Value img, double x, double y, double circ, double nc) {
  return {rt::Value(rt::List{std::move(img), x, y, circ, nc})};
}

TEST(RadialGateway, OrderOfInputsAndOutputs) {
  // One pixel right of the centre only: x is the column, y the row.
  Image8 img = fixtures::blank(9, 11);
  img(3, 6) = 1;
  const rt::List out = callKernel("analyseRadialeOptim", radialArgs(img, 6, 4, 0, 3), 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].matrix().rows(), 4);
  EXPECT_EQ(out[0].matrix().cols(), 1);
  EXPECT_EQ(out[0].toDoubles(), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(out[1].toDoubles(), (std::vector<double>{0, 1, 1, 1}));
  // Swapped, the centre is (row 6, column 4): the pixel is 3 columns away.
  EXPECT_EQ(callKernel("analyseRadialeOptim", radialArgs(img, 4, 6, 0, 3), 2)[1].toDoubles(),
            (std::vector<double>{0, 0, 0, 1}));
  // Asked for one result, the entry gives the radii alone.
  EXPECT_EQ(callKernel("analyseRadialeOptim", radialArgs(img, 6, 4, 1, 3), 1).size(), 1u);
  // A double matrix is an image too: every non-zero element is an object pixel.
  EXPECT_EQ(callKernel("analyseRadialeOptim",
                       radialArgs(rt::Matrix(rt::Matrix::Constant(5, 5, 0.5)), 3, 3, 0, 2), 2)[1]
                .toDoubles(),
            (std::vector<double>{1, 9, 25}));
  // A fractional centre and radius as typed: (6.4, 3.6) is the pixel (6, 4), radius 3.5 gives 0..3.
  EXPECT_EQ(callKernel("analyseRadialeOptim", radialArgs(img, 6.4, 3.6, 0, 3.5), 2),
            callKernel("analyseRadialeOptim", radialArgs(img, 6, 4, 0, 3), 2));
  // A centre on the last column: the largest radius is 0 and the one point is the centre's pixel.
  const rt::List border = callKernel("analyseRadialeOptim", radialArgs(img, 11, 4, 1, 0), 2);
  EXPECT_EQ(border[0].toDoubles(), std::vector<double>{0});
  EXPECT_EQ(border[1].toDoubles(), std::vector<double>{0});
}

TEST(RadialGateway, BadInputIsARuntimeError) {
  const Image8 img = fixtures::full(9, 9);
  const reference::RefusedCall cases[] = {
      {"no list", {rt::Value(img), 5, 5, 0, 2}, "one list"},
      {"too few inputs", {rt::Value(rt::List{img, 5, 5})}, "3 inputs given"},
      {"centre outside", radialArgs(img, 0.4, 5, 0, 0),
       "Centre x = 0.4 lies outside the image: the centre column must be from 1 to 9"},
      {"centre past the last row", radialArgs(img, 5, 9.5, 0, 0),
       "Centre y = 9.5 lies outside the image: the centre row must be from 1 to 9"},
      {"negative radius", radialArgs(img, 5, 5, 0, -1),
       "The largest radius around the centre, -1 pixels, must lie between 0 and the image size (9 pixels)"},
      {"radius past the image", radialArgs(img, 5, 5, 0, 1e12),
       "The largest radius around the centre, 1000000000000 pixels, must lie between 0 and the image size"},
      {"not a number", {rt::Value(rt::List{img, 5, "five", 0, 2})}, "y must be a number"},
      {"shape 2", radialArgs(img, 5, 5, 2, 2), "circ = 2"},
      {"empty image", radialArgs(fixtures::blank(0, 0), 1, 1, 0, 0), "Centre x = 1 lies outside the image"},
      {"NaN", radialArgs(img, std::nan(""), 5, 0, 2), "x = NaN"},
  };
  reference::expectRefused("analyseRadialeOptim", cases, 2);
  EXPECT_THROW(callKernel("analyseRadialeOptim", radialArgs(img, 5, 5, 0, 2), 3), rt::RuntimeError);
}

}  // namespace
}  // namespace kernels
