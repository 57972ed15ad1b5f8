#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "main/AppState.h"
#include "main/figMain.h"
#include "main/programEntry.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/heldMemory.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/widgetActions.h"
#include "view/view.h"

namespace {

using rt::Value;

// The main window showing a 200 x 100 image (100 rows) at full scale, as the open command leaves it.
class ViewTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window_->resize(800, 600);
    QCoreApplication::processEvents();
    showImage(fixtures::filledSquare(100, 200, 10, 10, 50));
  }

  void showImage(const rt::Image8& image) {
    app::AppState& s = app::state();
    s.IMG = image;
    s.DATATYPE = 2;
    s.SELECT = app::Selection{1, double(image.cols()), 1, double(image.rows()), 1, 1};
    s.SEL_AFF = app::VisibleArea{1, double(image.cols()), 1, double(image.rows())};
    s.IMG_ZOOM = 1;
    s.ZOOM_AUTO = 1;
    callback("figMain_mnuAffImgSrc_Callback");
  }

  void callback(const char* name, Value source = Value()) {
    rt::callByName("figMain", {Value(name), source, Value(), Value(app::state().H)}, 0);
  }

  // A series 1, 2, ..., 100 with the points 20 to 40 selected.
  void useSeries() {
    app::AppState& s = app::state();
    s.SERIE = rt::Matrix(100, 1);
    for (int i = 0; i < 100; ++i)
      s.SERIE(i, 0) = i + 1;
    s.SELECT->min = 20;
    s.SELECT->max = 40;
  }

  rt::Axes* axe() const { return rt::objectAs<rt::Axes>(app::state().H.at("axe").handle()); }
  rt::Axes* axeSerie() const { return rt::objectAs<rt::Axes>(app::state().H.at("axeSerie").handle()); }

  // The screen point (axes widget pixels) at the centre of an image pixel.
  QPoint at(double column, double row) const {
    const QPointF p = axe()->toPixel(column, row);
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }

  void drag(QPoint from, QPoint to) {
    QTest::mousePress(axe(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, axe()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(axe(), &move);
    QTest::mouseRelease(axe(), Qt::LeftButton, {}, to);
  }
};

TEST_F(ViewTest, SourceImageFillsTheImageViewOnce) {
  callback("figMain_mnuAffImgSrc_Callback");
  ASSERT_EQ(axe()->children().size(), 1u);
  EXPECT_EQ(rt::findItem(axe()->children()[0])->kind, rt::ItemKind::Image);
  EXPECT_EQ(app::state().AFFICH, 1);
  EXPECT_TRUE((app::state().IMGAFF == app::state().IMG).all());
  EXPECT_EQ(app::state().IMG_ZOOM, 1);
  EXPECT_EQ(axe()->position().width(), 200);
  EXPECT_EQ(rt::label(rt::taggedObject(app::state().H, "txtEch")), "Scale : 100%");
  EXPECT_TRUE(rt::isVisible(rt::taggedObject(app::state().H, "mnuSelection")));
  EXPECT_EQ(rt::colormap(window_).size(), 4u);
}

TEST_F(ViewTest, DragsGiveOrderedSelections) {
  struct Case {
    QPoint from, to;
    app::Selection expected;
  };
  const app::Selection before = *app::state().SELECT;
  const Case cases[] = {
      {at(10, 20), at(60, 40), {10, 60, 20, 40, 1, 1}},
      {at(60, 40), at(10, 20), {10, 60, 20, 40, 1, 1}},  // drawn leftwards and upwards
      {at(10, 20), at(11, 40), {10, 60, 20, 40, 1, 1}},  // one column apart: discarded, SELECT kept
      {at(30, 30), at(32, 32), {30, 32, 30, 32, 1, 1}},  // two apart: accepted
  };
  app::state().SELECT = before;
  for (const Case& c : cases) {
    drag(c.from, c.to);
    EXPECT_EQ(*app::state().SELECT, c.expected);
    EXPECT_EQ(app::state().SEL_POS->buttonDown, 0);
  }
  // The accepted rectangle stays, blue, through the corner pixels.
  const rt::Item* rect = rt::findItem(app::state().SEL_POS->rect);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->position, QRectF(30, 30, 2, 2));
  EXPECT_EQ(rect->color, QColor(0, 0, 255));
  EXPECT_FALSE(rect->xorDrawing);
  // A click without movement removes the rectangle and keeps the selection.
  drag(at(50, 50), at(50, 50));
  EXPECT_FALSE(rt::handleExists(app::state().SEL_POS->rect));
  EXPECT_EQ(app::state().SELECT->x1, 30);
}

