// The multifractal analyses chosen from their Analysis menu items on generated maps, their dialogs
// answered in their real windows, the real kernels, and the multifractal window they open: spectra of
// uniform and multifractal sets, Stop, selections without objects and curves of one scale.
#include <gtest/gtest.h>

#include <QAction>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "analysis/mapCommandTest.h"
#include "analysis/multifractalCommands.h"
#include "kernels/correlationMulti.h"
#include "runtime/axes.h"
#include "runtime/format.h"
#include "support/cascadeMap.h"
#include "support/eventWaits.h"
#include "support/fixtures.h"
#include "support/axisLabelValues.h"
#include "support/wholeAxisValues.h"

namespace {

namespace ts = testing_support;

constexpr double tolerance = 1e-9;
const double nan = std::numeric_limits<double>::quiet_NaN();

class MultifractalCommandTest : public MapCommandTest {
 protected:
  void TearDown() override {
    analysis::setMultiFracBoxKernelForTests({});
    analysis::setCorrelationMultiKernelForTests({});
    MapCommandTest::TearDown();
  }

  // Multifractal > By boxes; `fill` sets the dialog's fields before OK.
  void byBoxes(const std::function<void(QWidget*)>& fill = {}) {
    choose("mnuBoxMulti", "figBoxCounting", [fill](QWidget* dialog) {
      if (fill) fill(dialog);
      ts::click(dialog, "cmdOk");
    });
  }

  // Multifractal > By correlation, the proposed half window and q range kept unless `fill` types others.
  void byCorrelation(const std::function<void(QWidget*)>& fill = {}) {
    choose("mnuCorrelationMulti", "figCorMultiDlg", [fill](QWidget* dialog) {
      if (fill) fill(dialog);
      ts::click(dialog, "cmdOk");
    });
  }

  static QWidget* multiWindow() { return rt::findWindow("figEstimMulti"); }

  // A view chosen through the multifractal window's menu; its comment.
  static std::string view(const char* item) {
    auto* action = qobject_cast<QAction*>(rt::taggedObject(app::state().HESTIM, item));
    EXPECT_NE(action, nullptr) << item;
    if (action == nullptr) return {};
    action->trigger();
    return rt::label(rt::taggedObject(app::state().HESTIM, "txtComment"));
  }

  static std::vector<double> values(const Eigen::VectorXd& v) { return {v.data(), v.data() + v.size()}; }

  static void expectAll(const Eigen::VectorXd& v, const std::function<double(double q)>& expected,
                        const char* what) {
    const Eigen::VectorXd& q = app::state().MULTI.q;
    ASSERT_EQ(v.size(), q.size()) << what;
    for (Eigen::Index i = 0; i < q.size(); ++i) {
      const double e = expected(q(i));
      if (std::isnan(e))
        EXPECT_TRUE(std::isnan(v(i))) << what << " at q = " << q(i);
      else
        EXPECT_NEAR(v(i), e, tolerance) << what << " at q = " << q(i);
    }
  }

