// The plots of the main window show their values: a series opened in the real window has ticks and
// numbers beside its axes' box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "files/documentWindow.h"
#include "runtime/axisTicks.h"
#include "runtime/objects.h"
#include "support/axisLabelValues.h"
#include "support/wholeAxisValues.h"

namespace {

class AxisValuesTest : public DocumentWindowTest {
 protected:
  // Opens the series of 200 values that repeat `values` in turn.
  void openRepeating(const std::vector<const char*>& values) {
    QFile series(QString::fromStdString(path("series.txt")));
    ASSERT_TRUE(series.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (std::size_t i = 0; i < 200; ++i)
      series.write(QByteArray(values[i % values.size()]) + "\n");
    series.close();
    open("series.txt");
    ASSERT_EQ(app::state().DATATYPE, 4);
  }
};

// The dark pixels of a part of the window as it is drawn.
int darkPixels(QWidget* window, const QRect& part) {
  const QImage shot = window->grab(part).toImage();
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      dark += qGray(shot.pixel(x, y)) < 96;
  return dark;
}

TEST_F(AxisValuesTest, ASeriesIsReadAgainstValuesOnBothAxes) {
  window_->resize(700, 500);
  QFile series(QString::fromStdString(path("series.txt")));
  ASSERT_TRUE(series.open(QIODevice::WriteOnly));
  for (int i = 1; i <= 300; ++i)
    series.write(QByteArray::number(i % 37) + "\n");
  series.close();
  open("series.txt");
  ASSERT_EQ(app::state().DATATYPE, 4);

  auto* plot = rt::objectAs<rt::Axes>(app::state().H.at("axeSerie").handle());
  ASSERT_TRUE(plot->isVisible());
  window_->grab();  // paints the axes, which places the values around them
  const QRect box(plot->mapTo(window_, QPoint(0, 0)), plot->size());
  const QRect left(box.left() - rt::AxisRuler::leftRoom, box.top(), rt::AxisRuler::leftRoom, box.height());
  const QRect below(box.left(), box.bottom() + 1, box.width(), rt::AxisRuler::bottomRoom);
  EXPECT_GT(darkPixels(window_, left), 40);
  EXPECT_GT(darkPixels(window_, below), 40);

  // Emptied axes keep no values of what they showed.
  plot->clear();
  window_->grab();
  EXPECT_EQ(darkPixels(window_, left), 0);
  open("series.txt");

  // A layout can turn them off.
  plot->setProperty("ticks", false);
  plot->hide();
  plot->show();
  window_->grab();
  EXPECT_EQ(darkPixels(window_, left), 0);
}

// A series of large values: the values beside its axes are written over a power of ten, whole.
TEST_F(AxisValuesTest, LargeValuesOfASeriesAreShownWhole) {
  window_->resize(700, 500);
  QFile series(QString::fromStdString(path("series.txt")));
  ASSERT_TRUE(series.open(QIODevice::WriteOnly));
  for (int i = 1; i <= 300; ++i)
    series.write(QByteArray::number(1000 * i + 150000 * (i % 7)) + "\n");
  series.close();
  open("series.txt");
  ASSERT_EQ(app::state().DATATYPE, 4);
  testing_support::expectWholeAxisValues(window_, "series to 1200000");
  testing_support::expectAxisLabelsReadTheirTicks(window_, "series to 1200000");
}

// Series that vary in their last digits only: the values beside the axis tell the ticks apart, each
// reading its own value, two at least, and stay whole. The series axis leaves 10 pixels above its box for
// the difference's end text ("+ 999999.99" over 1e6 +- 1e-3).
TEST_F(AxisValuesTest, SeriesVaryingInTheirLastDigitsReadTheirOwnValues) {
  window_->resize(700, 500);
  struct Case {
    const char* name;
    double base, noise;
  };
  const Case cases[] = {
      {"2 +- 1e-7", 2, 1e-7},
      {"-2 +- 1e-7", -2, 1e-7},
      {"1.46497 + 1e-5", 1.46497, 1e-5},
      {"1e6 + 30", 1e6, 30},
      {"1e9 + 50", 1e9, 50},
      {"1e-6 + 1e-11", 1e-6, 1e-11},
      {"1e6 +- 1e-3", 1e6 - 1e-3, 2e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile series(QString::fromStdString(path("series.txt")));
    ASSERT_TRUE(series.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int i = 0; i <= 200; ++i)
      series.write(QByteArray::number(c.base + c.noise * ((i * 37) % 101) / 100.0, 'g', 17) + "\n");
    series.close();
    open("series.txt");
    ASSERT_EQ(app::state().DATATYPE, 4);
    testing_support::expectWholeAxisValues(window_, c.name);
    testing_support::expectAxisLabelsReadTheirTicks(window_, c.name);
  }
}

// Series at the ends of the doubles, their values alternating: more than the largest double / pixels
// apart, up to 1e308 in all, or subnormal. The curve is drawn from its lowest to its highest value, on
// axes whose values read their ticks, whole, none of them "inf" or "nan".
TEST_F(AxisValuesTest, SeriesAtTheEndsOfTheDoublesAreDrawnOnReadableAxes) {
  window_->resize(700, 500);
  struct Case {
    const char* name;
    std::vector<const char*> values;  // repeated in turn
  };
  const Case cases[] = {
      {"+-1e305", {"1e305", "-1e305"}}, {"+-1e306", {"1e306", "-1e306"}},
      {"+-1e307", {"1e307", "-1e307"}}, {"+-9e307", {"9e307", "-9e307"}},
      {"0 and 1e308", {"0", "1e308"}},  {"0, 5e-324 and 1e-323", {"0", "5e-324", "1e-323"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openRepeating(c.values));
    testing_support::expectWholeAxisValues(window_, c.name);
    testing_support::expectAxisLabelsReadTheirTicks(window_, c.name);
    for (const std::string& text : testing_support::shownValueTexts(window_))
      EXPECT_EQ(QString::fromStdString(text).toLower().indexOf(QRegularExpression("inf|nan")), -1) << text;

    auto* plot = rt::objectAs<rt::Axes>(app::state().H.at("axeSerie").handle());
    const auto [lowest, highest] =
        std::minmax_element(app::state().SERIE.data(), app::state().SERIE.data() + app::state().SERIE.size());
    const double top = plot->toPixel(1, *highest).y(), bottom = plot->toPixel(1, *lowest).y();
    EXPECT_GE(bottom - top, plot->height() / 2.0) << top << " to " << bottom;
    // The coloured rows: the curve's vertical strokes cover those between its extremes (the frame may
    // hide the outer ones).
    const QImage shot = plot->grab().toImage();
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (const QRgb p = shot.pixel(x, y); qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) {
          ++rows;
          break;
        }
    EXPECT_GE(rows, bottom - top - 3);
  }
}

// The main window's read-out over series of values past the int range: the value under the pointer, whole,
// its digits below 1e15 and the exponent form beyond, on one line that leaves the window's width alone.
TEST_F(AxisValuesTest, TheReadOutGivesTheValueUnderThePointerPastTheIntRange) {
  // Narrower than the longer read-outs.
  window_->resize(150, 500);
  struct Case {
    const char* name;
    std::vector<const char*> values;  // repeated in turn, 200 values
    // The read-out at the right edge of the axes on the row below them (the lower limit), at their middle
    // and three quarters of the way up.
    std::array<const char*, 3> texts;
  };
  const Case cases[] = {
      {"0 and 3e9", {"0", "3e9"}, {"x : 200  y : 0", "x : 100  y : 1500000000", "x : 100  y : 2250000000"}},
      {"+-1e10",
       {"1e10", "-1e10"},
       {"x : 200  y : -10000000000", "x : 100  y : 0", "x : 100  y : 5000000000"}},
      {"+-9e307", {"9e307", "-9e307"}, {"x : 200  y : -1e+308", "x : 100  y : 0", "x : 100  y : 5e+307"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openRepeating(c.values));
    auto* plot = rt::objectAs<rt::Axes>(app::state().H.at("axeSerie").handle());
    // Axes whose height is a multiple of 4 have a row at their middle and at three quarters.
    for (int more = 0; more < 4 && plot->height() % 4 != 0; ++more) {
      window_->resize(window_->width(), window_->height() + 1);
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(plot->height() % 4, 0);
    const int width = window_->width(), w = plot->width(), h = plot->height();
    const QPoint points[] = {{w, h}, {w / 2, h / 2}, {w / 2, h / 4}};
    for (int i = 0; i < 3; ++i) {
      QMouseEvent move(QEvent::MouseMove, points[i], plot->mapToGlobal(points[i]), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(plot, &move);
      EXPECT_EQ(rt::label(rt::taggedObject(app::state().H, "txtPos")), c.texts[i]);
      QCoreApplication::processEvents();
      EXPECT_EQ(window_->width(), width);
    }
  }
  // Between the limits of the last series, one row below a quarter of the way up: about 5e307 less a
  // row's worth, 2 × 1e308 / h, a value of many digits, still written on a short line.
  auto* plot = rt::objectAs<rt::Axes>(app::state().H.at("axeSerie").handle());
  const int w = plot->width(), h = plot->height();
  const QPoint point(w / 2, h / 4 + 1);
  QMouseEvent move(QEvent::MouseMove, point, plot->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(plot, &move);
  const std::string text = rt::label(rt::taggedObject(app::state().H, "txtPos"));
  const std::string prefix = "x : 100  y : ";
  ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
  const std::string y = text.substr(prefix.size());
  EXPECT_LE(y.size(), 12u) << text;
  const double expected = 5e307 - 2 * (1e308 / h);
  EXPECT_NEAR(std::stod(y) / expected, 1.0, 1e-5) << text;
}

}  // namespace
