// Correlation from the Analysis menu: the proposed window, the radius, the mirror frame and the image the
// kernel works on per edge treatment, then whole runs on filled maps and lines through the real dialog.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "analysis/correlation.h"
#include "analysis/mapCommandTest.h"
#include "estimation_window/fitDriver.h"
#include "runtime/format.h"
#include "runtime/objects.h"
#include "support/eventWaits.h"
#include "support/fixtures.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;
using kernels::CorrelationType;

TEST(CorrelationParameters, ProposedHalfWindowAndRadius) {
  struct Window {
    double w, h;
    bool firstColumn;
    double n;
  };
  for (const Window& c : {Window{100, 60, true, 7}, Window{100, 60, false, 12}, Window{60, 100, false, 12},
                          Window{100, 100, false, 20}, Window{7, 50, true, 0}, Window{4, 4, false, 0}})
    EXPECT_EQ(analysis::proposedHalfWindow(c.w, c.h, c.firstColumn), c.n) << c.w << "x" << c.h;
  struct Radius {
    double max, resolution, r;
  };
  for (const Radius& c : {Radius{15, 1, 7}, Radius{16, 1, 7}, Radius{3, 1, 1}, Radius{4, 1, 1},
                          Radius{1, 1, 0}, Radius{2, 1, 0}, Radius{20, 2.5, 3}, Radius{41, 1, 20}})
    EXPECT_EQ(analysis::correlationRadius(c.max, c.resolution), c.r) << c.max << " / " << c.resolution;
}

TEST(CorrelationParameters, MirrorFrameRepeatsEachEdgeOnce) {
  // a..i as 1..9
  const rt::Image8 s = fixtures::fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const rt::Image8 expected = fixtures::fromRows(
      {{1, 1, 2, 3, 3}, {1, 1, 2, 3, 3}, {4, 4, 5, 6, 6}, {7, 7, 8, 9, 9}, {7, 7, 8, 9, 9}});
  for (int threads : {1, 3}) {
    kernels::setThreadCount(threads);
    EXPECT_TRUE((analysis::mirrorFrame(s, 1) == expected).all());
  }
  kernels::setThreadCount(0);
  EXPECT_TRUE((analysis::mirrorFrame(s, 0) == s).all());
  const rt::Image8 wide = fixtures::fromRows({{1, 2, 3, 4}, {5, 6, 7, 8}});
  const rt::Image8 wideFrame = analysis::mirrorFrame(wide, 1);
  EXPECT_TRUE(
      (wideFrame ==
       fixtures::fromRows({{1, 1, 2, 3, 4, 4}, {1, 1, 2, 3, 4, 4}, {5, 5, 6, 7, 8, 8}, {5, 5, 6, 7, 8, 8}}))
          .all());
  const rt::Image8 column = fixtures::fromRows({{1}, {0}, {1}});
  EXPECT_TRUE((analysis::mirrorFrame(column, 0) == column).all());
  // Two pixels deep: the second ring mirrors the second row and column.
  const rt::Image8 big = fixtures::fromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const rt::Image8 two = analysis::mirrorFrame(big, 2);
  EXPECT_EQ(two.row(0)(0), 5);
  EXPECT_TRUE((two.row(2) == fixtures::fromRows({{2, 1, 1, 2, 3, 3, 2}}).row(0)).all());
}

