// The estimation window's controls offscreen: type and model panel, typed and picked bounds, the pointer,
// the objective and residual views, the cluster curves, addPoint and the picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "estimation_window/windowRules.h"
#include "figEstimFixture.h"
#include "fitting/estimation.h"
#include "main/dialogBase.h"
#include "runtime/console.h"
#include "runtime/modules.h"
#include "runtime/printEps.h"
#include "runtime/printedPicture.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

using estimation_window::Column;
using namespace estimation_window::test;

const QColor magenta = QColor::fromRgbF(1, 0, 1);

class FigEstimControlsTest : public FigEstimTest {
 protected:
  // A correlation curve over the sizes 1, 2, 4, 8: the three types are offered, SIGNE is +1.
  void openCorrelation(const Column& fx = col({1, 2, 4, 8})) {
    app::state().ANALYSE = 7;
    const Column fy = powerLaw(fx, 1.5, 3) + Column::Constant(fx.size(), 2);
    rt::ConsoleCapture quiet;  // the range marks need an image on the main window
    estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(fy))});
  }

  void chooseType(int type) {
    rt::setListValue(tag("lstType"), type);
    callback("lstType_Callback", "lstType");
  }
  void click(const char* radioOrBox, bool on = true) {
    app::setSelected(handles(), radioOrBox, on);
    callback((std::string(radioOrBox) + "_Callback").c_str(), radioOrBox);
  }
  void typeBounds(const std::string& lo, const std::string& hi) {
    rt::setLabel(tag("edMin"), lo);
    rt::setLabel(tag("edMax"), hi);
    rt::ConsoleCapture quiet;
    callback("edMax_Callback", "edMax");
  }
  int imin() const { return static_cast<int>(*app::state().IMIN); }
  bool advancedPanelShown() const { return text("cmdAvance") != "Avanced >>"; }
  int imax() const { return static_cast<int>(*app::state().IMAX); }

  // The pointer over the data point (x, y) of the axes, in the axes widget's pixels.
  QPoint over(double x, double y) const { return axes().toPixel(x, y).toPoint(); }
  void moveTo(QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, axes().mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&axes(), &move);
  }
  // Presses a pick button and clicks, once the pick waits, over the point of abscissa x.
  void pick(const char* button, double x, const std::function<void()>& during = {}) {
    QTimer::singleShot(0, [this, x, during] {
      if (during) during();
      const auto [y1, y2] = axes().yLim();
      QTest::mouseClick(&axes(), Qt::LeftButton, {}, over(x, (y1 + y2) / 2));
    });
    callback((std::string(button) + "_Callback").c_str(), button);
  }
  std::vector<rt::Item> lines() const {
    std::vector<rt::Item> out;
    for (rt::Handle h : axes().children())
      if (axes().item(h)->kind == rt::ItemKind::Line) out.push_back(*axes().item(h));
    return out;
  }
};

TEST_F(FigEstimControlsTest, PanelFollowsTypeChangesAndPresses) {
  openCorrelation();
  const auto panel = [this] {
    return estimation_window::PanelVisibility{shown("cmdAvance"), shown("frm"), shown("rdADC"),
                                              shown("chkES"), shown("rdADAD")};
  };
  EXPECT_EQ(text("cmdAvance"), "Avanced >>");
  EXPECT_EQ(panel(), estimation_window::panelVisibility(1, false));
  callback("cmdAvance_Callback", "cmdAvance");
  EXPECT_EQ(text("cmdAvance"), "<< Simple");
  EXPECT_EQ(panel(), estimation_window::panelVisibility(1, true));
  for (const char* t : {"rdAD", "rdDC", "rdD", "chkNorm"})
    EXPECT_TRUE(shown(t)) << t;
  chooseType(3);
  EXPECT_EQ(panel(), estimation_window::panelVisibility(3, true));
  EXPECT_FALSE(shown("rdD"));
  EXPECT_TRUE(shown("rdDD"));
  EXPECT_EQ(app::state().ESTIM.type, 3);
  chooseType(2);  // hides all; the label keeps the state
  EXPECT_EQ(panel(), estimation_window::panelVisibility(2, true));
  EXPECT_EQ(text("cmdAvance"), "<< Simple");
  EXPECT_EQ(app::state().ESTIM.type, 2);
  chooseType(1);
  EXPECT_EQ(panel(), estimation_window::panelVisibility(1, true));
  callback("cmdAvance_Callback", "cmdAvance");
  EXPECT_EQ(panel(), estimation_window::panelVisibility(1, false));
  chooseType(3);
  EXPECT_EQ(panel(), estimation_window::panelVisibility(3, false));
  EXPECT_EQ(app::state().ESTIM.type, 3);
}

