#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <algorithm>
#include <map>

#include "documentWindow.h"
#include "fileFixtures.h"
#include "files/files.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::fromRows;
using file_fixtures::TiffLayout;

class OpenCommandTest : public DocumentWindowTest {
 protected:
  void expectNoDocument(const std::string& name) {
    const app::AppState& s = app::state();
    EXPECT_EQ(s.DATATYPE, 0) << name;
    EXPECT_EQ(s.AFFICH, 0) << name;
    EXPECT_EQ(s.IMG.size(), 0) << name;
    EXPECT_EQ(title(), name + " - Morvalis");
    EXPECT_FALSE(visible("mnuAnalyse")) << name;
    EXPECT_TRUE(axe()->children().empty()) << name;
  }
  std::string label(const char* tag) const { return rt::label(item(tag)); }
};

// Two 2 x 2 blocks: object pixels that form no curve.
const rt::Image8 blocks = fromRows({"11...", "11...", ".....", "...11", "...11"});

TEST_F(OpenCommandTest, ImagesOfEveryKindBecomeBlackAndWhiteDocuments) {
  // Where each fixture draws black: the pixels of `blocks`; every other pixel has some other colour.
  const std::vector<std::uint8_t> objectAt = file_fixtures::samplesOf(blocks);
  auto levels = [&](std::uint8_t black, std::uint8_t other) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < objectAt.size(); ++i)
      v.push_back(objectAt[i] ? black : static_cast<std::uint8_t>(i % 2 ? other : 1));
    return v;
  };
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t o : objectAt)
    rgb.insert(rgb.end(), {0, 0, static_cast<std::uint8_t>(o ? 0 : 1)});
  rt::writeBilevelTiff(path("ours.tif"), (blocks == 0).cast<std::uint8_t>(), rt::resolutionDescription(0.25));
  file_fixtures::writeTiff(path("grey.tif"), {5, 5, 8, 1, PHOTOMETRIC_MINISBLACK}, levels(0, 200));
  file_fixtures::writeTiff(path("white.tif"), {5, 5, 1, 1, PHOTOMETRIC_MINISWHITE}, objectAt);
  file_fixtures::writeTiff(path("palette.TIF"),
                           {5, 5, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 0,
                            file_fixtures::colourMap({{9, 9, 9}, {255, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 8)},
                           levels(2, 3));  // index 3 is black too, but comes second: never an object
  file_fixtures::writeTiff(path("rgb.tif"), {5, 5, 8, 3, PHOTOMETRIC_RGB}, rgb);
  QImage mono(5, 5, QImage::Format_Mono), indexed(5, 5, QImage::Format_Indexed8),
      colour(5, 5, QImage::Format_RGB32);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  indexed.setColorTable({qRgb(1, 1, 1), qRgb(0, 0, 0), qRgb(0, 0, 0)});
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const bool on = blocks(r, c) != 0;
      mono.setPixel(c, r, on ? 1 : 0);
      indexed.setPixel(c, r, on ? 1 : (c == 4 ? 2 : 0));
      colour.setPixel(c, r, on ? qRgb(0, 0, 0) : qRgb(0, 0, 1));
    }
  indexed.setColorTable({qRgb(1, 1, 1), qRgb(0, 0, 0), qRgb(0, 0, 9)});
  ASSERT_TRUE(mono.save(QString::fromStdString(path("mono.bmp")), "BMP"));
  ASSERT_TRUE(indexed.save(QString::fromStdString(path("eight.BMP")), "BMP"));
  ASSERT_TRUE(colour.save(QString::fromStdString(path("true.bmp")), "BMP"));
  // Depths and compressions the writer above does not make: black is the second colour.
  const rt::Image8 blackAt = blocks.unaryExpr([](std::uint8_t v) { return std::uint8_t(v ? 1 : 2); });
  const std::vector<std::array<int, 3>> colours = {{0, 0, 9}, {0, 0, 0}, {1, 1, 1}};
  testing_support::writeFileBytes(
      path("four.bmp"), file_fixtures::bmpFile(5, 5, 4, 0, colours, file_fixtures::bmpRows(blackAt, 4)));
  testing_support::writeFileBytes(
      path("runs.bmp"), file_fixtures::bmpFile(5, 5, 8, 1, colours, file_fixtures::bmpRuns(blackAt, 8)));

  struct Case {
    const char* name;
    double resolution;
    const char* console;
  };
  const Case cases[] = {
      {"ours.tif", 0.25, ""}, {"grey.tif", 1, ""}, {"white.tif", 1, "Warning ! Color type is unknown !\n"},
      {"palette.TIF", 1, ""}, {"rgb.tif", 1, ""},  {"mono.bmp", 1, ""},
      {"eight.BMP", 1, ""},   {"true.bmp", 1, ""}, {"four.bmp", 1, ""},
      {"runs.bmp", 1, ""},
  };
  for (const Case& c : cases) {
    open(c.name);
    const app::AppState& s = app::state();
    EXPECT_EQ(s.DATATYPE, 2) << c.name;
    EXPECT_EQ(s.AFFICH, 1) << c.name;
    ASSERT_EQ(s.IMG.rows(), 5) << c.name;
    EXPECT_TRUE((s.IMG == blocks).all()) << c.name;
    EXPECT_TRUE((s.IMGAFF == blocks).all()) << c.name;
    EXPECT_EQ(s.RESOLUTION, c.resolution) << c.name;
    EXPECT_EQ(console, c.console) << c.name;
    EXPECT_EQ(title(), std::string(c.name) + " - Morvalis");
    EXPECT_EQ(s.DATAFILE, c.name);
    EXPECT_EQ(s.PATH, folder());
    EXPECT_EQ(s.SELECT->x2, 5);
    EXPECT_TRUE(visible("mnuAnalyse")) << c.name;
    EXPECT_TRUE(visible("axe")) << c.name;
  }
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(dialogs->allAnswersUsed());
}

