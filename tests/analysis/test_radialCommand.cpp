// Radial analysis from the Analysis menu on generated maps, its dialog answered in its window: the mass
// curves of squares and circles, the analysis it records, and the ways it ends without one.
#include <gtest/gtest.h>

#include <QAction>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/mapCommandTest.h"
#include "analysis/radial.h"
#include "runtime/workerWait.h"
#include "support/fixtures.h"

namespace {

namespace ts = testing_support;
using rt::Value;

TEST(RadialLargestRadius, KeepsTheWindowInsideTheImage) {
  struct Case {
    double x, y, width, height, nc;
  };
  const Case cases[] = {
      {30, 20, 100, 60, 19},   {101, 101, 201, 201, 100}, {1, 30, 100, 60, 0},   {100, 30, 100, 60, 0},
      {50, 1, 100, 60, 0},     {50, 60, 100, 60, 0},      {90, 30, 100, 60, 10}, {30.5, 20, 100, 60, 19},
      {30.5, 40, 100, 60, 20}, {2.5, 30, 100, 60, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " in " << c.width << "x" << c.height);
    EXPECT_EQ(analysis::largestRadius(c.x, c.y, c.width, c.height), c.nc);
  }
}

class RadialTest : public MapCommandTest {
 protected:
  void TearDown() override {
    analysis::setRadialKernelForTests({});
    MapCommandTest::TearDown();
  }

  // Chooses the Analysis menu's radial item; the dialog gets this centre and shape and OK, or Cancel.
  void run(const char* x, const char* y, bool circles, bool ok = true) {
    choose("mnuRadiale", "figRadiale", [=](QWidget* dialog) {
      enter(dialog, "edX", x);
      enter(dialog, "edY", y);
      if (circles) ts::click(dialog, "rdCirc");
      ts::click(dialog, ok ? "cmdOk" : "cmdAnnul");
    });
  }

  // Refits on the log-log line, as the user does by choosing it in the window's list.
  static void fitLogLog() {
    const rt::Record& h = app::state().HESTIM;
    rt::setListValue(rt::taggedObject(h, "lstType"), 2);
    rt::callByName("figEstim", {Value("lstType_Callback"), h.at("lstType"), Value(), Value(h)}, 0);
  }

  static std::vector<double> column(const rt::Matrix& m) { return {m.data(), m.data() + m.size()}; }

  std::size_t warnings() {
    const auto& shown = dialogs->shown();
    return static_cast<std::size_t>(
        std::count_if(shown.begin(), shown.end(), [](const auto& d) { return d.kind == "warning"; }));
  }
};

TEST_F(RadialTest, SquaresOfAFilledMapGrowAsTheirAreaAndGiveDimensionTwo) {
  app::state().SELECT = app::Selection{20, 40, 30, 50};
  openMap(fixtures::full(201, 201));
  run("101", "101", false);
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  ASSERT_EQ(s.ANALYSE, 1);
  std::vector<double> fx, fy;
  for (int side = 1; side <= 201; side += 2) {
    fx.push_back(side);
    fy.push_back(double(side) * side);
  }
  EXPECT_EQ(column(s.FX), fx);
  EXPECT_EQ(column(s.FY), fy);
  EXPECT_NEAR(s.ESTIM.dim, 2, 1e-4);
  fitLogLog();
  EXPECT_EQ(s.ESTIM.type, 2);
  EXPECT_NEAR(s.ESTIM.dim, 2, 1e-9);

  ASSERT_TRUE(s.ATTR && s.ATTR->radial && s.ATTR->select);
  EXPECT_EQ(s.ATTR->radial->annul, 0);
  EXPECT_EQ(s.ATTR->radial->circ, 0);
  EXPECT_EQ(s.ATTR->radial->x, 101);
  EXPECT_EQ(s.ATTR->radial->y, 101);
  EXPECT_EQ(*s.ATTR->select, (app::Selection{1, 201, 1, 201}));
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(marks("croix"), 2);  // the dialog's cross (two strokes) stays with the analysis
  EXPECT_GT(marks("borne"), 0);
  EXPECT_EQ(rt::pointer(window_), "arrow");
  EXPECT_FALSE(rt::workerWaitRunning());
}

TEST_F(RadialTest, CirclesCountTheLatticePointsOfEachDisc) {
  openMap(fixtures::full(201, 201));
  run("101", "101", true);
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 1);
  ASSERT_EQ(s.FY.size(), 101);
  // Points (i, j) with i² + j² ≤ r², r = 0..5.
  const double gauss[] = {1, 5, 13, 29, 49, 81};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(s.FX(r), 2 * r + 1);
    EXPECT_EQ(s.FY(r), gauss[r]) << r;
  }
  EXPECT_EQ(console, "");
  fitLogLog();
  EXPECT_NEAR(s.ESTIM.dim, 2, 0.05);
  EXPECT_EQ(s.ATTR->radial->circ, 1);
}