TEST_F(FigEstimControlsTest, RadioGroupsKeepOneChoiceAndRefit) {
  openCorrelation(sizes(10));
  click("rdAD");
  EXPECT_EQ(app::state().ESTIM.courbeObj, 2);
  click("rdDC");
  for (const char* t : {"rdADC", "rdAD", "rdD"})
    EXPECT_FALSE(app::isSelected(handles(), t)) << t;
  EXPECT_EQ(app::state().ESTIM.courbeObj, 3);
  // Clicking the radio already on keeps it on and refits (here over a new typed range).
  rt::setLabel(tag("edMin"), "3");
  click("rdDC");
  EXPECT_TRUE(app::isSelected(handles(), "rdDC"));
  EXPECT_EQ(imin(), 3);
  chooseType(3);
  click("rdADAD");
  EXPECT_EQ(app::state().ESTIM.courbeObj, 2);
  click("rdDD");
  EXPECT_FALSE(app::isSelected(handles(), "rdADAD"));
  EXPECT_EQ(app::state().ESTIM.courbeObj, 4);
}

TEST_F(FigEstimControlsTest, NormalisedCriterionHoldsTheEvolutionStrategyAndClearingItDoesNotRefit) {
  openCorrelation(sizes(10));
  click("chkNorm");
  EXPECT_TRUE(app::isSelected(handles(), "chkES"));
  EXPECT_FALSE(rt::isEnabled(tag("chkES")));
  EXPECT_EQ(app::state().ESTIM.norm, 1);
  click("chkNorm", false);
  EXPECT_FALSE(app::isSelected(handles(), "chkES"));
  EXPECT_TRUE(rt::isEnabled(tag("chkES")));
  EXPECT_EQ(app::state().ESTIM.norm, 0);
  // Set before the criterion, the box is cleared with it all the same.
  click("chkES");
  click("chkNorm");
  click("chkNorm", false);
  EXPECT_FALSE(app::isSelected(handles(), "chkES"));
  // Clearing the box keeps the last fit; setting it refits.
  rt::setLabel(tag("edMin"), "4");
  click("chkES", false);
  EXPECT_EQ(imin(), 1);
  click("chkES");
  EXPECT_EQ(imin(), 4);
}