TEST_F(ViewTest, TheRectangleTurnsBlueWhenTheReleaseAcceptsIt) {
  QTest::mousePress(axe(), Qt::LeftButton, {}, at(10, 20));
  const QPoint to = at(60, 40);
  QMouseEvent move(QEvent::MouseMove, to, axe()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(axe(), &move);
  const rt::Item* rect = rt::findItem(app::state().SEL_POS->rect);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->color, QColor(Qt::black));
  EXPECT_TRUE(rect->xorDrawing);
  QTest::mouseRelease(axe(), Qt::LeftButton, {}, to);
  EXPECT_EQ(rect->color, QColor(0, 0, 255));
  EXPECT_FALSE(rect->xorDrawing);
}

TEST_F(ViewTest, PointerPositionIsWritten) {
  const QPoint p = at(17, 42);
  QMouseEvent move(QEvent::MouseMove, p, axe()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(axe(), &move);
  EXPECT_EQ(rt::label(rt::taggedObject(app::state().H, "txtPos")), "x : 17  y : 42");
}

TEST_F(ViewTest, PicksAnswerAndRestoreTheWindow) {
  app::state().COURBEC.resize(2, 1);
  app::state().COURBEC << 5, 14;
  app::state().COURBEL.resize(2, 1);
  app::state().COURBEL << 5, 30;
  struct Case {
    double type;
    Value answer;
  };
  const Case cases[] = {{1, Value::row({12, 34})}, {5, Value::row({12, 34})}, {4, Value(2.0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(app::state().BLOQUE, c.type);
      EXPECT_EQ(rt::pointer(window_), "crosshair");
      EXPECT_FALSE(rt::isVisible(rt::taggedObject(app::state().H, "mnuFichier")));
      // A second pick cannot start while this one waits.
      rt::ConsoleCapture console;
      rt::callByName("figMainG", {Value("bloque"), Value(1.0)}, 1);
      EXPECT_EQ(console.text(), "A point is already being picked.\n");
      QTest::mouseClick(axe(), Qt::LeftButton, {}, at(12, 34));
    });
    const rt::Results r = rt::callByName("figMainG", {Value("bloque"), Value(c.type)}, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.answer);
    EXPECT_EQ(app::state().BLOQUE, 0);
    EXPECT_EQ(rt::pointer(window_), "arrow");
    EXPECT_TRUE(rt::isVisible(rt::taggedObject(app::state().H, "mnuFichier")));
  }
  // The same pixel twice in a row still answers.
  QTimer::singleShot(0, [&] { QTest::mouseClick(axe(), Qt::LeftButton, {}, at(12, 34)); });
  EXPECT_EQ(rt::callByName("figMainG", {Value("bloque"), Value(1.0)}, 1).at(0), Value::row({12, 34}));
}

TEST_F(ViewTest, SeriesPickFollowsTheGuideLine) {
  app::AppState& s = app::state();
  useSeries();
  rt::callByName("figMainG", {Value("img2serie")}, 0);
  rt::callByName("figMainG", {Value("resizeSerie"), Value(s.H)}, 0);
  rt::callByName("figMainG", {Value("traceSerie")}, 0);
  axeSerie()->setXLim(1, 101);
  axeSerie()->setYLim(0, 100);
  const QRectF p = axeSerie()->position();
  // A click on the left of the first point is ignored; then one at the abscissa 51.
  auto clickAtAbscissa = [&](double x) {
    const double px = (x - 1) / 100 * p.width();
    QTest::mouseClick(axeSerie(), Qt::LeftButton, {}, QPoint(int(px), int(p.height() / 2)));
  };
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(rt::handleExists(s.HLINE));
    EXPECT_EQ(rt::findItem(s.HLINE)->xData, (std::vector<double>{1, 1}));
    QTest::mouseClick(axeSerie(), Qt::LeftButton, {}, QPoint(-30, int(p.height() / 2)));
    EXPECT_EQ(s.BLOQUE, 3);
    clickAtAbscissa(51);
  });
  const rt::Results r = rt::callByName("figMainG", {Value("bloque"), Value(3.0)}, 1);
  EXPECT_EQ(r.at(0), Value(51.0));
  EXPECT_FALSE(rt::handleExists(s.HLINE));
}