  const app::MultiAttr& attr() const { return *app::state().ATTR->multi; }
};

// Uniform sets: one dimension for every q, the information dimension the same; their spectrum is the
// single point alpha = f = -D, as the window's differences of To give it.
TEST_F(MultifractalCommandTest, UniformSetsByBoxesHaveOneDimensionForEveryQ) {
  struct Case {
    const char* name;
    rt::Image8 map;
    const char* factor;
    std::vector<double> pas;
    double D;
    Eigen::Index objectPixels;
  };
  const double carpet = std::log(8.0) / std::log(3.0);
  const Case cases[] = {
      {"filled 64 square", fixtures::full(64, 64), "2", {1, 2, 4, 8, 16, 32, 64}, 2.0, 4096},
      {"243 carpet", fixtures::sierpinskiCarpet(5), "3", {1, 3, 9, 27, 81}, carpet, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    openMap(c.map);
    const std::uint8_t* document = app::state().IMG.pixels().data();
    byBoxes([&c](QWidget* dialog) { ts::type(dialog, "edHomo", c.factor); });
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ANALYSE, 8);
    ASSERT_NE(multiWindow(), nullptr);
    EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
    EXPECT_EQ(console, "");
    EXPECT_EQ(attr().type, 1);
    EXPECT_EQ(values(attr().pas), c.pas);
    EXPECT_EQ(attr().nbPt, c.objectPixels);
    EXPECT_EQ(attr().qMin, -10);
    EXPECT_EQ(attr().qMax, 10);
    EXPECT_EQ(attr().iter, 0);  // boxes on a grid
    EXPECT_EQ(attr().nbIter, 0);
    EXPECT_EQ(attr().quad, s.QUAD);  // one store
    ASSERT_EQ(s.QUAD->size(), c.pas.size() - 1);
    EXPECT_EQ(s.ATTR->select, s.SELECT);
    EXPECT_EQ(s.IMG.pixels().data(), document);  // the whole map selected: nothing greyed, no copy
    EXPECT_EQ(s.MULTI.Mq.rows(), Eigen::Index(c.pas.size()));
    EXPECT_EQ(s.MULTI.Mq.cols(), 21);
    // Row 1, the size 1: nbPt^(1 - q), so nbPt at q = 0 and 1 at q = 1.
    EXPECT_EQ(s.MULTI.Mq(0, 10), double(c.objectPixels));
    EXPECT_NEAR(s.MULTI.Mq(0, 11), 1.0, 1e-15);
    expectAll(
        s.MULTI.Dq, [&](double) { return c.D; }, "D(q)");
    EXPECT_NEAR(s.MULTI.D1, c.D, tolerance);
    expectAll(
        s.MULTI.Tq, [&](double q) { return (q - 1) * c.D; }, "To(q)");
    ASSERT_EQ(s.MULTI.alpha.size(), 20);
    for (Eigen::Index i = 0; i < 20; ++i) {
      EXPECT_NEAR(s.MULTI.alpha(i), -c.D, tolerance);
      EXPECT_NEAR(s.MULTI.Fa(i), -c.D, tolerance);
    }
    // Flat up to rounding: drawn flat, the limits 1 % either side of the value, not around the noise.
    const auto* axe = qobject_cast<const rt::Axes*>(rt::taggedObject(s.HESTIM, "axe"));
    ASSERT_NE(axe, nullptr);
    const auto expectAround = [](std::pair<double, double> limits, double v, const char* what) {
      EXPECT_NEAR(limits.first, v - std::abs(v) / 100, 1e-6) << what;
      EXPECT_NEAR(limits.second, v + std::abs(v) / 100, 1e-6) << what;
    };
    view("mnuDq");
    expectAround(axe->yLim(), c.D, "D(q)");
    ts::expectWholeAxisValues(multiWindow(), "D(q)");
    ts::expectAxisLabelsReadTheirTicks(multiWindow(), "D(q)");
    // Rounding noise between 1e-9 and 1e-5 of the value gives the view limits of that noise.
    auto* plot = const_cast<rt::Axes*>(axe);
    plot->setYLim(c.D - 3e-7, c.D + 3e-7);
    ts::expectWholeAxisValues(multiWindow(), "D(q) +- 3e-7");
    ts::expectAxisLabelsReadTheirTicks(multiWindow(), "D(q) +- 3e-7");
    plot->setAutoLimits();
    view("mnuFa");
    expectAround(axe->xLim(), -c.D, "alpha");
    expectAround(axe->yLim(), -c.D, "f(alpha)");
    ts::expectWholeAxisValues(multiWindow(), "f(alpha)");
    ts::expectAxisLabelsReadTheirTicks(multiWindow(), "f(alpha)");
  }
}

TEST_F(MultifractalCommandTest, TheFilledSquareCommentsItsViews) {
  openMap(fixtures::full(64, 64));
  byBoxes();
  ASSERT_NE(multiWindow(), nullptr);
  EXPECT_EQ(view("mnuDq"), "Dmin : 2.000000   Dmax : 2.000000   D0 : 2.000000");
  EXPECT_EQ(view("mnuFa"), "Alphamin : -2.000000   Alphamax : -2.000000");
  EXPECT_EQ(app::state().AFF, 4);  // the views are numbered from the moments' 1
}

// A cascade of weights 1/2, 1/4, 1/8, 1/8 rendered into pixels: over the sides 32 to 1024, where its
// masses are exactly the cascade's, To(q) = -log2(2^-q + 4^-q + 2·8^-q), D0 = 2 and D1 = 1.75.
TEST_F(MultifractalCommandTest, ACascadeIsMultifractalOverItsOwnScales) {
  openMap(fixtures::cascadeMap());
  byBoxes();  // sizes 2 ... 1024
  ASSERT_NE(multiWindow(), nullptr);
  const app::AppState& s = app::state();
  EXPECT_EQ(values(attr().pas), (std::vector<double>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024}));
  enter(multiWindow(), "edMin", "32");
  EXPECT_EQ(s.IMIN, 6);
  EXPECT_EQ(s.IMAX, 11);
  const auto tau = [](double q) {
    return -std::log2(std::pow(2, -q) + std::pow(4, -q) + 2 * std::pow(8, -q));
  };
  expectAll(s.MULTI.Tq, tau, "To(q)");
  expectAll(
      s.MULTI.Dq, [&](double q) { return q == 1 ? 1.75 : tau(q) / (q - 1); }, "D(q)");
  EXPECT_NEAR(s.MULTI.D1, 1.75, tolerance);
  EXPECT_NEAR(s.MULTI.Dq(10), 2.0, tolerance);  // q = 0
  // Below 32 pixels the cells are filled in raster order: not the cascade, and the fit tells.
  enter(multiWindow(), "edMin", "1");
  EXPECT_GT(std::abs(s.MULTI.D1 - 1.75), 0.01);
  // Every view shows its values whole: the moments span many decades, D(q) a narrow band.
  for (const char* item : {"mnuMq", "mnuTq", "mnuDq", "mnuFa"}) {
    view(item);
    ts::expectWholeAxisValues(multiWindow(), item);
    ts::expectAxisLabelsReadTheirTicks(multiWindow(), item);
  }
}

