// The estimation window offscreen: its four openings, its views and marks, its fit on the controls,
// and its save command.
#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <string>

#include "estimation_window/figEstim.h"
#include "estimation_window/report.h"
#include "figEstimFixture.h"
#include "main/dialogBase.h"
#include "main/preferences.h"
#include "runtime/axes.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "support/axisLabelValues.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/tiffFiles.h"
#include "support/wholeAxisValues.h"

namespace {

using estimation_window::Column;
using namespace estimation_window::test;

TEST_F(FigEstimTest, BoxCountingOpensOnTheLogLogFit) {
  const Column fx = col({1, 2, 4, 8, 16, 32, 64});
  const Column fy = powerLaw(fx, -1.7, 4096);
  app::state().RESOLUTION = 2.5;
  openBoxCounting(fx, fy);
  const app::AppState& s = app::state();
  EXPECT_EQ(rt::listItems(tag("lstType")), (std::vector<std::string>{"Non linear", "Linear Log."}));
  EXPECT_EQ(rt::listValue(tag("lstType")), 2);
  EXPECT_EQ(s.SIGNE, -1);
  EXPECT_EQ(s.COEFNORM, 4096);
  EXPECT_TRUE((s.FYNORM == matrixOf(fy / 4096)).all());
  EXPECT_FALSE(shown("cmdAvance"));
  for (const char* hidden : {"mnuTent", "mnuObj", "mnuMasse", "mnuIlot", "mnuBordure", "mnuCourbeObj"})
    EXPECT_FALSE(shown(hidden)) << hidden;
  EXPECT_TRUE(shown("mnuCourbeRes"));
  EXPECT_EQ(text("edMin"), "2.5");
  EXPECT_EQ(text("edMax"), "160");
  EXPECT_EQ(s.IMIN, 1);
  EXPECT_EQ(s.IMAX, 7);
  EXPECT_EQ(s.ESTIM.type, 2);
  EXPECT_NEAR(s.ESTIM.dim, 1.7, 1e-12);
  EXPECT_NEAR(s.ESTIM.f(6), fy(6), 1e-9);
  EXPECT_EQ(text("txtRes"), estimation_window::strRes(s.ESTIM, 9));
  EXPECT_NE(text("txtRes").find("\tdim : 1.7\n"), std::string::npos);
  // The estimation view, in log-log axes: the range in blue, its two one-point ends, the fit on top.
  EXPECT_TRUE(checked("mnuEstim"));
  EXPECT_TRUE(axes().xLog() && axes().yLog());
  EXPECT_EQ(lineColours(), (std::vector<QColor>{blue, lightBlue, lightBlue, red}));
  EXPECT_TRUE(estimWindow()->isVisible());
}

TEST_F(FigEstimTest, TheFourOpeningForms) {
  app::AppState& s = app::state();
  const Column fx = sizes(8), fy = powerLaw(fx, 1.4, 3);

  s.ANALYSE = 1;  // radial, plain form
  estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(fy))});
  EXPECT_EQ(rt::listItems(tag("lstType")).size(), 3u);
  EXPECT_EQ(s.SIGNE, 1);
  EXPECT_EQ(s.COEFNORM, 1);
  EXPECT_TRUE((s.FXNORM == s.FX).all() && (s.FYNORM == s.FY).all());
  EXPECT_FALSE(shown("mnuTent"));
  EXPECT_EQ(s.ESTIM.type, 1);

  s.ANALYSE = 4;  // curve convolution, tentative form: the image keeps its element type
  rt::Image8 marks(2, 2);
  marks << 0, 1, 1, 0;
  estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(fy)), Value(marks)});
  EXPECT_TRUE(shown("mnuTent"));
  EXPECT_EQ(s.SIGNE, -1);
  ASSERT_TRUE(std::holds_alternative<rt::Image8>(s.PTINFLEX));
  EXPECT_TRUE((std::get<rt::Image8>(s.PTINFLEX) == marks).all());
  EXPECT_EQ(rt::listItems(tag("lstType")).size(), 2u);

  s.ANALYSE = 10;  // clusters: five curves, the number of objects first
  const Column objects = powerLaw(fx, -1.2, 50), border = powerLaw(fx, -0.5, 9);
  estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(border)), Value(matrixOf(objects)),
                           Value(matrixOf(fy)), Value(matrixOf(fy))});
  for (const char* item : {"mnuObj", "mnuMasse", "mnuIlot", "mnuBordure"})
    EXPECT_TRUE(shown(item)) << item;
  EXPECT_TRUE(checked("mnuObj"));
  EXPECT_FALSE(shown("mnuTent"));
  EXPECT_TRUE((s.FY == matrixOf(objects)).all() && (s.FYNORM == s.FY).all());
  EXPECT_TRUE((s.FPTLIM == matrixOf(border)).all());
  EXPECT_EQ(std::get<rt::Matrix>(s.PTINFLEX).size(), 0);
  EXPECT_NE(text("txtRes").find("\td : "), std::string::npos);

  // Every opening reused the one window.
  int windows = 0;
  for (QWidget* w : rt::programWindows())
    windows += w->objectName() == "figEstim";
  EXPECT_EQ(windows, 1);
}