TEST_F(RadialTest, ALineThroughTheCentreGivesDimensionOne) {
  rt::Image8 map = fixtures::blank(201, 201);
  map.row(100).setOnes();
  openMap(map, "No");
  run("101", "101", false);
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 1);
  EXPECT_EQ(column(s.FY), column(s.FX));
  fitLogLog();
  EXPECT_NEAR(s.ESTIM.dim, 1, 1e-9);
}

TEST_F(RadialTest, CancelLeavesTheWholeImageSelectedAndNoAnalysis) {
  openMap(fixtures::full(50, 80));
  run("10", "10", false);
  ASSERT_EQ(app::state().ANALYSE, 1);
  app::state().SELECT = app::Selection{5, 20, 5, 20};  // a square range moved it
  dialogs->answerQuestion("Yes");                      // close the open analysis
  dialogs->answerQuestion("No");                       // and not keep that selection
  run("30", "30", false, false);
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(*s.SELECT, (app::Selection{1, 80, 1, 50}));
  EXPECT_EQ(marks("croix"), 0);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
}

TEST_F(RadialTest, ARefusedClosingChangesNothing) {
  openMap(fixtures::full(50, 80));
  run("10", "10", true);
  ASSERT_EQ(app::state().ANALYSE, 1);
  const app::RadialAttr before = *app::state().ATTR->radial;
  dialogs->answerQuestion("No");
  qobject_cast<QAction*>(rt::taggedObject(app::state().H, "mnuRadiale"))->trigger();
  EXPECT_EQ(rt::findWindow("figRadiale"), nullptr);
  EXPECT_EQ(app::state().ANALYSE, 1);
  EXPECT_EQ(app::state().ATTR->radial->x, before.x);
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
}

TEST_F(RadialTest, NoObjectAroundTheCentreOpensNoAnalysis) {
  openMap(fixtures::filledSquare(60, 60, 0, 0, 5));
  run("40", "40", false);
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "No object around the centre.");
  EXPECT_EQ(dialogs->shown().back().title, "Warning");
  EXPECT_EQ(marks("croix"), 0);
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

TEST_F(RadialTest, ACentreOnTheBorderGivesAOnePointCurve) {
  openMap(fixtures::full(40, 40));
  run("1", "20", false);
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 1);
  EXPECT_EQ(column(s.FX), std::vector<double>{1});
  EXPECT_EQ(column(s.FY), std::vector<double>{1});
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(s.ESTIM.type, 0);  // one point: the window refuses to fit
}