TEST_F(ViewTest, SeriesPlotLinesInOrder) {
  useSeries();
  rt::callByName("figMainG", {Value("img2serie")}, 0);
  rt::callByName("figMainG", {Value("traceSerie")}, 0);
  const auto lines = axeSerie()->children();
  ASSERT_EQ(lines.size(), 3u);
  const struct {
    double first, last;
    QColor colour;
  } expected[] = {{1, 20, QColor(0, 0, 255)}, {40, 100, QColor(0, 0, 255)}, {20, 40, QColor(255, 0, 255)}};
  for (int i = 0; i < 3; ++i) {
    const rt::Item* line = rt::findItem(lines[i]);
    EXPECT_EQ(line->xData.front(), expected[i].first);
    EXPECT_EQ(line->xData.back(), expected[i].last);
    EXPECT_EQ(line->color, expected[i].colour);
    EXPECT_EQ(line->userData, Value("Serie"));
  }
}

TEST_F(ViewTest, CurvePlotPiecesByBoundsAndClosure) {
  app::AppState& s = app::state();
  s.COURBEC = s.COURBEL = rt::Matrix(100, 1);
  for (int i = 0; i < 100; ++i)
    s.COURBEC(i, 0) = i + 1;
  s.COURBEL = rt::Matrix::Constant(100, 1, 5);
  struct Case {
    double min, max;
    int cycle;
    std::vector<std::pair<double, double>> pieces;  // first and last column of each line
  };
  const Case cases[] = {{20, 40, 0, {{1, 20}, {40, 100}, {20, 40}}},
                        {90, 10, 1, {{1, 10}, {90, 100}, {10, 90}}},
                        {90, 10, 0, {{1, 100}}},
                        {30, 30, 1, {{1, 100}}}};
  for (const Case& c : cases) {
    axe()->clear();
    s.SELECT->min = c.min;
    s.SELECT->max = c.max;
    s.CYCLE = c.cycle;
    rt::callByName("figMainG", {Value("traceCourbe")}, 0);
    const auto lines = axe()->children();
    ASSERT_EQ(lines.size(), c.pieces.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(rt::findItem(lines[i])->xData.front(), c.pieces[i].first);
      EXPECT_EQ(rt::findItem(lines[i])->xData.back(), c.pieces[i].second);
    }
  }
}

TEST_F(ViewTest, SelectAllAndItsRefusal) {
  drag(at(10, 20), at(60, 40));
  testing_support::ScriptedDialogsScope dialogs;
  app::state().ANALYSE = 9;
  const Value menuItem = app::state().H.at("mnuSelectTout");
  callback("figMain_mnuSelectTout_Callback", menuItem);
  ASSERT_EQ(dialogs->shown().size(), 1u);
  EXPECT_EQ(dialogs->shown()[0].message, "You must close current analyse to modify selection.");
  EXPECT_EQ(app::state().SELECT->x2, 60);
  // Another command calling it with its own source resets the selection during the analysis.
  callback("figMain_mnuSelectTout_Callback", Value(0.0));
  EXPECT_EQ(*app::state().SELECT, (app::Selection{1, 200, 1, 100, 1, 1}));
  EXPECT_FALSE(rt::handleExists(app::state().SEL_POS->rect));
  app::state().AFFICH = 2;
  rt::ConsoleCapture console;
  callback("figMain_mnuSelectTout_Callback", Value(0.0));
  EXPECT_EQ(console.text(), "Error no selection for series !\n");
}

TEST_F(ViewTest, ArrowKeysPanAfterZooming) {
  callback("mnuZoomIn_Callback");
  callback("mnuZoomIn_Callback");
  EXPECT_EQ(app::state().ZOOM_AUTO, 0);
  EXPECT_DOUBLE_EQ(*app::state().IMG_ZOOM, 1.5);
  // The image fits at 1.5: the whole of it stays visible and the arrow changes nothing.
  const app::VisibleArea before = *app::state().SEL_AFF;
  QTest::keyClick(window_, Qt::Key_Right);
  EXPECT_EQ(*app::state().SEL_AFF, before);
  // Zoomed far enough, the view shows part of the image and the arrow moves it by 20 / zoom.
  for (int i = 0; i < 6; ++i)
    callback("mnuZoomIn_Callback");
  const double z = *app::state().IMG_ZOOM;
  const double x1 = app::state().SEL_AFF->x1;
  QTest::keyClick(window_, Qt::Key_Right);
  EXPECT_DOUBLE_EQ(app::state().SEL_AFF->x1, x1 + 20 / z);
  QTest::keyClick(window_, Qt::Key_Plus);
  EXPECT_GT(*app::state().IMG_ZOOM, z);
}