TEST_F(FigEstimTest, AnAnalysisCodeWithoutADimensionSaysSo) {
  app::state().ANALYSE = 5;
  rt::ConsoleCapture console;
  estimation_window::open({Value(matrixOf(sizes(6))), Value(matrixOf(powerLaw(sizes(6), 1.2, 2)))});
  EXPECT_EQ(console.text(), "Erreur numéro d'analyse inconnu !\n");
  EXPECT_EQ(app::state().ESTIM.type, 1);
  EXPECT_TRUE(std::isnan(app::state().ESTIM.dim));
}

TEST_F(FigEstimTest, PreferredModelPreselectsItsRadioPair) {
  struct Case {
    int estimFunc;
    const char* nonLinear;
    const char* differential;
  };
  const Case cases[] = {{1, "rdADC", "rdADAD"}, {2, "rdAD", "rdADAD"}, {3, "rdDC", "rdDD"},
                        {4, "rdD", "rdDD"},     {7, nullptr, nullptr}, {0, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.estimFunc);
    for (QWidget* w : rt::programWindows())
      if (w->objectName() == "figEstim") rt::deleteWindow(w);
    app::state().PREF->estimFunc = c.estimFunc;
    openBoxCounting(sizes(6), powerLaw(sizes(6), -1.5, 100));
    for (const char* radio : {"rdADC", "rdAD", "rdDC", "rdD", "rdADAD", "rdDD"}) {
      const bool expected = (c.nonLinear && std::string(radio) == c.nonLinear) ||
                            (c.differential && std::string(radio) == c.differential);
      EXPECT_EQ(app::isSelected(handles(), radio), expected) << radio;
    }
  }
}

TEST_F(FigEstimTest, ReopeningMovesTheSameWindowBackAndKeepsItsControls) {
  openBoxCounting(sizes(6), powerLaw(sizes(6), -1.5, 100));
  QWidget* first = estimWindow();
  app::setSelected(handles(), "chkES", true);
  first->move(5, 300);
  openBoxCounting(sizes(5), powerLaw(sizes(5), -1.2, 100));
  EXPECT_EQ(estimWindow(), first);
  EXPECT_TRUE(app::isSelected(handles(), "chkES"));
  EXPECT_NE(first->pos(), QPoint(5, 300));
  EXPECT_EQ(app::state().IMAX, 5);
}

