#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>

#include "documentWindow.h"
#include "fileFixtures.h"
#include "main/rasterLines.h"
#include "runtime/imageFiles.h"

namespace {

using app::BurntLine;
using file_fixtures::fromRows;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(BurnLines, WritesInvertsAndSkipsWhatIsOffTheImage) {
  struct Case {
    const char* what;
    std::vector<const char*> before;
    std::vector<BurntLine> lines;
    int mode;
    std::vector<const char*> after;
  };
  const Case cases[] = {
      {"no line", {"12", "00"}, {}, 2, {"12", "00"}},
      {"point rounding to column 0",
       {"000", "000", "000", "000"},
       {{{0.4}, {3.6}}},
       1,
       {"000", "000", "000", "000"}},
      {"points in mode 1", {"0000", "0000"}, {{{1, 2.4, 4, 1.2, 3}, {1, 1, 2, 2, 1}}}, 1, {"1110", "1001"}},
      {"same pixel twice in mode 2", {"0100"}, {{{1, 1.2, 2, 3}, {1, 1, 1, 1}}}, 2, {"0010"}},
      {"code 2 inverted", {"2"}, {{{1}, {1}}}, 2, {"0"}},
      {"vertical pair", {"00000", "00000", "00000"}, {{{3, 3}, {1, 3}}}, 1, {"00100", "00100", "00100"}},
      {"horizontal pair, backwards", {"00000"}, {{{5, 2}, {1, 1}}}, 1, {"01111"}},
      {"slanting pair", {"000", "000", "000"}, {{{1, 3}, {1, 3}}}, 1, {"100", "010", "001"}},
      {"marker-only pair", {"00000"}, {{{1, 4}, {1, 1}, false}}, 1, {"10010"}},
      {"values that are not numbers", {"000"}, {{{1, nan, 3}, {1, 1, 1}}}, 1, {"101"}},
      {"pair reaching off the image", {"000", "000"}, {{{2, 9}, {2, 2}}}, 1, {"000", "011"}},
      {"points off the image", {"11", "11"}, {{{0, 3, 1, 2, -4}, {1, 1, 5, 2, 1}}}, 2, {"11", "10"}},
      {"mode 0", {"11", "11"}, {{{1, 2}, {1, 2}, false}}, 0, {"01", "10"}},
      // A pair reaching far past the image is drawn where it crosses the image.
      {"long vertical pair from inside",
       {"000", "000", "000"},
       {{{2, 2}, {2, 1e6}}},
       1,
       {"000", "010", "010"}},
      {"long horizontal pair across", {"000", "000"}, {{{-1e9, 1e9}, {1, 1}}}, 1, {"111", "000"}},
      {"long slanting pair",
       {"0000", "0000", "0000", "0000"},
       {{{1, 1e5}, {1, 1e5}}},
       2,
       {"1000", "0100", "0010", "0001"}},
      {"huge ends", {"000", "000"}, {{{2, 2}, {-1e300, 1e300}}}, 1, {"010", "010"}},
      {"long pair passing the image by", {"000", "000"}, {{{-1e6, 1e6}, {5, 5}}}, 1, {"000", "000"}},
      // Ends whose difference passes the largest double.
      {"ends 2e308 apart", {"000", "000"}, {{{-1e308, 1e308}, {1, 1}}}, 1, {"111", "000"}},
      {"ends 3.4e308 apart, backwards",
       {"000", "000"},
       {{{1.7e308, -1.7e308}, {2, 2}}},
       1,
       {"000", "111"}},
      {"vertical, ends 3.4e308 apart",
       {"000", "000", "000"},
       {{{2, 2}, {-1.7e308, 1.7e308}}},
       2,
       {"010", "010", "010"}},
      // y = 2 + x / 1e308: row 2 all across the image.
      {"slanting, ends 2e308 apart",
       {"000", "000", "000"},
       {{{-1e308, 1e308}, {1, 3}}},
       1,
       {"000", "111", "000"}},
  };
  for (const Case& c : cases) {
    rt::Image8 img = fromRows(c.before);
    app::burnLines(img, c.lines, c.mode);
    const rt::Image8 want = fromRows(c.after);
    ASSERT_EQ(img.rows(), want.rows()) << c.what;
    ASSERT_EQ(img.cols(), want.cols()) << c.what;
    EXPECT_TRUE((img == want).all()) << c.what;
  }
}

TEST(BurnLines, FiniteEndsOfAnySizeBurnAtMostALineAcrossTheImage) {
  // Where such a line crosses the image is below the precision of its ends; that it ends, and burns no
  // more than one line's pixels, is what holds.
  constexpr double big = std::numeric_limits<double>::max();
  const BurntLine lines[] = {{{-1e308, 1e308}, {-1e308, 1e308}},
                             {{-big, big}, {big, -big}},
                             {{-1.7e308, 1.7e308}, {3, -1.7e308}},
                             {{2, big}, {2, -big}},
                             // Through (0, 0): y at x = 0 comes out of a cancellation of values near 1e308.
                             {{-1e308, 0.3e308}, {1e308, -0.3e308}},
                             {{-1.1e308, 0.7e308}, {1.1e308, -0.7e308}}};
  for (const BurntLine& line : lines) {
    rt::Image8 img = rt::Image8::Zero(40, 30);
    app::burnLines(img, {line}, 1);
    EXPECT_LE(img.cast<int>().sum(), 40 + 30) << line.x[0] << " " << line.y[0];
  }
}

class RasterOperationsTest : public DocumentWindowTest {};

TEST_F(RasterOperationsTest, EcritLigneBurnsLineObjectsAndKeepsTheCallersImage) {
  const rt::Image8 img = fromRows({"0000", "0000", "0000"});
  const rt::Handle dots = axe()->addLine({1, 4}, {1, 1}, Qt::red);
  axe()->item(dots)->lineStyle = "none";
  const rt::Handle segment = axe()->addLine({2, 2}, {1, 3}, Qt::blue);
  const rt::Results out = rt::callByName(
      "figMainG", {rt::Value("ecritLigne"), rt::Value(img), rt::Value(rt::List{dots, segment}), rt::Value(1)},
      1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE((out[0].image() == fromRows({"1101", "0100", "0100"})).all());
  // A handle that names no line object ends the operation with its error on the console.
  rt::ConsoleCapture capture;
  EXPECT_TRUE(rt::callByName(
                  "figMainG",
                  {rt::Value("ecritLigne"), rt::Value(img), rt::Value(rt::Handle{999999}), rt::Value(1)}, 1)
                  .empty());
  EXPECT_EQ(capture.text(), "The value given is not the handle of a line.\n");
}

// 1 where the image shows white, 0 where black: through the colour map of a file that has one (the
// reader may list a one-bit BMP's two colours in either order).
rt::Image8 whiteOf(const rt::ImageData& d) {
  const rt::Image8& plane = d.planes.at(0);
  if (d.info.Colormap.empty()) return plane;
  return plane.unaryExpr([&](std::uint8_t v) { return std::uint8_t(d.info.Colormap.at(v)[0] == 1 ? 1 : 0); });
}

TEST_F(RasterOperationsTest, SavePtLimWritesBlackPointsOnWhiteInTheFormatOfTheExtension) {
  // Eleven columns: a row of the one-bit files ends within its second byte.
  app::state().IMGDILAT = rt::Image8::Zero(3, 11);
  const rt::List points{rt::Record{{"x", 2}, {"y", 1}}, rt::Record{{"x", 11}, {"y", 3}}};
  const rt::Image8 expected = fromRows({"10111111111", "11111111111", "11111111110"});
  struct Case {
    const char* name;
    const char* magic;   // the file's first two bytes
    const char* readAs;  // the reader takes the format from the name
  };
  const Case cases[] = {{"pts.tif", "II", "pts.tif"},
                        {"pts.bmp", "BM", "pts.bmp"},
                        {"caps.BMP", "BM", "caps.BMP"},
                        {"other.png", "II", "other.tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::callByName("figMainG", {rt::Value("savePtLim"), rt::Value(points), rt::Value(path(c.name))}, 0);
    QFile file(QString::fromStdString(path(c.name)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(2).toStdString(), c.magic);
    if (std::string(c.readAs) != c.name) file.copy(QString::fromStdString(path(c.readAs)));
    const rt::ImageData d = rt::readImageFile(path(c.readAs));
    EXPECT_EQ(d.info.BitDepth, 1);
    EXPECT_TRUE((whiteOf(d) == expected).all());
    EXPECT_FALSE(d.info.ImageDescription);
  }
  rt::callByName("figMainG", {rt::Value("savePtLim"), rt::Value(rt::List{}), rt::Value(path("none.tif"))}, 0);
  EXPECT_TRUE((rt::readImageFile(path("none.tif")).planes.at(0) == 1).all());
}

}  // namespace