TEST_F(ViewTest, AnArrowOverANarrowerShownImageKeepsEveryPixelUnderThePointer) {
  // The visible part keeps the opened image's 200 x 100 while a 60 x 40 dilated image is shown.
  app::AppState& s = app::state();
  s.IMGDILAT = fixtures::full(40, 60);
  rt::callByName("figMainG", {Value("affichDilat"), Value(s.H)}, 0);
  QTest::keyClick(window_, Qt::Key_Right);
  QTest::keyClick(window_, Qt::Key_Down);
  // The visible part is the shown image: its limits are the axes', and the pointer names the pixel drawn
  // under it.
  EXPECT_EQ(*s.SEL_AFF, (app::VisibleArea{1, 60, 1, 40}));
  EXPECT_EQ(axe()->xLim(), (std::pair<double, double>{1, 60}));
  EXPECT_EQ(axe()->yLim(), (std::pair<double, double>{1, 40}));
  for (const auto& [x, y] : {std::pair{2, 2}, {30, 20}, {60, 40}}) {
    const QPoint p = at(x, y);
    QMouseEvent move(QEvent::MouseMove, p, axe()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(axe(), &move);
    EXPECT_EQ(rt::label(rt::taggedObject(s.H, "txtPos")),
              QString("x : %1  y : %2").arg(x).arg(y).toStdString());
  }
}

TEST_F(ViewTest, SelectionDisplayWithAnAnalysisGreysTheOutside) {
  app::AppState& s = app::state();
  s.IMG = fixtures::full(100, 200);
  callback("figMain_mnuAffImgSrc_Callback");
  s.SELECT = app::Selection{10, 60, 20, 40, 1, 1};
  s.ANALYSE = 9;
  rt::callByName("figMainG", {Value("affSelection"), s.H.at("axe")}, 0);
  EXPECT_EQ(s.IMGAFF(0, 0), 2);
  EXPECT_EQ(s.IMGAFF(19, 9), 1);
  EXPECT_EQ(s.IMGAFF(39, 59), 1);
  EXPECT_EQ(s.IMGAFF(40, 59), 2);
  EXPECT_TRUE((s.IMG == s.IMGAFF).all());
  s.ANALYSE = 0;
  rt::callByName("figMainG", {Value("affSelection"), s.H.at("axe")}, 0);
  rt::callByName("figMainG", {Value("affSelection"), s.H.at("axe")}, 0);
  int rectangles = 0;
  for (rt::Handle h : axe()->children())
    rectangles += rt::findItem(h)->kind == rt::ItemKind::Rectangle;
  EXPECT_EQ(rectangles, 1);
  EXPECT_EQ(rt::findItem(s.SEL_POS->rect)->position, QRectF(10, 20, 50, 20));
}

}  // namespace

namespace {

using testing_support::click;
using testing_support::later;
using testing_support::type;

TEST_F(ViewTest, CoordinatesDialogChecksInOrder) {
  struct Case {
    const char *x1, *y1, *x2, *y2;
    const char* warning;  // nullptr: accepted
  };
  const Case cases[] = {
      {"", "20", "5", "40", "Fields must be filled."},
      {"1 2", "20", "60", "40", "Fields must be filled."},
      {"Inf", "20", "60", "40", "Fields must be filled."},
      {"0", "20", "0", "40", "Corners are in bad order."},
      {"10", "20", "10", "40", "Corners are in bad order."},
      {"-5", "20", "-1", "40", "Fields must be greater than zero."},
      {"0", "20", "5", "40", "Fields must be greater than zero."},
      {"10", "20", "201", "40", "Selected area is out of image."},
      {"10", "20", "60", "101", "Selected area is out of image."},
      {"2.5", "20", "200", "100", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x1) + " " + c.y1 + " " + c.x2 + " " + c.y2);
    testing_support::ScriptedDialogsScope dialogs;
    app::state().SELECT = app::Selection{10, 60, 20, 40, 1, 1};
    later([&] {
      QWidget* w = rt::findWindow("figSelect");
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(static_cast<QLineEdit*>(testing_support::child(w, "edX1"))->text(), "10");
      type(w, "edX1", c.x1);
      type(w, "edY1", c.y1);
      type(w, "edX2", c.x2);
      type(w, "edY2", c.y2);
      click(w, "cmdOk");
      if (c.warning != nullptr) {
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].message, c.warning);
        EXPECT_EQ(dialogs->shown()[0].title, "Warning");
        click(w, "cmdAnnul");  // still waiting: Cancel ends it
      }
    });
    callback("figMain_mnuCoord_Callback");
    EXPECT_EQ(rt::findWindow("figSelect"), nullptr);
    if (c.warning != nullptr) {
      EXPECT_EQ(*app::state().SELECT, (app::Selection{10, 60, 20, 40, 1, 1}));
    } else {
      EXPECT_EQ(*app::state().SELECT, (app::Selection{2.5, 200, 20, 100, 1, 1}));
      EXPECT_EQ(rt::findItem(app::state().SEL_POS->rect)->position, QRectF(2.5, 20, 197.5, 80));
      EXPECT_EQ(app::state().IMGMAX->Width, 200);
    }
  }
}