TEST_F(FigEstimTest, CloseBoxDoesNothingDoneCloses) {
  openBoxCounting(sizes(6), powerLaw(sizes(6), -1.5, 100));
  estimWindow()->close();
  ASSERT_NE(estimWindow(), nullptr);
  EXPECT_TRUE(estimWindow()->isVisible());
  app::state().BLOQUE = 2;  // a bound being picked
  rt::callByName("figEstim", {Value("done")}, 0);
  EXPECT_NE(estimWindow(), nullptr);
  app::state().BLOQUE = 0;
  rt::ConsoleCapture console;
  rt::callByName("figEstim", {Value("done")}, 0);
  EXPECT_EQ(estimWindow(), nullptr);
  rt::callByName("figEstim", {Value("done")}, 0);
  EXPECT_EQ(console.text(), "");
}

TEST_F(FigEstimTest, ViewsMoveTheMarkAndSetTheirControls) {
  openBoxCounting(sizes(8), powerLaw(sizes(8), -1.5, 100));
  callback("mnuScalant_Callback", "mnuScalant");
  EXPECT_TRUE(checked("mnuScalant"));
  EXPECT_FALSE(checked("mnuEstim"));
  EXPECT_FALSE(axes().xLog() || axes().yLog());
  EXPECT_FALSE(shown("mnuLog") || shown("mnuDirect"));
  EXPECT_TRUE(shown("txtInfo"));
  // Slopes of the whole curve, spread divided by their number.
  const Column slopes = estimation_window::calcScalant(sizes(8), powerLaw(sizes(8), -1.5, 100)).y;
  const double spread = std::sqrt((slopes.array() - slopes.mean()).square().sum() / 7);
  EXPECT_EQ(text("txtInfo"), "Std Dev : " + rt::numberToText(spread));
  EXPECT_TRUE(shown("edMin") && shown("frmSelect"));
  EXPECT_EQ(lineColours().front(), blue);

  // The tentative view replaces the curves by one image and hides the range controls; the
  // "Std Dev" line stays.
  app::state().PTINFLEX = rt::Matrix(rt::Matrix::Constant(3, 4, 2.0));
  callback("mnuTent_Callback", "mnuTent");
  callback("mnuTent_Callback", "mnuTent");
  EXPECT_EQ(images(), 1);
  EXPECT_EQ(axes().children().size(), 1u);
  EXPECT_TRUE(checked("mnuTent"));
  EXPECT_FALSE(checked("mnuScalant"));
  for (const char* t : {"cmdMin", "cmdMax", "edMin", "edMax", "txtMin", "txtMax", "frmSelect", "mnuLog"})
    EXPECT_FALSE(shown(t)) << t;
  EXPECT_TRUE(shown("txtInfo"));
  EXPECT_EQ(rt::colormap(estimWindow()), (std::vector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}));

  // A refit leaves the tentative view alone; the estimation view of a type 2 fit sets log scales again.
  rt::callByName("figEstim", {Value("estim"), Value(handles())}, 0);
  EXPECT_EQ(images(), 1);
  callback("mnuEstim_Callback", "mnuEstim");
  EXPECT_EQ(images(), 0);
  EXPECT_FALSE(shown("txtInfo"));
  EXPECT_TRUE(shown("mnuLog") && shown("mnuDirect") && shown("edMin"));
  EXPECT_TRUE(axes().xLog() && axes().yLog());
  callback("mnuDirect_Callback", "mnuDirect");
  EXPECT_FALSE(axes().xLog() || axes().yLog());
  EXPECT_EQ(axes().children().size(), 4u);  // the scales leave the objects
}