TEST_F(FigEstimControlsTest, TypedBoundsAndTheirRefusals) {
  openCorrelation();
  chooseType(2);  // the log-log line: two parameters
  typeBounds("2", "8");
  EXPECT_EQ(imin(), 2);
  EXPECT_EQ(imax(), 4);
  typeBounds("3", "8");
  EXPECT_EQ(imin(), 2);
  EXPECT_EQ(text("edMin"), "3");
  typeBounds("1", "5");
  EXPECT_EQ(imax(), 3);
  const app::Estim before = app::state().ESTIM;
  struct Case {
    const char *lo, *hi, *message;
  };
  const Case cases[] = {
      {"", "8", "Bounds must be numbers."},
      {"abc", "8", "Bounds must be numbers."},
      {"1 2", "8", "Bounds must be numbers."},
      {"0.5", "8", "Min = 0.5 lies below the curve's first point, 1."},
      {"-5", "8", "Min = -5 lies below the curve's first point, 1."},
      {"8", "8", "The fitting range must hold at least as many points as the model has parameters."},
      {"8", "2", "Min is greater than Max !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    typeBounds(c.lo, c.hi);
    ASSERT_FALSE(dialogs_->shown().empty());
    EXPECT_EQ(dialogs_->shown().back().message, c.message);
    EXPECT_EQ(dialogs_->shown().back().title, "Warning");
    EXPECT_EQ(imin(), 1);
    EXPECT_EQ(imax(), 3);
    EXPECT_EQ(app::state().ESTIM.d, before.d);
  }
}

// Enter ends an edit, and the field loses focus afterwards: the refusal is said once.
TEST_F(FigEstimControlsTest, OneEditOfABoundRunsItsCallbackOnce) {
  openCorrelation();
  chooseType(2);
  typeBounds("1", "8");
  auto* edit = static_cast<QLineEdit*>(testing_support::child(estimWindow(), "edMin"));
  const auto leave = [edit] {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  };
  const auto typeOver = [edit](const char* text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
  };
  const std::size_t before = dialogs_->shown().size();
  typeOver("8");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(dialogs_->shown().size(), before + 1);
  EXPECT_EQ(dialogs_->shown().back().message,
            "The fitting range must hold at least as many points as the model has parameters.");
  leave();
  EXPECT_EQ(dialogs_->shown().size(), before + 1);
  // The window writing the field itself (a pick does) runs the callback once, and leaving the field
  // afterwards, untouched by the user, runs nothing more.
  rt::setLabel(tag("edMin"), "8.0");
  callback("edMin_Callback", "edMin");
  EXPECT_EQ(dialogs_->shown().size(), before + 2);
  leave();
  EXPECT_EQ(dialogs_->shown().size(), before + 2);
  // Leaving a field typed into ends the edit as Enter does; Enter again asks again.
  typeOver("2");
  leave();
  EXPECT_EQ(imin(), 2);
  typeOver("8");
  leave();
  EXPECT_EQ(dialogs_->shown().size(), before + 3);
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(dialogs_->shown().size(), before + 4);
}

TEST_F(FigEstimControlsTest, PickingTheUpperBound) {
  openCorrelation();
  bool checkedDuring = false;
  pick("cmdMax", 4, [&] {
    const app::AppState& s = app::state();
    EXPECT_EQ(s.BLOQUE, 2);
    EXPECT_EQ(rt::pointer(estimWindow()), "crosshair");
    const rt::Item* guide = rt::findItem(s.HLINE);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->color, magenta);
    EXPECT_EQ(rt::userData(estimWindow()), Value(-1.0));
    for (const char* menu : {"mnuEstimation", "mnuAffichage"})
      EXPECT_FALSE(shown(menu)) << menu;
    EXPECT_FALSE(visible("mnuFichier"));
    // The pointer snaps the guide line and the read-out to the nearest point.
    moveTo(over(2.9, 5));
    EXPECT_EQ(guide->xData, (std::vector<double>{2, 2}));
    EXPECT_EQ(text("txtPos").rfind("x : 2  y : ", 0), 0u);
    // The main window stays, the estimation window too; a second pick is refused, the first unharmed.
    window_->close();
    EXPECT_NE(rt::findWindow("figMain"), nullptr);
    rt::callByName("figEstim", {Value("done")}, 0);
    EXPECT_TRUE(estimWindow()->isVisible());
    rt::ConsoleCapture console;
    callback("cmdMin_Callback", "cmdMin");
    rt::callByName("figEstim", {Value("bloque")}, 1);
    EXPECT_EQ(console.text(), "A point is already being picked.\n");
    EXPECT_EQ(s.BLOQUE, 2);
    EXPECT_NE(rt::findItem(s.HLINE), nullptr);
    checkedDuring = true;
  });
  EXPECT_TRUE(checkedDuring);
  const app::AppState& s = app::state();
  EXPECT_EQ(text("edMax"), "4");
  EXPECT_EQ(imax(), 3);
  EXPECT_EQ(s.BLOQUE, 0);
  EXPECT_EQ(rt::pointer(estimWindow()), "arrow");
  EXPECT_FALSE(rt::handleExists(s.HLINE));
  EXPECT_TRUE(shown("mnuEstimation"));
  EXPECT_TRUE(visible("mnuFichier"));
  // The same point again still ends the wait.
  pick("cmdMax", 4);
  EXPECT_EQ(text("edMax"), "4");
  EXPECT_EQ(s.BLOQUE, 0);
  // The lower bound.
  pick("cmdMin", 2);
  EXPECT_EQ(text("edMin"), "2");
  EXPECT_EQ(imin(), 2);
  // A click beside the axes picks the point nearest the abscissa the pointer would have there.
  QTimer::singleShot(0, [this] {
    QTest::mouseClick(rt::figureArea(estimWindow()), Qt::LeftButton, {}, QPoint(5, axes().y() + 20));
  });
  callback("cmdMin_Callback", "cmdMin");
  EXPECT_EQ(text("edMin"), "1");
  EXPECT_EQ(imin(), 1);
}