TEST_F(OpenCommandTest, FilesWithoutABlackAndWhiteImageLeaveNoDocument) {
  const std::vector<std::uint8_t> samples(25, 3);
  file_fixtures::writeTiff(path("noblack.tif"),
                           {5, 5, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 0,
                            file_fixtures::colourMap({{9, 9, 9}, {0, 0, 0}}, 8)},
                           samples);  // black is in the map but no pixel uses it
  file_fixtures::writeTiff(path("levels.tif"), {5, 5, 8, 1, PHOTOMETRIC_MINISWHITE}, samples);
  file_fixtures::writeTiff(path("cmyk.tif"), {5, 5, 8, 4, PHOTOMETRIC_SEPARATED},
                           std::vector<std::uint8_t>(100, 0));
  struct Case {
    const char* name;
    const char* console;
  };
  const Case cases[] = {
      {"noblack.tif", "Image do not contain black color.\n"},
      {"levels.tif", "Image must be in blanck and white !!\nWarning ! Color type is unknown !\n"},
      {"cmyk.tif", "Unknown file format !!\n"},
  };
  for (const Case& c : cases) {
    // A document is open first: none of it may survive the failed open.
    rt::writeBilevelTiff(path("before.tif"), blocks, "");
    open("before.tif");
    ASSERT_EQ(app::state().DATATYPE, 2);
    open(c.name);
    EXPECT_EQ(console, c.console) << c.name;
    expectNoDocument(c.name);
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(OpenCommandTest, DamagedFilesShowTheirErrorAndLeaveNoDocument) {
  std::vector<std::string> names = file_fixtures::writeDamagedImages(path(""));
  // A series or a curve needs two rows: the error says which of the two causes keeps the file from one,
  // and for one row the line that ended the numbers, when a line did rather than the file's end.
  const std::string noNumber = "Error while reading text file. No line of the file begins with a number.";
  const std::string oneRow =
      "Error while reading text file. One line of numbers was read, where two at least are needed.";
  const std::map<std::string, std::pair<std::string, std::string>> texts = {
      {"binary.txt", {std::string("\x00\x01\x02\xff\xfe", 5) + "\x7f\x80", noNumber}},
      {"empty.txt", {"", noNumber}},
      {"words.txt", {"Depth of the well\nnone measured\n", noNumber}},
      {"oneline.txt", {"1\t2\n", oneRow}},
      {"one value.txt", {"Depth\n12,5\n", oneRow}},
      // The empty line ends the numbers read: the one after it is not. The text says where they end.
      {"one value then a gap.txt",
       {"7\n\n8\n",
        "Error while reading text file. One line of numbers was read, where two at least are "
        "needed: the numbers end at line 2, the first line without a number."}},
      {"one value then words.txt",
       {"Depth\n12,5\nnot measured below\n4\n",
        "Error while reading text file. One line of numbers was read, where two at least are needed: the "
        "numbers end at line 3, the first line without a number."}},
  };
  for (const auto& [name, text] : texts) {
    testing_support::writeFileBytes(path(name), text.first);
    names.push_back(name);
  }
  for (const std::string& name : names) {
    rt::writeBilevelTiff(path("before.tif"), blocks, "");
    open("before.tif");
    const std::size_t before = errors().size();
    open(name);
    ASSERT_EQ(errors().size(), before + 1) << name;
    if (name.ends_with(".txt"))
      EXPECT_EQ(errors().back(), texts.at(name).second) << name;
    else
      EXPECT_NE(errors().back().find(name), std::string::npos) << errors().back();
    expectNoDocument(name);
  }
}

// A file the program cannot read by its name says so in the open error box, as a damaged image does.
TEST_F(OpenCommandTest, FilesOfOtherKindsShowTheOpenErrorAndLeaveNoDocument) {
  QImage picture(4, 3, QImage::Format_RGB32);
  picture.fill(Qt::black);
  ASSERT_TRUE(picture.save(QString::fromStdString(path("pic.png")), "PNG"));
  ASSERT_TRUE(picture.save(QString::fromStdString(path("photo.JPG")), "JPEG"));
  testing_support::writeFileBytes(path("map.tiff"), "anything");
  for (const std::string name : {"pic.png", "photo.JPG", "map.tiff"}) {
    rt::writeBilevelTiff(path("before.tif"), blocks, "");
    open("before.tif");
    const std::size_t before = errors().size();
    open(name);
    ASSERT_EQ(errors().size(), before + 1) << name;
    // Built by append: "\"" + path(name) makes GCC 12 warn of overlapping copies that cannot happen
    // (-Wrestrict, a false positive inside std::string).
    const std::string expected =
        std::string("\"").append(path(name)).append("\": it is not a TIFF or BMP image");
    EXPECT_NE(errors().back().find(expected), std::string::npos) << errors().back();
    EXPECT_EQ(dialogs->shown().back().title, "Error");
    expectNoDocument(name);
  }
}

// The status line shows the scale and the pointer of the document shown: a failed open leaves neither.
TEST_F(OpenCommandTest, AFailedOpenClearsTheScaleAndThePointerReadOut) {
  file_fixtures::TiffLayout noBlack;
  noBlack.width = noBlack.height = 5;
  noBlack.photometric = PHOTOMETRIC_PALETTE;
  noBlack.colourMap = file_fixtures::colourMap({{9, 9, 9}, {0, 0, 0}}, 8);
  file_fixtures::writeTiff(path("noblack.tif"), noBlack, std::vector<std::uint8_t>(25, 3));
  const std::vector<std::string> names = {file_fixtures::writeDamagedImages(path("")).front(), "noblack.tif"};
  for (const std::string& name : names) {
    rt::writeBilevelTiff(path("before.tif"), blocks, "");
    open("before.tif");
    // Two places: a move to where the pointer already is tells nothing.
    QTest::mouseMove(axe(), axe()->rect().center());
    QTest::mouseMove(axe(), axe()->rect().center() + QPoint(3, 2));
    ASSERT_NE(label("txtEch"), "") << name;
    ASSERT_NE(label("txtPos"), "") << name;
    open(name);
    EXPECT_EQ(label("txtEch"), "") << name;
    EXPECT_EQ(label("txtPos"), "") << name;
  }
}

TEST_F(OpenCommandTest, TextFilesBecomeSeriesOrCurves) {
  testing_support::writeFileBytes(path("serie.txt"), "Depth\n1,5\n2\n-3\n");
  testing_support::writeFileBytes(path("flat.TXT"), "4\t0\n5\t0\n6\t0\n");
  testing_support::writeFileBytes(path("curve.txt"), "2.5\t1\n4\t3\n2\t1\n");
  open("serie.txt");
  EXPECT_EQ(app::state().DATATYPE, 4);
  EXPECT_EQ(app::state().AFFICH, 2);
  EXPECT_TRUE((app::state().SERIE == rt::Matrix(Eigen::Vector3d(1.5, 2, -3))).all());
  EXPECT_EQ(app::state().SELECT->max, 3);
  EXPECT_TRUE(visible("axeSerie"));
  EXPECT_FALSE(visible("axe"));
  open("flat.TXT");
  EXPECT_EQ(app::state().DATATYPE, 4);
  EXPECT_TRUE((app::state().SERIE == rt::Matrix(Eigen::Vector3d(4, 5, 6))).all());
  open("curve.txt");
  const app::AppState& s = app::state();
  EXPECT_EQ(s.DATATYPE, 1);
  EXPECT_EQ(s.AFFICH, 1);
  EXPECT_TRUE((s.COURBEC == rt::Matrix(Eigen::Vector3d(3, 4, 2))).all());
  EXPECT_TRUE((s.COURBEL == rt::Matrix(Eigen::Vector3d(1, 3, 1))).all());
  EXPECT_EQ(s.CYCLE, 1);
  EXPECT_TRUE((s.IMG == fromRows({".11.", "....", "...1"})).all());
  EXPECT_EQ(s.SELECT->max, 3);
  EXPECT_TRUE(s.SERIE.size() == 0);
  testing_support::writeFileBytes(path("open.txt"), "1\t1\n2\t2\n3\t3\n");
  open("open.txt");
  EXPECT_EQ(app::state().CYCLE, 0);
}

// A value no analysis can use is refused where it is, rather than shown later as a result of "nan".
TEST_F(OpenCommandTest, SeriesAndCurvesWithAValueThatIsNotFiniteAreRefusedWithItsLine) {
  struct Case {
    const char* text;
    int line;
  };
  const Case cases[] = {
      {"1\n2\nnan\n4\n", 3}, {"Depth\ninf\n2\n", 2},      {"1\n2\n3\n-Inf\n", 4},
      {"1\n1e400\n", 2},     {"1\t2\n3\tNaN\n5\t6\n", 2}, {"-inf\t1\n2\t2\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing_support::writeFileBytes(path("bad.txt"), c.text);
    open("bad.txt");
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), "Error while reading text file. Line " + std::to_string(c.line) +
                                   " holds a value that is not a finite number.");
    expectNoDocument("bad.txt");
    EXPECT_EQ(app::state().SERIE.size(), 0);
  }
  // A value past the two kept on a line is not read.
  testing_support::writeFileBytes(path("third.txt"), "1\t2\tnan\n3\t4\tinf\n");
  open("third.txt");
  EXPECT_EQ(app::state().DATATYPE, 1);
}

// A point is named by its number in the curve, at the pixel its coordinates round to; the picture's size
// is the largest column by the largest row of the points up to the one named.
TEST_F(OpenCommandTest, CurvesWithoutAPixelOrTooLargeAreRefusedNamingThePoint) {
  const std::string outside = ": outside the picture, whose columns and rows start at 1.";
  const std::string limit = " high, over the limit of 268435456 pixels.";
  struct Case {
    std::string text;
    std::string error;  // after "Error while reading text file. "
  };
  const Case cases[] = {
      {"0.4\t2\n3\t3\n", "Point 1 lies at column 0, row 2" + outside},
      {"1\t2\n-5\t3\n", "Point 2 lies at column -5, row 3" + outside},
      {"3\t0\n4\t5\n", "Point 1 lies at column 3, row 0" + outside},
      {"1\t2\ninf\t3\n", "Line 2 holds a value that is not a finite number."},
      {"1\t1\n30000\t30000\n",
       "Point 2 lies at column 30000, row 30000: the picture would be 30000 pixels wide and 30000" + limit},
      {"999999.6\t1000000.2\n1000000\t999999\n",
       "Point 1 lies at column 1000000, row 1000000: the picture would be 1000000 pixels wide and 1000000" +
           limit},
      // Neither point alone is too large: the second makes the picture so.
      {"20000\t1\n1\t20000\n",
       "Point 2 lies at column 1, row 20000: the picture would be 20000 pixels wide and 20000" + limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testing_support::writeFileBytes(path("bad.txt"), c.text);
    open("bad.txt");
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), "Error while reading text file. " + c.error);
    expectNoDocument("bad.txt");
    EXPECT_EQ(app::state().COURBEC.size(), 0);
  }
}