TEST_F(ViewTest, CoordinatesKeysAndRefusal) {
  app::state().SELECT = app::Selection{10, 60, 20, 40, 1, 1};
  later([&] {
    QWidget* w = rt::findWindow("figSelect");
    type(w, "edX1", "12");
    QTest::keyClick(testing_support::child(w, "edX1"), Qt::Key_Escape);
  });
  callback("figMain_mnuCoord_Callback");
  EXPECT_EQ(app::state().SELECT->x1, 10);
  later([&] {
    QWidget* w = rt::findWindow("figSelect");
    type(w, "edX1", "12");
    QTest::keyClick(testing_support::child(w, "edX1"), Qt::Key_Return);
  });
  callback("figMain_mnuCoord_Callback");
  EXPECT_EQ(app::state().SELECT->x1, 12);
  testing_support::ScriptedDialogsScope dialogs;
  app::state().ANALYSE = 1;
  callback("figMain_mnuCoord_Callback");
  EXPECT_EQ(dialogs->shown().at(0).message, "You must close current analyse to modify selection.");
  EXPECT_EQ(rt::findWindow("figSelect"), nullptr);
}

}  // namespace

namespace {

TEST_F(ViewTest, ViewSwitchesAndTheDilatedImage) {
  app::AppState& s = app::state();
  rt::callByName("figMainG", {Value("img2serie")}, 0);
  EXPECT_EQ(s.AFFICH, 2);
  EXPECT_FALSE(rt::isVisible(axe()));
  EXPECT_TRUE(rt::isVisible(axeSerie()));
  EXPECT_FALSE(rt::isVisible(rt::taggedObject(s.H, "txtEch")));
  rt::callByName("figMainG", {Value("serie2img")}, 0);
  EXPECT_EQ(s.AFFICH, 1);
  EXPECT_TRUE(axe()->children().empty());
  EXPECT_TRUE(rt::isVisible(axe()));
  EXPECT_TRUE(rt::isVisible(rt::taggedObject(s.H, "txtPos")));
  for (int analyse : {10, 6}) {
    rt::setVisible(rt::taggedObject(s.H, "mnuDilat"), false);
    s.ANALYSE = analyse;
    s.IMGDILAT = fixtures::full(30, 40);
    rt::callByName("figMainG", {Value("affichDilat"), Value(s.H)}, 0);
    EXPECT_EQ(s.IMGAFF.rows(), 30);
    EXPECT_EQ(axe()->children().size(), 1u);
    EXPECT_EQ(rt::isVisible(rt::taggedObject(s.H, "mnuDilat")), analyse == 6);
  }
}

// A map one pixel wide or high, or shrunk below a pixel across, is shown as the wider ones are: framed
// axes with a line of its pixels inside the frame, where its one object pixel lights the screen pixel
// that holds its centre, and no other.
TEST_F(ViewTest, MapsOnePixelWideOrHighShowTheirObjectsInTheirAxes) {
  constexpr int n = 5000;
  struct Case {
    const char* name;
    int rows, cols;
  };
  const Case cases[] = {
      {"1 x N", n, 1}, {"N x 1", 1, n}, {"4 x N", n, 4}, {"40 x N", n, 40}, {"1 x 100", 100, 1}};
  const QRgb object = qRgb(0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Image8 map = rt::Image8::Zero(c.rows, c.cols);
    const int row = (c.rows + 1) / 2, column = (c.cols + 1) / 2;  // 1-based
    map(row - 1, column - 1) = 1;
    showImage(map);
    ASSERT_TRUE(axe()->isVisible());
    const QImage shot = axe()->grab().toImage();
    // The frame's two lines and a pixel between them, each way.
    ASSERT_GE(shot.width(), 3);
    ASSERT_GE(shot.height(), 3);
    EXPECT_EQ(shot.pixel(0, 0), object);  // the frame
    const QPoint lit = at(column, row);
    EXPECT_GT(lit.x(), 0);
    EXPECT_LT(lit.x(), shot.width() - 1);
    EXPECT_GT(lit.y(), 0);
    EXPECT_LT(lit.y(), shot.height() - 1);
    EXPECT_EQ(shot.pixel(lit), object);
    int shown = 0;
    for (int y = 1; y < shot.height() - 1; ++y)
      for (int x = 1; x < shot.width() - 1; ++x)
        shown += shot.pixel(x, y) == object;
    EXPECT_EQ(shown, 1);
    // The pointer anywhere over the view reads a pixel of the map.
    for (const QPoint p : {QPoint(0, 0), QPoint(shot.width() - 1, shot.height() - 1)}) {
      QMouseEvent move(QEvent::MouseMove, p, axe()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QCoreApplication::sendEvent(axe(), &move);
      const auto xy = rt::callByName("figMainG", {Value("getPosImg"), Value(app::state().H)}, 2);
      EXPECT_GE(xy.at(0).toDouble(), 1);
      EXPECT_LE(xy.at(0).toDouble(), c.cols);
      EXPECT_GE(xy.at(1).toDouble(), 1);
      EXPECT_LE(xy.at(1).toDouble(), c.rows);
    }
  }
}

// What the view holds to draw a map is a fraction of the map, whatever its shape: its bit planes, one bit
// a pixel for each code the map holds, a word's rounding a column or row aside. A map one pixel wide, or
// a few, no longer takes a word for each of its rows; the peak of the drawing stays within the map's own
// bytes beside the map.
TEST_F(ViewTest, ADrawnMapHoldsOneBitAPixelForEachCodeItHoldsWhateverItsShape) {
  if (held_memory::liveHeapBytes() == 0) GTEST_SKIP() << "this C library's allocator reports no live heap";
  struct Case {
    const char* name;
    int rows, cols;
    int codes;  // 1: objects only; 3: every code
  };
  const Case cases[] = {
      {"1 x N, objects", 1 << 24, 1, 1},
      {"40 x N, every code", 1 << 20, 40, 3},
      {"N x 1, every code", 1, 1 << 24, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::Image8 map(c.rows, c.cols);
    for (Eigen::Index r = 0; r < map.rows(); ++r)
      for (Eigen::Index col = 0; col < map.cols(); ++col)
        map(r, col) = static_cast<std::uint8_t>(c.codes == 1 ? (r + col) % 3 == 0 : (r + 2 * col) % 5 % 4);
    const std::int64_t mapBytes = map.size();
    // The planes by hand: a line of bits for each column of a map narrower than a word, else for each row.
    const std::int64_t lines = c.cols < 64 ? c.cols : c.rows, along = c.cols < 64 ? c.rows : c.cols;
    const std::int64_t planeBytes = c.codes * lines * ((along + 63) / 64) * 8;
    held_memory::ResidentPeak peak;
    const bool peakKnown = peak.start();
    const std::int64_t before = held_memory::liveHeapBytes();
    showImage(map);  // the document's copy of the map
    const QImage shot = axe()->grab().toImage();
    QCoreApplication::processEvents();
    const std::int64_t beside = held_memory::liveHeapBytes() - before - mapBytes;
    // The map is drawn: its objects lie everywhere, and the view shrinks it; the smallest code shows.
    int black = 0;
    for (int y = 1; y < shot.height() - 1; ++y)
      for (int x = 1; x < shot.width() - 1; ++x)
        black += shot.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_EQ(black, (shot.width() - 2) * (shot.height() - 2));
    EXPECT_LE(beside, planeBytes + (std::int64_t(1) << 20)) << "planes of " << planeBytes << " bytes";
    if (peakKnown) {
      EXPECT_LE(peak.beyondMegabytes() << 20, 2 * mapBytes);
    }
    showImage(fixtures::filledSquare(100, 200, 10, 10, 50));
  }
}

}  // namespace
