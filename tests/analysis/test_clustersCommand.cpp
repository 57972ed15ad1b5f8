// Clusters from the Analysis menu: the report and its images byte for byte on a small map, their names,
// Stop between steps, the run without files, and the refusals made before anything is written.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTest>
#include <atomic>
#include <fstream>
#include <sstream>

#include "analysis/clusters.h"
#include "analysis/dilation.h"
#include "analysis/selectObj.h"
#include "analysis/test_dilationFixture.h"
#include "runtime/imageFiles.h"

namespace {

namespace ts = testing_support;
using kernels::Count;

TEST(ClustersNames, ReportAndImagesFromTheFileText) {
  struct Case {
    std::string file;
    std::string report, image0, image1000;
  };
  const Case cases[] = {
      {"/d/run", "/d/run.txt", "/d/run000.tif", "/d/run1000.tif"},
      {"/d/run.TXT", "/d/run.TXT", "/d/run.TXT000.tif", "/d/run.TXT1000.tif"},
      {"/d/a.Txt/run", "/d/a.Txt/run", "/d/a.Txt/run000.tif", "/d/a.Txt/run1000.tif"},
      // Only the report's added extension drops the trailing blanks.
      {"/d/run  ", "/d/run.txt", "/d/run  000.tif", "/d/run  1000.tif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analysis::clustersReportName(c.file), c.report) << c.file;
    EXPECT_EQ(analysis::clustersImageName(c.file, 0), c.image0) << c.file;
    EXPECT_EQ(analysis::clustersImageName(c.file, 1000), c.image1000) << c.file;
  }
  EXPECT_EQ(analysis::clustersImageName("r", 42), "r042.tif");
}

TEST(ClustersReport, MassTableKeepsOnlyTheAreasThatOccur) {
  EXPECT_EQ(analysis::clustersMassTable({}), "\nMass distribution\nArea\tNb\n");
  EXPECT_EQ(analysis::clustersMassTable({{3, 0}, {5, 2}, {3000000000, 1}}),
            "\nMass distribution\nArea\tNb\n5\t2\n3000000000\t1\n");
  EXPECT_EQ(analysis::clustersReportLine(7, {1, 2, 3, 4, 5}), "7\t1\t2\t3\t4\t5\n");
}

class ClustersTest : public DilationCommandTest {
 protected:
  void TearDown() override {
    analysis::setClustersStepHookForTests({});
    DilationCommandTest::TearDown();
  }

  // Two pixels on row 5 (columns 3 and 6) and a 5 x 5 ring (rows 3 to 7, columns 13 to 17).
  static rt::Image8 twoPixelsAndARing() {
    rt::Image8 map = mapWith(9, 20, {{5, 3}, {5, 6}});
    map.block(2, 12, 5, 5).setConstant(1);
    map.block(3, 13, 3, 3).setConstant(0);
    return map;
  }

  static std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  QStringList files() const { return QDir(QString::fromStdString(folder())).entryList(QDir::Files); }
};

TEST_F(ClustersTest, ReportImagesCurvesAndImageOfTwoSteps) {
  openMap(twoPixelsAndARing());
  clusters("2", path("run"));
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(contents(path("run.txt")),
            "Step\tArea\tBorder length\tObjects\tClusters\tGaps\n"
            "0\t18\t30\t4\t3\t1\n1\t66\t42\t3\t2\t1\n2\t121\t54\t2\t2\t0\n"
            "\nMass distribution\nArea\tNb\n40\t1\n81\t1\n");
  // The pixels carrying border points at each step, stored as 1 bits: not inverted as the program's maps
  // are. At step 0 the ring's pixels bound both the ring and its hole: 30 points on 18 pixels.
  const int sides[][2] = {{9, 20}, {13, 24}, {17, 28}};
  const int borders[] = {18, 42, 54};
  for (int k = 0; k < 3; ++k) {
    const rt::ImageData image = rt::readImageFile(path("run00" + std::to_string(k) + ".tif"));
    ASSERT_EQ(image.planes.size(), 1u);
    EXPECT_EQ(image.info.BitDepth, 1);
    EXPECT_EQ(image.planes[0].rows(), sides[k][0]) << k;
    EXPECT_EQ(image.planes[0].cols(), sides[k][1]) << k;
    EXPECT_EQ(image.planes[0].cast<int>().sum(), borders[k]) << k;
  }
  EXPECT_EQ(s.ANALYSE, 10);
  ASSERT_TRUE(s.ATTR && s.ATTR->dilation && s.ATTR->select);
  EXPECT_EQ(s.ATTR->dilation->nbDilat, 2);
  EXPECT_EQ(s.ATTR->dilation->nbPt, 18);
  EXPECT_EQ(s.ATTR->dilation->selectObj, 0);
  EXPECT_EQ(s.IMGDILAT.rows(), 15);
  EXPECT_EQ(s.IMGDILAT.cols(), 26);
  EXPECT_EQ(s.IMGDILAT.cast<int>().sum(), 121);
  EXPECT_TRUE((s.IMGAFF.pixels() == s.IMGDILAT).all());
  EXPECT_EQ(comment(), "Step : 2");
  ASSERT_TRUE(estimationOpen());
  EXPECT_EQ(column(s.FX), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(column(s.FPTLIM), (std::vector<double>{30, 42, 54}));
  EXPECT_EQ(column(s.FOBJ), (std::vector<double>{4, 3, 2}));
  EXPECT_EQ(column(s.FMASSE), (std::vector<double>{3, 2, 2}));
  EXPECT_EQ(column(s.FILOT), (std::vector<double>{1, 1, 0}));
}

TEST_F(ClustersTest, ShortRunsOpenNoWindowAndNoStepKeepsTheSelectionWhole) {
  openMap(twoPixelsAndARing());
  struct Case {
    const char* nb;
    int rows, cols;
  };
  // A fraction is taken down to its whole steps; with no step there is no frame to remove.
  const Case cases[] = {{"0", 9, 20}, {"0.9", 9, 20}, {"1", 11, 22}, {"1.5", 11, 22}};
  for (const Case& c : cases) {
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    clusters(c.nb);
    const app::AppState& s = app::state();
    EXPECT_EQ(console, "") << c.nb;
    EXPECT_EQ(s.ANALYSE, 10) << c.nb;
    EXPECT_FALSE(estimationOpen()) << c.nb;
    EXPECT_EQ(s.IMGDILAT.rows(), c.rows) << c.nb;
    EXPECT_EQ(s.IMGDILAT.cols(), c.cols) << c.nb;
    EXPECT_EQ(comment(), std::string("Step : ") + (c.nb[0] == '0' ? "0" : "1")) << c.nb;
    if (c.nb[0] == '0') {
      EXPECT_TRUE((s.IMGDILAT == twoPixelsAndARing()).all()) << c.nb;
    }
  }
  EXPECT_EQ(files(), QStringList{"map.tif"});  // no save asked: no file touched
}

TEST_F(ClustersTest, StopBeforeTheFirstStepKeepsTheFilesOfStepZeroAndOpensNothing) {
  openMap(twoPixelsAndARing());
  dilate("-1");  // an erosion: no analysis, but ATTR tells where its image lies
  ASSERT_TRUE(app::state().ATTR && app::state().ATTR->dilation);
  const app::DilationAttr eroded = *app::state().ATTR->dilation;
  const rt::Image8 erodedImage = app::state().IMGDILAT;
  // The user presses Stop while step 0 is being counted.
  analysis::setClustersStepHookForTests([](Count step) {
    if (step != 0) return;
    QMetaObject::invokeMethod(
        qApp, [] { ts::click(rt::findWindow("figTraite"), "cmdAnnul"); }, Qt::BlockingQueuedConnection);
  });
  clusters("3", path("run"));
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(contents(path("run.txt")),
            "Step\tArea\tBorder length\tObjects\tClusters\tGaps\n0\t18\t30\t4\t3\t1\n");
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path("run000.tif"))));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("run001.tif"))));
  EXPECT_EQ(s.ANALYSE, 0);
  // ATTR still tells of the eroded image, which the view still shows.
  ASSERT_TRUE(s.ATTR && s.ATTR->dilation);
  EXPECT_TRUE(*s.ATTR->dilation == eroded);
  EXPECT_FALSE(estimationOpen());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  // Step 0 is the selection of the map; the eroded image stays the one the dilation menu reads.
  EXPECT_TRUE(s.IMGDILAT.rows() == erodedImage.rows() && s.IMGDILAT.cols() == erodedImage.cols() &&
              (s.IMGDILAT == erodedImage).all());
}

