// The analyses of objects walked as a user walks them, on generated one-bit TIFF maps: a dilation grown by
// one more step, the source and dilated images shown, its transcription, counts, border points and
// objects with every file they save; clusters with its report and image series; a straight road through
// the network analysis; the lacunarity of a checkerboard. After each command the menus, the pointer,
// the point picking, the analysis and the windows are as the user expects them.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QMetaObject>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/clusters.h"
#include "analysis/test_dilationFixture.h"
#include "files/curveFiles.h"
#include "runtime/axes.h"
#include "runtime/imageFiles.h"
#include "screenshots.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;

// `map` grown by `k` steps of the 3 x 3 square, on a canvas of rows x cols whose pixel (r, c) lies on the
// map's pixel (r + dy, c + dx), 0-based; the map is empty beyond its edges.
rt::Image8 grown(const rt::Image8& map, int k, Eigen::Index rows, Eigen::Index cols, int dy, int dx) {
  rt::Image8 out = rt::Image8::Zero(rows, cols);
  for (Eigen::Index r = 0; r < rows; ++r)
    for (Eigen::Index c = 0; c < cols; ++c)
      for (Eigen::Index y = r + dy - k; y <= r + dy + k && !out(r, c); ++y)
        for (Eigen::Index x = c + dx - k; x <= c + dx + k; ++x)
          if (y >= 0 && x >= 0 && y < map.rows() && x < map.cols() && map(y, x)) {
            out(r, c) = 1;
            break;
          }
  return out;
}

// The object pixels that touch the background (or the edge) by a side: where border points lie.
rt::Image8 borderPixels(const rt::Image8& img) {
  rt::Image8 out = rt::Image8::Zero(img.rows(), img.cols());
  auto background = [&](Eigen::Index r, Eigen::Index c) {
    return r < 0 || c < 0 || r >= img.rows() || c >= img.cols() || !img(r, c);
  };
  for (Eigen::Index r = 0; r < img.rows(); ++r)
    for (Eigen::Index c = 0; c < img.cols(); ++c)
      out(r, c) = img(r, c) && (background(r - 1, c) || background(r + 1, c) || background(r, c - 1) ||
                                background(r, c + 1));
  return out;
}

// The objects of a saved program image: its black pixels.
rt::Image8 savedObjects(const std::string& name) {
  const rt::ImageData image = rt::readImageFile(name);
  EXPECT_EQ(image.info.BitDepth, 1) << name;
  return image.planes.empty() ? rt::Image8() : (image.planes[0] == 0).cast<std::uint8_t>();
}

class ObjectAnalysesWalk : public DilationCommandTest {
 protected:
  // Chooses a menu item that opens no dialog, as the user does.
  void trigger(const char* tag) {
    rt::ConsoleCapture capture;
    auto* action = qobject_cast<QAction*>(item(tag));
    ASSERT_NE(action, nullptr) << tag;
    ASSERT_TRUE(action->isVisible()) << tag << " is not offered";
    action->trigger();
    console = capture.text();
  }

  // What every command leaves once it is over: nothing on the console, no point being picked, the arrow
  // pointer, the menus back, the analysis `analyse` open with its estimation window when `estimation`,
  // the Dilation menu offered when `dilationMenu`, and no other window of the program left open.
  void expectSettled(const char* after, int analyse, bool estimation, bool dilationMenu = false) {
    SCOPED_TRACE(after);
    const app::AppState& s = app::state();
    EXPECT_EQ(console, "");
    EXPECT_EQ(s.BLOQUE, 0);
    EXPECT_EQ(s.ANALYSE, analyse);
    EXPECT_EQ(rt::pointer(window_), "arrow");
    for (const char* menu : {"mnuFichier", "mnuSelection", "mnuAnalyse", "mnuAffichage", "mnuHelp"})
      EXPECT_TRUE(visible(menu)) << menu;
    EXPECT_EQ(visible("mnuDilat"), dilationMenu);
    EXPECT_EQ(estimationOpen(), estimation);
    EXPECT_EQ(rt::programWindows().size(), estimation ? 2u : 1u);
    EXPECT_TRUE(dialogs->allAnswersUsed());
  }