// While a pick waits, the controls the fit reads are greyed: a click on them changes nothing, and after
// the pick each is back as it was (chkES greyed again under chkNorm) and agrees with the fit.
TEST_F(FigEstimControlsTest, TypeAndModelControlsWaitForAPick) {
  const char* const held[] = {"lstType", "rdADC", "rdAD", "rdDC", "rdD", "chkES", "chkNorm"};
  const auto widget = [this](const char* t) { return qobject_cast<QWidget*>(tag(t)); };
  for (const bool norm : {false, true}) {
    SCOPED_TRACE(norm ? "normalised criterion on" : "normalised criterion off");
    openCorrelation(sizes(10));
    if (!advancedPanelShown()) callback("cmdAvance_Callback", "cmdAvance");
    click("rdDC");
    if (norm) click("chkNorm");
    for (const char* t : held)
      ASSERT_TRUE(widget(t)->isVisible()) << t;
    bool clickedDuring = false;
    pick("cmdMin", 2, [&] {
      for (const char* t : held)
        EXPECT_FALSE(widget(t)->isEnabled()) << t;
      for (const char* t : {"rdAD", "chkNorm", "chkES"})
        QTest::mouseClick(widget(t), Qt::LeftButton);
      QTest::keyClick(widget("lstType"), Qt::Key_Down);
      clickedDuring = true;
    });
    EXPECT_TRUE(clickedDuring);
    const app::AppState& s = app::state();
    EXPECT_EQ(imin(), 2);
    for (const char* t : held)
      EXPECT_EQ(widget(t)->isEnabled(), !(norm && std::string(t) == "chkES")) << t;
    EXPECT_EQ(rt::listValue(tag("lstType")), s.ESTIM.type);
    EXPECT_EQ(s.ESTIM.type, 1);
    for (const char* t : {"rdADC", "rdAD", "rdD"})
      EXPECT_FALSE(app::isSelected(handles(), t)) << t;
    EXPECT_TRUE(app::isSelected(handles(), "rdDC"));
    EXPECT_EQ(s.ESTIM.courbeObj, 3);
    EXPECT_EQ(app::isSelected(handles(), "chkNorm"), norm);
    EXPECT_EQ(app::isSelected(handles(), "chkES"), norm);
    EXPECT_EQ(s.ESTIM.norm, norm ? 1 : 0);
    if (norm) click("chkNorm", false);
  }
}

TEST_F(FigEstimControlsTest, APickedBoundMovesTheRangeBarsOnTheMap) {
  window_->resize(800, 600);
  app::AppState& s = app::state();
  s.IMG = fixtures::filledSquare(100, 200, 10, 10, 50);
  s.DATATYPE = 2;
  s.SELECT = app::Selection{1, 200, 1, 100, 1, 1};
  s.IMG_ZOOM = 1;
  s.ZOOM_AUTO = 1;
  rt::callByName("figMain", {Value("figMain_mnuAffImgSrc_Callback"), Value(), Value(), Value(s.H)}, 0);
  openBoxCounting(col({1, 2, 4, 8, 16}), col({4000, 1000, 250, 60, 16}));
  // The upper bar spans the upper bound around the selection's middle.
  const auto upperBarWidth = [] {
    auto* main = rt::objectAs<rt::Axes>(app::state().H.at("axe").handle());
    std::vector<double> widths;
    for (rt::Handle h : main->children()) {
      const rt::Item* item = main->item(h);
      if (item->kind == rt::ItemKind::Line && item->userData == Value("borne"))
        widths.push_back(item->xData.back() - item->xData.front());
    }
    return widths.size() == 6 ? widths[3] : -1.0;
  };
  EXPECT_EQ(upperBarWidth(), 16);
  pick("cmdMax", 4);
  EXPECT_EQ(text("edMax"), "4");
  EXPECT_EQ(imax(), 3);
  EXPECT_EQ(upperBarWidth(), 4);
}

TEST_F(FigEstimControlsTest, UpperPickMovesOnInTheScalingAndDifferentialViews) {
  openCorrelation();
  callback("mnuScalant_Callback", "mnuScalant");
  pick("cmdMax", 2);
  EXPECT_EQ(text("edMax"), "4");
  EXPECT_EQ(imax(), 3);
  callback("mnuEstim_Callback", "mnuEstim");
  typeBounds("1", "8");
  chooseType(3);
  pick("cmdMax", 2);
  EXPECT_EQ(text("edMax"), "4");
  EXPECT_EQ(imax(), 2);  // the differences fitted end at the picked point
  pick("cmdMax", 4);
  EXPECT_EQ(text("edMax"), "8");
  EXPECT_EQ(imax(), 3);
  // Where four decimals of map units cannot tell the sizes apart, the pick still moves on by one point:
  // the second point, 2e-05, writes the third.
  app::state().RESOLUTION = 1e-5;
  openCorrelation();
  chooseType(1);
  callback("mnuScalant_Callback", "mnuScalant");
  pick("cmdMax", 2e-5);
  EXPECT_EQ(text("edMax"), "4e-05");
  EXPECT_EQ(imax(), 3);
}

