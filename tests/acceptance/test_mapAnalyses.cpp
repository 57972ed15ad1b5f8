// The map analyses walked as a user walks them: a 1-bit TIFF map opened, part of it selected, box
// counting with its estimation window, a range picked on the curve, the report and the picture saved
// and read back; then radial, correlation and the two multifractal analyses with their windows and
// reports; and the Display menu items each analysis offers. Known answers: the carpet log 8 / log 3,
// a filled square 2, a straight line 1.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/boxCountingCommand.h"
#include "analysis/mapCommandTest.h"
#include "display/boxOverlay.h"
#include "kernels/boxCounting.h"
#include "runtime/axes.h"
#include "runtime/workerWait.h"
#include "screenshots.h"
#include "support/cascadeMap.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;

const double carpetDimension = std::log(8.0) / std::log(3.0);

// The lines of a text file (a trailing carriage return dropped).
std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The tab-separated fields of a line, empty ones kept.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// A number written with a decimal comma.
double commaNumber(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  return std::stod(text);
}

// The index of the first line equal to `text`, or the number of lines.
std::size_t lineIndex(const std::vector<std::string>& all, const std::string& text) {
  std::size_t i = 0;
  while (i < all.size() && all[i] != text) ++i;
  return i;
}

class MapAnalysesWalk : public MapCommandTest {
 protected:
  void TearDown() override {
    analysis::setBoxCountingKernelForTests({});
    MapCommandTest::TearDown();
  }

  QAction* mainItem(const char* tag) const { return qobject_cast<QAction*>(item(tag)); }
  static QAction* estimItem(const char* tag) {
    return qobject_cast<QAction*>(rt::taggedObject(app::state().HESTIM, tag));
  }
  static QWidget* estimWindow() { return rt::findWindow("figEstim"); }
  static QWidget* multiWindow() { return rt::findWindow("figEstimMulti"); }
  static rt::Axes* estimAxes() { return rt::objectAs<rt::Axes>(app::state().HESTIM.at("axe").handle()); }

  // What a user finds after any command has ended: no point being picked, the arrow, no progress or
  // parameter window left, no work running, the main menus there.
  void expectIdle(const std::string& after) {
    SCOPED_TRACE("after " + after);
    const app::AppState& s = app::state();
    EXPECT_EQ(s.BLOQUE, 0);
    EXPECT_EQ(rt::pointer(window_), "arrow");
    EXPECT_FALSE(rt::workerWaitRunning());
    for (const char* dialog : {"figTraite", "figBoxCounting", "figRadiale", "figCorDlg", "figCorMultiDlg",
                               "figQuadDlg", "figSelect"})
      EXPECT_EQ(rt::findWindow(dialog), nullptr) << dialog;
    for (const char* menu : {"mnuFichier", "mnuAnalyse", "mnuAffichage", "mnuHelp"})
      EXPECT_TRUE(visible(menu)) << menu;
    EXPECT_EQ(rt::findWindow("figMain"), window_);
  }

  // Closes the open analysis from the Analysis menu; `keepSelection` answers the radial's question.
  void closeAnalysis(const std::optional<std::string>& keepSelection = std::nullopt) {
    dialogs->answerQuestion("Yes");
    if (keepSelection) dialogs->answerQuestion(*keepSelection);
    rt::ConsoleCapture capture;
    mainItem("mnuFermer")->trigger();
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(app::state().ANALYSE, 0);
    EXPECT_FALSE(app::state().ATTR.has_value());
    EXPECT_EQ(estimWindow(), nullptr);
    EXPECT_EQ(multiWindow(), nullptr);
    EXPECT_TRUE(dialogs->allAnswersUsed());
    expectIdle("closing the analysis");
    // No window left behind but the main one.
    EXPECT_EQ(rt::programWindows(), std::vector<QWidget*>{window_});
  }