TEST(CorrelationParameters, WorkingImagePerEdgeTreatment) {
  app::resetState();
  app::state().IMG = fixtures::randomImage(30, 40, 0.5, 7);
  const rt::SharedImage document = app::state().IMG;
  const app::Selection selection{11, 20, 6, 13};  // 10 columns, 8 rows
  const rt::Image8 cut = document.block(5, 10, 8, 10);
  struct Case {
    double bord;
    Eigen::Index rows, cols;
    double x0, y0;
    CorrelationType type;
  };
  const Case cases[] = {
      {0, 30, 40, 11, 6, CorrelationType::unchanged},  {1, 14, 16, 4, 4, CorrelationType::unchanged},
      {2, 8, 10, 1, 1, CorrelationType::unchanged},    {3, 8, 10, 1, 1, CorrelationType::internal},
      {4, 8, 10, 1, 1, CorrelationType::compensated},  {7, 8, 10, 1, 1, CorrelationType::compensated},
      {-1, 8, 10, 1, 1, CorrelationType::compensated}, {2.5, 8, 10, 1, 1, CorrelationType::compensated},
  };
  for (const Case& c : cases) {
    const analysis::CorrelationInput in = analysis::correlationInput(c.bord, selection, 3);
    EXPECT_EQ(in.image.rows(), c.rows) << c.bord;
    EXPECT_EQ(in.image.cols(), c.cols) << c.bord;
    EXPECT_EQ(in.x0, c.x0) << c.bord;
    EXPECT_EQ(in.y0, c.y0) << c.bord;
    EXPECT_EQ(in.type, c.type) << c.bord;
    if (c.bord == 0) {
      EXPECT_TRUE(in.image.sharesPixelsWith(document));
    }
    if (c.bord == 1) {
      EXPECT_TRUE((in.image.block(3, 3, 8, 10) == cut).all());
    }
    if (c.bord >= 2) {
      EXPECT_TRUE((in.image.pixels() == cut).all()) << c.bord;
    }
  }
}

class CorrelationTest : public MapCommandTest {
 protected:
  void TearDown() override {
    analysis::setCorrelationKernelForTests({});
    analysis::setCorrelationMemoryBudgetForTests(0);
    MapCommandTest::TearDown();
  }

  // Analysis > Correlation...; `fill` sets the dialog's controls before OK. The distance it proposed is
  // kept.
  void run(const std::function<void(QWidget*)>& fill = {}) {
    choose("mnuCorrelation", "figCorDlg", [this, fill](QWidget* dialog) {
      proposed = static_cast<QLineEdit*>(ts::child(dialog, "edMax"))->text().toStdString();
      if (fill) fill(dialog);
      ts::click(dialog, "cmdOk");
    });
  }

  static std::function<void(QWidget*)> edges(const char* radio) {
    return [radio](QWidget* dialog) { ts::click(dialog, radio); };
  }

  std::string proposed;
};

TEST_F(CorrelationTest, AFilledSelectionGivesTheWindowAreaForEveryEdgeButBlank) {
  const rt::Image8 map = fixtures::full(200, 200);
  const struct {
    const char* radio;
    double bord;
    Eigen::Index imgRows;
  } cases[] = {{"rbInchange", 0, 200},
               {"rbSym", 1, 140},
               {"rbBlanc", 2, 100},
               {"rbInterne", 3, 100},
               {"rbCompens", 4, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radio);
    openMap(map);
    app::state().SELECT = app::Selection{51, 150, 51, 150};
    run(edges(c.radio));
    const app::AppState& s = app::state();
    EXPECT_EQ(console, "");
    EXPECT_EQ(proposed, "41");
    ASSERT_EQ(s.ANALYSE, 7);
    ASSERT_TRUE(s.ATTR && s.ATTR->correlation && s.ATTR->select);
    EXPECT_EQ(*s.ATTR->select, (app::Selection{51, 150, 51, 150}));
    EXPECT_EQ(s.ATTR->correlation->max, 41);
    EXPECT_EQ(s.ATTR->correlation->bord, c.bord);
    EXPECT_EQ(s.ATTR->correlation->img.rows(), c.imgRows);
    // The kernel's image is taken before the view greys the document.
    EXPECT_TRUE((s.ATTR->correlation->img.pixels() == 1).all());
    ASSERT_EQ(s.FX.size(), 21);
    for (int k = 0; k <= 20; ++k) {
      EXPECT_EQ(s.FX(k), 2 * k + 1);
      if (c.bord == 2)
        EXPECT_LE(s.FY(k), s.FX(k) * s.FX(k));
      else
        EXPECT_EQ(s.FY(k), s.FX(k) * s.FX(k)) << k;
    }
    if (c.bord == 2) {
      EXPECT_LT(s.FY(20), 41.0 * 41.0);
    } else {
      EXPECT_NEAR(s.ESTIM.dim, 2, 1e-4);
    }
    EXPECT_NE(rt::findWindow("figEstim"), nullptr);
    EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
    EXPECT_TRUE(visible("mnuAffichEtend"));
    EXPECT_TRUE(visible("mnuImgSource"));
    // Outside the selection the map turns grey.
    EXPECT_EQ(s.IMG(0, 0), 2);
    EXPECT_EQ(s.IMG(60, 60), 1);
    dialogs->answerQuestion("Yes");
    callback("figMain_mnuFermer_Callback");
    EXPECT_EQ(s.ANALYSE, 0);
  }
}