TEST_F(OpenCommandTest, AnImageThatIsOneCurveMayBecomeACurveDocument) {
  const rt::Image8 ring = fromRows({".111.", "1...1", "1...1", ".111."});
  rt::writeBilevelTiff(path("ring.tif"), (ring == 0).cast<std::uint8_t>(), "");
  open("ring.tif", "No");
  EXPECT_EQ(console, "Image is a curve.\n");
  EXPECT_EQ(app::state().DATATYPE, 2);
  open("ring.tif", "Yes");
  const app::AppState& s = app::state();
  EXPECT_EQ(s.DATATYPE, 1);
  EXPECT_EQ(s.CYCLE, 1);
  EXPECT_EQ(s.COURBEC.size(), 10);
  EXPECT_EQ(s.SELECT->max, 10);
  EXPECT_TRUE((s.IMG == ring).all());
  const auto& asked = dialogs->shown().back();
  EXPECT_EQ(asked.message, "Do you want to represent image as a curve ?");
  EXPECT_EQ(asked.title, "Image is a curve ?");
  EXPECT_EQ(asked.defaultButton, "Yes");
}

// A chain whose curve would take more memory than a curve may is opened as an image without the
// question, and the console says why; at the budget itself the curve is offered.
TEST_F(OpenCommandTest, AChainTooLargeForACurveOpensAsAnImageSayingWhy) {
  struct Budget {
    ~Budget() { files::setImageCurveBudgetForTests(0); }
  } restore;
  // Three rows of 40 pixels joined at alternate ends: 122 pixels, 1952 bytes as a curve.
  rt::Image8 serpentine = rt::Image8::Zero(5, 40);
  serpentine.row(0).setOnes();
  serpentine(1, 39) = 1;
  serpentine.row(2).setOnes();
  serpentine(3, 0) = 1;
  serpentine.row(4).setOnes();
  rt::writeBilevelTiff(path("chain.tif"), (serpentine == 0).cast<std::uint8_t>(), "");
  const auto questions = [&] {
    return std::count_if(dialogs->shown().begin(), dialogs->shown().end(),
                         [](const auto& shown) { return shown.kind == "question"; });
  };

  files::setImageCurveBudgetForTests(1000);
  const auto asked = questions();
  open("chain.tif");
  EXPECT_EQ(console,
            "The image is one chain of 122 pixels, but as a curve it would take 2.0 kB of memory, more than "
            "the 1.0 kB an analysis may take on this computer: it is opened as an image.\n");
  EXPECT_EQ(questions(), asked);
  const app::AppState& s = app::state();
  EXPECT_EQ(s.DATATYPE, 2);
  EXPECT_EQ(s.AFFICH, 1);
  EXPECT_EQ(s.COURBEL.size(), 0);
  EXPECT_TRUE((s.IMG == serpentine).all());
  // One byte short of the curve is still too little, and the text says so: the curve's size rounded up,
  // the budget down.
  files::setImageCurveBudgetForTests(1951);
  open("chain.tif");
  EXPECT_EQ(console,
            "The image is one chain of 122 pixels, but as a curve it would take 2.0 kB of memory, more than "
            "the 1.9 kB an analysis may take on this computer: it is opened as an image.\n");
  EXPECT_EQ(questions(), asked);
  EXPECT_EQ(s.DATATYPE, 2);

  files::setImageCurveBudgetForTests(1952);
  open("chain.tif", "Yes");
  EXPECT_EQ(console, "Image is a curve.\n");
  EXPECT_EQ(questions(), asked + 1);
  EXPECT_EQ(s.DATATYPE, 1);
  EXPECT_EQ(s.CYCLE, 0);
  ASSERT_EQ(s.COURBEL.rows(), 122);
  ASSERT_EQ(s.COURBEC.rows(), 122);
  EXPECT_EQ(s.COURBEL.cols(), 1);
  // From the end in the first row to the end in the last, as the rows run.
  EXPECT_EQ(s.COURBEL(0, 0), 1);
  EXPECT_EQ(s.COURBEC(0, 0), 1);
  EXPECT_EQ(s.COURBEL(40, 0), 2);
  EXPECT_EQ(s.COURBEC(40, 0), 40);
  EXPECT_EQ(s.COURBEL(81, 0), 4);
  EXPECT_EQ(s.COURBEC(81, 0), 1);
  EXPECT_EQ(s.COURBEL(121, 0), 5);
  EXPECT_EQ(s.COURBEC(121, 0), 40);
  EXPECT_EQ(s.SELECT->max, 122);
}