  // The Display menu items shown beside the zoom commands.
  std::set<std::string> displayItems() const {
    std::set<std::string> out;
    for (QAction* a : qobject_cast<QMenu*>(item("mnuAffichage"))->actions())
      if (!a->isSeparator() && a->isVisible() && a->objectName() != "mnuZoomIn" && a->objectName() != "mnuZoomOut")
        out.insert(a->objectName().toStdString());
    return out;
  }

  // The zoom commands of the Display menu: in, then out back to the zoom before.
  void zoomInAndOut() {
    const double before = app::state().IMG_ZOOM.value_or(0);
    rt::ConsoleCapture capture;
    mainItem("mnuZoomIn")->trigger();
    EXPECT_GT(app::state().IMG_ZOOM.value_or(0), before);
    mainItem("mnuZoomOut")->trigger();
    EXPECT_EQ(app::state().IMG_ZOOM.value_or(0), before);
    EXPECT_EQ(capture.text(), "");
  }

  // Presses a bound button of the estimation window and, once the pick waits, clicks over the point of
  // abscissa x, as the user does; checks the pick's state meanwhile.
  void pickBound(const char* button, double x) {
    bool waited = false;
    ts::later([&] {
      const app::AppState& s = app::state();
      waited = true;
      EXPECT_EQ(s.BLOQUE, 2);
      EXPECT_EQ(rt::pointer(estimWindow()), "crosshair");
      EXPECT_FALSE(visible("mnuAnalyse"));  // the main menus wait too
      rt::Axes* axes = estimAxes();
      const auto [y1, y2] = axes->yLim();
      QTest::mouseClick(axes, Qt::LeftButton, {}, axes->toPixel(x, std::sqrt(y1 * y2)).toPoint());
    });
    QTest::mouseClick(ts::child(estimWindow(), button), Qt::LeftButton);
    EXPECT_TRUE(waited) << button;
    EXPECT_EQ(rt::pointer(estimWindow()), "arrow");
    expectIdle(std::string("picking with ") + button);
  }

  // Saves through a menu item of a result window into the test folder under `name`.
  void saveFrom(QAction* menuItem, const std::string& name) {
    ASSERT_NE(menuItem, nullptr);
    dialogs->answerSave(rt::FileChoice{folder(), name, 1});
    rt::ConsoleCapture capture;
    menuItem->trigger();
    EXPECT_EQ(capture.text(), "") << name;
    EXPECT_TRUE(dialogs->allAnswersUsed());
    EXPECT_EQ(app::state().PATH, folder());
  }

  // Renders an EPS file with ghostscript; the number of dark pixels of the page (-1 when it failed).
  int darkPixelsOfEps(const std::string& eps) {
    const std::string png = eps + ".png";
    QProcess gs;
    gs.start("gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pnggray", "-r50",
                    QString::fromStdString("-sOutputFile=" + png), QString::fromStdString(eps)});
    if (!gs.waitForFinished(60000) || gs.exitCode() != 0) return -1;
    const QImage page(QString::fromStdString(png));
    if (page.isNull()) return -1;
    // Kept beside the screenshots, to be looked at.
    if (const char* shots = std::getenv("MORVALIS_SCREENSHOTS"); shots && *shots)
      page.save(QString::fromLocal8Bit(shots) + "/15-estimation-picture.png");
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x)
        dark += qGray(page.pixel(x, y)) < 100;
    return dark;
  }

  // Selects a rectangle through Selection > Coordinates, as typed by the user.
  void selectByCoordinates(const char* x1, const char* y1, const char* x2, const char* y2) {
    choose("mnuCoord", "figSelect", [=](QWidget* w) {
      ts::type(w, "edX1", x1);
      ts::type(w, "edY1", y1);
      ts::type(w, "edX2", x2);
      ts::type(w, "edY2", y2);
      acceptance::screenshot("11-select-dialog");
      ts::click(w, "cmdOk");
    });
    expectIdle("the selection");
  }
};

// ---- box counting, the estimation window and its files