TEST_F(CorrelationTest, ALineAcrossTheMapHasDimensionOne) {
  rt::Image8 map = fixtures::blank(200, 200);
  map.row(99).setConstant(1);
  for (const char* radio : {"rbInchange", "rbCompens"}) {
    SCOPED_TRACE(radio);
    openMap(map, "No");
    app::state().SELECT = app::Selection{51, 150, 51, 150};
    run(edges(radio));
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ANALYSE, 7);
    ASSERT_EQ(s.FX.size(), 21);
    for (int k = 0; k <= 20; ++k)
      EXPECT_EQ(s.FY(k), s.FX(k)) << k;
    EXPECT_NEAR(s.ESTIM.dim, 1, 1e-4);
    dialogs->answerQuestion("Yes");
    callback("figMain_mnuFermer_Callback");
  }
}

// At distance 1 the window holds one pixel, the centre itself: the curve is the one point (1, 1) on any
// map. Only y = x^d has no more parameters than points, and x^d is 1 at x = 1 whatever d: its result
// says so after the result text, which itself is the one the report and the "Résultats" box print. The
// other models, Linear Log. and the differential models (one point, no difference) refuse the range.
TEST_F(CorrelationTest, AtDistanceOneTheExponentIsUndeterminedOrRefused) {
  const std::string tooFew =
      "The fitting range must hold at least as many points as the model has parameters.";
  const std::string note =
      "\n\nThe fitting range holds only x = 1, where every exponent fits: the exponent is undetermined.";
  const rt::Image8 discs = fixtures::disc(40, 60, 10, 12, 5).max(fixtures::disc(40, 60, 28, 40, 7));
  struct Map {
    const char* name;
    rt::Image8 img;
    std::optional<std::string> curveAnswer;  // a map one pixel wide may be a curve: it is not
  };
  struct Model {
    const char* name;
    int type;
    const char* radio;
    bool fitted;
  };
  const Model models[] = {
      {"a x^d + c", 1, "rdADC", false},   {"a x^d", 1, "rdAD", false},
      {"x^d + c", 1, "rdDC", false},      {"x^d", 1, "rdD", true},
      {"Linear Log.", 2, nullptr, false}, {"differential a", 3, "rdADAD", false},
      {"differential", 3, "rdDD", false},
  };
  const rt::Record* h = nullptr;
  // Calls a callback of the estimation window; the number of warnings it showed.
  const auto refit = [this, &h](const char* callback, const char* source) {
    const std::size_t before = dialogs->shown().size();
    rt::callByName("figEstim", {rt::Value(callback), h->at(source), rt::Value(), rt::Value(*h)}, 0);
    return dialogs->shown().size() - before;
  };
  const auto result = [&h] { return rt::label(rt::taggedObject(*h, "txtRes")); };
  app::state().PREF = app::Preferences{};
  for (const Map& map : {Map{"discs", discs, {}}, Map{"one pixel wide", fixtures::full(50, 1), "No"}}) {
    for (const int preferred : {1, 4}) {
      SCOPED_TRACE(testing::Message() << map.name << ", preferred model " << preferred);
      if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
      app::state().PREF->estimFunc = preferred;
      openMap(map.img, map.curveAnswer);
      app::state().SELECT = app::Selection{1, double(map.img.cols()), 1, double(map.img.rows())};
      const std::size_t before = dialogs->shown().size();
      run([](QWidget* dialog) { enter(dialog, "edMax", "1"); });
      const app::AppState& s = app::state();
      EXPECT_EQ(console, "");
      ASSERT_EQ(s.ANALYSE, 7);
      EXPECT_EQ(s.FX.size(), 1);
      EXPECT_EQ(s.FX(0), 1);
      EXPECT_EQ(s.FY(0), 1);
      h = &s.HESTIM;
      if (preferred == 1) {
        ASSERT_EQ(dialogs->shown().size(), before + 1);
        EXPECT_EQ(dialogs->shown().back().message, tooFew);
        EXPECT_EQ(s.ESTIM.type, 0);
        continue;
      }
      ASSERT_EQ(s.ESTIM.type, 1);
      EXPECT_EQ(result(), estimation_window::strRes(s.ESTIM, 7) + note);
      for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        rt::setListValue(rt::taggedObject(*h, "lstType"), m.type);
        refit("lstType_Callback", "lstType");
        const std::size_t warned = m.radio ? refit((std::string(m.radio) + "_Callback").c_str(), m.radio)
                                           : refit("lstType_Callback", "lstType");
        if (!m.fitted) {
          ASSERT_EQ(warned, 1u);
          EXPECT_EQ(dialogs->shown().back().message, tooFew);
          continue;
        }
        EXPECT_EQ(warned, 0u);
        ASSERT_EQ(s.ESTIM.type, 1);
        ASSERT_EQ(s.ESTIM.courbeObj, 4);
        EXPECT_EQ(result(), estimation_window::strRes(s.ESTIM, 7) + note);
        EXPECT_EQ(estimation_window::strRes(s.ESTIM, 7).find("undetermined"), std::string::npos);
      }
    }
  }
}

