#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QWidget>
#include <cmath>
#include <limits>

#include "runtime/axes.h"
#include "runtime/handles.h"
#include "support/axisLabelValues.h"
#include "support/wholeAxisValues.h"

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

TEST(Axes, LogLimitsPassOverValuesTheScaleCannotShow) {
  struct Case {
    std::vector<double> y;
    bool log;
    std::pair<double, double> limits;
  };
  const Case cases[] = {
      {{0, 1, 3, 50}, true, {1, 100}},
      {{-2, 0.02, 7}, true, {0.01, 10}},
      {{0, -1}, true, {1, 10}},  // nothing to show
      // Decades past the doubles (10^-324 is 0, 10^309 infinite): the data's own ends.
      {{5e-324, 1}, true, {5e-324, 1}},
      {{1, std::numeric_limits<double>::max()}, true, {1, std::numeric_limits<double>::max()}},
      {{0, 1, 3, 50}, false, {0, 50}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.axes->setScales(false, c.log);
    f.axes->addLine(std::vector<double>(c.y.size(), 1.0), c.y, Qt::blue);
    EXPECT_EQ(f.axes->yLim(), c.limits) << c.y.front() << " log " << c.log;
  }
}

// A line flat up to rounding is drawn flat: the automatic limits are 1 % either side of its value
// (1 either side of 0), not the span of its noise.
TEST(Axes, AFlatLineGetsLimitsAroundItsValue) {
  struct Case {
    std::vector<double> y;
    bool log;
    std::pair<double, double> limits;
  };
  const double v = 1.46497352;
  const Case cases[] = {
      {{v, v * (1 + 1e-15), v, v * (1 - 1e-15)}, false, {v * 0.99, v * 1.01}},
      {{-250, -250}, false, {-252.5, -247.5}},
      {{0, 0, 0}, false, {-1, 1}},
      {{100, 100}, true, {99, 101}},
      {{3, 3.5}, false, {3, 3.5}},  // not flat: its own span, on its ticks
  };
  for (const Case& c : cases) {
    Fixture f;
    f.axes->setScales(false, c.log);
    f.axes->addLine(std::vector<double>(c.y.size(), 1.0), c.y, Qt::blue);
    const auto [low, high] = f.axes->yLim();
    EXPECT_NEAR(low, c.limits.first, 1e-12) << c.y.front() << " log " << c.log;
    EXPECT_NEAR(high, c.limits.second, 1e-12) << c.y.front() << " log " << c.log;
  }
}

TEST(Axes, LinesBreakAtPointsTheirScalesCannotPlace) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double x, y;  // the middle point of five on the line y = 10
    bool yLog;
  };
  const Case cases[] = {
      {"y not a number", 2, nan, false},
      {"x infinite", inf, 10, false},
      {"y infinite", 2, -inf, false},
      {"y 0 on a log scale", 2, 0, true},
      {"y negative on a log scale", 2, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.axes->setScales(false, c.yLog);
    f.axes->setXLim(0, 4);
    f.axes->setYLim(1, 100);
    const rt::Handle line = f.axes->addLine({0, 1, c.x, 3, 4}, {10, 10, c.y, 10, 10}, Qt::red);
    // GCC 12 warns of overlapping copies in this std::string assignment, which cannot overlap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    rt::findItem(line)->marker = "o";
#pragma GCC diagnostic pop
    const QImage shot = f.axes->grab().toImage();
    const int row = static_cast<int>(f.axes->toPixel(0, 10).y());
    // 50 screen pixels per unit of x: drawn up to x = 1 and from x = 3, nothing between them.
    EXPECT_EQ(shot.pixel(25, row), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(175, row), qRgb(255, 0, 0));
    for (int x = 60; x <= 140; x += 10)
      EXPECT_EQ(shot.pixel(x, row), qRgb(255, 255, 255)) << x;
  }
}