TEST_F(MapAnalysesWalk, BoxCountingOfPartOfACarpetWithAPickedRangeAndItsFiles) {
  openMap(fixtures::sierpinskiCarpet(5));  // 243²
  ASSERT_EQ(console, "");
  ASSERT_EQ(app::state().DATATYPE, 2);
  // The middle hole holds no object: the count is refused with a warning and no analysis opens.
  selectByCoordinates("82", "82", "162", "162");
  choose("mnuBoxCounting", "figBoxCounting", [](QWidget* w) { ts::click(w, "cmdOk"); });
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().message, "No object in selection.");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_EQ(estimWindow(), nullptr);
  expectIdle("a count refused");
  // A cancelled dialog changes nothing either.
  choose("mnuBoxCounting", "figBoxCounting", [](QWidget* w) { ts::click(w, "cmdAnnul"); });
  EXPECT_EQ(app::state().ANALYSE, 0);
  expectIdle("a cancelled count");

  // The left block of the middle row: a carpet of 81² itself.
  selectByCoordinates("1", "82", "81", "162");
  ASSERT_TRUE(app::state().SELECT.has_value());
  const app::Selection& chosen = *app::state().SELECT;
  EXPECT_EQ(std::vector<double>({chosen.x1, chosen.x2, chosen.y1, chosen.y2}), std::vector<double>({1, 81, 82, 162}));
  acceptance::screenshot("10-main-map");

  // The real counting, held back until the progress window has been seen on screen.
  std::atomic<bool> progressSeen{false};
  analysis::setBoxCountingKernelForTests(
      [&](const rt::Image8& cut, const std::vector<double>& sizes, double code, const kernels::Control* c) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!progressSeen && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return kernels::boxCounting(cut, sizes, code, c);
      });
  QTimer watcher;
  std::string stopLabel;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (QWidget* progress = rt::findWindow("figTraite"); progress && progress->isVisible()) {
      watcher.stop();
      stopLabel = rt::label(ts::child(progress, "cmdAnnul"));
      acceptance::screenshot("16-progress-window");
      progressSeen = true;
    }
  });
  watcher.start(10);
  choose("mnuBoxCounting", "figBoxCounting", [](QWidget* w) {
    ts::type(w, "edHomo", "3");
    acceptance::screenshot("12-box-dialog");
    ts::click(w, "cmdOk");
  });
  watcher.stop();
  EXPECT_TRUE(progressSeen);
  EXPECT_EQ(stopLabel, "Stop");
  EXPECT_EQ(console, "");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 9);
  ASSERT_NE(estimWindow(), nullptr);
  expectIdle("box counting");
  EXPECT_EQ(s.ATTR->boxCounting->taille, (std::vector<double>{1, 3, 9, 27, 81}));
  ASSERT_EQ(s.FY.size(), 5);
  for (int j = 0; j < 5; ++j)
    EXPECT_EQ(s.FY(j), std::pow(8.0, 4 - j)) << j;
  EXPECT_NEAR(s.ESTIM.dim, carpetDimension, 1e-9);
  EXPECT_TRUE(visible("mnuBox"));
  EXPECT_GT(marks("borne"), 0);  // the fitting range drawn on the map

  // The range picked on the curve: from size 3 to size 27, each click a little left of its point (the
  // window takes the last point for a click anywhere right of the one before it).
  pickBound("cmdMin", 2.8);
  pickBound("cmdMax", 24);
  const rt::Record& h = s.HESTIM;
  EXPECT_EQ(rt::label(rt::taggedObject(h, "edMin")), "3");
  EXPECT_EQ(rt::label(rt::taggedObject(h, "edMax")), "27");
  EXPECT_EQ(s.IMIN, 2);
  EXPECT_EQ(s.IMAX, 4);
  EXPECT_EQ(s.ESTIM.type, 2);
  EXPECT_NEAR(s.ESTIM.dim, carpetDimension, 1e-9);
  EXPECT_NE(rt::label(rt::taggedObject(h, "txtRes")).find("1.893"), std::string::npos);
  acceptance::screenshot("14-estimation-window");

  // The report: the analysis, the fit over the picked range, the curve with the fit inside the range.
  saveFrom(estimItem("mnuSave"), "carpet");
  const std::vector<std::string> report = lines(ts::fileBytes(path("carpet.txt")));
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.front(), "ANALYSE");
  EXPECT_NE(lineIndex(report, "Data source : map.tif"), report.size());
  EXPECT_NE(lineIndex(report, "Type : Box Counting"), report.size());
  EXPECT_NE(lineIndex(report, "Type\tLinear logarithmic regression"), report.size());
  EXPECT_NE(lineIndex(report, "Limit : 3-27"), report.size());
  const std::size_t table = lineIndex(report, "X (in pixels)\tEmpirical\tEstimated\t\tScaling behaviour");
  ASSERT_EQ(report.size(), table + 6);
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(report[table + 1 + j]);
    const std::vector<std::string> row = fields(report[table + 1 + j]);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(commaNumber(row[0]), std::pow(3.0, j));
    EXPECT_EQ(commaNumber(row[1]), std::pow(8.0, 4 - j));
    if (j >= 1 && j <= 3)
      EXPECT_NEAR(commaNumber(row[3]), std::pow(8.0, 4 - j), 1e-6 * std::pow(8.0, 4 - j));
    else
      EXPECT_EQ(row[3], "");
    EXPECT_NEAR(commaNumber(row[5]), j < 4 ? carpetDimension : 0, 1e-4);
  }

  // The picture of the window, rendered again by ghostscript.
  saveFrom(estimItem("mnuSaveImage"), "carpet");
  const std::string eps = ts::fileBytes(path("carpet.eps"));
  EXPECT_EQ(eps.rfind("%!PS-Adobe", 0), 0u);
  EXPECT_NE(eps.find("EPSF"), std::string::npos);
  EXPECT_GT(darkPixelsOfEps(path("carpet.eps")), 100);
  expectIdle("the saves");

  // The window's own views: each one it offers draws; the estimation view comes back with its fit.
  std::vector<std::string> views;
  for (QAction* a : qobject_cast<QMenu*>(rt::taggedObject(h, "mnuAffichage"))->actions())
    if (!a->isSeparator() && a->isVisible()) views.push_back(a->objectName().toStdString());
  EXPECT_EQ(views, (std::vector<std::string>{"mnuEstim", "mnuScalant", "mnuCourbeRes", "mnuDirect", "mnuLog"}));
  for (const char* view : {"mnuScalant", "mnuCourbeRes", "mnuDirect", "mnuLog", "mnuEstim"}) {
    rt::ConsoleCapture capture;
    estimItem(view)->trigger();
    EXPECT_EQ(capture.text(), "") << view;
    EXPECT_FALSE(estimAxes()->children().empty()) << view;
  }
  EXPECT_TRUE(estimAxes()->xLog() && estimAxes()->yLog());
  EXPECT_NEAR(s.ESTIM.dim, carpetDimension, 1e-9);
  EXPECT_EQ(s.IMIN, 2);
  EXPECT_EQ(s.IMAX, 4);

  // The Display menu of box counting: the boxes of one size, then their cover.
  EXPECT_EQ(displayItems(), (std::set<std::string>{"mnuAffichBoite", "mnuAffCouv"}));
  const auto chooseSize = [&](const char* itemTag, int position, const char* shot) {
    ts::later([=] {
      QWidget* w = rt::findWindow("figQuadDlg");
      ASSERT_NE(w, nullptr);
      rt::setListValue(ts::child(w, "lst"), position);
      acceptance::screenshot(shot);
      ts::click(w, "cmdOk");
    });
    rt::ConsoleCapture capture;
    mainItem(itemTag)->trigger();
    EXPECT_EQ(capture.text(), "") << itemTag;
    expectIdle(itemTag);
  };
  chooseSize("mnuAffichBoite", 3, "17-box-size-chooser");  // size 9
  const display::BoxOverlay* boxes = nullptr;
  for (const rt::Handle hb : axe()->children())
    if (const display::BoxOverlay* o = display::boxOverlayOf(axe()->item(hb))) boxes = o;
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(boxes->boxes().occupiedCount(), 64);
  // The boxes lie inside the selection: columns 1 to 81, rows 82 to 162.
  for (kernels::Count r = 0; r < boxes->boxes().boxRows(); ++r)
    for (kernels::Count c = 0; c < boxes->boxes().boxCols(); ++c)
      if (boxes->boxes().occupied(r, c)) {
        const QRectF box = boxes->boxRect(r, c);
        EXPECT_GE(box.left(), 0.5);
        EXPECT_LE(box.right(), 81.5);
        EXPECT_GE(box.top(), 81.5);
        EXPECT_LE(box.bottom(), 162.5);
      }
  acceptance::screenshot("18-boxes");
  chooseSize("mnuAffCouv", 3, "19-cover-chooser");
  // 64 boxes of 9² painted over the selection, the rest of the map unchanged but grey.
  EXPECT_EQ((s.IMGAFF.pixels().block(81, 0, 81, 81) == 1).count(), 64 * 81);
  EXPECT_EQ((s.IMGAFF.pixels() == 1).count(), 64 * 81);
  acceptance::screenshot("21-cover");
  zoomInAndOut();

  // The Boxes menu's one command does nothing and says nothing.
  {
    rt::ConsoleCapture capture;
    mainItem("mnu_BoxContinue")->trigger();
    EXPECT_EQ(capture.text(), "");
  }
  closeAnalysis();
  EXPECT_FALSE(visible("mnuBox"));
  EXPECT_EQ((s.IMG.pixels() == 1).count(), 32768);  // the carpet's pixels, none grey
}