TEST_F(OpenCommandTest, ResolutionIsKeptOnlyWhenItIsOnePositiveNumber) {
  struct Case {
    std::string description;
    double resolution;
    bool note;
  };
  const Case cases[] = {
      {"R\xE9solution 2.5", 2.5, false}, {"R\xE9solution2", 2, false},   {"Resolution 2", 1, false},
      {"R\xE9solution -3", 1, true},     {"R\xE9solution 1 2", 1, true}, {"R\xE9solution nothing", 1, true},
      {"R\xE9solution nan", 1, true},
  };
  for (const Case& c : cases) {
    file_fixtures::writeTiff(path("r.tif"),
                             {5, 5, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0, {}, c.description},
                             file_fixtures::samplesOf((blocks == 0).cast<std::uint8_t>()));
    open("r.tif");
    EXPECT_EQ(app::state().RESOLUTION, c.resolution) << c.description;
    EXPECT_EQ(!console.empty(), c.note) << c.description;
    EXPECT_EQ(app::state().DATATYPE, 2);
  }
}

TEST_F(OpenCommandTest, CancelChangesNothingAndAMissingFolderIsPassedOver) {
  app::state().PATH = path("gone/");
  dialogs->answerOpen(std::nullopt);
  callback("figMain_mnuOuvrir_Callback");
  EXPECT_EQ(app::state().PATH, path("gone/"));
  EXPECT_EQ(dialogs->shown().back().kind, "open");
  EXPECT_EQ(dialogs->shown().back().title, "Open...");
  EXPECT_NE(dialogs->shown().back().folder, path("gone/"));
  EXPECT_EQ(app::state().DATATYPE, 0);
}

}  // namespace