TEST_F(FigEstimControlsTest, ClickWithoutPickChangesNothingAndPointerReadsOut) {
  openCorrelation();
  rt::setUserData(estimWindow(), Value(7.0));
  QTest::mouseClick(&axes(), Qt::LeftButton, {}, over(4, 5));
  EXPECT_EQ(rt::userData(estimWindow()), Value(7.0));
  moveTo(over(4, 5));
  const std::string t = text("txtPos");
  EXPECT_EQ(t.rfind("x : ", 0), 0u);
  EXPECT_NE(t.find("  y : "), std::string::npos);
  // Beside the axes the read-out keeps its text.
  moveTo(QPoint(-20, 5));
  EXPECT_EQ(text("txtPos"), t);
}

TEST_F(FigEstimControlsTest, AddPointExtendsARangeEndingAtTheLastPoint) {
  openCorrelation();
  rt::callByName("figEstim", {Value("addPoint"), Value(16.0), Value(50.0)}, 0);
  const app::AppState& s = app::state();
  EXPECT_EQ(s.FX.size(), 5);
  EXPECT_EQ(s.FY(4), 50);
  EXPECT_EQ(imax(), 5);
  EXPECT_EQ(text("edMax"), "16");
  EXPECT_EQ(s.ESTIM.f.size(), 5);
  typeBounds("1", "4");
  rt::callByName("figEstim", {Value("addPoint"), Value(32.0), Value(60.0)}, 0);
  EXPECT_EQ(imax(), 3);
  EXPECT_EQ(text("edMax"), "4");
  // Without a window there is nothing to extend.
  rt::deleteWindow(estimWindow());
  rt::callByName("figEstim", {Value("addPoint"), Value(64.0), Value(70.0)}, 0);
  EXPECT_EQ(s.FX.size(), 6);
}

TEST_F(FigEstimControlsTest, ObjectiveViewAskForTheObjectiveCodeOfEachModel) {
  openCorrelation(sizes(12));
  struct Case {
    int type;
    const char* radio;
    int code;
  };
  const Case cases[] = {{1, "rdADC", 5}, {1, "rdAD", 6},    {1, "rdDC", 7},
                        {1, "rdD", 8},   {3, "rdADAD", 26}, {3, "rdDD", 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    chooseType(c.type);
    click(c.radio);
    callback("mnuCourbeObj_Callback", "mnuCourbeObj");
    const app::AppState& s = app::state();
    Column fx = Eigen::Map<const Column>(s.FXNORM.data(), s.FXNORM.size());
    Column fy = Eigen::Map<const Column>(s.FYNORM.data(), s.FYNORM.size());
    if (c.type == 3) {
      const auto d = estimation_window::calcDiff(fx, fy);
      fx = d.x;
      fy = d.y;
    }
    const Column expected = fit::estimation(fx.segment(imin() - 1, imax() - imin() + 1),
                                            fy.segment(imin() - 1, imax() - imin() + 1), c.code, *s.SIGNE)
                                .estim;
    const std::vector<rt::Item> l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].color, blue);
    ASSERT_EQ(l[0].yData.size(), 201u);
    for (int k = 0; k < 201; ++k)
      EXPECT_EQ(l[0].yData[k], expected(k));
    EXPECT_EQ(l[0].xData.front(), 0);
    EXPECT_EQ(l[0].xData.back(), 2);
    EXPECT_EQ(l[1].color, red);
    EXPECT_EQ(l[1].yData, std::vector<double>(201, 0.0));
    EXPECT_TRUE(checked("mnuCourbeObj"));
    EXPECT_FALSE(checked("mnuEstim"));
    for (const char* hidden : {"cmdMin", "edMax", "mnuLog", "mnuDirect", "txtInfo"})
      EXPECT_FALSE(shown(hidden)) << hidden;
  }
  // The log-log line has no objective view: the estimation view replaces it.
  chooseType(2);
  EXPECT_TRUE(checked("mnuEstim"));
  EXPECT_FALSE(shown("mnuCourbeObj"));
  EXPECT_TRUE(axes().xLog());
}