// The tentative view belongs to the convolution of a curve: a wavy line drawn in a 1-bit map, opened as
// a curve, smoothed with its inflections kept; the view saved as a TIFF and read back.
TEST_F(MapAnalysesWalk, TentativeViewOfACurveMapSavedAsATiffAndReadBack) {
  // One pixel a column and slopes under 1: a single open curve with inflections.
  rt::Image8 wave = fixtures::blank(200, 300);
  for (int x = 0; x < 300; ++x)
    wave(static_cast<int>(std::lround(100 + 20 * std::sin(x / 30.0))), x) = 1;
  openMap(wave, std::string("Yes"));
  ASSERT_EQ(console, "Image is a curve.\n");
  ASSERT_EQ(app::state().DATATYPE, 1);
  choose("mnuConvGauss", "figConvCourbe", [](QWidget* w) {
    ts::type(w, "edNbEtape", "6");
    ts::type(w, "edVar", "0.01");
    QTest::mouseClick(ts::child(w, "chkTent"), Qt::LeftButton, {}, QPoint(6, ts::child(w, "chkTent")->height() / 2));
    ts::click(w, "cmdOk");
  });
  EXPECT_EQ(console, "");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 4);
  ASSERT_NE(estimWindow(), nullptr);
  expectIdle("the curve convolution");
  ASSERT_TRUE(std::holds_alternative<rt::Image8>(s.PTINFLEX));
  const rt::Image8 marks = std::get<rt::Image8>(s.PTINFLEX);
  ASSERT_GT((marks != 0).count(), 0);
  ASSERT_GT((marks == 0).count(), 0);
  ASSERT_TRUE(estimItem("mnuTent")->isVisible());
  estimItem("mnuTent")->trigger();
  acceptance::screenshot("30-tentative-view");
  saveFrom(estimItem("mnuSave"), "tentative");
  // Bilevel, without description, the last step in the first row: marked points one colour, the
  // others the other.
  const std::vector<ts::TiffPage> pages = ts::readTiff(path("tentative.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].bitsPerSample, 1);
  EXPECT_EQ(pages[0].description, "");
  ASSERT_EQ(pages[0].width, static_cast<std::uint32_t>(marks.cols()));
  ASSERT_EQ(pages[0].height, static_cast<std::uint32_t>(marks.rows()));
  const std::size_t rowBytes = (pages[0].width + 7) / 8;
  const auto bit = [&](Eigen::Index row, Eigen::Index col) {
    return (pages[0].rows[row * rowBytes + col / 8] >> (7 - col % 8)) & 1;
  };
  Eigen::Index k0 = 0, c0 = 0;
  (marks != 0).maxCoeff(&k0, &c0);
  const int marked = bit(marks.rows() - 1 - k0, c0);
  int wrong = 0;
  for (Eigen::Index k = 0; k < marks.rows(); ++k)
    for (Eigen::Index c = 0; c < marks.cols(); ++c)
      wrong += (bit(marks.rows() - 1 - k, c) == marked) != (marks(k, c) != 0);
  EXPECT_EQ(wrong, 0);
  closeAnalysis();
}

// ---- radial analysis

// A filled square map (dimension 2) and a map crossed by one straight row (dimension 1, opened as a map
// when asked whether it is a curve), both side × side.
struct SquareOrLine {
  const char* name;
  rt::Image8 map;
  std::optional<std::string> curveAnswer;
  double dimension;
};

std::vector<SquareOrLine> squareAndLine(int side, int lineRow) {
  rt::Image8 line = fixtures::blank(side, side);
  line.row(lineRow).setOnes();
  return {{"filled square", fixtures::full(side, side), std::nullopt, 2},
          {"straight line", line, std::string("No"), 1}};
}

TEST_F(MapAnalysesWalk, RadialMassOfAFilledSquareAndOfALine) {
  for (const SquareOrLine& c : squareAndLine(201, 100)) {
    SCOPED_TRACE(c.name);
    openMap(c.map, c.curveAnswer);
    ASSERT_EQ(app::state().DATATYPE, 2);
    choose("mnuRadiale", "figRadiale", [&](QWidget* w) {
      enter(w, "edX", "101");
      enter(w, "edY", "101");
      if (c.dimension == 2) acceptance::screenshot("22-radial-dialog");
      ts::click(w, "cmdOk");
    });
    EXPECT_EQ(console, "");
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ANALYSE, 1);
    ASSERT_NE(estimWindow(), nullptr);
    expectIdle("radial");
    EXPECT_EQ(marks("croix"), 2);
    // The log-log line, chosen in the window's list.
    const rt::Record& h = s.HESTIM;
    auto* types = ts::child(estimWindow(), "lstType");
    ASSERT_NE(types, nullptr);
    rt::setListValue(types, 2);
    rt::callByName("figEstim", {rt::Value("lstType_Callback"), h.at("lstType"), rt::Value(), rt::Value(h)}, 0);
    EXPECT_EQ(s.ESTIM.type, 2);
    EXPECT_NEAR(s.ESTIM.dim, c.dimension, 1e-9);
    if (c.dimension == 2) acceptance::screenshot("23-radial-estimation");
    // The Display menu offers nothing of its own after a radial analysis; the zoom works.
    EXPECT_EQ(displayItems(), std::set<std::string>{});
    zoomInAndOut();
    closeAnalysis(std::string("No"));
    EXPECT_EQ(marks("croix"), 0);
  }
}

