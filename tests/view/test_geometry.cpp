#include <gtest/gtest.h>

#include <cmath>

#include "view/geometry.h"

namespace {

using view::Position;

TEST(ViewGeometry, ImageLayouts) {
  struct Case {
    const char* what;
    double w, h, pw, ph;
    bool automatic;
    double zoom;
    app::VisibleArea visible;
    Position position;
    double zoomAfter;
    app::VisibleArea visibleAfter;
    const char* scale;
  };
  const app::VisibleArea whole{1, 500, 1, 400};
  const Case cases[] = {
      {"fits", 500, 400, 800, 600, true, 1, whole, {40, 185, 500, 400}, 1, whole, "Scale : 100%"},
      {"width-limited", 1520, 400, 800, 600, true, 1, whole, {40, 385, 760, 200}, 0.5, whole, "Scale : 50%"},
      {"height-limited", 500, 1130, 800, 600, true, 1, whole, {40, 20, 250, 565}, 0.5, whole, "Scale : 50%"},
      {"both", 2000, 2000, 800, 600, true, 1, whole, {40, 20, 565, 565}, 0.2825, whole, "Scale : 28%"},
      // A side shrunk below three pixels keeps the frame's two lines and a pixel between them; a low
      // view keeps its top 15 pixels below the area's, where the layout put it.
      {"one column", 1, 5000, 800, 600, true, 1, whole, {40, 20, 3, 565}, 0.113, whole, "Scale : 11%"},
      {"one row", 5000, 1, 800, 600, true, 1, whole, {40, 582, 760, 3}, 0.152, whole, "Scale : 15%"},
      {"one column at 200 %",
       1,
       200,
       800,
       600,
       false,
       2,
       {1, 1, 1, 200},
       {40, 185, 3, 400},
       2,
       {1, 1, 1, 200},
       "Scale : 200%"},
      {"exactly w + 40 wide",
       500,
       400,
       540,
       600,
       true,
       1,
       whole,
       {40, 185, 500, 400},
       1,
       whole,
       "Scale : 100%"},
      {"manual 0.5",
       500,
       400,
       800,
       600,
       false,
       0.5,
       {7, 9, 3, 5},
       {40, 385, 250, 200},
       0.5,
       whole,
       "Scale : 50%"},
      {"manual 2",
       500,
       400,
       800,
       600,
       false,
       2,
       {1, 9, 1, 5},
       {40, 20, 760, 565},
       2,
       {1, 380, 1, 282.5},
       "Scale : 200%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const view::ImageLayout l = view::layoutImage(c.w, c.h, c.pw, c.ph, c.automatic, c.zoom, c.visible);
    for (int i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(l.position[i], c.position[i]) << i;
    EXPECT_DOUBLE_EQ(l.zoom, c.zoomAfter);
    EXPECT_EQ(l.visible, c.visibleAfter);
    EXPECT_EQ(l.scaleText, c.scale);
  }
  const view::ImageLayout automatic = view::layoutImage(500, 400, 800, 600, true, 1, whole);
  EXPECT_EQ(automatic.xLim[1], 500);
  EXPECT_EQ(automatic.yLim[1], 400);
  EXPECT_EQ(view::layoutSeries(800, 600), (Position{40, 40, 750, 550}));
}

TEST(ViewGeometry, DegenerateLayoutsKeepIncreasingLimits) {
  // A one-row image and a drawing area too small for any view.
  for (const auto& l : {view::layoutImage(300, 1, 30, 20, true, 1, {1, 300, 1, 1}),
                        view::layoutImage(300, 1, 30, 20, false, 4, {1, 300, 1, 1})}) {
    EXPECT_GE(l.xLim[1], l.xLim[0]);
    EXPECT_GE(l.yLim[1], l.yLim[0]);
    EXPECT_GE(l.position[2], 0);
    EXPECT_GE(l.position[3], 0);
  }
}

TEST(ViewGeometry, ZoomSequences) {
  std::vector<double> in, out;
  double z = 1;
  for (int i = 0; i < 12; ++i)
    in.push_back(z = view::zoomInStep(z, 1e9));
  z = 1;
  for (int i = 0; i < 8; ++i)
    out.push_back(z = view::zoomOutStep(z));
  const std::vector<double> expectedIn = {1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 4, 4.8, 5.8, 7, 8.4, 10.1};
  const std::vector<double> expectedOut = {0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.1};
  for (std::size_t i = 0; i < in.size(); ++i)
    EXPECT_NEAR(in[i], expectedIn[i], 1e-12) << i;
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_NEAR(out[i], expectedOut[i], 1e-12) << i;
  EXPECT_NEAR(view::zoomInStep(0.6, 1e9), 0.8, 1e-12);
  EXPECT_NEAR(view::zoomOutStep(1.8), 1.5, 1e-12);
  EXPECT_NEAR(view::zoomOutStep(1.2), 1, 1e-12);
  EXPECT_NEAR(view::zoomInStep(0.4372, 1e9), 0.6, 1e-12);
  EXPECT_NEAR(view::zoomOutStep(0.4372), 0.3, 1e-12);
  EXPECT_NEAR(view::zoomInStep(0.05, 1e9), 0.1, 1e-12);
  EXPECT_NEAR(view::zoomOutStep(0.05), 0.1, 1e-12);
  // The step in stops where one whole pixel fills the view.
  EXPECT_EQ(view::zoomInStep(500, 560), 560);
  EXPECT_EQ(view::zoomInStep(600, 560), 600);
}

TEST(ViewGeometry, Pans) {
  struct Case {
    app::VisibleArea from;
    double dx, dy, w, h;
    app::VisibleArea to;
  };
  const Case cases[] = {
      {{10, 390, 1, 100}, -30, 0, 500, 400, {1, 381, 1, 100}},
      {{300, 480, 1, 100}, 50, 0, 500, 400, {320, 500, 1, 100}},
      {{450, 650, 1, 100}, 0, 0, 500, 400, {300, 500, 1, 100}},
      {{1, 100, 20, 80}, 0, -13.5, 500, 400, {1, 100, 6.5, 66.5}},
      // A visible part wider than the shown image keeps the image in view.
      {{1, 1000, 1, 100}, 17, 0, 300, 400, {1, 300, 1, 100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(view::pan(c.from, c.dx, c.dy, c.w, c.h), c.to);
}

TEST(ViewGeometry, PointerPositions) {
  const Position image{40, 20, 300, 200};
  EXPECT_EQ(view::pixelUnder(40, 219, image, 1, 1, 1), (std::array<double, 2>{1, 1}));
  EXPECT_EQ(view::pixelUnder(339, 20, image, 1, 1, 1), (std::array<double, 2>{300, 200}));
  EXPECT_EQ(view::pixelUnder(39, 220, image, 1, 1, 1), (std::array<double, 2>{0, 0}));
  for (auto [offset, column] : {std::pair{0, 11}, {2, 11}, {3, 12}, {4, 12}, {5, 13}})
    EXPECT_EQ(view::pixelUnder(40 + offset, 219, image, 11, 1, 2.5)[0], column);
  EXPECT_EQ(view::pixelUnder(41, 219, image, 1, 1, 0.5)[0], 3);

  const Position series{40, 40, 400, 300};
  const double xl[2] = {1, 101}, yl[2] = {0, 10};
  EXPECT_EQ(view::dataUnder(240, 189, series, xl, yl, false), (std::array<double, 2>{51, 5}));
  const double xlog[2] = {1, 1000}, ylog[2] = {1, 10};
  EXPECT_EQ(view::dataUnder(240, 40, series, xlog, ylog, true)[0], 32);

  // The hit test: left edge out, right edge in, the vertical band shifted down by one.
  const Position a{40, 20, 300, 200};
  EXPECT_FALSE(view::overAxes(40, 100, a));
  EXPECT_TRUE(view::overAxes(41, 100, a));
  EXPECT_TRUE(view::overAxes(340, 100, a));
  EXPECT_FALSE(view::overAxes(341, 100, a));
  EXPECT_TRUE(view::overAxes(100, 19, a));
  EXPECT_FALSE(view::overAxes(100, 18.5, a));
  EXPECT_TRUE(view::overAxes(100, 218.5, a));
  EXPECT_FALSE(view::overAxes(100, 219, a));
}

// The read-out's pointers over axes of [40 215 500 200] (the +1 on y puts the row below the axes at the
// low limit), with limits further apart than the largest double: each position stays finite, where the
// plain formula gives inf and nan. The limits [0 10] and [0 5] keep their values.
TEST(ViewGeometry, PointerPositionsBetweenLimitsAtTheEndsOfTheDoubles) {
  const Position axes{40, 215, 500, 200};
  struct Case {
    double px, py;
    double x, y;          // under [0 10] x [0 5]
    double xWide, yWide;  // under [-1e308 1e308] on both axes
  };
  const Case cases[] = {
      {540, 314, 10, 2.5, 1e308, 0},
      {290, 214, 5, 0, 0, -1e308},
      {290, 413, 5, 4.975, 0, 9.9e307},
      {41, 215, 0.02, 0.025, -9.96e307, -9.9e307},
  };
  const double xl[2] = {0, 10}, yl[2] = {0, 5};
  const double wide[2] = {-1e308, 1e308};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << " " << c.py);
    const auto narrow = view::dataUnderExact(c.px, c.py, axes, xl, yl, false);
    EXPECT_NEAR(narrow[0], c.x, 1e-12);
    EXPECT_NEAR(narrow[1], c.y, 1e-12);
    const auto far = view::dataUnderExact(c.px, c.py, axes, wide, wide, false);
    ASSERT_TRUE(std::isfinite(far[0]) && std::isfinite(far[1])) << far[0] << " " << far[1];
    EXPECT_NEAR(far[0], c.xWide, 1e295);
    EXPECT_NEAR(far[1], c.yWide, 1e295);
    // Rounded for the main window's read-out, they stay the same finite numbers.
    const auto rounded = view::dataUnder(c.px, c.py, axes, wide, wide, false);
    EXPECT_EQ(rounded, far);
  }
}

TEST(ViewGeometry, NearestCurvePoint) {
  EXPECT_EQ(view::nearestPoint({5, 7}, {5, 5}, 6, 5), 1);
  EXPECT_EQ(view::nearestPoint({5, 7}, {5, 5}, 7.2, 5), 2);
  EXPECT_EQ(view::nearestPoint({}, {}, 6, 5), 0);
  EXPECT_EQ(view::nearestPoint({1}, {1}, 1 + 3163, 1), 0);
  EXPECT_EQ(view::nearestPoint({1}, {1}, 1 + 3162, 1), 1);
}

}  // namespace
