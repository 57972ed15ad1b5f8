// Lines drawn of the steps of a convolution: their abscissae take no memory, their ordinates are the
// state's columns read in place and kept alive by the line, and a line of far more points than the view
// has pixels is drawn as the same picture from a few points per pixel column.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>

#include "runtime/axes.h"
#include "runtime/imageRaster.h"
#include "runtime/sharedMatrix.h"

namespace {

using rt::LineData;

TEST(StepLines, IndicesAndSharedColumnsReadLikeVectors) {
  const LineData x = LineData::indices(100, 4);
  EXPECT_EQ(x, (std::vector<double>{101, 102, 103, 104}));
  EXPECT_TRUE(x.isIndices());
  EXPECT_EQ(x.range(true).low, 101);
  EXPECT_EQ(LineData::indices(-2.5, 5).range(true).low, 0.5);

  rt::Matrix m(3, 2);
  m << 1, 10, 2, 20, 3, 30;
  rt::SharedMatrix steps(m);
  const LineData second = LineData::shared(steps.share(), steps.data() + 3, 3);
  EXPECT_EQ(second, (std::vector<double>{10, 20, 30}));
  // The state moves on (the analysis closed, another one run): the line keeps the values it drew.
  steps = rt::Matrix::Zero(1, 1);
  EXPECT_EQ(second, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(second.range(false).high, 30);
  // A copy made before a change does not see it.
  rt::SharedMatrix a(m), b = a;
  a.edit()(0, 0) = 99;
  EXPECT_EQ(b(0, 0), 1);
}

QImage grab(rt::Axes& axes) {
  QImage image(axes.size(), QImage::Format_RGB32);
  axes.render(&image);
  return image;
}

// The same polyline through every point, on the same white box.
QImage everyPoint(const rt::Axes& axes, const std::vector<double>& x, const std::vector<double>& y) {
  QImage every(axes.size(), QImage::Format_RGB32);
  every.fill(Qt::white);
  QPainter painter(&every);
  QPolygonF points;
  for (std::size_t i = 0; i < y.size(); ++i)
    points << axes.toPixel(x[i], y[i]);
  painter.setPen(QPen(Qt::red, 1));
  painter.drawPolyline(points);
  painter.setPen(Qt::black);
  painter.drawRect(every.rect().adjusted(0, 0, -1, -1));
  return every;
}

struct Comparison {
  int differing = 0;
  int red = 0;
  int columnsOff = 0;  // columns whose line reaches more than a pixel higher or lower
};

Comparison compare(const QImage& merged, const QImage& every) {
  Comparison out;
  for (int c = 1; c < every.width() - 1; ++c) {
    int top[2] = {-1, -1}, bottom[2] = {-1, -1};
    for (int r = 0; r < every.height(); ++r) {
      const QRgb drawn[2] = {merged.pixel(c, r), every.pixel(c, r)};
      out.differing += drawn[0] != drawn[1];
      out.red += drawn[1] == qRgb(255, 0, 0);
      for (int k = 0; k < 2; ++k)
        if (drawn[k] == qRgb(255, 0, 0)) {
          if (top[k] < 0) top[k] = r;
          bottom[k] = r;
        }
    }
    out.columnsOff += std::abs(top[0] - top[1]) > 1 || std::abs(bottom[0] - bottom[1]) > 1;
  }
  return out;
}

std::vector<double> walk(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> step;
  std::vector<double> y(n);
  double v = 0;
  for (double& e : y)
    e = v += step(random);
  return y;
}

QImage penPicture(const QPolygonF& points) {
  QImage pen(120, 100, QImage::Format_ARGB32_Premultiplied);
  pen.fill(Qt::transparent);
  QPainter painter(&pen);
  painter.setPen(QPen(Qt::red, 1));
  painter.drawPolyline(points);
  return pen;
}

QImage litPicture(const QPolygonF& points) {
  QImage lit(120, 100, QImage::Format_ARGB32_Premultiplied);
  lit.fill(Qt::transparent);
  rt::raster::PixelStroker stroker(
      {reinterpret_cast<std::uint32_t*>(lit.bits()), lit.width(), lit.height(), lit.bytesPerLine() / 4},
      qRgb(255, 0, 0));
  stroker.polyline(points.constData(), static_cast<std::size_t>(points.size()));
  return lit;
}

// Pixels lit by one picture only, and those of them with no pixel of the other picture among their eight
// neighbours.
std::pair<int, int> pixelsApart(const QImage& a, const QImage& b) {
  int differing = 0, astray = 0;
  const auto on = [](const QImage& image, int c, int r) {
    return c >= 0 && r >= 0 && c < image.width() && r < image.height() && image.pixel(c, r) != 0;
  };
  for (int r = 0; r < a.height(); ++r)
    for (int c = 0; c < a.width(); ++c) {
      if (on(a, c, r) == on(b, c, r)) continue;
      ++differing;
      const QImage& other = on(a, c, r) ? b : a;
      bool near = false;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          near = near || on(other, c + dc, r + dr);
      astray += !near;
    }
  return {differing, astray};
}

// A segment lit pixel by pixel lights exactly the pixels a one-pixel pen lights; a polyline the same but
// at a few joints, by a pixel.
TEST(StepLines, PixelsLitAsThePenLightsThem) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> anywhere(-40, 160), near(-1.5, 1.5), wide(-25, 25);
  int segmentsDiffering = 0;
  for (int i = 0; i < 3000; ++i) {
    // Long and short, inside, across and outside the buffer, on whole and half pixels too.
    QPointF a(anywhere(random), anywhere(random));
    QPointF b = i % 3 == 0 ? a + QPointF(near(random), near(random)) : QPointF(anywhere(random), anywhere(random));
    if (i % 5 == 0) a = QPointF(std::round(a.x() * 2) / 2, std::round(a.y() * 2) / 2);
    if (i % 7 == 0) b.setX(a.x());
    segmentsDiffering += penPicture({a, b}) != litPicture({a, b});
  }
  EXPECT_EQ(segmentsDiffering, 0);

  const auto walkFrom = [&](QPointF p, int n, std::uniform_real_distribution<double>& d) {
    QPolygonF points{p};
    for (int i = 1; i < n; ++i)
      points << (p += QPointF(d(random), d(random)));
    return points;
  };
  QPolygonF closed = walkFrom({60, 40}, 40, wide);
  closed << closed.front();
  QPolygonF turns;  // back and forth along rows and columns, ends on whole and half pixels
  for (int i = 0; i < 12; ++i)
    turns << QPointF(10 + (i % 2) * 40.5, 10 + i * 3) << QPointF(10 + (i % 2) * 40.5, 50 - i * 2.25);
  struct Case {
    const char* name;
    QPolygonF points;
    int differing;
  };
  const Case cases[] = {
      {"turns", turns, 0},
      {"steps of a pixel or so", walkFrom({60, 50}, 3000, near), 60},
      {"long segments, some outside", walkFrom({60, 50}, 200, wide), 40},
      {"closed", closed, 10},
      {"one point", {QPointF(20.5, 20.5)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage pen = penPicture(c.points);
    const auto [differing, astray] = pixelsApart(pen, litPicture(c.points));
    EXPECT_LE(differing, c.differing);
    EXPECT_EQ(astray, 0);
  }
}

TEST(StepLines, ACurveOfManyPointsDrawsTheSamePicture) {
  // A closed wobbly curve of 100 000 points in a 300-pixel view: many points per pixel.
  const std::size_t n = 100000;
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * static_cast<double>(i) / n;
    const double r = 100 + 20 * std::sin(7 * a);
    x[i] = 150 + r * std::cos(a);
    y[i] = 150 + r * std::sin(a);
  }
  rt::Axes axes;
  axes.resize(300, 300);
  axes.addLine(x, y, Qt::red);
  // Only where the pen starts a segment inside a pixel does it light a neighbour instead.
  const QImage first = grab(axes);
  const Comparison c = compare(first, everyPoint(axes, x, y));
  EXPECT_EQ(c.columnsOff, 0);
  EXPECT_LT(c.differing, c.red / 20) << c.differing << " of " << c.red;
  // Drawn again from the pixels the first drawing lit; a view of another size lights them anew.
  EXPECT_EQ(grab(axes), first);
  rt::Axes fresh;
  for (rt::Axes* a : {&axes, &fresh})
    a->resize(250, 300);
  fresh.addLine(x, y, Qt::red);
  EXPECT_EQ(grab(axes), grab(fresh));
  EXPECT_NE(grab(axes).size(), first.size());
}

TEST(StepLines, ASeriesOfManyPointsDrawsItsColumnsAsEveryPointDoes) {
  const std::vector<double> y = walk(200000, 7);
  std::vector<double> x(y.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<double>(i + 1);
  rt::Axes axes;
  axes.resize(400, 300);
  axes.addLine(LineData::indices(0, y.size()), y, Qt::red);
  // Each column from its lowest to its highest point: where a tip falls between two columns the pen may
  // put it on the other one, so a few columns reach a few pixels less far; nothing else differs.
  const Comparison c = compare(grab(axes), everyPoint(axes, x, y));
  EXPECT_LT(c.columnsOff, 398 / 10) << c.columnsOff;
  EXPECT_LT(c.differing, c.red / 30) << c.differing << " of " << c.red;
}

TEST(StepLines, ALineGivenNewValuesIsDrawnWithThem) {
  const std::vector<double> first = walk(50000, 1), second = walk(50000, 2);
  rt::Axes axes, fresh;
  for (rt::Axes* a : {&axes, &fresh}) {
    a->resize(300, 200);
    a->setXLim(1, 50000);
    a->setYLim(-400, 400);
  }
  const rt::Handle line = axes.addLine(LineData::indices(0, first.size()), first, Qt::red);
  fresh.addLine(LineData::indices(0, second.size()), second, Qt::red);
  const QImage before = grab(axes);
  EXPECT_EQ(grab(axes), before);  // drawn again from what the first drawing found
  axes.item(line)->yData = second;
  EXPECT_EQ(grab(axes), grab(fresh));
  EXPECT_NE(grab(axes), before);
}

}  // namespace
