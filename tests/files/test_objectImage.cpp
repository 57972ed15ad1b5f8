#include <gtest/gtest.h>

#include "borderFixtures.h"
#include "fileFixtures.h"
#include "files/files.h"
#include "files/objectImage.h"
#include "main/AppState.h"

namespace {

using border_fixtures::transcribed;
using file_fixtures::fromRows;

bool same(const rt::Image8& a, const rt::Image8& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() && (a == b).all();
}

class GetImgObjTest : public testing::Test {
 protected:
  void SetUp() override { app::resetState(); }
  void TearDown() override { app::resetState(); }

  // Transcribes `dilated` as the dilation command does and takes it as IMGDILAT.
  void dilation(const rt::Image8& dilated) {
    app::state().IMGDILAT = dilated;
    t = transcribed(dilated);
  }
  rt::Image8 object(double num, double orig) {
    return files::getImgObj(t.ptLim, t.obj.at(static_cast<std::size_t>(num) - 1), num, orig);
  }

  border_fixtures::Transcribed t;
};

struct Case {
  double num;
  double type;
  std::vector<const char*> image;
};

// A blob with a hole, an arm one pixel wide, and an object of its own beside it. Objects are numbered
// in raster order of their first pixel: the blob, its hole, the 2 x 2 block.
const rt::Image8 blobAndBlock = fromRows({
    "..........",
    ".11111....",
    ".1...1..22",
    ".1...1..22",
    ".11111....",
    "...1......",
    "...1......",
    "..111.....",
    "..........",
});

// Two holes parted by a wall one pixel thick, and a road one pixel wide down to the last row.
const rt::Image8 twoHoles = fromRows({
    ".......",
    ".11111.",
    ".1.1.1.",
    ".11111.",
    "...1...",
});

TEST_F(GetImgObjTest, FromTheDilatedImageEachObjectIsItsFilledRegion) {
  struct Image {
    const rt::Image8* dilated;
    std::vector<Case> cases;
  };
  // A cluster's stretches span its holes, whose zeros are copied; a hole's border points include the
  // walls above and below it, so its box has those rows too.
  const Image images[] = {
      {&blobAndBlock,
       {{1, 0, {"11111", "1...1", "1...1", "11111", "..1..", "..1..", ".111."}},
        {2, 1, {".....", ".....", ".....", "....."}},
        {3, 0, {"22", "22"}}}},
      {&twoHoles,
       {{1, 0, {"11111", "1.1.1", "11111", "..1.."}},
        {2, 1, {"...", "...", "..."}},
        {3, 1, {"...", "...", "..."}}}},
  };
  for (const Image& im : images) {
    dilation(*im.dilated);
    ASSERT_EQ(t.obj.size(), im.cases.size());
    for (const Case& c : im.cases) {
      SCOPED_TRACE(c.num);
      EXPECT_EQ(t.obj[c.num - 1].record().at("type").toDouble(), c.type);
      EXPECT_TRUE(same(object(c.num, 0), fromRows(c.image)));
    }
  }
}

TEST_F(GetImgObjTest, AGapCopiesOnlyThePixelsOfItsHole) {
  // The source holds marks where the dilated image has its holes: only they are copied, never a wall.
  dilation(twoHoles);
  app::state().IMG = fromRows({
      ".......",
      ".11111.",
      ".17181.",
      ".11111.",
      "...1...",
  });
  EXPECT_TRUE(same(object(2, 1), fromRows({"...", ".7.", "..."})));
  EXPECT_TRUE(same(object(3, 1), fromRows({"...", ".8.", "..."})));
  EXPECT_TRUE(same(object(1, 1), fromRows({"11111", "17181", "11111", "..1.."})));
}

TEST_F(GetImgObjTest, FromTheSourceThePositionsShiftByTheMarginAndClipToIt) {
  // The source is the dilated image less a margin of 2 on every side.
  rt::Image8 dilated = rt::Image8::Zero(7, 8);
  dilated.block(1, 0, 5, 8).setOnes();
  dilation(dilated);
  app::state().IMG = fromRows({"1..1", ".11.", "1..1"});
  // Rows 2 and 6 lie in the margin and are left out; columns keep the object's whole extent.
  EXPECT_TRUE(same(object(1, 1), fromRows({"..1..1..", "...11...", "..1..1.."})));
  EXPECT_TRUE(same(object(1, 0), rt::Image8::Ones(5, 8)));
}

TEST_F(GetImgObjTest, AnObjectOnTheLastRowKeepsThatRow) {
  dilation(fromRows({"...", ".1.", "111"}));
  EXPECT_TRUE(same(object(1, 0), fromRows({".1.", "111"})));
}

TEST_F(GetImgObjTest, SourceIsTheAnalysedSelectionOfTheDocument) {
  app::AppState& s = app::state();
  s.IMG = rt::Image8::Zero(10, 12);
  s.IMG.edit().block(4, 5, 2, 3) << 1, 0, 1, 1, 1, 1;
  // The dilation ran on rows 4..7, columns 5..9 with a margin of 1.
  s.ATTR = app::Attr{app::Selection{5, 9, 4, 7}, {}};
  rt::Image8 dilated = rt::Image8::Zero(6, 7);
  dilated.block(2, 2, 2, 3).setOnes();
  dilation(dilated);
  EXPECT_TRUE(same(object(1, 1), fromRows({"1.1", "111"})));
  EXPECT_TRUE(same(object(1, 0), fromRows({"111", "111"})));
  s.IMGDILAT = rt::Image8::Zero(7, 7);  // a margin that is no whole number of pixels
  EXPECT_THROW(object(1, 1), rt::RuntimeError);
}

TEST_F(GetImgObjTest, RefusesListsThatDoNotFitTheDilatedImage) {
  dilation(fromRows({"....", ".11.", ".11."}));
  const rt::Value obj = t.obj.at(0);
  rt::List wideRows = t.ptLim.list();
  wideRows[1] = rt::List{rt::Record{{"x", 5.0}, {"y", 2.0}, {"numObj", 1.0}, {"dil", 8.0}}};
  rt::Record lowTop = obj.record();
  lowTop["ptLimHD"] = rt::Record{{"x", 3.0}, {"y", 4.0}};
  struct Refused {
    const char* name;
    rt::Value ptLim;
    rt::Value obj;
    double num;
  };
  const Refused cases[] = {
      {"object 0", t.ptLim, obj, 0},
      {"fractional object", t.ptLim, obj, 1.5},
      {"object without points", t.ptLim, obj, 2},
      {"point beyond the last column", rt::Value(wideRows), obj, 1},
      {"top point below the list", t.ptLim, rt::Value(lowTop), 1},
      {"not a list", rt::Value(2.0), obj, 1},
  };
  for (const Refused& c : cases)
    EXPECT_THROW(files::getImgObj(c.ptLim, c.obj, c.num, 0), rt::RuntimeError) << c.name;
}

TEST_F(GetImgObjTest, CalledByNameItTakesFourInputsAndGivesOneImage) {
  files::registerFileModules();
  dilation(fromRows({"...", ".1.", "111"}));
  const rt::Value obj = t.obj.at(0);
  const rt::Results r = rt::callByName("getImgObj", {t.ptLim, obj, rt::Value(1.0), rt::Value(0.0)}, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(same(r[0].image(), fromRows({".1.", "111"})));
  try {
    rt::callByName("getImgObj", {t.ptLim, obj, rt::Value(1.0), rt::Value(0.0), rt::Value(0.0)}, 1);
    ADD_FAILURE() << "five inputs were taken";
  } catch (const rt::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("more than the declared number of inputs (4)"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(rt::callByName("getImgObj", {t.ptLim, obj, rt::Value(1.0), rt::Value(0.0)}, 2),
               rt::RuntimeError);
}

}  // namespace