  // Opens the map and zooms in with Display > Zoom in until its scale is `scale`, so that the small maps
  // are seen well.
  void openZoomed(const rt::Image8& map, double scale, const std::optional<std::string>& curveAnswer = std::nullopt) {
    openMap(map, curveAnswer);
    if (curveAnswer) {  // the open command notes a map that may be a curve
      EXPECT_EQ(console, "Image is a curve.\n");
      console.clear();
    }
    expectSettled("opening", 0, false);
    const app::AppState& s = app::state();
    for (int i = 0; i < 10 && s.IMG_ZOOM.value_or(0) < scale; ++i) {
      trigger("mnuZoomIn");
      expectSettled("zooming in", 0, false);
    }
    EXPECT_EQ(s.ZOOM_AUTO, 0);
    EXPECT_EQ(s.IMG_ZOOM.value_or(0), scale);
    EXPECT_EQ(rt::label(item("txtEch")), "Scale : " + std::to_string(std::lround(scale * 100)) + "%");
  }

  // The image the map view shows last.
  rt::Image8 shownImage() const {
    rt::Image8 out;
    for (const rt::Handle h : axe()->children())
      if (axe()->item(h)->kind == rt::ItemKind::Image) out = axe()->item(h)->cdata.pixels();
    return out;
  }

  // Dilation > Select object, the pick answered by a click at the centre of a pixel of IMGDILAT; the
  // screen is kept as `shot` while the program waits for the click.
  void pickObject(double column, double row, const char* shot) {
    ts::later([this, column, row, shot] {
      ASSERT_EQ(app::state().BLOQUE, 5);
      EXPECT_FALSE(visible("mnuAnalyse"));
      EXPECT_EQ(rt::pointer(window_), "crosshair");
      if (*shot) acceptance::screenshot(shot);
      const QPointF p = axe()->toPixel(column, row);
      QTest::mouseClick(axe(), Qt::LeftButton, {},
                        QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y()))));
    });
    trigger("mnuSelectObj");
  }

  // Analysis > Close, the question answered Yes; the map is shown again.
  void closeFromMenu() {
    dialogs->answerQuestion("Yes");
    trigger("mnuFermer");
    expectSettled("closing", 0, false);
    EXPECT_TRUE((app::state().IMGAFF.pixels() == app::state().IMG.pixels()).all());
    EXPECT_FALSE(visible("mnuSaveBord"));
  }

  static inline const QColor red = QColor::fromRgbF(1, 0, 0), green = QColor::fromRgbF(0, 1, 0);
};

// A 64 x 64 map: a filled 10 x 10 square (rows and columns 10 to 19) and an 11 x 11 ring one pixel
// thick (rows and columns 35 to 45) around a 9 x 9 hole. Grown by k steps the square is (10 + 2k)² and
// the ring (11 + 2k)² around a hole of (9 - 2k)²; they stay apart.
rt::Image8 squareAndRing() {
  rt::Image8 map = fixtures::blank(64, 64);
  map.block(9, 9, 10, 10).setOnes();
  map.block(34, 34, 11, 11).setOnes();
  map.block(35, 35, 9, 9).setZero();
  return map;
}

double grownArea(int k) {
  const double hole = std::max(0, 9 - 2 * k);
  return std::pow(10 + 2 * k, 2) + std::pow(11 + 2 * k, 2) - hole * hole;
}