// The estimation view by fit type: the curve drawn (the differences for the differential type), the
// fitted curve in red, and the scales the type sets (type 0 leaves them as they were).
TEST_F(FigEstimTest, EstimationViewByType) {
  app::AppState& s = app::state();
  s.ANALYSE = 1;  // radial: the three types
  Column fx(21);
  for (int i = 0; i < 21; ++i)
    fx(i) = 1 + 2 * i;
  estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(fx.array().pow(1.6).matrix()))});
  struct Case {
    const char* name;
    int type;
    const char* radio;
    bool logScales;
    int imax;
    Eigen::Index fitted;
  };
  const Case cases[] = {{"non linear", 1, "rdD", false, 21, 21},
                        {"log-log", 2, nullptr, true, 21, 21},
                        {"differential", 3, "rdDD", false, 20, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::setListValue(tag("lstType"), c.type);
    for (const char* radio : {"rdADC", "rdAD", "rdDC", "rdD", "rdADAD", "rdDD"})
      app::setSelected(handles(), radio, c.radio && std::string(radio) == c.radio);
    axes().setScales(!c.logScales, !c.logScales);
    rt::callByName("figEstim", {Value("estim"), Value(handles())}, 0);
    EXPECT_EQ(s.ESTIM.type, c.type);
    EXPECT_NEAR(s.ESTIM.dim, 1.6, 1e-6);
    EXPECT_EQ(s.IMAX, c.imax);
    EXPECT_EQ(s.ESTIM.f.size(), c.fitted);
    EXPECT_EQ(axes().xLog(), c.logScales);
    EXPECT_EQ(shown("mnuCourbeObj"), c.type != 2);
    const std::vector<rt::Handle> children = axes().children();
    ASSERT_EQ(children.size(), 4u);
    // The blue range ends at the last point of the curve drawn: the difference at 39 for type 3.
    EXPECT_EQ(axes().item(children[0])->xData.back(), c.type == 3 ? 39 : 41);
    EXPECT_EQ(axes().item(children[3])->color, red);
  }
  s.ESTIM.type = 0;
  axes().setScales(true, false);
  callback("mnuEstim_Callback", "mnuEstim");
  EXPECT_EQ(lineColours(), (std::vector<QColor>{blue, lightBlue, lightBlue}));
  EXPECT_TRUE(axes().xLog() && !axes().yLog());
}

// Ranges at the ends of the curve draw the pieces that exist and nothing past them.
TEST_F(FigEstimTest, ViewsClipTheirRangesToTheCurve) {
  openBoxCounting(sizes(6), powerLaw(sizes(6), -1.5, 100));
  app::AppState& s = app::state();
  struct Case {
    const char* name;
    int imin, imax, type;
    std::size_t estimationLines, scalingLines;
  };
  const Case cases[] = {{"last point alone", 6, 6, 2, 4, 2},
                        {"first point alone", 1, 1, 2, 4, 2},
                        {"differential on the last difference", 5, 5, 3, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.IMIN = c.imin;
    s.IMAX = c.imax;
    s.ESTIM.type = c.type;
    callback("mnuEstim_Callback", "mnuEstim");
    EXPECT_EQ(lineColours().size(), c.estimationLines);
    callback("mnuScalant_Callback", "mnuScalant");
    EXPECT_EQ(lineColours().size(), c.scalingLines);
    for (rt::Handle h : axes().children())
      EXPECT_LE(axes().item(h)->xData.back(), 5);  // slopes stand at the sizes 1 to n - 1
  }
}

TEST_F(FigEstimTest, NormalisedCriterionKeepsTheStrategysFitWithoutAsking) {
  app::AppState& s = app::state();
  s.ANALYSE = 7;
  const Column fx = sizes(12);
  estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(powerLaw(fx, 0.8, 3)))});
  rt::setListValue(tag("lstType"), 1);
  app::setSelected(handles(), "rdAD", true);
  app::setSelected(handles(), "chkNorm", true);
  const std::size_t shownBefore = dialogs_->shown().size();
  rt::callByName("figEstim", {Value("estim"), Value(handles())}, 0);
  EXPECT_EQ(s.ESTIM.norm, 1);
  EXPECT_EQ(s.ESTIM.courbeObj, 2);
  EXPECT_NEAR(s.ESTIM.dim, 0.8, 1e-3);
  EXPECT_EQ(dialogs_->shown().size(), shownBefore);
}