// The sandbox moments of a filled image: every window full, so Mq = (side²/N)^q and D(q) = 2 but at
// q = 0, where To is 0 over 0.
TEST_F(MultifractalCommandTest, CorrelationOnAFilledImage) {
  openMap(fixtures::full(64, 64));
  app::state().SELECT = app::Selection{17, 48, 17, 48, {}, {}};
  app::state().RESOLUTION = 1;
  double proposed = 0;
  byCorrelation([&](QWidget* dialog) {
    proposed = rt::textToNumber(rt::label(ts::child(dialog, "edMax"))).value_or(0);
  });
  EXPECT_EQ(proposed, 13);  // 32 / 5 rounded down, as a window of 2·6 + 1 pixels
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 8);
  ASSERT_NE(multiWindow(), nullptr);
  EXPECT_EQ(attr().type, 2);
  EXPECT_EQ(attr().max, 6);
  EXPECT_EQ(values(attr().pas), (std::vector<double>{1, 3, 5, 7, 9, 11, 13}));
  EXPECT_FALSE(attr().nbPt.has_value());
  EXPECT_EQ(attr().quad, nullptr);
  EXPECT_EQ(s.ATTR->select, (app::Selection{17, 48, 17, 48, {}, {}}));
  EXPECT_EQ(s.MULTI.Mq.rows(), 7);
  EXPECT_EQ(s.MULTI.Mq.cols(), 21);
  expectAll(
      s.MULTI.Dq, [](double q) { return q == 0 ? nan : 2.0; }, "D(q)");
}

TEST_F(MultifractalCommandTest, AnotherRunClosesTheOpenAnalysisFirst) {
  openMap(fixtures::sierpinskiCarpet(3));
  byBoxes([](QWidget* dialog) { ts::type(dialog, "edHomo", "3"); });
  ASSERT_EQ(app::state().ANALYSE, 8);
  const app::SharedBoxMasses first = app::state().QUAD;
  dialogs->answerQuestion("Yes");
  byCorrelation();
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 8);
  EXPECT_EQ(attr().type, 2);
  EXPECT_EQ(s.QUAD, first);  // the correlation leaves the box masses alone
  EXPECT_NE(multiWindow(), nullptr);
  EXPECT_TRUE(dialogs->allAnswersUsed());
}

// Boxes: Stop ends the search for grids; the masses of the grids found so far are still counted, so
// the analysis opens. Correlation: Stop gives no result and the command ends without a word.
TEST_F(MultifractalCommandTest, StopKeepsTheBoxesAndEndsTheCorrelation) {
  openMap(fixtures::sierpinskiCarpet(4));
  auto afterStop = [](const kernels::Control* c) { ts::reportUntilStopped(*c); };
  analysis::setMultiFracBoxKernelForTests(
      [&](const rt::Image8& cut, const std::vector<double>& sizes, double code, const kernels::Control* c) {
        afterStop(c);
        return kernels::multiFracBoxHistogram(cut, sizes, code, c);
      });
  analysis::setCorrelationMultiKernelForTests([&](const rt::Image8& img, double x1, double y1, double w,
                                                  double h, double max, double qMin, double qMax,
                                                  const kernels::Control* c) {
    afterStop(c);
    return kernels::correlationMulti(img, x1, y1, w, h, max, qMin, qMax, c);
  });
  std::optional<ts::WhenWindowShows> stopper;
  const auto pressStop = [&] {
    stopper.emplace("figTraite", [](QWidget* progress) { ts::click(progress, "cmdAnnul"); });
  };

  pressStop();
  byBoxes([](QWidget* dialog) {
    ts::type(dialog, "edHomo", "3");
    ts::click(dialog, "rbFreeBox");  // automatic iterations
  });
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANNUL, 1);
  EXPECT_EQ(s.ANALYSE, 8);
  EXPECT_EQ(attr().iter, -1);
  EXPECT_NE(multiWindow(), nullptr);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  // The carpet's grids from its corner are the best there are: D(q) is still its dimension.
  EXPECT_NEAR(s.MULTI.Dq(15), std::log(8.0) / std::log(3.0), tolerance);

  const std::size_t shownBefore = dialogs->shown().size();
  dialogs->answerQuestion("Yes");
  pressStop();
  byCorrelation();
  EXPECT_EQ(s.ANNUL, 1);
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(multiWindow(), nullptr);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(console, "");
  EXPECT_EQ(dialogs->shown().size(), shownBefore + 1);  // the closing question only
}