TEST_F(ClustersTest, StopDuringTheFirstCountEndsTheRunBeforeAnyStepWithNothingSaved) {
  // Stop is already pressed when the loop starts counting the selection: that count is not kept.
  std::atomic<bool> stop{true};
  const kernels::Control control{{}, &stop};
  bool hookCalled = false;
  analysis::setClustersStepHookForTests([&](Count) { hookCalled = true; });
  const analysis::ClustersRun run = analysis::runClusters(twoPixelsAndARing(), 3, path("run"), control);
  EXPECT_TRUE(run.stopped);
  EXPECT_TRUE(run.steps.empty());
  EXPECT_FALSE(hookCalled);
  EXPECT_TRUE((run.image == twoPixelsAndARing()).all());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("run000.tif"))));
  // The report's header is the command's: the loop wrote nothing.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("run.txt"))));
}

TEST_F(ClustersTest, AnImageThatCannotBeWrittenEndsTheRunWithTheStepsDoneSaved) {
  openMap(twoPixelsAndARing());
  ASSERT_TRUE(QDir(QString::fromStdString(folder())).mkdir("run001.tif"));
  clusters("3", path("run"));
  const app::AppState& s = app::state();
  EXPECT_NE(console.find("run001.tif"), std::string::npos) << console;
  EXPECT_EQ(dialogs->shown().back().kind, "error");
  EXPECT_NE(dialogs->shown().back().message.find(path("run001.tif")), std::string::npos);
  EXPECT_EQ(contents(path("run.txt")),
            "Step\tArea\tBorder length\tObjects\tClusters\tGaps\n0\t18\t30\t4\t3\t1\n");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(estimationOpen());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
}