TEST_F(FigEstimTest, RefreshRedrawsTheMarkedView) {
  openBoxCounting(sizes(8), powerLaw(sizes(8), -1.5, 100));
  struct Case {
    const char* mark;  // nullptr: no item marked
    std::size_t lines;
    const char* checkedAfter;
  };
  const Case cases[] = {{"mnuEstim", 4, "mnuEstim"},
                        {"mnuScalant", 3, "mnuScalant"},
                        {"mnuCourbeObj", 4, "mnuEstim"},  // a log-log fit has no objective function
                        {nullptr, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark ? c.mark : "none");
    for (const char* t : {"mnuTent", "mnuEstim", "mnuScalant", "mnuCourbeObj", "mnuCourbeRes"})
      rt::setChecked(tag(t), c.mark && std::string(t) == c.mark);
    axes().clear();
    rt::callByName("figEstim", {Value("refresh")}, 0);
    EXPECT_EQ(lineColours().size(), c.lines);
    if (c.checkedAfter) {
      EXPECT_TRUE(checked(c.checkedAfter));
    }
  }
}

TEST_F(FigEstimTest, BadBoundsAreRefusedAndChangeNothing) {
  openBoxCounting(sizes(8), powerLaw(sizes(8), -1.5, 100));
  const app::Estim before = app::state().ESTIM;
  const std::string res = text("txtRes");
  struct Case {
    const char* lower;
    const char* upper;
    const char* message;
  };
  const Case cases[] = {
      {"abc", "8", "Bounds must be numbers."},
      {"6", "2", "Min is greater than Max !"},
      {"0.5", "8", "Min = 0.5 lies below the curve's first point, 1."},
      {"4", "4", "The fitting range must hold at least as many points as the model has parameters."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    rt::setLabel(tag("edMin"), c.lower);
    rt::setLabel(tag("edMax"), c.upper);
    const std::size_t shownBefore = dialogs_->shown().size();
    rt::callByName("figEstim", {Value("estim"), Value(handles())}, 0);
    ASSERT_EQ(dialogs_->shown().size(), shownBefore + 1);
    EXPECT_EQ(dialogs_->shown().back().kind, "warning");
    EXPECT_EQ(dialogs_->shown().back().title, "Warning");
    EXPECT_EQ(dialogs_->shown().back().message, c.message);
    EXPECT_EQ(app::state().IMIN, 1);
    EXPECT_EQ(app::state().IMAX, 8);
    EXPECT_EQ(app::state().ESTIM.d, before.d);
    EXPECT_EQ(text("txtRes"), res);
    EXPECT_EQ(rt::pointer(estimWindow()), "arrow");
  }
  // A range of two points fits the line.
  rt::setLabel(tag("edMin"), "3");
  rt::setLabel(tag("edMax"), "4");
  rt::callByName("figEstim", {Value("estim"), Value(handles())}, 0);
  EXPECT_EQ(app::state().IMIN, 3);
  EXPECT_EQ(app::state().IMAX, 4);
  EXPECT_EQ(app::state().ESTIM.f.size(), 2);
}

// A root search that meets no sign change keeps its row of zeros, which the result field does not pass
// off as a dimension; a fit that finds its exponent shows its result alone.
TEST_F(FigEstimTest, ANonLinearFitThatFindsNoExponentSaysSoBesideItsZeros) {
  const std::string hint = "\n\nNo exponent was found in the search range: try Linear Log.";
  struct Case {
    double exponent;
    bool found;
  };
  for (const Case c : {Case{3.5, false}, Case{1.4, true}}) {
    SCOPED_TRACE(c.exponent);
    app::state().ANALYSE = 1;  // radial: the window opens on the non-linear fit, exponents 0 to 2
    const Column fx = sizes(8);
    estimation_window::open({Value(matrixOf(fx)), Value(matrixOf(powerLaw(fx, c.exponent, 1)))});
    const app::AppState& s = app::state();
    ASSERT_EQ(s.ESTIM.type, 1);
    const std::string result = estimation_window::strRes(s.ESTIM, 1);
    if (c.found) {
      EXPECT_NEAR(s.ESTIM.dim, 1.4, 1e-3);
      EXPECT_EQ(text("txtRes"), result);
    } else {
      EXPECT_EQ(s.ESTIM.dim, 0);
      EXPECT_TRUE((s.ESTIM.d.array() == 0).all());
      EXPECT_NE(result.find("\tdim : 0\n"), std::string::npos);
      EXPECT_EQ(text("txtRes"), result + hint);
    }
  }
}

// Large values beside the axes are written over a power of ten rather than cut by the window's edge
// ("150000" read "50000"), and the last value of an axis stays whole at its end ("1e+06" read "1e+0").
TEST_F(FigEstimTest, AxisValuesAreShownWhole) {
  struct Case {
    const char* name;
    int analyse;
    Column fx, fy;
  };
  const Column radii = sizes(64);
  const Column boxes = col({1, 10, 100, 1000, 10000, 100000, 1000000});
  const Case cases[] = {
      {"radial masses to 150000", 1, radii, powerLaw(radii, 2, 150000.0 / 4096)},
      {"boxes of 1 to 1e6", 9, boxes, powerLaw(boxes, -1.5, 1e9)},
      // Flat but for its last digits: a narrow axis whose ticks differ in the seventh decimal.
      {"radial masses 2 +- 1e-7", 1, radii,
       (2 + 1e-7 * Eigen::ArrayXd::LinSpaced(radii.size(), -1.5, 1.5).sin()).matrix()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().ANALYSE = c.analyse;
    if (c.analyse == 9)
      openBoxCounting(c.fx, c.fy);
    else
      estimation_window::open({Value(matrixOf(c.fx)), Value(matrixOf(c.fy))});
    testing_support::expectWholeAxisValues(estimWindow(), std::string(c.name) + ", opening view");
    testing_support::expectAxisLabelsReadTheirTicks(estimWindow(), std::string(c.name) + ", opening view");
    callback("mnuDirect_Callback", "mnuDirect");
    ASSERT_FALSE(axes().xLog() || axes().yLog());
    testing_support::expectWholeAxisValues(estimWindow(), std::string(c.name) + ", linear view");
    testing_support::expectAxisLabelsReadTheirTicks(estimWindow(), std::string(c.name) + ", linear view");
  }
}

TEST_F(FigEstimTest, AnEmptySizeSeriesOpensWithoutAFit) {
  openBoxCounting(col({1}), col({4000}));
  EXPECT_NE(estimWindow(), nullptr);
  EXPECT_EQ(app::state().ESTIM.type, 0);
  ASSERT_FALSE(dialogs_->shown().empty());
  EXPECT_EQ(dialogs_->shown().back().message,
            "The fitting range must hold at least as many points as the model has parameters.");
  EXPECT_FALSE(shown("mnuCourbeRes"));
}

class FigEstimSaveTest : public FigEstimTest {};

TEST_F(FigEstimSaveTest, ReportFileNamesAndContent) {
  app::state().DATAFILE = "carpet.tif";
  openBoxCounting(col({1, 3, 9, 27}), col({512, 64, 8, 1}));
  struct Case {
    const char* name;
    const char* file;
  };
  const Case cases[] = {
      {"Report", "Report.txt"}, {"report.TXT", "report.TXT"}, {"data.txt.old", "data.txt.old"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save(c.name);
    const std::string bytes = testing_support::fileBytes(folder() + c.file);
    EXPECT_EQ(bytes.rfind("ANALYSE\r\n\r\nData source : carpet.tif\r\n", 0), 0u);
    EXPECT_NE(bytes.find("Type : Box Counting\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\tdim : 1,893\r\n"), std::string::npos);
    EXPECT_EQ(dialogs_->shown().back().title, "Save as...");
  }
  EXPECT_EQ(app::state().PATH, folder());
  // Cancel writes nothing.
  const auto count = std::distance(std::filesystem::directory_iterator(folder()), {});
  save(std::nullopt);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), count);
}

// The report writes the note the result field shows, as it shows it, after the results; a fit without a
// note writes none. A correlation of a one-pixel-wide line counts 1, 3, 5 pixels at distances 1, 3, 5:
// y = x^d fits d = 1 over them, while x = 1 alone leaves d undetermined.
TEST_F(FigEstimSaveTest, TheReportWritesTheResultFieldsNote) {
  const std::string note =
      "The fitting range holds only x = 1, where every exponent fits: the exponent is undetermined.";
  app::state().ANALYSE = 7;
  const Column line = col({1, 3, 5});
  {
    rt::ConsoleCapture quiet;  // the range marks need an image on the main window
    estimation_window::open({Value(matrixOf(line)), Value(matrixOf(line))});
  }
  ASSERT_EQ(text("txtRes").find(note), std::string::npos);
  save("whole");
  const std::string whole = testing_support::fileBytes(folder() + "whole.txt");
  EXPECT_NE(whole.find("Adj, corr, coef, : 1,000000\r\n\r\nCurves\r\n"), std::string::npos);
  rt::setLabel(tag("edMax"), "1");
  {
    rt::ConsoleCapture quiet;
    callback("edMax_Callback", "edMax");
  }
  ASSERT_EQ(text("txtRes").substr(text("txtRes").size() - note.size()), note);
  save("one");
  const std::string one = testing_support::fileBytes(folder() + "one.txt");
  EXPECT_NE(one.find("Adj, corr, coef, : 1,000000\r\n\r\n" + note + "\r\n\r\nCurves\r\n"), std::string::npos);
}

TEST_F(FigEstimSaveTest, UnwritableReportPrintsItsErrorAndLeavesNoFile) {
  openBoxCounting(col({1, 3, 9, 27}), col({512, 64, 8, 1}));
  rt::ConsoleCapture console;
  dialogs_->answerSave(rt::FileChoice{folder() + "missing/", "r", 1});
  callback("mnuSave_Callback", "mnuSave");
  EXPECT_FALSE(console.text().empty());
  EXPECT_EQ(dialogs_->shown().back().kind, "error");
  EXPECT_NE(dialogs_->shown().back().message.find(folder() + "missing/r.txt"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder() + "missing/r.txt"));
}

TEST_F(FigEstimSaveTest, TentativeImageIsTheViewsNegativeBottomRowFirst) {
  app::state().ANALYSE = 4;
  app::state().ATTR->fields = {{"min", 1}, {"max", 6}, {"nbEtape", 3}, {"var", 0.5}, {"etend", 3}};
  rt::Matrix marks(3, 2);
  marks << 1, 2, 2, 1, 0, 3;
  estimation_window::open(
      {Value(matrixOf(sizes(6))), Value(matrixOf(powerLaw(sizes(6), -1.5, 100))), Value(marks)});
  callback("mnuTent_Callback", "mnuTent");
  save("tent");
  const std::vector<testing_support::TiffPage> pages = testing_support::readTiff(folder() + "tent.tif");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].bitsPerSample, 1);
  EXPECT_EQ(pages[0].description, "");
  // Samples, first pixel in the high bit: [0 1], [1 0], [0 1] top to bottom.
  EXPECT_EQ(pages[0].rows, (std::vector<std::uint8_t>{0x40, 0x80, 0x40}));
  // Once another view has the mark, the save writes the report again.
  callback("mnuEstim_Callback", "mnuEstim");
  save("after");
  EXPECT_NE(testing_support::fileBytes(folder() + "after.txt").find("Variance 0.5\r\n"), std::string::npos);
}

}  // namespace