// A curve near the largest double whose fit a x^d stands, while the gradient of its objective function,
// sums of 30 values near it weighed by x^d ln x up to 3000, passes it: the view says so and draws nothing,
// the estimation view stays.
TEST_F(FigEstimControlsTest, ObjectiveViewOfValuesTooLargeSaysSo) {
  const Column fx = sizes(30);
  const Column fy = 1.5 * std::ldexp(1.0, 1023) * (fx / 30).array().sqrt().matrix();
  app::state().ANALYSE = 7;
  {
    rt::ConsoleCapture quiet;
    estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(fy))});
  }
  chooseType(1);
  click("rdAD");
  ASSERT_EQ(app::state().ESTIM.courbeObj, 2);
  const std::size_t boxes = dialogs_->shown().size();
  callback("mnuCourbeObj_Callback", "mnuCourbeObj");
  ASSERT_EQ(dialogs_->shown().size(), boxes + 1);
  EXPECT_EQ(dialogs_->shown().back().message, estimation_window::tooLargeToFitText);
  EXPECT_EQ(dialogs_->shown().back().title, "Warning");
  EXPECT_TRUE(checked("mnuEstim"));
  EXPECT_FALSE(checked("mnuCourbeObj"));
  for (const rt::Item& line : lines())
    EXPECT_TRUE(std::all_of(line.yData.begin(), line.yData.end(), [](double v) { return std::isfinite(v); }));
}

TEST_F(FigEstimControlsTest, ResidualViewOverTheRangeWithAZeroLineOverTheCurve) {
  app::state().RESOLUTION = 0.5;
  openCorrelation(sizes(10));
  typeBounds("1", "3.5");  // sizes 2..7
  callback("mnuCourbeRes_Callback", "mnuCourbeRes");
  const std::vector<rt::Item> l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].xData.size(), 6u);
  EXPECT_EQ(l[0].xData.front(), 1);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(l[0].yData[i], app::state().ESTIM.f(i) - app::state().FY(i + 1));
  EXPECT_EQ(l[1].xData.size(), 10u);
  EXPECT_EQ(l[1].xData.back(), 5);
  EXPECT_TRUE(shown("cmdMin"));
  EXPECT_FALSE(shown("txtInfo"));
  // The differential type: differences at the first n - 1 sizes.
  chooseType(3);
  EXPECT_TRUE(checked("mnuCourbeRes"));
  EXPECT_EQ(lines()[0].xData.size(), static_cast<std::size_t>(imax() - imin() + 1));
  EXPECT_EQ(lines()[1].xData.size(), 9u);
}

TEST_F(FigEstimControlsTest, ClusterCurveSwitch) {
  app::AppState& s = app::state();
  s.ANALYSE = 10;
  const Column fx = sizes(6);
  const Column border = powerLaw(fx, -0.5, 900), objects = powerLaw(fx, -1.2, 400),
               clusters = powerLaw(fx, -1.5, 300), gaps = powerLaw(fx, -0.8, 50);
  {
    rt::ConsoleCapture quiet;
    estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(border)), Value(matrixOf(objects)),
                             Value(matrixOf(clusters)), Value(matrixOf(gaps))});
  }
  chooseType(2);
  EXPECT_NEAR(s.ESTIM.dim, 1.2, 1e-9);
  callback("mnuMasse_Callback", "mnuMasse");
  EXPECT_TRUE((s.FY == matrixOf(clusters)).all() && (s.FYNORM == s.FY).all());
  for (const char* item : {"mnuObj", "mnuIlot", "mnuBordure"})
    EXPECT_FALSE(checked(item)) << item;
  EXPECT_TRUE(checked("mnuMasse"));
  EXPECT_NEAR(s.ESTIM.dim, 1.5, 1e-9);
  // A refused refit leaves no fit over the new curve; the residual view gives way to the estimation view.
  callback("mnuCourbeRes_Callback", "mnuCourbeRes");
  rt::setLabel(tag("edMin"), "5");
  rt::setLabel(tag("edMax"), "2");
  callback("mnuBordure_Callback", "mnuBordure");
  EXPECT_EQ(dialogs_->shown().back().message, "Min is greater than Max !");
  EXPECT_TRUE((s.FY == matrixOf(border)).all());
  EXPECT_EQ(s.ESTIM.type, 0);
  EXPECT_EQ(text("txtRes"), "");
  EXPECT_FALSE(shown("mnuCourbeRes"));
  EXPECT_TRUE(checked("mnuEstim"));
  for (const rt::Item& line : lines())
    EXPECT_NE(line.color, red);
  // Opened again, the window starts from the number of objects.
  {
    rt::ConsoleCapture quiet;
    estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(border)), Value(matrixOf(objects)),
                             Value(matrixOf(clusters)), Value(matrixOf(gaps))});
  }
  EXPECT_TRUE(checked("mnuObj"));
  EXPECT_FALSE(checked("mnuBordure"));
}