// ---- correlation

TEST_F(MapAnalysesWalk, CorrelationOfAFilledSquareAndOfALineWithItsDisplays) {
  for (const SquareOrLine& c : squareAndLine(200, 99)) {
    SCOPED_TRACE(c.name);
    openMap(c.map, c.curveAnswer);
    selectByCoordinates("51", "51", "150", "150");
    const rt::Image8 source = app::state().IMG.pixels();
    choose("mnuCorrelation", "figCorDlg", [&](QWidget* w) {
      ts::click(w, "rbCompens");
      if (c.dimension == 2) acceptance::screenshot("24-correlation-dialog");
      ts::click(w, "cmdOk");
    });
    EXPECT_EQ(console, "");
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ANALYSE, 7);
    ASSERT_NE(estimWindow(), nullptr);
    expectIdle("correlation");
    EXPECT_NEAR(s.ESTIM.dim, c.dimension, 1e-4);
    if (c.dimension == 2) acceptance::screenshot("25-correlation-estimation");

    // Display: the extended image the correlation worked on, then the source image again.
    EXPECT_EQ(displayItems(), (std::set<std::string>{"mnuImgSource", "mnuAffichEtend"}));
    {
      rt::ConsoleCapture capture;
      mainItem("mnuAffichEtend")->trigger();
      EXPECT_EQ(capture.text(), "");
    }
    EXPECT_TRUE((s.IMGAFF.pixels() == s.ATTR->correlation->img.pixels()).all());
    EXPECT_GT((s.IMGAFF.pixels() == 1).count(), 0);
    if (c.dimension == 1) acceptance::screenshot("26-correlation-extended");
    {
      rt::ConsoleCapture capture;
      mainItem("mnuImgSource")->trigger();
      EXPECT_EQ(capture.text(), "");
    }
    EXPECT_TRUE((s.IMGAFF.pixels() == s.IMG.pixels()).all());
    EXPECT_EQ(s.IMGAFF.rows(), 200);
    zoomInAndOut();
    expectIdle("the correlation displays");
    closeAnalysis();
    EXPECT_TRUE((s.IMG.pixels() == source).all());
  }
}