TEST_F(CorrelationTest, ACurveDocumentIsAnalysedOnItsImage) {
  rt::Image8 map = fixtures::blank(200, 200);
  map.row(99).setConstant(1);
  openMap(map, "Yes");
  ASSERT_EQ(app::state().DATATYPE, 1);
  app::state().SELECT = app::Selection{51, 150, 51, 150};
  run(edges("rbCompens"));
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  ASSERT_EQ(s.ANALYSE, 7);
  ASSERT_EQ(s.FX.size(), 21);
  for (int k = 0; k <= 20; ++k)
    EXPECT_EQ(s.FY(k), s.FX(k)) << k;
}

TEST_F(CorrelationTest, NoObjectInTheSelectionEndsWithoutAnAnalysis) {
  openMap(fixtures::filledSquare(100, 100, 0, 0, 20));
  app::state().SELECT = app::Selection{41, 100, 41, 100};
  const std::size_t boxesBefore = dialogs->shown().size();
  run();
  EXPECT_EQ(console, "");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(dialogs->shown().size(), boxesBefore);  // silently
}

TEST_F(CorrelationTest, ACancelAfterAConfirmedClosingLeavesNoAnalysis) {
  openMap(fixtures::full(60, 60));
  run();
  ASSERT_EQ(app::state().ANALYSE, 7);
  dialogs->answerQuestion("Yes");
  choose("mnuCorrelation", "figCorDlg", [](QWidget* dialog) { ts::click(dialog, "cmdAnnul"); });
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_TRUE((app::state().IMG.pixels() == 1).all());
}

TEST_F(CorrelationTest, AFailingKernelPrintsItsTextAndLeavesNoAnalysisNorProgressWindow) {
  openMap(fixtures::full(60, 60));
  run();
  ASSERT_EQ(app::state().ANALYSE, 7);
  dialogs->answerQuestion("Yes");
  analysis::setCorrelationKernelForTests([](const analysis::CorrelationInput&, double, double, double,
                                            kernels::WindowShape,
                                            const kernels::Control&) -> kernels::CorrelationCurve {
    throw std::invalid_argument("radius refused");
  });
  run();
  EXPECT_EQ(console, "Radius refused.\n");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "Radius refused.");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

