#include <gtest/gtest.h>

#include "borderFixtures.h"
#include "fileFixtures.h"
#include "files/objectImage.h"
#include "main/AppState.h"

namespace {

using border_fixtures::addClusterRuns;
using border_fixtures::addGapRuns;
using border_fixtures::topOf;
using file_fixtures::fromRows;
using files::BorderRows;
using files::objectImage;

BorderRows emptyRows(Eigen::Index n) {
  return BorderRows(static_cast<std::size_t>(n));
}

bool same(const rt::Image8& a, const rt::Image8& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() && (a == b).all();
}

// A blob with a hole, an arm one pixel wide, and an object of its own beside it, in a 9 x 10 image.
const rt::Image8 dilated = fromRows({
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

TEST(ObjectImage, AClusterFromTheDilatedImageIsTheFilledObject) {
  BorderRows rows = emptyRows(dilated.rows());
  addClusterRuns(rows, (dilated == 2).cast<std::uint8_t>(), 2);
  rt::Image8 filled = (dilated == 1).cast<std::uint8_t>();
  filled.block(2, 2, 2, 3).setOnes();  // its outline spans the hole
  addClusterRuns(rows, filled, 1);
  const rt::Image8 img = objectImage(rows, topOf(rows, 1, 0), 1, dilated, 0);
  // One-pixel runs of the arm carry both ends in one point: each is its own run.
  EXPECT_TRUE(same(img, fromRows({"11111", "1...1", "1...1", "11111", "..1..", "..1..", ".111."})));
  EXPECT_TRUE(same(objectImage(rows, topOf(rows, 2, 0), 2, dilated, 0), fromRows({"22", "22"})));
}

TEST(ObjectImage, AGapGivesOnlyThePixelsStrictlyInsideItsRuns) {
  rt::Image8 hole = rt::Image8::Zero(dilated.rows(), dilated.cols());
  hole.block(2, 2, 2, 3).setOnes();
  rt::Image8 source = dilated;
  source(2, 3) = 7;  // whatever the hole holds is copied as it is
  BorderRows rows = emptyRows(dilated.rows());
  addGapRuns(rows, hole, 3);
  EXPECT_TRUE(same(objectImage(rows, topOf(rows, 3, 1), 3, source, 0), fromRows({"..7..", "....."})));
}

TEST(ObjectImage, FromTheSourceThePositionsShiftByTheMarginAndClipToIt) {
  // The source is the dilated image less a margin of 2 on every side.
  const int d = 2;
  const rt::Image8 source = fromRows({"1..1", ".11.", "1..1"});
  const rt::Image8 object = rt::Image8::Ones(5, 8);  // rows 2..6, columns 1..8 of a 7 x 8 dilated image
  BorderRows rows = emptyRows(7);
  addClusterRuns(rows, object, 1);
  for (auto& row : rows)
    for (auto& p : row)
      p.y += 1;
  BorderRows shifted = emptyRows(7);
  for (std::size_t r = 0; r + 1 < rows.size(); ++r)
    shifted[r + 1] = rows[r];
  const rt::Image8 img = objectImage(shifted, topOf(shifted, 1, 0), 1, source, d);
  // Rows 2 and 6 lie in the margin and are left out; columns keep the object's whole extent.
  EXPECT_TRUE(same(img, fromRows({"..1..1..", "...11...", "..1..1.."})));
}

TEST(ObjectImage, AnOddRowCarriesItsLastEndToTheNextRow) {
  const rt::Image8 source = fromRows({"1111", "1111", "1111"});
  BorderRows rows = emptyRows(3);
  rows[0] = {{4, 1, 1, 8}, {2, 1, 1, 128}, {1, 1, 1, 8}};
  rows[1] = {{1, 2, 1, 128}, {3, 2, 1, 8}, {2, 2, 1, 128}};
  const rt::Image8 img = objectImage(rows, {4, 1, 0}, 1, source, 0);
  // Row 1 pairs 4 with 2 and leaves 1 pending, which pairs with the first end of row 2.
  EXPECT_TRUE(same(img, fromRows({".111", "111."})));
}

TEST(ObjectImage, AnObjectOnTheLastRowKeepsThatRow) {
  const rt::Image8 source = fromRows({"...", ".1.", "111"});
  BorderRows rows = emptyRows(3);
  addClusterRuns(rows, source, 1);
  EXPECT_TRUE(same(objectImage(rows, topOf(rows, 1, 0), 1, source, 0), fromRows({".1.", "111"})));
}

TEST(ObjectImage, SourceIsTheAnalysedSelectionOfTheDocument) {
  app::resetState();
  app::AppState& s = app::state();
  s.IMG = rt::Image8::Zero(10, 12);
  s.IMG.block(4, 5, 2, 3) << 1, 0, 1, 1, 1, 1;
  // The dilation ran on rows 4..7, columns 5..9 with a margin of 1.
  s.ATTR = app::Attr{app::Selection{5, 9, 4, 7}, {}};
  s.IMGDILAT = rt::Image8::Zero(6, 7);
  s.IMGDILAT.block(2, 2, 2, 3).setOnes();
  BorderRows rows = emptyRows(6);
  addClusterRuns(rows, s.IMGDILAT, 1);
  const rt::Value list = border_fixtures::asValue(rows),
                  obj = border_fixtures::objectValue(topOf(rows, 1, 0));
  EXPECT_TRUE(same(files::getImgObj(list, obj, 1, 1), fromRows({"1.1", "111"})));
  EXPECT_TRUE(same(files::getImgObj(list, obj, 1, 0), fromRows({"111", "111"})));
  s.IMGDILAT = rt::Image8::Zero(7, 7);  // a margin that is no whole number of pixels
  EXPECT_THROW(files::getImgObj(list, obj, 1, 1), rt::RuntimeError);
  app::resetState();
}

}  // namespace