TEST_F(ClustersTest, AReportThatCannotBeCreatedLeavesTheTranscriptionOpen) {
  openMap(twoPixelsAndARing());
  dilate("-1");
  choose("mnuTranscription", nullptr, {});
  const app::AppState& s = app::state();
  ASSERT_TRUE(s.ATTR && s.ATTR->objects);
  const rt::Image8 eroded = s.IMGDILAT;
  clusters("2", path("missing/run"));
  EXPECT_NE(
      console.find("Cannot write the file \"" + path("missing/run.txt") + "\": No such file or directory"),
      std::string::npos)
      << console;
  ASSERT_EQ(dialogs->shown().back().kind, "error");
  EXPECT_NE(dialogs->shown().back().message.find(path("missing/run.txt")), std::string::npos);
  EXPECT_TRUE(s.ATTR && s.ATTR->objects);
  EXPECT_TRUE((s.IMGDILAT == eroded).all());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  // The commands the transcription offers still find what it made.
  ASSERT_TRUE(visible("mnuPointLim"));
  choose("mnuPointLim", nullptr, {});
  EXPECT_EQ(console, "");
}

// A run that cannot write a file, or that is stopped, leaves the eroded image, its transcription and its
// border points as they were: IMGDILAT, the view, the dilation menu and ATTR, the object inspected
// included; Border points and Select object still work. Only the files of the steps done stay.
TEST_F(ClustersTest, AFailedOrStoppedRunLeavesTheTranscriptionAsItWas) {
  // A 6 x 6 square (rows 3 to 8, columns 3 to 8) and a ring three pixels wide round a 3 x 3 hole (rows 2
  // to 10, columns 11 to 19): the erosion by 1 keeps a 4 x 4 square and a ring one pixel wide.
  rt::Image8 map = mapWith(12, 21, {});
  map.block(2, 2, 6, 6).setConstant(1);
  map.block(1, 10, 9, 9).setConstant(1);
  map.block(4, 13, 3, 3).setConstant(0);
  openMap(map);
  const QDir dir(QString::fromStdString(folder()));
  const auto replaceReportByFolder = [&] {
    QFile::remove(dir.filePath("run.txt"));
    dir.mkdir("run.txt");
  };
  const auto pressStop = [] {
    QMetaObject::invokeMethod(
        qApp, [] { ts::click(rt::findWindow("figTraite"), "cmdAnnul"); }, Qt::BlockingQueuedConnection);
  };
  struct Case {
    const char* name;
    std::string file;            // the dialog's file text
    const char* folderInTheWay;  // a folder made beforehand under a name the run writes, or null
    Count hookStep;              // the step after which `hook` acts; -1 none
    std::function<void()> hook;
    bool stopped;
    const char* images;  // the step images on disk afterwards
  };
  const Case cases[] = {
      {"report cannot be created", path("missing/run"), nullptr, -1, {}, false, ""},
      {"image of step 0", path("run"), "run000.tif", -1, {}, false, ""},
      {"image of step 2, mid-run", path("run"), "run002.tif", -1, {}, false, "run000.tif run001.tif"},
      {"report line of the last step", path("run"), nullptr, 2, replaceReportByFolder, false,
       "run000.tif run001.tif run002.tif run003.tif"},
      {"stop while step 0 is counted", path("run"), nullptr, 0, pressStop, true, "run000.tif"},
      {"stop after step 1", path("run"), nullptr, 1, pressStop, true, "run000.tif run001.tif"},
  };
  const char* const dilationMenu[] = {"mnuDilat",    "mnuTranscription", "mnuDilatInfo",
                                      "mnuPointLim", "mnuSelectObj",     "mnuSaveBord"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& name : dir.entryList({"run*"}, QDir::Files | QDir::Dirs))
      QFileInfo(dir.filePath(name)).isDir() ? QDir(dir.filePath(name)).removeRecursively()
                                            : QFile::remove(dir.filePath(name));
    dilate("-1");
    choose("mnuTranscription", nullptr, {});
    choose("mnuPointLim", nullptr, {});
    analysis::setSelectedObject(1);  // as the object inspection leaves it
    const app::AppState& s = app::state();
    ASSERT_TRUE(s.ATTR && s.ATTR->objects && s.ATTR->dilation);
    const rt::Image8 eroded = s.IMGDILAT;
    const std::size_t borderRows = s.ATTR->objects->ptLim.size(), objects = s.ATTR->objects->obj.size();
    const app::DilationAttr dilation = *s.ATTR->dilation;
    const std::size_t dots = dotLines(Qt::red).size();
    ASSERT_GT(dots, 0u);
    std::vector<bool> menu;
    for (const char* tag : dilationMenu)
      menu.push_back(visible(tag));
    // What reads the transcription is offered before the run: the run must leave it so.
    for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj", "mnuSaveBord"})
      ASSERT_TRUE(visible(tag)) << tag;

    if (c.folderInTheWay) {
      ASSERT_TRUE(dir.mkdir(c.folderInTheWay));
    }
    analysis::setClustersStepHookForTests([&c](Count step) {
      if (step == c.hookStep) c.hook();
    });
    const std::size_t boxesBefore = dialogs->shown().size();
    clusters("3", c.file);
    analysis::setClustersStepHookForTests({});

    EXPECT_EQ(s.ANALYSE, 0);
    EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
    EXPECT_FALSE(estimationOpen());
    // A file that cannot be written is told in a box; a stop is the user's own.
    ASSERT_EQ(dialogs->shown().size(), boxesBefore + (c.stopped ? 0 : 1));
    if (!c.stopped) {
      EXPECT_EQ(dialogs->shown().back().kind, "error");
    }
    ASSERT_TRUE(s.ATTR && s.ATTR->dilation);
    // The view: the eroded image under its border points.
    EXPECT_TRUE(s.IMGAFF.rows() == eroded.rows() && s.IMGAFF.cols() == eroded.cols() &&
                (s.IMGAFF.pixels() == eroded).all());
    EXPECT_EQ(dotLines(Qt::red).size(), dots);
    EXPECT_EQ(comment(), "Step : 1");
    EXPECT_EQ(dir.entryList({"run*.tif"}, QDir::Files).join(" ").toStdString(), c.images);
    EXPECT_TRUE(s.IMGDILAT.rows() == eroded.rows() && s.IMGDILAT.cols() == eroded.cols() &&
                (s.IMGDILAT == eroded).all());
    for (std::size_t i = 0; i < std::size(dilationMenu); ++i)
      EXPECT_EQ(visible(dilationMenu[i]), menu[i]) << dilationMenu[i];
    ASSERT_TRUE(s.ATTR->objects);
    EXPECT_EQ(s.ATTR->objects->ptLim.size(), borderRows);
    EXPECT_EQ(s.ATTR->objects->obj.size(), objects);
    EXPECT_TRUE(*s.ATTR->dilation == dilation);

    choose("mnuPointLim", nullptr, {});
    EXPECT_EQ(console, "");
    // A click where no object of the transcription lies.
    ts::later([this] {
      ASSERT_EQ(app::state().BLOQUE, 5);
      const QPointF p = axe()->toPixel(10, 11);
      QTest::mouseClick(axe(), Qt::LeftButton, {}, p.toPoint());
    });
    choose("mnuSelectObj", nullptr, {});
    EXPECT_EQ(console, "");
    EXPECT_EQ(lastWarning(), "No object selected.");
  }
  // A run that ends well replaces the image the transcription was of: what read it is offered no more.
  dilate("-1");
  choose("mnuTranscription", nullptr, {});
  choose("mnuPointLim", nullptr, {});
  analysis::setSelectedObject(1);
  ASSERT_TRUE(visible("mnuSaveBord"));
  clusters("2");
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 10);
  ASSERT_TRUE(s.ATTR && s.ATTR->dilation);
  EXPECT_FALSE(s.ATTR->objects);
  EXPECT_EQ(s.ATTR->dilation->selectObj, 0);
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj", "mnuSaveBord"})
    EXPECT_FALSE(visible(tag)) << tag;
}

TEST_F(ClustersTest, RefusalsComeBeforeAnyFile) {
  rt::Image8 map = twoPixelsAndARing();
  openMap(map);
  struct Case {
    const char* name;
    app::Selection selection;
    const char* nb;
    std::string warning;
  };
  const Case cases[] = {
      {"no object pixel", {1, 2, 1, 9}, "2", "No object in selection."},
      {"image past 2^31 pixels", {1, 20, 1, 9}, "11600", analysis::tooLargeText},
  };
  for (const Case& c : cases) {
    app::state().SELECT = c.selection;
    clusters(c.nb, path("run"));
    EXPECT_EQ(lastWarning(), c.warning) << c.name;
    EXPECT_EQ(app::state().ANALYSE, 0) << c.name;
    EXPECT_EQ(files(), QStringList{"map.tif"}) << c.name;
  }
  // A report that cannot be created: its error, before any step.
  app::state().SELECT = app::Selection{1, 20, 1, 9};
  clusters("2", path("missing/run"));
  EXPECT_NE(
      console.find("Cannot write the file \"" + path("missing/run.txt") + "\": No such file or directory"),
      std::string::npos)
      << console;
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
}

}  // namespace
