/*
 * Tests for the main window's save commands. Each test opens a document through the fixture, sets
 * fields of the shared application state (selection, ANALYSE, IMGAFF, CONV, ATTR, drawn line
 * objects), then runs a save callback with canned dialog answers. It checks the written file and
 * the dialogs that were shown. SaveCommandTest writes images so that object pixels are stored as 0
 * and reads them back the same way, so a saved image can be compared straight with the one that
 * was opened. ObjectSaveTest adds dilation and object attributes built from a transcription of a
 * small dilated image.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "documentWindow.h"
#include "fileFixtures.h"
#include "files/curveFiles.h"
#include "kernels/transcription.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::fromRows;

bool exists(const std::string& p) {
  return QFileInfo::exists(QString::fromStdString(p));
}

class SaveCommandTest : public DocumentWindowTest {
 protected:
  // Opens `img` as an image document, as a file saved by the program holds it.
  void openImage(const rt::Image8& img, const std::string& name = "doc.tif") {
    // Object pixels (1) are stored as 0, black, the inverse of what savedObjects reads back, so
    // opening and then saving gives the same image.
    rt::writeBilevelTiff(path(name), (img == 0).cast<std::uint8_t>(), "");
    open(name);
    // ASSERT inside a void helper only leaves the helper, so the calling test goes on after a
    // failure.
    ASSERT_EQ(app::state().DATATYPE, 2);
  }
  // The object pixels of a saved bilevel file (stored 0 is black, an object pixel).
  rt::Image8 savedObjects(const std::string& name) {
    return (rt::readImageFile(path(name)).planes.at(0) == 0).cast<std::uint8_t>();
  }
  void save(const std::string& name, const std::string& folderName = "") {
    saveAs("figMain_mnuSave_Callback", name, folderName);
  }
};

// One image shared by several tests, built once at static initialisation; tests compare saved
// files against it, so nothing may change it.
const rt::Image8 map = fixtures::randomImage(20, 30, 0.5, 7);

TEST_F(SaveCommandTest, SavedImagesReopenWithTheirPixelsAndResolution) {
  openImage(map);
  // Resolutions are compared with EXPECT_EQ, so each value, including the fractional ones, must
  // come back exactly after the round trip.
  for (double resolution : {1.0, 0.25, 2.5}) {
    app::state().RESOLUTION = resolution;
    // The name is typed without an extension; the file read back is copy.tif, so ".tif" is
    // appended.
    save("copy");
    EXPECT_EQ(rt::readImageFile(path("copy.tif")).info.BitDepth, 1);
    open("copy.tif");
    EXPECT_TRUE((app::state().IMG == map).all()) << resolution;
    EXPECT_EQ(app::state().RESOLUTION, resolution);
    EXPECT_EQ(rt::pointer(window_), "arrow");
  }
  const auto& asked = dialogs->shown();
  // Looks through every dialog shown so far for the first save dialog, since later opens add
  // dialogs of their own.
  const auto saveDialog =
      std::find_if(asked.begin(), asked.end(), [](const auto& s) { return s.kind == "save"; });
  ASSERT_NE(saveDialog, asked.end());
  EXPECT_EQ(saveDialog->title, "Save as...");
}

TEST_F(SaveCommandTest, WithoutAnalysisTheSelectedPartIsSavedElseTheWholeShownImage) {
  openImage(map);
  app::AppState& s = app::state();
  // The selection is 1-based and inclusive: x 10..19 gives columns 9..18 and y 5..8 gives rows
  // 4..7, hence block(4, 9, 4, 10) and 4 rows.
  s.SELECT->x1 = 10;
  s.SELECT->x2 = 19;
  s.SELECT->y1 = 5;
  s.SELECT->y2 = 8;
  save("part.tif");
  EXPECT_TRUE((savedObjects("part.tif") == map.block(4, 9, 4, 10)).all());
  EXPECT_EQ(savedObjects("part.tif").rows(), 4);
  // An analysis shows its own image: all of it is saved, whatever the selection; codes 2 and 3 are
  // background in the file.
  s.ANALYSE = 3;
  // With codes 2 and 3 as background, "0123" is saved as "0100".
  s.IMGAFF = fromRows({"0123", "1111"});
  save("whole.tif");
  EXPECT_TRUE((savedObjects("whole.tif") == fromRows({"0100", "1111"})).all());
  // An eroded image shown without analysis is smaller than the document: it is saved whole.
  s.ANALYSE = 0;
  // A 3 x 2 image shown over a 20 x 30 document; the document's own IMG must stay as it was.
  s.IMGAFF = fromRows({"10", "01", "11"});
  save("eroded.tif");
  EXPECT_TRUE((savedObjects("eroded.tif") == s.IMGAFF).all());
  EXPECT_TRUE((s.IMG == map).all());
}

TEST_F(SaveCommandTest, ExtensionIsAppendedUnlessTheWholeNameHoldsIt) {
  openImage(map);
  // The folder's name ends in ".tif", so the check that sees the extension in the whole path
  // leaves "inside" with no ".tif" appended.
  ASSERT_TRUE(QDir(folder_.path()).mkdir("maps.tif"));
  struct Case {
    std::string folder;
    std::string typed;
    std::string written;
  };
  // Only ".tif" counts as the extension, in any case: "name.txt" still gets ".tif".
  const Case cases[] = {
      {folder(), "plain", "plain.tif"},
      {folder(), "CAPS.TIF", "CAPS.TIF"},
      {folder(), "name.txt", "name.txt.tif"},
      {folder() + "maps.tif/", "inside", "maps.tif/inside"},
  };
  for (const Case& c : cases) {
    save(c.typed, c.folder);
    EXPECT_TRUE(exists(path(c.written))) << c.written;
    // Each save records the chosen folder as the document's PATH.
    EXPECT_EQ(app::state().PATH, c.folder);
  }
}

TEST_F(SaveCommandTest, AMissingFolderStartsTheDialogInTheCurrentFolder) {
  openImage(map);
  // PATH names a folder that does not exist; the dialog falls back to the process's current
  // folder.
  app::state().PATH = path("gone/");
  save("again");
  EXPECT_EQ(dialogs->shown().back().folder, QDir::currentPath().toStdString());
  EXPECT_TRUE(exists(path("again.tif")));
}

TEST_F(SaveCommandTest, TheSeriesViewSavesTheConvolutionResult) {
  testing_support::writeFileBytes(path("s.txt"), "1\n2\n3\n");
  open("s.txt");
  app::AppState& s = app::state();
  // There is no convolution result yet, so a warning is shown and no file is written.
  save("nothing");
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "No convoluted curve to save.");
  EXPECT_FALSE(exists(path("nothing.txt")));
  s.ANALYSE = 3;
  s.CONV = rt::Matrix::Zero(2, 2);  // set before it is shared: no copy of unset values
  s.CONV << 1.5, 2, 3, 4;
  save("conv");
  // Values are written with a decimal comma and a tab after every value in a row, including the
  // last.
  EXPECT_EQ(testing_support::fileBytes(path("conv.txt")), "1,5\t2\t\n3\t4\t\n");
  s.ANALYSE = 4;
  s.ATTR = app::Attr{};
  s.ATTR->fields.set("fetendx", rt::Value::column({1, 2}));
  s.ATTR->fields.set("fetendy", rt::Value::column({7, 8}));
  // With mnuAffichX checked the fetendx column is saved, otherwise fetendy; "x.TXT" keeps its name
  // with no extension added.
  rt::setChecked(item("mnuAffichX"), true);
  save("x.TXT");
  EXPECT_EQ(testing_support::fileBytes(path("x.TXT")), "1\t\n2\t\n");
  rt::setChecked(item("mnuAffichX"), false);
  save("y");
  EXPECT_EQ(testing_support::fileBytes(path("y.txt")), "7\t\n8\t\n");
}

TEST_F(SaveCommandTest, ACurveDocumentSavesItsDrawnLines) {
  testing_support::writeFileBytes(path("c.txt"), "1\t1\n4\t1\n4\t3\n");
  open("c.txt");
  app::AppState& s = app::state();
  ASSERT_EQ(s.DATATYPE, 1);
  // A horizontal line on row 2 from column 1 to column 4.
  axe()->addLine({1, 4}, {2, 2}, Qt::blue);
  // The line inverts the curve's pixels under it; the curve image itself is kept.
  save("drawn");
  EXPECT_TRUE((savedObjects("drawn.tif") == fromRows({"1..1", "1111", "...1"})).all());
  // ANALYSE 4 saves only the drawn lines; the curve image in IMGAFF is left as it was.
  s.ANALYSE = 4;
  save("lines");
  EXPECT_TRUE((savedObjects("lines.tif") == fromRows({"....", "1111", "...."})).all());
  EXPECT_TRUE((s.IMGAFF == fromRows({"1..1", "....", "...1"})).all());
}

// A line reaching far past the image (the range bar of a large Max, say) is saved where it crosses it.
TEST_F(SaveCommandTest, ALineReachingFarPastTheImageIsSavedWhereItCrossesIt) {
  testing_support::writeFileBytes(path("c.txt"), "1\t1\n4\t1\n4\t3\n");
  open("c.txt");
  app::state().ANALYSE = 4;
  // The line runs from y 1 to 1e7 at x 2, so it is saved as column 2 over all three rows.
  axe()->addLine({2, 2}, {1, 1e7}, Qt::red);
  save("bar");
  EXPECT_TRUE((savedObjects("bar.tif") == fromRows({".1..", ".1..", ".1.."})).all());
}

// A dilation whose object 1 is a 2 x 3 block, transcribed with a margin of 1 around the source.
class ObjectSaveTest : public SaveCommandTest {
 protected:
  void SetUp() override {
    SaveCommandTest::SetUp();
    openImage(fromRows({"....", ".1.1", ".111", ".1.."}));
    app::AppState& s = app::state();
    s.ANALYSE = 6;
    // A 6 x 6 dilation of the 4 x 4 source with a margin of 1; the ones fill rows 2..3 and columns
    // 2..4, counted from 0.
    s.IMGDILAT = rt::Image8::Zero(6, 6);
    s.IMGDILAT.block(2, 2, 2, 3).setOnes();
    kernels::Transcription t = kernels::transcribe(s.IMGDILAT);
    s.ATTR = app::Attr{app::Selection{1, 4, 1, 4}, {}};
    s.ATTR->dilation = app::DilationAttr{1, 0, false, 1, app::PixelOffset{-1, -1}};
    s.ATTR->objects = app::ObjectAttr{std::move(t.ptLim), std::move(t.obj)};
  }
  // In the border save, 0 gives an image and 1 a curve when the name does not end in a tif
  // extension, as the failure cases use.
  static void select(std::int32_t num) { app::state().ATTR->dilation->selectObj = num; }
};

TEST_F(ObjectSaveTest, TheAnswerChoosesSourceOrDilatedPixels) {
  struct Case {
    std::optional<std::string> answer;  // no question when absent
    double nbDilat;
    std::vector<const char*> saved;
  };
  // "Source" takes the source pixels under the 2 x 3 block, rows 2..3 and columns 2..4 of the
  // source; an empty answer saves the dilated pixels, and nbDilat 0 asks no question.
  const Case cases[] = {
      {"Source", 1, {"1.1", "111"}},
      {"Dilated", 1, {"111", "111"}},
      {"", 1, {"111", "111"}},
      {std::nullopt, 0, {"111", "111"}},
  };
  for (const Case& c : cases) {
    app::state().ATTR->dilation->nbDilat = static_cast<int>(c.nbDilat);
    const std::size_t before = dialogs->shown().size();
    // The save answer and the question answer are queued before the callback runs and are used in
    // the order the dialogs appear.
    dialogs->answerSave(rt::FileChoice{folder(), "obj", 1});
    if (c.answer) dialogs->answerQuestion(*c.answer);
    callback("figMain_mnuSave_Callback");
    EXPECT_TRUE((savedObjects("obj.tif") == fromRows(c.saved)).all()) << c.answer.value_or("none");
    // One save dialog, plus the question when an answer was given.
    EXPECT_EQ(dialogs->shown().size(), before + (c.answer ? 2 : 1));
    if (c.answer) {
      EXPECT_EQ(dialogs->shown().back().message, "Do you want to save the source or dilated image ?");
      EXPECT_EQ(dialogs->shown().back().buttons, (std::vector<std::string>{"Source", "Dilated"}));
    }
  }
}

TEST_F(ObjectSaveTest, TheBorderSaveWritesRedElseGreenLinesBlackOnWhite) {
  app::AppState& s = app::state();
  s.IMGAFF = s.IMGDILAT;
  // A red line with no line style burns only its two markers, (1,1) and (3,2); the green and blue
  // lines are not written while a red one is there.
  const rt::Handle red = axe()->addLine({1, 3}, {1, 2}, QColor::fromRgbF(1, 0, 0));
  axe()->item(red)->lineStyle = "none";
  const rt::Handle green = axe()->addLine({2, 2}, {5, 6}, QColor::fromRgbF(0, 1, 0));
  axe()->addLine({1, 6}, {6, 6}, QColor::fromRgbF(0, 0, 1));
  select(0);
  saveAs("figMain_mnuSaveBord_Callback", "border.txt");
  EXPECT_TRUE((savedObjects("border.txt.tif") ==
               fromRows({"1.....", "..1...", "......", "......", "......", "......"}))
                  .all());
  // The saved border image carries the description for resolution 1.
  EXPECT_EQ(rt::readImageFile(path("border.txt.tif")).info.ImageDescription, rt::resolutionDescription(1));
  rt::deleteObject(red);
  select(1);
  // With the red line gone the green one is written, column 2 on rows 5..6; a ".TIF" name gives an
  // image even with selectObj 1.
  saveAs("figMain_mnuSaveBord_Callback", "green.TIF");
  EXPECT_TRUE(
      (savedObjects("green.TIF") == fromRows({"......", "......", "......", "......", ".1....", ".1...."}))
          .all());
  EXPECT_EQ(dialogs->shown().back().kind, "save");
  rt::deleteObject(green);
  select(0);
  saveAs("figMain_mnuSaveBord_Callback", "white");
  // With neither a red nor a green line left, the whole file is white.
  EXPECT_TRUE((savedObjects("white.tif") == 0).all());
}

TEST_F(ObjectSaveTest, TheBorderOfTheSelectedObjectIsACurveStartingAtOne) {
  app::state().IMGAFF = app::state().IMGDILAT;
  saveAs("figMain_mnuSaveBord_Callback", "border.tiff");
  // "border.tiff" is not taken as a tif name: the curve goes to "border.tiff.txt", with
  // coordinates that start at 1.
  const rt::Matrix curve = files::litexcel(path("border.tiff.txt"));
  ASSERT_EQ(curve.cols(), 2);
  EXPECT_EQ(curve.col(0).minCoeff(), 1);
  EXPECT_EQ(curve.col(1).minCoeff(), 1);
}

// Each save of the main window into a folder that is gone: an error box naming the file, nothing written.
TEST_F(ObjectSaveTest, ASaveThatFailsSaysSoInAnErrorBoxNamingTheFile) {
  app::AppState& s = app::state();
  s.IMGAFF = s.IMGDILAT;
  const std::string gone = path("gone/");
  struct Case {
    const char* name;
    const char* command;
    std::int32_t selectObj;
    const char* typed;
    const char* written;
  };
  const Case cases[] = {
      {"the shown image", "figMain_mnuSave_Callback", 0, "copy", "copy.tif"},
      {"the border image", "figMain_mnuSaveBord_Callback", 0, "border", "border.tif"},
      {"the border curve", "figMain_mnuSaveBord_Callback", 1, "border.txt", "border.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.selectObj);
    const std::size_t before = errors().size();
    saveAs(c.command, c.typed, gone);
    ASSERT_EQ(errors().size(), before + 1);
    // The error text must hold the full path of the file that was being written.
    EXPECT_NE(errors().back().find(gone + c.written), std::string::npos) << errors().back();
    EXPECT_EQ(dialogs->shown().back().title, "Error");
    EXPECT_FALSE(console.empty());
    EXPECT_FALSE(exists(gone + c.written));
  }
}

TEST_F(SaveCommandTest, ASeriesSaveThatFailsSaysSoInAnErrorBoxNamingTheFile) {
  testing_support::writeFileBytes(path("s.txt"), "1\n2\n3\n");
  open("s.txt");
  app::AppState& s = app::state();
  s.ANALYSE = 3;
  s.CONV = rt::Matrix::Ones(2, 2);
  // The convolution save to a missing folder raises exactly one error naming "gone/conv.txt".
  save("conv", path("gone/"));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors().back().find(path("gone/conv.txt")), std::string::npos) << errors().back();
}

}  // namespace