TEST_F(ObjectAnalysesWalk, DilationGrownTranscribedAndItsObjectsSaved) {
  const rt::Image8 map = squareAndRing();
  openZoomed(map, 4);
  acceptance::screenshot("40-objects-map");

  // Analysis > Dilation..., two steps.
  choose("mnuDilatation", "figDilatDlg", [](QWidget* dialog) {
    enter(dialog, "edNb", "2");
    acceptance::screenshot("41-dilation-dialog");
    ts::click(dialog, "cmdOk");
  });
  expectSettled("the dilation", 6, true, true);
  const app::AppState& s = app::state();
  auto expectGrownBy = [&](int k) {
    const app::PixelOffset o = s.ATTR->dilation->offset;
    EXPECT_TRUE((s.IMGDILAT == grown(map, k, s.IMGDILAT.rows(), s.IMGDILAT.cols(), o.y, o.x)).all()) << k;
    EXPECT_TRUE((shownImage() == s.IMGDILAT).all()) << k;
    EXPECT_EQ(comment(), "Step : " + std::to_string(k));
  };
  expectGrownBy(2);
  EXPECT_EQ(column(s.FX), (std::vector<double>{3, 5}));
  EXPECT_EQ(column(s.FY), (std::vector<double>{grownArea(1) / 9, grownArea(2) / 25}));
  EXPECT_EQ(s.ATTR->dilation->nbPt, grownArea(0));
  acceptance::screenshot("42-dilation-estimation");

  // Dilation > One more step: a third step, and a third point in the estimation window.
  trigger("mnuDilatPas");
  expectSettled("one more step", 6, true, true);
  expectGrownBy(3);
  EXPECT_EQ(column(s.FX), (std::vector<double>{3, 5, 7}));
  EXPECT_DOUBLE_EQ(s.FY(2), grownArea(3) / 49);
  EXPECT_TRUE(visible("mnuTranscription"));
  acceptance::screenshot("43-dilation-one-more-step");

  // Display: the source image, then the dilated one again.
  trigger("mnuImgSource");
  expectSettled("the source image shown", 6, true);
  EXPECT_TRUE((shownImage() == map).all());
  acceptance::screenshot("44-dilation-source-image");
  trigger("mnuAffichDilat");
  expectSettled("the dilated image shown", 6, true, true);
  EXPECT_TRUE((shownImage() == s.IMGDILAT).all());
  // Display > Zoom out, then in again: the scale steps and the dilated image stays shown.
  trigger("mnuZoomOut");
  expectSettled("zooming out", 6, true, true);
  EXPECT_DOUBLE_EQ(s.IMG_ZOOM.value_or(0), 3.3);
  trigger("mnuZoomIn");
  expectSettled("zooming in", 6, true, true);
  EXPECT_DOUBLE_EQ(s.IMG_ZOOM.value_or(0), 4);
  EXPECT_TRUE((shownImage() == s.IMGDILAT).all());

  // Transcription, and the box of its counts: the square of 16², the ring of 17² and its hole of 3².
  trigger("mnuTranscription");
  expectSettled("the transcription", 6, true, true);
  EXPECT_FALSE(visible("mnuTranscription"));
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj"})
    EXPECT_TRUE(visible(tag)) << tag;
  trigger("mnuDilatInfo");
  expectSettled("the dilation information", 6, true, true);
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().title, "Informations");
  EXPECT_EQ(dialogs->shown().back().message,
            "Total area : 536 points\nBorder length : 136 points\nObjects : 3\nClusters: 2\nLacunas : 1");

  // Border points in red, saved as an image: black exactly on the pixels that bound an object.
  trigger("mnuPointLim");
  expectSettled("the border points", 6, true, true);
  ASSERT_EQ(dotLines(red).size(), 1u);
  EXPECT_EQ(dotLines(red)[0]->xData.size(), 136u);
  EXPECT_TRUE(visible("mnuSaveBord"));
  acceptance::screenshot("45-dilation-border-points");
  saveAs("figMain_mnuSaveBord_Callback", "borders");
  expectSettled("the border save", 6, true, true);
  EXPECT_TRUE((savedObjects(path("borders.tif")) == borderPixels(s.IMGDILAT)).all());

  // A click on the background between the objects selects nothing; then a click on the ring's wall
  // inspects the ring, and its box saves the information file.
  const app::PixelOffset o = s.ATTR->dilation->offset;
  pickObject(28 - o.x, 28 - o.y, "46-object-pick");
  expectSettled("a pick beside the objects", 6, true, true);
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "No object selected.");
  EXPECT_EQ(s.ATTR->dilation->selectObj, 0);
  dialogs->answerQuestion("Save...");
  dialogs->answerSave(rt::FileChoice{folder(), "ring", 1});
  pickObject(35 - o.x, 40 - o.y, "");
  expectSettled("the object selection", 6, true, true);
  const std::string info =
      "Type : cluster\nTotal area : 289 points\nObject area : 280 points\nBorder length : 64 points\n"
      "Clusters : 0\nGasps : 1";
  EXPECT_EQ(ts::fileBytes(path("ring.txt")), info);
  ASSERT_EQ(dotLines(green).size(), 1u);
  EXPECT_EQ(dotLines(green)[0]->xData.size(), 64u);
  acceptance::screenshot("47-object-selected");

  // The ring's border saved as a curve: its 64 points on the outline of a 17 x 17 square from (1, 1);
  // and as an image: black on that outline.
  saveAs("figMain_mnuSaveBord_Callback", "ringBorder");
  expectSettled("the border curve save", 6, true, true);
  const rt::Matrix curve = files::litexcel(path("ringBorder.txt"));
  ASSERT_EQ(curve.rows(), 64);
  ASSERT_EQ(curve.cols(), 2);
  for (Eigen::Index i = 0; i < curve.rows(); ++i) {
    const double x = curve(i, 0), y = curve(i, 1);
    EXPECT_TRUE(x >= 1 && x <= 17 && y >= 1 && y <= 17 && (x == 1 || x == 17 || y == 1 || y == 17)) << x << "," << y;
  }
  saveAs("figMain_mnuSaveBord_Callback", "ringBorder.tif");
  expectSettled("the border image save", 6, true, true);
  const rt::Image8 outline = savedObjects(path("ringBorder.tif"));
  EXPECT_EQ(outline.cast<int>().sum(), 64);
  EXPECT_TRUE((outline.block(31 - o.y, 31 - o.x, 17, 17) == borderPixels(fixtures::full(17, 17))).all());

  // The ring's image saved from the source (the map's ring in the box of the grown ring) and from the
  // dilated image (the grown ring around its hole of 3 x 3); libtiff reads one bit per pixel.
  struct Case {
    const char* answer;
    rt::Image8 image;
  };
  rt::Image8 grownRing = fixtures::full(17, 17);
  grownRing.block(7, 7, 3, 3).setZero();
  const Case cases[] = {{"Source", map.block(31, 31, 17, 17)}, {"Dilated", grownRing}};
  for (const Case& c : cases) {
    dialogs->answerSave(rt::FileChoice{folder(), std::string("object") + c.answer, 1});
    dialogs->answerQuestion(c.answer);
    trigger("mnuSave");
    expectSettled(c.answer, 6, true, true);
    const std::string name = path(std::string("object") + c.answer + ".tif");
    const rt::Image8 saved = savedObjects(name);
    ASSERT_EQ(saved.rows(), 17) << c.answer;
    ASSERT_EQ(saved.cols(), 17) << c.answer;
    EXPECT_TRUE((saved == c.image).all()) << c.answer;
    const auto pages = ts::readTiff(name);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bitsPerSample, 1);
  }

  closeFromMenu();
  EXPECT_FALSE(s.ATTR.has_value());
}