// No object pixel in the selection: the boxes refuse it, the correlation has no centre and ends
// silently; neither opens an analysis, and the box masses of the last analysis stay.
TEST_F(MultifractalCommandTest, ASelectionWithoutObjects) {
  openMap(fixtures::filledSquare(60, 60, 0, 0, 20));
  const app::SharedBoxMasses before = app::state().QUAD;
  app::state().SELECT = app::Selection{30, 60, 30, 60, {}, {}};
  byBoxes();
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(s.QUAD, before);
  EXPECT_EQ(multiWindow(), nullptr);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "No object in selection.");

  const std::size_t shownBefore = dialogs->shown().size();
  byCorrelation();
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(s.ATTR.has_value());
  EXPECT_EQ(multiWindow(), nullptr);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(dialogs->shown().size(), shownBefore);
  EXPECT_EQ(console, "");
}

// Values the dialogs let through but the kernels refuse: the kernel's text in a warning, no analysis.
TEST_F(MultifractalCommandTest, ValuesTheKernelsRefuseAreShownInAWarning) {
  struct Case {
    const char* name;
    bool boxes;
    std::function<void(QWidget*)> fill;
    const char* words;  // the whole warning
  };
  const Case cases[] = {
      {"boxes up to 1e10", true, [](QWidget* d) { ts::type(d, "edMax", "1e10"); },
       "The largest box size, 8589934592 pixels, is above 1e9."},
      {"q from -1e308 to 1e308", false,
       [](QWidget* d) {
         ts::type(d, "edQMin", "-1e308");
         ts::type(d, "edQMax", "1e308");
       },
       "QMin = -1e+308 and QMax = 1e+308 give more than 10001 values of q: QMax - QMin must be less than "
       "10001."},
  };
  openMap(fixtures::filledSquare(60, 60, 0, 0, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t shownBefore = dialogs->shown().size();
    if (c.boxes)
      byBoxes(c.fill);
    else
      byCorrelation(c.fill);
    ASSERT_EQ(dialogs->shown().size(), shownBefore + 1);
    const testing_support::Shown& box = dialogs->shown().back();
    EXPECT_EQ(box.kind, "warning");
    EXPECT_EQ(box.message, c.words);
    EXPECT_EQ(console, box.message + "\n");
    EXPECT_EQ(app::state().ANALYSE, 0);
    EXPECT_EQ(multiWindow(), nullptr);
    EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  }
}

// One scale only (no box size; a half window of 0): the window opens on the moments and refuses the
// fit as the estimation window refuses a range of one point.
TEST_F(MultifractalCommandTest, OneScaleOpensTheMomentsAndRefusesTheFit) {
  struct Case {
    const char* name;
    bool boxes;
    std::function<void(QWidget*)> fill;
  };
  const Case cases[] = {
      {"no box size", true,
       [](QWidget* dialog) {
         ts::type(dialog, "edMax", "2");
         ts::type(dialog, "edHomo", "3");
       }},
      {"half window 0", false, [](QWidget* dialog) { ts::type(dialog, "edMax", "1"); }},
  };
  openMap(fixtures::sierpinskiCarpet(3));
  app::state().RESOLUTION = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    const std::size_t shownBefore = dialogs->shown().size();
    if (c.boxes)
      byBoxes(c.fill);
    else
      byCorrelation(c.fill);
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ANALYSE, 8);
    ASSERT_NE(multiWindow(), nullptr);
    EXPECT_EQ(values(attr().pas), std::vector<double>{1});
    EXPECT_EQ(s.MULTI.Mq.rows(), 1);
    EXPECT_EQ(s.AFF, 1);  // the moments are shown
    ASSERT_GT(dialogs->shown().size(), shownBefore);
    EXPECT_EQ(dialogs->shown().back().kind, "warning");
    for (Eigen::Index i = 0; i < s.MULTI.Dq.size(); ++i)
      EXPECT_TRUE(std::isnan(s.MULTI.Dq(i)));
  }
}

}  // namespace