TEST(Axes, ImageInPlotAxesHasRowOneAtTheBottom) {
  Fixture f;  // 200 x 100 screen pixels
  rt::setColormap(&f.area, {qRgb(255, 255, 255), qRgb(0, 0, 0)});
  rt::Image8 image(2, 4);
  image << 1, 0, 0, 0,  //
      0, 0, 0, 1;
  f.axes->addImage(image);
  // Pixel centres on whole coordinates: the image spans [0.5, 4.5] x [0.5, 2.5].
  EXPECT_EQ(f.axes->xLim(), (std::pair<double, double>{0.5, 4.5}));
  EXPECT_EQ(f.axes->yLim(), (std::pair<double, double>{0.5, 2.5}));
  EXPECT_EQ(f.axes->toPixel(1, 1), QPointF(25, 75));
  const QImage shot = f.axes->grab().toImage();
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) {
      const QRgb expected = image(r, c) == 1 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
      // Row r + 1 is drawn r screen bands above the bottom one.
      EXPECT_EQ(shot.pixel(25 + 50 * c, 75 - 50 * r), expected) << r << "," << c;
    }
}

TEST(Axes, ShrunkImageInPlotAxesKeepsRowOneAtTheBottom) {
  Fixture f;
  rt::setColormap(&f.area, {qRgb(255, 255, 255), qRgb(0, 0, 0)});
  rt::Image8 image = rt::Image8::Zero(400, 10);
  // Four image rows to a screen row: rows 1 to 8 make the two bottom screen rows, the lower one under
  // the frame.
  image.topRows(8).setOnes();
  f.axes->addImage(image);
  const QImage shot = f.axes->grab().toImage();
  EXPECT_EQ(shot.pixel(100, 98), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(100, 97), qRgb(255, 255, 255));
  EXPECT_EQ(shot.pixel(100, 1), qRgb(255, 255, 255));
}

// Whatever range of finite width an axis is given (limits typed or zoomed into, down to a few ulps), the
// values drawn beside it read their own ticks, two at least: in the room the series view leaves around
// its axes (40 pixels left and below, 10 above and right) and in a roomier one; both axes take the range.
TEST(Axes, ValuesReadTheirTicksOnEveryRangeAndRoom) {
  struct Range {
    const char* name;
    double low, high;
    bool log;
  };
  const Range ranges[] = {
      {"unit range", 0, 1, false},
      {"1 to the double after it", 1, std::nextafter(1.0, 2.0), false},
      {"0.3 to 0.1 + 0.2", 0.3, 0.1 + 0.2, false},
      {"-2 and the double below", std::nextafter(-2.0, -3.0), -2, false},
      {"1e300 and three doubles above", 1e300, 1e300 * (1 + 6e-16), false},
      {"1e6 to the double after it", 1e6, std::nextafter(1e6, 2e6), false},
      {"-3e-5 and the double above", -3e-5, std::nextafter(-3e-5, 0.0), false},
      {"7e-9 and two doubles above", 7e-9, 7e-9 * (1 + 3e-16), false},
      {"123456.789 and the double above", 123456.789, std::nextafter(123456.789, 1e9), false},
      {"1e6 and three doubles above", 1e6, 1e6 * (1 + 5e-16), false},
      {"0 to the least normal double", 0, 0x1p-1022, false},
      {"1e6 +- 1e-3", 1e6 - 1e-3, 1e6 + 1e-3, false},
      {"2 +- 1e-7", 2 - 1e-7, 2 + 1e-7, false},
      {"1e9 + 50", 1e9, 1e9 + 50, false},
      {"0 to 5e6", 0, 5e6, false},
      {"decades", 1, 1000, true},
      {"1 to the double after it, logarithmic", 1, std::nextafter(1.0, 2.0), true},
      {"1e6 +- 1e-3, logarithmic", 1e6 - 1e-3, 1e6 + 1e-3, true},
  };
  struct Room {
    const char* name;
    QSize area;
    QRectF position;  // left, bottom, width, height
  };
  const Room rooms[] = {
      {"series view", {700, 500}, {40, 40, 650, 450}},
      {"plot with room", {500, 400}, {70, 50, 400, 300}},
      {"small plot", {300, 250}, {60, 40, 200, 150}},
  };
  for (const Room& room : rooms)
    for (const Range& r : ranges) {
      const std::string name = std::string(room.name) + ", " + r.name;
      SCOPED_TRACE(name);
      QWidget area;
      area.resize(room.area);
      auto* axes = new rt::Axes(&area);  // owned by the area
      axes->setPosition(room.position.left(), room.position.top(), room.position.width(),
                        room.position.height());
      axes->addLine({r.low, r.high}, {r.low, r.high}, Qt::blue);
      axes->setScales(r.log, r.log);
      axes->setXLim(r.low, r.high);
      axes->setYLim(r.low, r.high);
      area.show();
      testing_support::expectAxisLabelsReadTheirTicks(&area, name);
    }
}