// A new type, model or option that the typed range cannot fit leaves no fit under it: no result, no
// fit views (the residual view gives way to the estimation view), no fitted curve, a report without its
// estimation block; the control keeps the user's choice. A refused bound before it keeps the last fit.
// The correlation curve 1, 2, 4, 8 opens on y = x^d (one parameter): one point fits it, not a line, and
// two points fit neither a x^d + c nor a (x + 2)^d - a x^d (one difference).
TEST_F(FigEstimControlsTest, ARefusedChangeOfTypeOrModelLeavesNoFit) {
  const std::string tooFew =
      "The fitting range must hold at least as many points as the model has parameters.";
  struct Case {
    const char* name;
    const char* model;                        // the non linear radio set before the first fit
    const char *lower, *upper;                // the range of the first fit
    const char *refusedLower, *refusedUpper;  // bounds refused before the change, or nullptr
    std::function<void()> change;
    std::function<bool()> choiceKept;
  };
  const auto typeIs = [this](int type) {
    return [this, type] { return rt::listValue(tag("lstType")) == type; };
  };
  const auto isSet = [this](const char* t) { return [this, t] { return app::isSelected(handles(), t); }; };
  const Case cases[] = {
      {"Linear Log. on one point", "rdD", "8", "8", nullptr, nullptr, [&] { chooseType(2); }, typeIs(2)},
      {"Differential on one point", "rdD", "8", "8", nullptr, nullptr, [&] { chooseType(3); }, typeIs(3)},
      {"a x^d + c on two points", "rdD", "4", "8", nullptr, nullptr, [&] { click("rdADC"); }, isSet("rdADC")},
      {"differential a on two points", "rdD", "4", "8", nullptr, nullptr,
       [&] {
         chooseType(3);
         click("rdADAD");
       },
       isSet("rdADAD")},
      {"ES after a refused bound", "rdAD", "1", "8", "8", "8", [&] { click("chkES"); }, isSet("chkES")},
      {"Normalise after a refused bound", "rdAD", "1", "8", "8", "8", [&] { click("chkNorm"); },
       [&] { return app::isSelected(handles(), "chkNorm") && app::isSelected(handles(), "chkES"); }},
  };
  const app::AppState& s = app::state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openCorrelation();
    for (const char* t : {"rdADC", "rdAD", "rdDC", "rdD", "rdADAD", "rdDD", "chkES", "chkNorm"})
      app::setSelected(handles(), t, t == std::string(c.model) || t == std::string("rdDD"));
    rt::setEnabled(tag("chkES"), true);
    rt::setListValue(tag("lstType"), 1);
    typeBounds(c.lower, c.upper);
    ASSERT_EQ(s.ESTIM.type, 1);
    callback("mnuCourbeRes_Callback", "mnuCourbeRes");
    const std::string fitted = text("txtRes");
    if (c.refusedLower) {
      typeBounds(c.refusedLower, c.refusedUpper);
      EXPECT_EQ(dialogs_->shown().back().message, tooFew);
      EXPECT_EQ(s.ESTIM.type, 1);
      EXPECT_EQ(text("txtRes"), fitted);
      EXPECT_TRUE(shown("mnuCourbeRes"));
    }
    const std::size_t boxes = dialogs_->shown().size();
    c.change();
    ASSERT_EQ(dialogs_->shown().size(), boxes + 1);
    EXPECT_EQ(dialogs_->shown().back().message, tooFew);
    EXPECT_EQ(s.ESTIM.type, 0);
    EXPECT_EQ(text("txtRes"), "");
    EXPECT_FALSE(shown("mnuCourbeObj"));
    EXPECT_FALSE(shown("mnuCourbeRes"));
    EXPECT_TRUE(checked("mnuEstim"));
    for (const rt::Item& line : lines())
      EXPECT_NE(line.color, red);
    EXPECT_TRUE(c.choiceKept());
    save("report");
    const std::string report = testing_support::fileBytes(folder() + "report.txt");
    EXPECT_EQ(report.find("ESTIMATION"), std::string::npos);
    EXPECT_NE(report.find("Curves\r\n"), std::string::npos);
  }
}

TEST_F(FigEstimControlsTest, AxesLayoutAndItsSmallestSize) {
  openCorrelation();
  QWidget* area = rt::figureArea(estimWindow());
  struct Case {
    int w, h;
    QRectF expected;
  };
  const Case cases[] = {{600, 500, QRectF(40, 215, 550, 270)}, {30, 100, QRectF(40, 215, 1, 1)}};
  for (const Case& c : cases) {
    area->resize(c.w, c.h);
    rt::callByName("figEstim", {Value("resizeAxe"), Value(handles())}, 0);
    EXPECT_EQ(axes().position(), c.expected);
  }
}