TEST_F(CorrelationTest, ARefusedClosingChangesNothing) {
  openMap(fixtures::full(60, 60));
  run();
  ASSERT_EQ(app::state().ANALYSE, 7);
  const rt::Matrix fy = app::state().FY;
  dialogs->answerQuestion("No");
  callback("figMain_mnuCorrelation_Callback");
  EXPECT_EQ(dialogs->shown().back().message, "Do you want to close current analyse ?");
  EXPECT_EQ(rt::findWindow("figCorDlg"), nullptr);
  EXPECT_EQ(app::state().ANALYSE, 7);
  ASSERT_TRUE(app::state().ATTR && app::state().ATTR->correlation);
  EXPECT_TRUE((app::state().FY == fy).all());
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
}

TEST_F(CorrelationTest, StopGivesNoResultAndNoAnalysis) {
  openMap(fixtures::full(60, 60));
  analysis::setCorrelationKernelForTests([](const analysis::CorrelationInput& in, double w, double h,
                                            double r, kernels::WindowShape shape, const kernels::Control& c) {
    ts::reportUntilStopped(c);
    return kernels::correlationOptim(in.image.pixels(), in.x0, in.y0, w, h, r, in.type, shape, {}, true, &c);
  });
  // Stop as soon as the progress window shows.
  const ts::WhenWindowShows stopper("figTraite", [](QWidget* progress) { ts::click(progress, "cmdAnnul"); });
  run();
  EXPECT_EQ(console, "");
  EXPECT_EQ(app::state().ANNUL, 1);
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
}

TEST_F(CorrelationTest, ADistanceBeyondTheMemoryIsRefusedNamingTheLargestThatFits) {
  // A budget of 30 kB: the pairs up to the proposed distance do not fit, those of some shorter one do.
  openMap(fixtures::randomImage(200, 200, 0.4, 17));
  app::state().RESOLUTION = 2;
  analysis::setCorrelationMemoryBudgetForTests(30000);
  int kernelRuns = 0;
  analysis::setCorrelationKernelForTests([&](const analysis::CorrelationInput& in, double w, double h,
                                             double r, kernels::WindowShape shape,
                                             const kernels::Control& c) {
    ++kernelRuns;
    return kernels::correlationOptim(in.image.pixels(), in.x0, in.y0, w, h, r, in.type, shape,
                                     {kernels::PairCountMethod::automatic, 0, 0, 0, 30000}, true, &c);
  });
  auto distance = [](const std::string& text) {
    return [text](QWidget* dialog) {
      ts::type(dialog, "edMax", text.c_str());
      ts::click(dialog, "rbSym");
    };
  };
  app::state().SELECT = app::Selection{51, 150, 51, 150};
  run(distance("200"));  // 100 pixels: r = 49
  EXPECT_EQ(kernelRuns, 0);
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  ASSERT_FALSE(dialogs->shown().empty());
  const auto box = dialogs->shown().back();
  EXPECT_EQ(box.kind, "warning");
  EXPECT_EQ(box.title, "Warning");
  EXPECT_EQ(console, box.message + "\n");
  const std::string start = "The distance 200 needs ",
                    named = "The largest distance that fits on this map is ";
  ASSERT_EQ(box.message.rfind(start, 0), 0u) << box.message;
  EXPECT_NE(box.message.find(" of memory, more than the 30 kB"), std::string::npos) << box.message;
  const auto at = box.message.find(named);
  ASSERT_NE(at, std::string::npos) << box.message;
  const std::string largest =
      box.message.substr(at + named.size(), box.message.size() - at - named.size() - 1);
  // In map units: an odd number of pixels times the resolution, short of the distance asked.
  const double d = std::stod(largest);
  EXPECT_EQ(std::fmod(d / 2, 2), 1) << largest;
  EXPECT_LT(d, 200);

  // The distance named runs; the next one, two pixels longer, is refused.
  console.clear();
  run(distance(largest));
  EXPECT_EQ(console, "");
  EXPECT_EQ(kernelRuns, 1);
  ASSERT_EQ(app::state().ANALYSE, 7);
  dialogs->answerQuestion("Yes");
  run(distance(rt::numberToText(d + 4)));
  EXPECT_EQ(kernelRuns, 1);
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
}

}  // namespace