// Data at the ends of the doubles: a span past the largest double, a span of two subnormal doubles
// whose sixth is 0, a value alone at either end. The automatic limits hold the data and are finite, the
// ticks are at least two distinct finite values, shown by texts that read them (no "inf" or "nan"), and
// the line from the low to the high value is drawn across the box. The ticks are written out by hand: a
// step of 1, 2 or 5 times a power of ten near a sixth of the span, limits rounded out to it unless that
// passes the largest double (1.797e308), a flat line given 1 % either side or the least double (4.9e-324,
// "5e-324").
TEST(Axes, DataAtTheEndsOfTheDoublesHasFiniteLimitsAndReadableTicks) {
  const double most = std::numeric_limits<double>::max();
  const double least = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    double low, high;
    std::vector<std::string> ticks;
  };
  const Case cases[] = {
      {"-1e308 to 1e308, step 5e307", -1e308, 1e308, {"-1e+308", "-5e+307", "0", "5e+307", "1e+308"}},
      {"-max to max, step 1e308", -most, most, {"-1e+308", "0", "1e+308"}},
      {"1e308 to max, step 2e307", 1e308, most, {"1e+308", "1.2e+308", "1.4e+308", "1.6e+308"}},
      {"0 to max, step 5e307", 0, most, {"0", "5e+307", "1e+308", "1.5e+308"}},
      {"-max to -1e308, step 2e307", -most, -1e308, {"-1.6e+308", "-1.4e+308", "-1.2e+308", "-1e+308"}},
      {"0 to 1e-323, two subnormal doubles", 0, 2 * least, {"0", "5e-324", "1e-323"}},
      {"max alone, step 5e305", most, most, {"1.78e+308", "1.785e+308", "1.79e+308", "1.795e+308"}},
      {"the least double alone", least, least, {"0", "5e-324", "1e-323"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget area;
    area.resize(500, 400);
    auto* axes = new rt::Axes(&area);  // owned by the area
    axes->setPosition(70, 50, 400, 300);
    axes->addLine({c.low, c.high}, {c.low, c.high}, Qt::blue);
    area.show();
    for (const auto& [low, high] : {axes->xLim(), axes->yLim()}) {
      EXPECT_TRUE(std::isfinite(low) && std::isfinite(high)) << low << " " << high;
      EXPECT_LE(low, c.low);
      EXPECT_GE(high, c.high);
      EXPECT_LT(low, high);
      std::vector<std::string> texts;
      for (const rt::Tick& t : rt::axisTicks(low, high, false))
        texts.push_back(t.mantissa);
      EXPECT_EQ(texts, c.ticks);
    }
    testing_support::expectAxisLabelsReadTheirTicks(&area, c.name);
    for (const std::string& text : testing_support::shownValueTexts(&area))
      EXPECT_EQ(QString::fromStdString(text).toLower().indexOf(QRegularExpression("inf|nan")), -1) << text;
    // The pointer at the box's centre reads the middle of the limits.
    const QPointF middle = axes->toData(QPointF(axes->width() / 2.0, axes->height() / 2.0));
    const auto [x1, x2] = axes->xLim();
    const auto [y1, y2] = axes->yLim();
    EXPECT_NEAR(middle.x(), x1 / 2 + x2 / 2, (x2 / 2 - x1 / 2) * 1e-9);
    EXPECT_NEAR(middle.y(), y1 / 2 + y2 / 2, (y2 / 2 - y1 / 2) * 1e-9);
    // The line from corner to corner of the data: in each column of the box between its ends (the frame
    // may hide the outer ones).
    const QPointF from = axes->toPixel(c.low, c.low), to = axes->toPixel(c.high, c.high);
    for (const QPointF& end : {from, to})
      EXPECT_TRUE(QRectF(0, 0, axes->width(), axes->height()).contains(end)) << end.x() << ", " << end.y();
    const QImage shot = axes->grab().toImage();
    int columns = 0;
    for (int x = 0; x < shot.width(); ++x)
      for (int y = 0; y < shot.height(); ++y)
        if (shot.pixel(x, y) == qRgb(0, 0, 255)) {
          ++columns;
          break;
        }
    EXPECT_GE(columns, std::abs(to.x() - from.x()) - 3) << from.x() << " to " << to.x();
    if (c.low != c.high) {
      EXPECT_GE(to.x() - from.x(), 100);
    }
  }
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
