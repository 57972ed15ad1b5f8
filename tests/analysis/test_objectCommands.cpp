// The objects of a dilated image from the dilation menu: transcription, the box of its counts, every
// border point, the object settled by a click, its inspection and information file, and the object
// saved from the source after the dilation grew.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QTest>
#include <cmath>
#include <fstream>
#include <sstream>

#include "analysis/mapCommandTest.h"
#include "analysis/selectObj.h"
#include "analysis/transcription.h"
#include "files/objectImage.h"
#include "kernels/transcription.h"
#include "runtime/busyPointer.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;
using kernels::BorderPoint;

// A 9 x 9 map: a one-pixel ring on rows and columns 2 to 8 around the pixel (5, 5). Its objects: 1 the
// ring, 2 the hole in it, 3 the pixel in the hole.
rt::Image8 ringMap() {
  rt::Image8 map = fixtures::blank(9, 9);
  map.block(1, 1, 7, 7).setOnes();
  map.block(2, 2, 5, 5).setZero();
  map(4, 4) = 1;
  return map;
}

std::string fileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TranscribedRing, APixelsRecordsComeByIncreasingObjectNumber) {
  const kernels::Transcription t = kernels::transcribe(ringMap());
  // Row 5 crosses the ring's walls, each pixel bounding the ring outside and the hole inside, and the
  // island in the hole.
  const std::vector<BorderPoint> row5{{8, 5, 1, 0}, {8, 5, 2, 0}, {5, 5, 3, 0}, {2, 5, 1, 0}, {2, 5, 2, 0}};
  ASSERT_EQ(t.ptLim.size(), 9u);
  ASSERT_EQ(t.ptLim[4].size(), row5.size());
  for (std::size_t i = 0; i < row5.size(); ++i) {
    EXPECT_EQ(t.ptLim[4][i].x, row5[i].x) << i;
    EXPECT_EQ(t.ptLim[4][i].numObj, row5[i].numObj) << i;
  }
  for (const auto& row : t.ptLim)
    for (std::size_t i = 1; i < row.size(); ++i)
      if (row[i].x == row[i - 1].x) {
        EXPECT_LT(row[i - 1].numObj, row[i].numObj);
      }
}