// ---- the multifractal analyses and their window

// D(q) of the cascade of weights 1/2, 1/4, 1/8, 1/8 over the scales where its masses are exact.
double cascadeD(double q) {
  if (q == 1) return 1.75;
  return -std::log2(std::pow(2, -q) + std::pow(4, -q) + 2 * std::pow(8, -q)) / (q - 1);
}

TEST_F(MapAnalysesWalk, MultifractalAnalysesWithEveryViewAndTheirReports) {
  const double skip = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    rt::Image8 map;
    bool byBoxes;
    std::function<void(QWidget*)> fill;
    const char* selection;  // the corner of a square selection, or none
    const char* smallestScale;  // typed into the window's lower bound, or none
    std::function<double(double q)> D;  // NaN: not checked
    const char* dialogShot;
    const char* windowShot;
  };
  const Case cases[] = {
      // Uniform sets: one dimension for every q, the information dimension the same.
      {"carpet by boxes", fixtures::sierpinskiCarpet(5), true, [](QWidget* w) { ts::type(w, "edHomo", "3"); },
       nullptr, nullptr, [](double) { return carpetDimension; }, "27-multifractal-boxes-dialog", nullptr},
      // By correlation q = 0 gives 0 over 0.
      {"filled square by correlation", fixtures::full(64, 64), false, [](QWidget*) {}, "17", nullptr,
       [skip](double q) { return q == 0 ? skip : 2.0; }, "28-multifractal-correlation-dialog",
       "29-multifractal-correlation-window"},
      // A multifractal: its spectrum over the scales 16 to 256.
      {"cascade by boxes", fixtures::cascadeMap(256, 4), true, [](QWidget*) {}, nullptr, "16", cascadeD, nullptr,
       "20-multifractal-window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openMap(c.map);
    if (c.selection) {
      const std::string far = std::to_string(std::stoi(c.selection) + 31);
      selectByCoordinates(c.selection, c.selection, far.c_str(), far.c_str());
    }
    app::state().RESOLUTION = 1;
    choose(c.byBoxes ? "mnuBoxMulti" : "mnuCorrelationMulti", c.byBoxes ? "figBoxCounting" : "figCorMultiDlg",
           [&](QWidget* w) {
             c.fill(w);
             if (c.dialogShot) acceptance::screenshot(c.dialogShot);
             ts::click(w, "cmdOk");
           });
    EXPECT_EQ(console, "");
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ANALYSE, 8);
    ASSERT_NE(multiWindow(), nullptr);
    EXPECT_EQ(estimWindow(), nullptr);
    expectIdle(c.name);
    if (c.smallestScale) enter(multiWindow(), "edMin", c.smallestScale);
    ASSERT_EQ(s.MULTI.q.size(), 21);
    for (Eigen::Index i = 0; i < s.MULTI.q.size(); ++i)
      if (const double expected = c.D(s.MULTI.q(i)); !std::isnan(expected)) {
        EXPECT_NEAR(s.MULTI.Dq(i), expected, 1e-9) << "q = " << s.MULTI.q(i);
      }
    if (c.byBoxes) {
      EXPECT_NEAR(s.MULTI.D1, c.D(1), 1e-9);
    }

    // Every view of the window draws, with its comment; D(q) is the one left on screen.
    for (const char* view : {"mnuMq", "mnuLog", "mnuDirect", "mnuTq", "mnuFa", "mnuScalant", "mnuDq"}) {
      rt::ConsoleCapture capture;
      estimItem(view)->trigger();
      EXPECT_EQ(capture.text(), "") << view;
      EXPECT_FALSE(rt::objectAs<rt::Axes>(s.HESTIM.at("axe").handle())->children().empty()) << view;
    }
    const std::string comment = rt::label(rt::taggedObject(s.HESTIM, "txtComment"));
    if (c.D(0) == carpetDimension) {
      EXPECT_EQ(comment, "Dmin : 1.892789   Dmax : 1.892789   D0 : 1.892789");
    }
    if (c.D(0) == 2 && c.byBoxes) {
      EXPECT_NE(comment.find("D0 : 2.000000"), std::string::npos) << comment;
    }
    if (c.windowShot) acceptance::screenshot(c.windowShot);

    // The report read back: the q range, the moments of every scale, D(q) for each q.
    const std::string name = std::string("multi") + std::to_string(&c - cases);
    saveFrom(estimItem("mnuSave"), name);
    const std::vector<std::string> report = lines(ts::fileBytes(path(name + ".txt")));
    ASSERT_GT(report.size(), 10u);
    EXPECT_EQ(report[0], "ANALYSE");
    EXPECT_EQ(report[2], "Data source : map.tif");
    EXPECT_EQ(report[4], "Type : Multifractal");
    EXPECT_EQ(report[8], "QMin : -10");
    EXPECT_EQ(report[9], "QMax : 10");
    const std::size_t moments = lineIndex(report, "M(eps, q)");
    ASSERT_LT(moments + 1 + s.MULTI.Mq.rows(), report.size());
    EXPECT_EQ(fields(report[moments + 1]).size(), 22u);
    for (Eigen::Index k = 0; k < s.MULTI.Mq.rows(); ++k) {
      const std::vector<std::string> row = fields(report[moments + 2 + k]);
      ASSERT_EQ(row.size(), 22u);
      EXPECT_EQ(commaNumber(row[0]), s.MULTI.x(k));
    }
    const std::size_t dq = lineIndex(report, "D(q)");
    ASSERT_LT(dq + 22, report.size());
    EXPECT_EQ(report[dq + 1], "q\tD(q)");
    for (int i = 0; i < 21; ++i) {
      const std::vector<std::string> row = fields(report[dq + 2 + i]);
      ASSERT_EQ(row.size(), 2u);
      EXPECT_EQ(commaNumber(row[0]), i - 10);
      if (const double expected = c.D(i - 10); !std::isnan(expected)) {
        EXPECT_NEAR(commaNumber(row[1]), expected, 1e-4) << report[dq + 2 + i];
      }
    }
    EXPECT_EQ(report.size(), lineIndex(report, "F(alpha)") + 2 + 20);

    // The Display menu offers nothing of its own after a multifractal analysis; the zoom works.
    EXPECT_EQ(displayItems(), std::set<std::string>{});
    zoomInAndOut();
    closeAnalysis();
  }
}

}  // namespace