// Each dialog cancelled while a dilation is open: the analysis commands have closed it first and open
// none, the lacunarity leaves it open; no mark of a centre stays. Then an erosion, which opens no
// analysis, transcribed.
TEST_F(ObjectAnalysesWalk, CancelledDialogsAndAnErosion) {
  const rt::Image8 map = squareAndRing();
  openZoomed(map, 4);
  struct Case {
    const char* item;
    const char* dialog;
    bool closes;  // the command closes the open analysis before its dialog
  };
  const Case cases[] = {{"mnuDilatation", "figDilatDlg", true},
                        {"mnuAgregat", "figAgregDlg", true},
                        {"mnuReseau", "figReseau", true},
                        {"mnuLacune", "figLacune", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    dilate("2");
    expectSettled("the dilation", 6, true, true);
    if (c.closes) dialogs->answerQuestion("Yes");
    choose(c.item, c.dialog, [](QWidget* dialog) {
      if (ts::child(dialog, "edX")) {  // a centre typed, then given up
        enter(dialog, "edX", "15");
        enter(dialog, "edY", "15");
      }
      ts::click(dialog, "cmdAnnul");
    });
    expectSettled("the cancelled dialog", c.closes ? 0 : 6, !c.closes, !c.closes);
    EXPECT_EQ(marks("croix"), 0);
    EXPECT_EQ(marks("cadre"), 0);
    if (!c.closes) closeFromMenu();
  }

  // Analysis > Dilation with -1: the square loses its edge, the one-pixel ring goes.
  dilate("-1");
  expectSettled("the erosion", 0, false, true);
  const app::AppState& s = app::state();
  EXPECT_TRUE((s.IMGDILAT == fixtures::filledSquare(64, 64, 10, 10, 8)).all());
  EXPECT_TRUE((shownImage() == s.IMGDILAT).all());
  EXPECT_EQ(comment(), "Step : 1");
  trigger("mnuTranscription");
  expectSettled("the transcription of the erosion", 0, false, true);
  trigger("mnuDilatInfo");
  EXPECT_EQ(dialogs->shown().back().message,
            "Total area : 64 points\nBorder length : 28 points\nObjects : 1\nClusters: 1\nLacunas : 0");
}

// Clusters of a map whose counts are known: the same ring, now 9 x 9 around a 7 x 7 hole (rows and
// columns 5 to 13), and two pixels three columns apart on row 30 (columns 10 and 14) that merge at the
// second step.
TEST_F(ObjectAnalysesWalk, ClustersReportAndImageSeriesReadBack) {
  rt::Image8 map = fixtures::blank(40, 40);
  map.block(4, 4, 9, 9).setOnes();
  map.block(5, 5, 7, 7).setZero();
  map(29, 9) = map(29, 13) = 1;
  openZoomed(map, 4.8);

  // The progress window as the steps are counted.
  analysis::setClustersStepHookForTests([](kernels::Count step) {
    if (step != 1) return;
    QMetaObject::invokeMethod(
        qApp,
        [] {
          EXPECT_NE(rt::findWindow("figTraite"), nullptr);
          acceptance::screenshot("51-clusters-progress");
        },
        Qt::BlockingQueuedConnection);
  });
  const std::string run = path("run");
  choose("mnuAgregat", "figAgregDlg", [&run](QWidget* dialog) {
    enter(dialog, "edNb", "4");
    ts::click(dialog, "chkSave");
    enter(dialog, "edSave", run.c_str());
    acceptance::screenshot("50-clusters-dialog");
    ts::click(dialog, "cmdOk");
  });
  analysis::setClustersStepHookForTests({});
  expectSettled("clusters", 10, true);
  acceptance::screenshot("52-clusters-estimation");

  // Per step: the ring's outer and hole borders (4·side − 4 and 4·hole), the two pixels' (1 each, then
  // 8 each), then the merged 5 x 9 and 7 x 11 rectangles, and at step 4 the ring without its hole.
  EXPECT_EQ(ts::fileBytes(run + ".txt"),
            "Step\tArea\tBorder length\tObjects\tClusters\tGaps\n"
            "0\t34\t62\t4\t3\t1\n"
            "1\t114\t76\t4\t3\t1\n"
            "2\t205\t84\t3\t2\t1\n"
            "3\t301\t92\t3\t2\t1\n"
            "4\t406\t104\t2\t2\t0\n"
            "\nMass distribution\nArea\tNb\n117\t1\n289\t1\n");
  const app::AppState& s = app::state();
  EXPECT_EQ(column(s.FX), (std::vector<double>{1, 3, 5, 7, 9}));
  EXPECT_EQ(column(s.FOBJ), (std::vector<double>{4, 4, 3, 3, 2}));
  EXPECT_EQ(column(s.FMASSE), (std::vector<double>{3, 3, 2, 2, 2}));
  EXPECT_EQ(column(s.FILOT), (std::vector<double>{1, 1, 1, 1, 0}));

  // Each step's image holds 1 on the pixels that bound the grown objects, wherever the step's frame
  // has put the map.
  for (int k = 0; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const rt::ImageData image = rt::readImageFile(run + "00" + std::to_string(k) + ".tif");
    ASSERT_EQ(image.planes.size(), 1u);
    EXPECT_EQ(image.info.BitDepth, 1);
    const rt::Image8& bits = image.planes[0];
    const Eigen::Index margin = (bits.rows() - map.rows()) / 2;
    ASSERT_EQ(bits.rows(), map.rows() + 2 * margin);
    ASSERT_EQ(bits.cols(), map.cols() + 2 * margin);
    const int m = static_cast<int>(-margin);
    EXPECT_TRUE((bits == borderPixels(grown(map, k, bits.rows(), bits.cols(), m, m))).all());
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(run + "005.tif")));

  // Display: the source image and the grown one.
  trigger("mnuImgSource");
  expectSettled("the source image shown", 10, true);
  EXPECT_TRUE((shownImage() == map).all());
  trigger("mnuAffichDilat");
  expectSettled("the dilated image shown", 10, true);
  EXPECT_TRUE((shownImage() == s.IMGDILAT).all());
  EXPECT_EQ(s.IMGDILAT.cast<int>().sum(), 406);
  acceptance::screenshot("53-clusters-dilated-image");

  closeFromMenu();
}