// The object a click settles on the ring map, and whether it lay between two border points.
TEST(SettleObject, ClicksOnTheRingMap) {
  const kernels::Transcription t = kernels::transcribe(ringMap());
  struct Case {
    const char* name;
    double x;
    int row;
    analysis::ObjectPick pick;
  };
  const Case cases[] = {
      {"on the wall: the ring, whose record comes first", 2, 5, {1, false}},
      {"on the island", 5, 5, {3, false}},
      {"inside the wall's run (a corner row)", 5, 2, {1, false}},
      // A one-pixel wall: the left record is the ring's, not the hole's, so the ring and the island
      // around the click share no parent.
      {"hole left of the island", 4, 5, {0, true}},
      {"hole right of the island: the hole", 6, 5, {2, true}},
      {"hole on a row without the island: the ring", 4, 3, {1, true}},
      {"outside the ring, left", 1, 5, {0, false}},
      {"outside the ring, right", 9, 5, {0, false}},
      {"beside the image, left", 0, 5, {0, false}},
      {"beside the image, right", 10, 5, {0, false}},
      {"a row without border points", 5, 1, {0, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(analysis::settleObject(t.ptLim[static_cast<std::size_t>(c.row) - 1], c.x, t.obj), c.pick) << c.name;
}

TEST(SettleObject, NestingOfTwoObjectsAroundTheClick) {
  // Records of a row as "left" and "right" of the click: their objects and flags decide.
  const std::vector<kernels::ObjectRecord> objects{
      {0, 0, 0, 0, 0, {}},  // 1 a cluster nothing encloses
      {1, 1, 0, 0, 0, {}},  // 2 its gap
      {0, 2, 0, 0, 0, {}},  // 3 and 4 two clusters in the gap
      {0, 2, 0, 0, 0, {}},
      {0, 0, 0, 0, 0, {}},  // 5 another top-level cluster
  };
  constexpr std::uint8_t begins = kernels::dilW, ends = kernels::dilE;
  struct Case {
    const char* name;
    BorderPoint left, right;
    std::int32_t object;
  };
  const Case cases[] = {
      {"a cluster's run", {2, 1, 1, begins}, {6, 1, 1, ends}, 1},
      {"between two runs of a top-level cluster (a U's notch)", {2, 1, 1, ends}, {6, 1, 1, begins}, 0},
      {"between two runs of a nested cluster", {2, 1, 3, ends}, {6, 1, 3, begins}, 2},
      {"a gap, in the hole", {2, 1, 2, ends}, {6, 1, 2, begins}, 2},
      {"a gap's points around its enclosing cluster's run", {2, 1, 2, begins}, {6, 1, 2, ends}, 1},
      {"two clusters in one gap", {2, 1, 3, ends}, {6, 1, 4, begins}, 2},
      {"the gap left, its cluster right", {2, 1, 2, begins}, {6, 1, 1, ends}, 1},
      {"the cluster left, its gap right", {2, 1, 1, begins}, {6, 1, 2, ends}, 1},
      {"two top-level clusters", {2, 1, 1, ends}, {6, 1, 5, begins}, 0},
      {"objects neither nested nor siblings", {2, 1, 3, ends}, {6, 1, 5, begins}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(analysis::settleObject({c.right, c.left}, 4, objects), (analysis::ObjectPick{c.object, true}))
        << c.name;
}

TEST(ObjectDots, AnObjectOnTheLastRowKeepsItsLastBorderRow) {
  // An eroded image has no empty frame: the block reaches the last row.
  rt::Image8 map = fixtures::blank(4, 5);
  map.block(1, 1, 3, 3).setOnes();
  kernels::Transcription t = kernels::transcribe(map);
  const app::ObjectAttr objects{std::move(t.ptLim), std::move(t.obj)};
  const analysis::Dots dots = analysis::objectDots(objects, 1);
  EXPECT_EQ(static_cast<kernels::Count>(dots.x.size()), objects.obj[0].nbPtLim);
  EXPECT_EQ(std::count(dots.y.begin(), dots.y.end(), 4.0), 3);
}

class ObjectCommandsTest : public MapCommandTest {
 protected:
  // The map opened, and clusters with no step: IMGDILAT is the map itself, shown.
  void openDilatedRing() {
    openMap(ringMap());
    choose("mnuAgregat", "figAgregDlg", [](QWidget* dialog) {
      enter(dialog, "edNb", "0");
      ts::click(dialog, "cmdOk");
    });
    ASSERT_EQ(console, "");
    ASSERT_TRUE((app::state().IMGDILAT == ringMap()).all());
  }

  // The map of 30 rows and 40 columns opened, and the dilation of a part of it whose corner is not the
  // document's (columns 5 to 38, rows 4 to 28) by `steps` steps (an erosion when negative).
  void dilatePart(const rt::Image8& map, const char* steps) {
    openMap(map);
    app::state().SELECT = app::Selection{5, 38, 4, 28, 1, 1};
    choose("mnuDilatation", "figDilatDlg", [steps](QWidget* dialog) {
      enter(dialog, "edNb", steps);
      ts::click(dialog, "cmdOk");
    });
    ASSERT_EQ(console, "");
  }

  void trigger(const char* tag) {
    rt::ConsoleCapture capture;
    auto* action = qobject_cast<QAction*>(item(tag));
    ASSERT_NE(action, nullptr);
    action->trigger();
    console = capture.text();
  }

  // The screen point (axes widget pixels) of an image pixel's centre.
  QPoint at(double column, double row) const {
    const QPointF p = axe()->toPixel(column, row);
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }

  // Object > Select, the pick answered by a click at the centre of a pixel.
  void selectAt(double column, double row) {
    ts::later([this, column, row] {
      ASSERT_EQ(app::state().BLOQUE, 5);
      QTest::mouseClick(axe(), Qt::LeftButton, {}, at(column, row));
    });
    trigger("mnuSelectObj");
  }

  int selected() const { return app::state().ATTR->dilation->selectObj; }

  // The screen pixels of the image view in this colour.
  int pixelsOf(QColor colour) const {
    const QImage shot = axe()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixel(x, y) == colour.rgb()) ++n;
    return n;
  }

  static inline const QColor red = QColor::fromRgbF(1, 0, 0), green = QColor::fromRgbF(0, 1, 0),
                             blue = QColor::fromRgbF(0, 0, 1);
};

TEST_F(ObjectCommandsTest, TheRingTranscribedCountedInspectedAndSaved) {
  openDilatedRing();
  ASSERT_TRUE(visible("mnuTranscription"));
  trigger("mnuTranscription");
  EXPECT_EQ(console, "");
  EXPECT_FALSE(visible("mnuTranscription"));
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj"})
    EXPECT_TRUE(visible(tag)) << tag;
  EXPECT_EQ(app::state().ANALYSE, 10);
  EXPECT_EQ(selected(), 0);

  trigger("mnuDilatInfo");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "message");
  EXPECT_EQ(dialogs->shown().back().title, "Informations");
  EXPECT_EQ(dialogs->shown().back().message,
            "Total area : 25 points\nBorder length : 45 points\nObjects : 3\nClusters: 2\nLacunas : 1");

  // A click on the wall inspects the ring; its box offers the file.
  dialogs->answerQuestion("Save...");
  dialogs->answerSave(rt::FileChoice{folder(), "object1", 1});
  selectAt(2, 5);
  EXPECT_EQ(console, "");
  EXPECT_EQ(selected(), 1);
  const std::string info =
      "Type : cluster\nTotal area : 49 points\nObject area : 24 points\nBorder length : 24 points\n"
      "Clusters : 1\nGasps : 1";
  const auto& shown = dialogs->shown();
  const auto question = std::find_if(shown.rbegin(), shown.rend(), [](const auto& s) { return s.kind == "question"; });
  ASSERT_NE(question, shown.rend());
  EXPECT_EQ(question->message, info);
  EXPECT_EQ(question->buttons, (std::vector<std::string>{"Ok", "Save..."}));
  EXPECT_EQ(shown.back().kind, "save");
  EXPECT_EQ(fileText(path("object1.txt")), info);
  EXPECT_EQ(app::state().PATH, folder());
  EXPECT_TRUE(dialogs->allAnswersUsed());
  // Into a folder that is gone: an error box naming the file.
  dialogs->answerQuestion("Save...");
  dialogs->answerSave(rt::FileChoice{folder() + "gone/", "object1", 1});
  selectAt(2, 5);
  EXPECT_FALSE(console.empty());
  EXPECT_EQ(dialogs->shown().back().kind, "error");
  EXPECT_NE(dialogs->shown().back().message.find(folder() + "gone/object1.txt"), std::string::npos);

  // The view: the dilated image, the ring's 24 points in green, the hole's and the island's in blue over
  // them (the hole's points are the ring's 20 pixels beside it), one screen pixel each.
  ASSERT_EQ(dotLines(green).size(), 1u);
  EXPECT_EQ(dotLines(green)[0]->xData.size(), 24u);
  ASSERT_EQ(dotLines(blue).size(), 1u);
  EXPECT_EQ(pixelsOf(blue), 21);
  EXPECT_EQ(pixelsOf(green), 4);

  // Every border point in red, over what is shown, each use adding its dots; no object selected.
  for (int use = 1; use <= 2; ++use) {
    trigger("mnuPointLim");
    ASSERT_EQ(dotLines(red).size(), static_cast<std::size_t>(use));
    EXPECT_EQ(dotLines(red).back()->xData.size(), 45u);
  }
  EXPECT_EQ(dotLines(green).size(), 1u);
  EXPECT_EQ(selected(), 0);
  EXPECT_TRUE(visible("mnuSaveBord"));
  EXPECT_EQ(rt::pointer(window_), "arrow");

  // A second transcription of the same image starts again without a selected object.
  dialogs->answerQuestion("Ok");
  selectAt(5, 5);
  EXPECT_EQ(selected(), 3);
  trigger("mnuTranscription");
  EXPECT_EQ(selected(), 0);
}

TEST_F(ObjectCommandsTest, TheInformationFileIsWrittenOnlyOnSaveAndAChosenName) {
  openDilatedRing();
  trigger("mnuTranscription");
  app::state().PATH = "/nowhere/";
  struct Case {
    const char* name;
    const char* answer;
    bool cancel;  // the save dialog cancelled
  };
  const Case cases[] = {{"Ok", "Ok", false}, {"the box closed", "", false}, {"Save... then cancelled", "Save...", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->answerQuestion(c.answer);
    if (c.cancel) dialogs->answerSave(std::nullopt);
    selectAt(5, 5);
    EXPECT_EQ(console, "");
    EXPECT_EQ(selected(), 3);
    EXPECT_TRUE(dialogs->allAnswersUsed());
    EXPECT_EQ(app::state().PATH, "/nowhere/");
    EXPECT_TRUE(QDir(QString::fromStdString(folder())).entryList({"*.txt"}, QDir::Files).isEmpty());
  }
}

TEST_F(ObjectCommandsTest, ClicksOnTheRing) {
  openDilatedRing();
  trigger("mnuTranscription");
  struct Case {
    const char* name;
    double x, y;
    int object;     // the object inspected; 0: "No object selected."
    bool saveBord;  // the border save offered afterwards (it was before each click)
  };
  const Case cases[] = {
      {"the wall", 2, 5, 1, true},
      {"the island", 5, 5, 3, true},
      {"the hole, on a row without the island", 4, 3, 1, true},
      {"the hole right of the island", 6, 5, 2, true},
      {"the hole left of the island, past a one-pixel wall", 4, 5, 0, false},
      {"beside the ring", 1, 5, 0, true},
      {"beside the image", 0, 5, 0, true},
      {"a row above the image", 5, 0, 0, true},
      {"a row below the image", 5, 10, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().ATTR->dilation->selectObj = -1;
    rt::setVisible(item("mnuSaveBord"), true);
    const std::size_t before = dialogs->shown().size();
    if (c.object != 0) dialogs->answerQuestion("Ok");
    selectAt(c.x, c.y);
    EXPECT_EQ(console, "");
    ASSERT_GT(dialogs->shown().size(), before);
    const ts::Shown& box = dialogs->shown().back();
    if (c.object != 0) {
      EXPECT_EQ(box.kind, "question");
      EXPECT_EQ(selected(), c.object);
    } else {
      EXPECT_EQ(box.kind, "warning");
      EXPECT_EQ(box.message, "No object selected.");
      EXPECT_EQ(box.title, "Warning");
      EXPECT_EQ(selected(), -1);
    }
    EXPECT_EQ(visible("mnuSaveBord"), c.saveBord);
    EXPECT_EQ(rt::pointer(window_), "arrow");
  }
}

TEST_F(ObjectCommandsTest, TheSourceImageShownGivesWayToTheDilatedOneBeforeThePick) {
  openDilatedRing();
  trigger("mnuTranscription");
  trigger("mnuImgSource");
  dialogs->answerQuestion("Ok");
  selectAt(5, 5);
  EXPECT_EQ(selected(), 3);
  EXPECT_TRUE((app::state().IMGAFF == app::state().IMGDILAT).all());
}

TEST_F(ObjectCommandsTest, AnEmptyImageLeavesTheTranscriptionOffered) {
  openMap(fixtures::blank(6, 6));
  app::AppState& s = app::state();
  s.IMGDILAT = rt::Image8(0, 0);
  rt::setVisible(item("mnuTranscription"), true);
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj"})
    rt::setVisible(item(tag), false);
  callback("figMain_mnuTrans_Callback");
  EXPECT_TRUE(visible("mnuTranscription"));
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj"})
    EXPECT_FALSE(visible(tag)) << tag;
  ASSERT_TRUE(s.ATTR && s.ATTR->objects);
  EXPECT_TRUE(s.ATTR->objects->ptLim.empty());
}

// The object saved from the source after one more step is the object of the map: where IMGDILAT lies
// in the document follows the added step.
TEST_F(ObjectCommandsTest, AfterOneMoreStepTheObjectFromTheSourceIsTheObject) {
  rt::Image8 map = fixtures::blank(30, 40);
  map.block(10, 12, 3, 6).setOnes();  // the object, rows 11-13, columns 13-18
  map(20, 30) = 1;                    // another, far enough not to merge
  dilatePart(map, "2");
  ASSERT_EQ(app::state().ANALYSE, 6);
  trigger("mnuDilatPas");
  ASSERT_EQ(console, "");
  trigger("mnuTranscription");
  ASSERT_EQ(console, "");
  // The object's pixel (13, 11) of the document in IMGDILAT's pixels.
  const app::PixelOffset o = app::state().ATTR->dilation->offset;
  dialogs->answerQuestion("Ok");
  selectAt(13 - o.x, 11 - o.y);
  ASSERT_EQ(console, "");
  ASSERT_NE(selected(), 0);

  dialogs->answerSave(rt::FileChoice{folder(), "source", 1});
  dialogs->answerQuestion("Source");
  callback("figMain_mnuSave_Callback");
  const rt::Image8 saved = (rt::readImageFile(path("source.tif")).planes.at(0) == 0).cast<std::uint8_t>();
  // The dilated object's box, three pixels around the block: the document's pixels there.
  const rt::Image8 object = map.block(7, 9, 9, 12);
  EXPECT_EQ(saved.rows(), object.rows());
  EXPECT_EQ(saved.cols(), object.cols());
  if (saved.rows() == object.rows() && saved.cols() == object.cols()) {
    EXPECT_TRUE((saved == object).all());
  }
}

}  // namespace

namespace {

// An erosion opens no analysis and keeps no selection: its image still lies where the selection was.
TEST_F(ObjectCommandsTest, AnErodedObjectFromTheSourceIsReadWhereTheSelectionLies) {
  rt::Image8 map = fixtures::blank(30, 40);
  map.block(10, 12, 6, 8).setOnes();
  dilatePart(map, "-1");
  ASSERT_EQ(app::state().ANALYSE, 0);
  trigger("mnuTranscription");
  ASSERT_EQ(console, "");
  const app::ObjectAttr& objects = *app::state().ATTR->objects;
  ASSERT_EQ(objects.obj.size(), 1u);
  const rt::Image8 fromSource = files::objectImage(objects.ptLim, objects.obj[0], 1, true);
  ASSERT_EQ(fromSource.rows(), 4);
  ASSERT_EQ(fromSource.cols(), 6);
  EXPECT_TRUE((fromSource == map.block(11, 13, 4, 6)).all());
}

}  // namespace