class FigEstimPictureTest : public FigEstimControlsTest {
 protected:
  std::string folder() const { return folder_.path().toStdString() + "/"; }
};

TEST_F(FigEstimPictureTest, FileNamesAndCancel) {
  openCorrelation();
  struct Case {
    const char *name, *file;
  };
  const Case cases[] = {{"plot", "plot.eps"}, {"plot.EPS", "plot.EPS"}, {"plot.eps.old", "plot.eps.old"}};
  for (const Case& c : cases) {
    dialogs_->answerSave(rt::FileChoice{folder(), c.name, 1});
    callback("mnuSaveImage_Callback", "mnuSaveImage");
    EXPECT_EQ(dialogs_->shown().back().title, "Save as...");
    EXPECT_EQ(testing_support::fileBytes(folder() + c.file).rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u)
        << c.name;
  }
  EXPECT_EQ(app::state().PATH, folder());
  // The picture shows the curve, its range and its fit where the window shows them.
  typeBounds("2", "4");
  estimWindow()->resize(620, 600);
  dialogs_->answerSave(rt::FileChoice{folder(), "range", 1});
  callback("mnuSaveImage_Callback", "mnuSaveImage");
  printed_picture::expectColoursWhereShown(folder() + "range.eps", estimWindow(),
                                           {qRgb(0, 0, 255), qRgb(191, 191, 255), qRgb(255, 0, 0)});
  const auto count = std::distance(std::filesystem::directory_iterator(folder()), {});
  dialogs_->answerSave(std::nullopt);
  callback("mnuSaveImage_Callback", "mnuSaveImage");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), count);
  // A folder that cannot be written: an error box naming the file, the error on the console, no file.
  rt::ConsoleCapture console;
  dialogs_->answerSave(rt::FileChoice{folder() + "missing/", "p", 1});
  callback("mnuSaveImage_Callback", "mnuSaveImage");
  EXPECT_FALSE(console.text().empty());
  EXPECT_EQ(dialogs_->shown().back().kind, "error");
  EXPECT_NE(dialogs_->shown().back().message.find(folder() + "missing/p.eps"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder() + "missing/p.eps"));
}

// Bounds of 17 digits are longer than their fields, which scroll to show their end and clip the rest.
// The picture shows each field's text as the window does: inside the field, never over its label. The
// fields' text is drawn in a colour nothing else of the window has, to be found in the rendered picture.
TEST_F(FigEstimPictureTest, ABoundLongerThanItsFieldStaysInsideTheField) {
  openCorrelation(Column::LinSpaced(10, 1, 10).array().sqrt());
  estimWindow()->resize(460, 600);  // narrower than it opens: fields narrower than their texts
  QApplication::processEvents();
  typeBounds("2.4494897427831781", "2.8284271247461903");
  const QRgb fieldText = qRgb(0, 150, 0);
  std::vector<QRect> fields;
  for (const char* t : {"edMin", "edMax"}) {
    auto* field = qobject_cast<QLineEdit*>(tag(t));
    ASSERT_NE(field, nullptr);
    ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width())
        << field->text().toStdString();
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, fieldText);
    field->setPalette(palette);
    fields.emplace_back(field->mapTo(estimWindow(), QPoint(0, 0)), field->size());
  }
  rt::printEps(estimWindow(), folder() + "bounds.eps");
  const QImage printed = printed_picture::renderedEps(folder() + "bounds.eps");
  const printed_picture::Mask text = printed_picture::maskOf(printed, fieldText);
  ASSERT_GT(text.count(), 20);
  int outside = 0;
  QPoint first;
  for (int y = 0; y < text.h; ++y)
    for (int x = 0; x < text.w; ++x) {
      const bool inField =
          std::any_of(fields.begin(), fields.end(), [&](const QRect& r) { return r.contains(x, y); });
      if (!text.on[std::size_t(y) * text.w + x] || inField) continue;
      if (outside++ == 0) first = QPoint(x, y);
    }
  EXPECT_EQ(outside, 0) << "pixels of the fields' text outside the fields, the first at (" << first.x()
                        << ", " << first.y() << ")";
  // What the window shows of the texts is in the picture. Not the other way round as well: ghostscript
  // draws the glyphs without smoothing, a pixel wider than the window's.
  const printed_picture::Mask seen = printed_picture::maskOf(estimWindow()->grab().toImage(), fieldText);
  ASSERT_GT(seen.count(), 20);
  EXPECT_GT(printed_picture::shareNear(seen, text), 0.9);
}

}  // namespace
