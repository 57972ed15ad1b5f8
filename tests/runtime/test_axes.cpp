#include <gtest/gtest.h>

#include <QWidget>

#include "runtime/axes.h"
#include "runtime/handles.h"

namespace {

// An axes in a plain drawing area, placed as the code places it (origin at the bottom-left).
struct Fixture {
  QWidget area;
  rt::Axes* axes = new rt::Axes(&area);  // owned by the area
  Fixture() {
    area.resize(400, 300);
    axes->setPosition(40, 20, 200, 100);
  }
};

TEST(Axes, PositionIsMeasuredFromTheBottomLeft) {
  Fixture f;
  EXPECT_EQ(f.axes->geometry(), QRect(40, 180, 200, 100));
  EXPECT_EQ(f.axes->position(), QRectF(40, 20, 200, 100));
  f.axes->setPosition(40, 20, -5, 0);  // a window too small for the view
  EXPECT_EQ(f.axes->width(), 0);
}

TEST(Axes, ImageAxesShowWholePixelsWithRowOneOnTop) {
  Fixture f;
  f.axes->setImageAxes(true);
  // 200 x 100 screen pixels for columns 11..110 and rows 1..50: two screen pixels per image pixel.
  f.axes->setXLim(11, 110);
  f.axes->setYLim(1, 50);
  EXPECT_EQ(f.axes->toPixel(11, 1), QPointF(1, 1));  // centre of the first pixel
  EXPECT_EQ(f.axes->toPixel(10.5, 0.5), QPointF(0, 0));
  EXPECT_EQ(f.axes->toPixel(110.5, 50.5), QPointF(200, 100));
  const QPointF back = f.axes->toData(QPointF(3, 99));
  EXPECT_DOUBLE_EQ(back.x(), 12);
  EXPECT_DOUBLE_EQ(back.y(), 50);
}

TEST(Axes, PlotAxesGrowUpwardsAndTakeLogScales) {
  Fixture f;
  f.axes->setXLim(1, 101);
  f.axes->setYLim(0, 10);
  EXPECT_EQ(f.axes->toPixel(51, 5), QPointF(100, 50));
  f.axes->setXLim(1, 1000);
  f.axes->setScales(true, false);
  EXPECT_NEAR(f.axes->toData(QPointF(100, 0)).x(), std::pow(10.0, 1.5), 1e-9);
}

TEST(Axes, AutomaticLimitsFollowTheDataOnNiceSteps) {
  Fixture f;
  std::vector<double> x, y;
  for (int i = 1; i <= 100; ++i) {
    x.push_back(i);
    y.push_back(0.37 * i);
  }
  f.axes->addLine(x, y, Qt::blue);
  EXPECT_EQ(f.axes->xLim(), (std::pair<double, double>{0, 100}));
  EXPECT_EQ(f.axes->yLim(), (std::pair<double, double>{0, 40}));
  f.axes->setXLim(5, 6);
  EXPECT_EQ(f.axes->xLim(), (std::pair<double, double>{5, 6}));
}

TEST(Axes, ObjectsLiveUntilDeleted) {
  Fixture f;
  const rt::Handle line = f.axes->addLine({1, 2}, {3, 4}, Qt::red, rt::Value("Serie"));
  const rt::Handle rect = f.axes->addRectangle(QRectF(1, 1, 2, 2), Qt::blue);
  EXPECT_EQ(f.axes->children(), (std::vector<rt::Handle>{line, rect}));
  EXPECT_TRUE(rt::handleExists(line));
  EXPECT_EQ(rt::findItem(line)->userData, rt::Value("Serie"));
  EXPECT_EQ(rt::axesOf(rect), f.axes);
  rt::deleteObject(line);
  EXPECT_FALSE(rt::handleExists(line));
  rt::deleteObject(line);  // deleting twice does nothing
  f.axes->clear();
  EXPECT_FALSE(rt::handleExists(rect));
  EXPECT_TRUE(f.axes->children().empty());
  EXPECT_TRUE(rt::handleExists(rt::handleOf(f.axes)));
}

TEST(Axes, ImageIsDrawnThroughTheWindowColourMap) {
  Fixture f;
  rt::setColormap(&f.area, {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(179, 179, 179), qRgb(204, 204, 204)});
  rt::Image8 image(2, 4);
  image << 0, 1, 2, 3, 3, 2, 1, 0;
  f.axes->setImageAxes(true);
  f.axes->addImage(image);
  f.axes->setXLim(1, 4);
  f.axes->setYLim(1, 2);
  const QImage shot = f.axes->grab().toImage();
  // 200 x 100 pixels: each image pixel is 50 x 50 on screen.
  const QRgb expected[2][4] = {
      {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(179, 179, 179), qRgb(204, 204, 204)},
      {qRgb(204, 204, 204), qRgb(179, 179, 179), qRgb(0, 0, 0), qRgb(255, 255, 255)}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(shot.pixel(25 + 50 * c, 25 + 50 * r), expected[r][c]) << r << "," << c;
}

TEST(Axes, PointerShapes) {
  QWidget w;
  rt::setPointer(&w, "CrossHair");
  EXPECT_EQ(w.cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(rt::pointer(&w), "crosshair");
  rt::setPointer(&w, "watch");
  EXPECT_EQ(w.cursor().shape(), Qt::WaitCursor);
  EXPECT_THROW(rt::setPointer(&w, "banana"), rt::RuntimeError);
}

}  // namespace