// A centre in the first or last row or column leaves no radius but 0: on an object pixel the window
// opens on one point as before, on a background pixel nothing opens; either way the warning that follows
// names the border, and so does every later refusal of that curve.
TEST_F(RadialTest, ACentreOnTheBorderIsNamedAsTheCause) {
  const std::string border =
      "The centre lies on the border of the image: no circle or square around it fits inside, so the curve "
      "has a single point and no exponent can be fitted.";
  app::state().PREF = app::Preferences{};
  app::state().PREF->estimFunc = 1;             // a x^d + c: three parameters, one point is refused
  rt::Image8 framed = fixtures::blank(30, 40);  // background all round, an object inside
  framed.block(5, 5, 20, 30).setConstant(1);
  struct Case {
    const char* name;
    const char *x, *y;
  };
  const Case cases[] = {
      {"top-left corner", "1", "1"},     {"top-right corner", "40", "1"},
      {"bottom-left corner", "1", "30"}, {"bottom-right corner", "40", "30"},
      {"left edge", "1", "15"},          {"right edge", "40", "15"},
      {"top edge", "20", "1"},           {"bottom edge", "20", "30"},
  };
  // Closing a radial analysis of squares asks to close it, then whether to keep its selection.
  const auto answerClosing = [this] {
    if (app::state().ANALYSE == 0) return;
    dialogs->answerQuestion("Yes");
    dialogs->answerQuestion("No");
  };
  for (const bool onObject : {true, false}) {
    answerClosing();
    openMap(onObject ? fixtures::full(30, 40) : framed);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (onObject ? ", object pixel" : ", background pixel"));
      answerClosing();
      const std::size_t warningsBefore = warnings();
      run(c.x, c.y, false);
      const app::AppState& s = app::state();
      EXPECT_EQ(console, "");
      ASSERT_EQ(warnings(), warningsBefore + 1);
      EXPECT_EQ(dialogs->shown().back().kind, "warning");
      EXPECT_EQ(dialogs->shown().back().title, "Warning");
      EXPECT_EQ(dialogs->shown().back().message, border);
      if (!onObject) {
        EXPECT_EQ(s.ANALYSE, 0);
        EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
        continue;
      }
      ASSERT_EQ(s.ANALYSE, 1);
      EXPECT_EQ(column(s.FX), std::vector<double>{1});
      EXPECT_EQ(column(s.FY), std::vector<double>{1});
      EXPECT_NE(rt::findWindow("figEstim"), nullptr);
      EXPECT_EQ(s.ESTIM.type, 0);
      fitLogLog();  // a refit of the same curve says the same
      EXPECT_EQ(dialogs->shown().back().message, border);
      EXPECT_EQ(s.ESTIM.type, 0);
    }
  }
  // With y = x^d, one parameter, the point is fitted: the result names the border instead.
  answerClosing();
  app::state().PREF->estimFunc = 4;
  openMap(fixtures::full(30, 40));
  run("1", "15", false);
  ASSERT_EQ(app::state().ESTIM.type, 1);
  const std::string result = rt::label(rt::taggedObject(app::state().HESTIM, "txtRes"));
  ASSERT_GT(result.size(), border.size());
  EXPECT_EQ(result.substr(result.size() - border.size()), border);
  // One step inside, the curve has its points and no border is named.
  answerClosing();
  run("2", "15", false);
  EXPECT_EQ(column(app::state().FX), (std::vector<double>{1, 3}));
  EXPECT_EQ(rt::label(rt::taggedObject(app::state().HESTIM, "txtRes")).find("border"), std::string::npos);
}

TEST_F(RadialTest, AFailingKernelPrintsItsTextAndLeavesNoAnalysis) {
  openMap(fixtures::full(40, 40));
  analysis::setRadialKernelForTests(
      [](const rt::Image8&, double, double, kernels::WindowShape, double) -> kernels::RadialMass {
        throw std::invalid_argument("centre refused");
      });
  run("20", "20", false);
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "Centre refused.\n");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

// The dialog checks the centre against the map it opened on; a smaller map opened meanwhile reaches the
// kernel, whose refusal names the dialog's field in a warning and on the console.
TEST_F(RadialTest, ACentreOutsideAMapOpenedWhileTheDialogWaitsIsRefusedByItsField) {
  struct Case {
    const char *x, *y;
    std::string warning;
  };
  const Case cases[] = {
      {"30", "10", "Centre x = 30 lies outside the image: the centre column must be from 1 to 20."},
      {"10", "25.5", "Centre y = 25.5 lies outside the image: the centre row must be from 1 to 12."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    openMap(fixtures::full(40, 40));
    console.clear();
    choose("mnuRadiale", "figRadiale", [&](QWidget* dialog) {
      enter(dialog, "edX", c.x);
      enter(dialog, "edY", c.y);
      app::state().IMG = fixtures::full(12, 20);  // 12 rows, 20 columns
      ts::click(dialog, "cmdOk");
    });
    ASSERT_FALSE(dialogs->shown().empty());
    EXPECT_EQ(dialogs->shown().back().kind, "warning");
    EXPECT_EQ(dialogs->shown().back().message, c.warning);
    EXPECT_EQ(console, c.warning + "\n");
    EXPECT_EQ(app::state().ANALYSE, 0);
  }
}

}  // namespace