TEST_F(ObjectAnalysesWalk, AStraightRoadHasNetworkDimensionOne) {
  // A road down column 21 of a 257 x 41 map, measured from its top end.
  rt::Image8 map = fixtures::blank(257, 41);
  map.col(20).setConstant(1);
  openZoomed(map, 2.2, "No");
  choose("mnuReseau", "figReseau", [](QWidget* dialog) {
    enter(dialog, "edX", "21");
    enter(dialog, "edY", "1");
    acceptance::screenshot("55-network-dialog");
    ts::click(dialog, "cmdOk");
  });
  expectSettled("the network analysis", 11, true);
  const app::AppState& s = app::state();
  EXPECT_NEAR(s.ESTIM.dim, 1, 1e-3);
  EXPECT_EQ(s.IMGRES(256, 20), 25600);
  EXPECT_EQ(s.FY(s.FY.size() - 1), 257);
  acceptance::screenshot("56-network-estimation");
  closeFromMenu();
}

TEST_F(ObjectAnalysesWalk, ACheckerboardHasItsKnownLacunarity) {
  // Object where row + column is even; a window of 5 around an object pixel holds four boxes of 4 with
  // 8 object pixels and one box of 5 with 13: (7/18 + 4/9) / 2 = 5/12.
  rt::Image8 map(64, 64);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c)
      map(r, c) = (r + c) % 2 == 0;
  openZoomed(map, 4);
  choose("mnuLacune", "figLacune", [](QWidget* dialog) {
    enter(dialog, "edX", "32");
    enter(dialog, "edY", "32");
    enter(dialog, "txtTaille", "5");
    acceptance::screenshot("60-lacunarity-dialog");
    ts::click(dialog, "cmdOk");
  });
  expectSettled("the lacunarity", 0, false);
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "message");
  EXPECT_EQ(dialogs->shown().back().message, "Lacunarity : 0.416667");
  EXPECT_EQ(marks("croix"), 0);
  EXPECT_EQ(marks("cadre"), 0);
}

}  // namespace
