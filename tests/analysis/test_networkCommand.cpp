// Network analysis from the Analysis menu: the start pixel moved into the selection, then whole runs on a
// straight road through the real dialog: the curve, the distance image, the images shown and the record.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <stdexcept>

#include "analysis/mapCommandTest.h"
#include "analysis/network.h"
#include "kernels/network.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;

// The selection lists its column range and then its row range, with the corners in either order,
// and the start becomes 1-based within it: column 60 of the range from column 11 gives 50, and row
// 80 of the range from row 21 gives 60.
TEST(NetworkStart, MovedIntoTheSelection) {
  struct Case {
    const char* name;
    app::Selection selection;
    double x, y;
    analysis::StartInSelection start;
  };
  const Case cases[] = {
      {"top-left pixel", {11, 60, 21, 80}, 11, 21, {1, 1}},
      {"bottom-right pixel", {11, 60, 21, 80}, 60, 80, {50, 60}},
      {"whole image: unchanged", {1, 100, 1, 90}, 37, 45, {37, 45}},
      {"corners typed in any order", {60, 11, 80, 21}, 12, 23, {2, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(analysis::startInSelection(c.x, c.y, c.selection, 90, 100), c.start) << c.name;
}

class NetworkTest : public MapCommandTest {
 protected:
  // The kernel hook is reset before the base teardown, so a throwing kernel installed by one test
  // never reaches the next one.
  void TearDown() override {
    analysis::setNetworkKernelForTests({});
    MapCommandTest::TearDown();
  }

  // Analysis > Network... with the start typed in the dialog.
  void run(const char* x, const char* y) {
    // The dialog tagged figReseau gets the start as typed text, and OK then runs the whole command
    // before choose returns.
    choose("mnuReseau", "figReseau", [x, y](QWidget* dialog) {
      enter(dialog, "edX", x);
      enter(dialog, "edY", y);
      ts::click(dialog, "cmdOk");
    });
  }

  // Image items are gathered in the axes' child order; the tests below rely on the last two being
  // the band image and then the mask.
  std::vector<const rt::Item*> imagesShown() const {
    std::vector<const rt::Item*> out;
    for (const rt::Handle h : axe()->children())
      if (axe()->item(h)->kind == rt::ItemKind::Image) out.push_back(axe()->item(h));
    return out;
  }

  // A road along row 11 (1-based) of a 21 x 201 map.
  static rt::Image8 road() {
    // Row index 10 is row 11 in the dialog's 1-based rows, which is why the tests type 11 as the
    // start row.
    rt::Image8 map = fixtures::blank(21, 201);
    map.row(10).setConstant(1);
    return map;
  }
};

// From column 101 of a 201-pixel road, distance d reaches the start and d pixels on each side, so
// 2d + 1 pixels, for d = 0 to 100. That gives 101 points on a line of slope one.
TEST_F(NetworkTest, AStraightRoadFromItsMiddleHasDimensionOne) {
  openMap(road(), "No");
  run("101", "11");
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  ASSERT_EQ(s.ANALYSE, 11);
  ASSERT_TRUE(s.ATTR && s.ATTR->network && s.ATTR->select);
  EXPECT_EQ(s.ATTR->network->x, 101);
  EXPECT_EQ(s.ATTR->network->y, 11);
  // Without a selection set, the record keeps the whole map, columns 1 to 201 and rows 1 to 21.
  EXPECT_EQ(*s.ATTR->select, (app::Selection{1, 201, 1, 21}));
  ASSERT_EQ(s.FX.size(), 101);
  for (int d = 0; d <= 100; ++d) {
    EXPECT_EQ(s.FX(d), 2 * d + 1);
    EXPECT_EQ(s.FY(d), s.FX(d)) << d;
  }
  EXPECT_NEAR(s.ESTIM.dim, 1, 1e-4);
  ASSERT_EQ(s.IMGRES.rows(), 21);
  ASSERT_EQ(s.IMGRES.cols(), 201);
  for (int r = 0; r < 21; ++r)
    for (int c = 0; c < 201; ++c)
      ASSERT_EQ(s.IMGRES(r, c), r == 10 ? 100 * std::abs(c - 100) : kernels::networkUnreached)
          << r << "," << c;
  // The band image of the fitting range under the mask of the reached pixels.
  const std::vector<const rt::Item*> images = imagesShown();
  // The mask is the last image shown, and the band image, drawn from IMGAFF's pixels, lies just
  // below it.
  ASSERT_GE(images.size(), 2u);
  const rt::Image8& mask = images.back()->cdata.pixels();
  EXPECT_TRUE((mask == (s.IMGRES != kernels::networkUnreached).cast<std::uint8_t>()).all());
  const rt::Image8& band = images[images.size() - 2]->cdata.pixels();
  EXPECT_TRUE(s.IMGAFF.sharesPixelsWith(images[images.size() - 2]->cdata));
  EXPECT_TRUE(((band == 0) == (mask == 0)).all());
  EXPECT_EQ(rt::pointer(window_), "arrow");
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
}

TEST_F(NetworkTest, APartOfTheMapIsMeasuredInItsOwnCoordinates) {
  rt::Image8 map = fixtures::blank(100, 80);
  // The distance image covers only the selection, columns 11 to 60 and rows 21 to 80, so 60 rows
  // by 50 columns. The typed start (11, 21) is its pixel (0, 0), and the segment's far end lies 49
  // steps away, which gives 4900. The record still holds the start in map coordinates.
  map.row(20).segment(10, 50).setConstant(1);  // row 21, columns 11 to 60
  openMap(map, "No");
  app::state().SELECT = app::Selection{11, 60, 21, 80};
  run("11", "21");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 11);
  EXPECT_EQ(s.IMGRES.rows(), 60);
  EXPECT_EQ(s.IMGRES.cols(), 50);
  EXPECT_EQ(s.IMGRES(0, 0), 0);
  EXPECT_EQ(s.IMGRES(0, 49), 4900);
  EXPECT_EQ(s.ATTR->network->x, 11);
  EXPECT_EQ(s.ATTR->network->y, 21);
  EXPECT_EQ(s.FY(s.FY.size() - 1), 50);

  // Closing keeps the distance image and gives the map back.
  dialogs->answerQuestion("Yes");
  callback("figMain_mnuFermer_Callback");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_EQ(s.IMGRES.rows(), 60);
  EXPECT_TRUE((s.IMG.pixels() == map).all());
}

TEST_F(NetworkTest, AStartOnTheBackgroundOpensNoAnalysis) {
  openMap(road(), "No");
  // A 2 x 2 distance image filled with 7 shows that a refused start leaves the earlier result in
  // place.
  app::state().IMGRES = rt::MatrixI32::Constant(2, 2, 7);
  run("101", "5");
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(s.IMGRES.rows(), 2);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(rt::pointer(window_), "arrow");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "Start point is not on the network.");
  EXPECT_EQ(dialogs->shown().back().title, "Warning");
}

TEST_F(NetworkTest, ACancelAfterAConfirmedClosingLeavesNoAnalysis) {
  openMap(road(), "No");
  run("1", "11");
  ASSERT_EQ(app::state().ANALYSE, 11);
  // This "Yes" closes the analysis already open, so the later Cancel leaves none at all.
  dialogs->answerQuestion("Yes");
  choose("mnuReseau", "figReseau", [](QWidget* dialog) { ts::click(dialog, "cmdAnnul"); });
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
}

TEST_F(NetworkTest, AFailingKernelPrintsItsTextAndKeepsTheDistanceImage) {
  openMap(road(), "No");
  run("1", "11");
  ASSERT_EQ(app::state().ANALYSE, 11);
  const rt::MatrixI32 before = app::state().IMGRES;
  dialogs->answerQuestion("Yes");
  analysis::setNetworkKernelForTests(
      [](const rt::Image8&, double, double, const kernels::Control&) -> kernels::NetworkResult {
        // The exception's text reaches the console and the warning with a capital letter and a
        // closing period.
        throw std::invalid_argument("start refused");
      });
  run("101", "11");
  EXPECT_EQ(console, "Start refused.\n");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "Start refused.");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_TRUE((app::state().IMGRES == before).all());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

}  // namespace
