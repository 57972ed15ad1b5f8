// The Gaussian convolution from the Analysis menu, on a series and on a curve opened from text files,
// through the real dialogs: what is drawn, recorded and opened, every way the command can end early,
// and the arithmetic of the curve's part.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convolution/convolutionCommand.h"
#include "convolution/curveParts.h"
#include "files/curveFiles.h"
#include "files/documentWindow.h"
#include "kernels/correlationBuffer.h"  // BufferLedger: the kernels' mapped buffers
#include "kernels/referenceNetConv.h"
#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/eventWaits.h"
#include "support/heldMemory.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::later;

// ---- the curve's part

rt::Matrix indices(int n) {
  rt::Matrix m(n, 1);
  for (int i = 0; i < n; ++i)
    m(i, 0) = i + 1;
  return m;
}

TEST(CurveParts, PartWrapsOnAClosedCurveAndFixesTheExtension) {
  const rt::Matrix x = indices(200), y = indices(200) * 2;
  struct Case {
    double begin, end;
    bool closed;
    int chosen;
    std::size_t points;
    double firstX, lastX;
    int extension;
  };
  const Case cases[] = {
      {150, 20, true, 0, 71, 150, 20, 3},    {1, 200, true, 0, 200, 1, 200, 1},
      {101, 100, true, 0, 200, 101, 100, 1}, {1, 200, false, 0, 200, 1, 200, 3},
      {1, 200, true, 2, 200, 1, 200, 2},     {30, 90, true, 0, 61, 30, 90, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.begin) + " " + std::to_string(c.end));
    const convolution::CurvePart part = convolution::selectedPart(x, y, c.begin, c.end);
    ASSERT_EQ(part.x.size(), c.points);
    EXPECT_EQ(part.x.front(), c.firstX);
    EXPECT_EQ(part.x.back(), c.lastX);
    EXPECT_EQ(part.y.front(), 2 * c.firstX);
    EXPECT_EQ(convolution::resolvedExtension(c.chosen, part.x.size(), 200, c.closed), c.extension);
  }
}

TEST(CurveParts, ClosedLengthAndInflectionsPerStep) {
  EXPECT_DOUBLE_EQ(convolution::closedLength({1, 2, 3}, {1, 1, 1}), 4);
  EXPECT_DOUBLE_EQ(convolution::closedLength({0, 3, 3, 0}, {0, 0, 4, 4}), 14);
  EXPECT_EQ(convolution::closedLength({5}, {7}), 0);
  rt::Image8 marks(3, 2);
  marks << 1, 1, 0, 1, 0, 0;
  EXPECT_EQ(convolution::rowSums(marks), Eigen::Vector3d(2, 1, 0));
  // One column stays a column of per-row counts, not one total.
  rt::Image8 single(3, 1);
  single << 1, 0, 1;
  EXPECT_EQ(convolution::rowSums(single), Eigen::Vector3d(1, 0, 1));
}

// ---- the command

struct RedLine {
  std::vector<double> x, y;
};

std::vector<RedLine> steps(const char* axesTag) {
  auto* axes = rt::objectAs<rt::Axes>(app::state().H.at(axesTag).handle());
  std::vector<RedLine> out;
  for (const rt::Handle h : axes->children()) {
    const rt::Item* item = axes->item(h);
    if (item->kind == rt::ItemKind::Line && item->color == QColor(255, 0, 0))
      out.push_back({item->xData, item->yData});
  }
  return out;
}

void clickRadio(QWidget* w, const char* tag) {
  QWidget* radio = child(w, tag);
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

void fill(QWidget* w, const char* tag, const char* text) {
  static_cast<QLineEdit*>(child(w, tag))->setText(QString::fromUtf8(text));
}

class ConvolutionCommand : public DocumentWindowTest {
 protected:
  void TearDown() override {
    convolution::setKernelsForTests({}, {});
    DocumentWindowTest::TearDown();
  }

  // Runs the command from the menu; `answer` acts on the dialog once it waits.
  void run(const char* dialog, std::function<void(QWidget*)> answer) {
    later([dialog, answer] { answer(rt::findWindow(dialog)); });
    rt::ConsoleCapture capture;
    callback("figMain_mnuConvGauss_Callback");
    console = capture.text();
  }

  static std::function<void(QWidget*)> confirm(const char* steps, const char* variance,
                                               const char* left = nullptr, const char* right = nullptr) {
    return [=](QWidget* w) {
      fill(w, "edNbEtape", steps);
      fill(w, "edVar", variance);
      if (left) fill(w, "edMin", left);
      if (right) fill(w, "edMax", right);
      click(w, "cmdOk");
    };
  }
  static void cancel(QWidget* w) { click(w, "cmdAnnul"); }

  // The dimension the estimation window reads with the linear fit of the logarithms.
  static double linearLogDimension() {
    const rt::Record h = app::state().HESTIM;
    rt::setListValue(rt::taggedObject(h, "lstType"), 2);
    rt::callByName("figEstim", {Value("lstType_Callback"), h.at("lstType"), Value(), Value(h)}, 0);
    return app::state().ESTIM.dim;
  }
};

TEST_F(ConvolutionCommand, SeriesStepsDrawnOverTheSelectedPart) {
  openSeries(500);
  run("figConvSerie", confirm("5", "0.001", "101", "300"));
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(s.SELECT->min, 101);
  EXPECT_EQ(s.SELECT->max, 300);
  EXPECT_EQ(s.ANALYSE, 3);
  EXPECT_EQ(s.ATTR->fields.at("aff"), Value(0.0));
  EXPECT_EQ(s.ATTR->fields.at("etend"), Value(3));
  EXPECT_EQ(s.CONV.rows(), 200);
  EXPECT_EQ(s.CONV.cols(), 5);
  const std::vector<RedLine> red = steps("axeSerie");
  ASSERT_EQ(red.size(), 5u);
  for (std::size_t i = 0; i < red.size(); ++i) {
    ASSERT_EQ(red[i].x.size(), 200u);
    EXPECT_EQ(red[i].x.front(), 101);
    EXPECT_EQ(red[i].x.back(), 300);
    EXPECT_EQ(red[i].y[17], s.CONV(17, static_cast<Eigen::Index>(i)));
  }
  // The two-argument estimation window on the five steps' measurements.
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(s.FX.size(), 5);
  EXPECT_EQ(s.COEFNORM, 1);
  EXPECT_TRUE(visible("mnuAffichage"));
}

TEST_F(ConvolutionCommand, WholeStepsOfAFractionalCountAreDrawn) {
  openSeries(100);
  run("figConvSerie", confirm("2.5", "0.01"));
  EXPECT_EQ(steps("axeSerie").size(), 2u);
  EXPECT_EQ(app::state().ATTR->fields.at("nbEtape"), Value(2.5));
}

TEST_F(ConvolutionCommand, OneStepRecordsTheAnalysisWithoutAWindow) {
  openSeries(100);
  run("figConvSerie", confirm("1", "0.01"));
  EXPECT_EQ(app::state().ANALYSE, 3);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
}

TEST_F(ConvolutionCommand, CancelledSeriesDialogLeavesNoAnalysis) {
  openSeries(100);
  run("figConvSerie", cancel);
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_TRUE(steps("axeSerie").empty());
}

TEST_F(ConvolutionCommand, FailingKernelLeavesNoAnalysisAndTheArrow) {
  openSeries(100);
  convolution::setKernelsForTests(
      [](auto&&...) -> kernels::SeriesConvolution { throw rt::RuntimeError("Smoothing failed."); },
      [](auto&&...) -> kernels::CurveConvolution { throw rt::RuntimeError("Smoothing failed."); });
  run("figConvSerie", confirm("5", "0.01"));
  EXPECT_NE(console.find("Smoothing failed."), std::string::npos) << console;
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);

  openRing();
  run("figConvCourbe", confirm("5", "0.01"));
  EXPECT_NE(console.find("Smoothing failed."), std::string::npos) << console;
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_FALSE(axe()->children().empty());
  EXPECT_EQ(axe()->item(axe()->children().front())->kind, rt::ItemKind::Image);
}

TEST_F(ConvolutionCommand, TooManyValuesRefusedByTheKernel) {
  openSeries(100);
  run("figConvSerie", confirm("1e9", "0.01"));
  EXPECT_FALSE(console.empty());
  EXPECT_EQ(app::state().ANALYSE, 0);
}

// Values near the largest double whose lengths pass it in the series' own units (the alternating
// series keeps most of its swing at σ = 0.45; the triangle wave's 20 periods of 4e307 add up to 8e308,
// over σ = 1.41): the kernel refuses them in the warning box, with nothing stored and no estimation
// window, where they used to give NaN steps and a made-up dimension. A constant of 1.7e308, whose lengths
// are 0, and an ordinary series, run with the same defaults, are smoothed as a plain Gaussian sum gives
// them.
TEST_F(ConvolutionCommand, SeriesTooLargeToBeSmoothedIsRefused) {
  const std::string refusal =
      "The values of the series are too large to be smoothed and measured: scale the series down.";
  struct Case {
    const char* name;
    std::vector<double> values;
    bool refused;
    bool constant = false;  // smoothed to itself: the reference's own sums would overflow
  };
  std::vector<double> alternating, triangle, ordinary;
  for (int i = 0; i < 200; ++i)
    alternating.push_back(i % 2 == 0 ? 9e307 : -9e307);
  for (int i = 0; i < 2000; ++i) {
    const int phase = i % 100;  // up from -1e307 to 1e307 over 50 points, then down again
    triangle.push_back((phase < 50 ? phase - 25 : 75 - phase) * 4e305);
  }
  for (int i = 1; i <= 500; ++i)
    ordinary.push_back(std::sin(i * 0.1) * 10 + (i % 7));
  const Case cases[] = {
      {"alternating 9e307", alternating, true},
      {"triangle wave of 1e307", triangle, true},
      {"constant 1.7e308", std::vector<double>(100, 1.7e308), false, true},
      {"ordinary", ordinary, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream text;
    text.precision(17);
    for (const double v : c.values)
      text << v << "\n";
    testing_support::writeFileBytes(path("large.txt"), text.str());
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    open("large.txt");
    ASSERT_EQ(app::state().DATATYPE, 4);
    const std::size_t boxes = dialogs->shown().size();
    run("figConvSerie", [](QWidget* w) { click(w, "cmdOk"); });  // 10 steps, variance 0.001, constant
    const app::AppState& s = app::state();
    EXPECT_EQ(s.SELECT->max, static_cast<double>(c.values.size()));
    if (c.refused) {
      EXPECT_EQ(dialogs->shown().size(), boxes + 1);
      if (dialogs->shown().size() > boxes) {
        EXPECT_EQ(dialogs->shown().back().kind, "warning");
        EXPECT_EQ(dialogs->shown().back().message, refusal);
      }
      EXPECT_NE(console.find(refusal), std::string::npos) << console;
      EXPECT_EQ(s.ANALYSE, 0);
      EXPECT_FALSE(s.ATTR.has_value());
      EXPECT_EQ(s.CONV.size(), 0);
      EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
      continue;
    }
    EXPECT_EQ(dialogs->shown().size(), boxes);
    EXPECT_EQ(console, "");
    EXPECT_EQ(s.ANALYSE, 3);
    EXPECT_NE(rt::findWindow("figEstim"), nullptr);
    ASSERT_EQ(s.CONV.cols(), 10);
    for (int k = 1; k <= 10; ++k) {
      const std::vector<double> expected =
          c.constant ? c.values : reference::smooth(c.values, std::sqrt(k * 0.001 * 500), 3);
      const double tolerance = c.constant ? 1e-14 * c.values[0] : 1e-12;
      for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(s.CONV(static_cast<Eigen::Index>(i), k - 1), expected[i], tolerance) << "step " << k;
    }
  }
}

// A series of 0 and 5e-324, read from its text, whose lengths would come back with a digit or two: the
// kernel refuses it in the warning box, with nothing stored and no estimation window, where it used to
// give an exponent from those digits.
TEST_F(ConvolutionCommand, SeriesTooSmallToBeMeasuredIsRefused) {
  const std::string refusal =
      "The values of the series are too small to be smoothed and measured: scale the series up.";
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += i % 2 == 0 ? "0\n" : "5e-324\n";
  testing_support::writeFileBytes(path("tiny.txt"), text);
  open("tiny.txt");
  ASSERT_EQ(app::state().DATATYPE, 4);
  ASSERT_EQ(app::state().SERIE(1, 0), 5e-324);
  const std::size_t boxes = dialogs->shown().size();
  run("figConvSerie", [](QWidget* w) { click(w, "cmdOk"); });
  ASSERT_EQ(dialogs->shown().size(), boxes + 1);
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, refusal);
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_EQ(s.CONV.size(), 0);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
}

TEST_F(ConvolutionCommand, ClosedCurveWithTheTentativeView) {
  openRing();
  run("figConvCourbe", [](QWidget* w) {
    later([] {
      QWidget* e = rt::findWindow("figEtend");
      EXPECT_TRUE(static_cast<QAbstractButton*>(child(e, "rbCycle"))->isChecked());
      click(e, "cmdOk");
    });
    click(w, "cmdAvance");
    static_cast<QAbstractButton*>(child(w, "chkTent"))->setChecked(true);
    confirm("4", "0.01")(w);
  });
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(s.ANALYSE, 4);
  EXPECT_EQ(s.ATTR->fields.at("etend"), Value(1));
  EXPECT_EQ(s.CONVC.rows(), 120);
  EXPECT_EQ(steps("axe").size(), 4u);
  const rt::Image8 marks = s.ATTR->fields.at("ptInflex").image();
  ASSERT_EQ(marks.rows(), 4);
  // The three-argument form: the row sums fitted, the marks kept for the tentative view.
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  ASSERT_EQ(s.FY.size(), 4);
  for (Eigen::Index k = 0; k < 4; ++k)
    EXPECT_EQ(s.FY(k), marks.row(k).cast<double>().sum());
  EXPECT_TRUE(std::holds_alternative<rt::Image8>(s.PTINFLEX));
}

TEST_F(ConvolutionCommand, CurveMeasurementsNormalisedByTheClosedLength) {
  openRing();
  run("figConvCourbe", confirm("4", "0.01"));
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 4);
  EXPECT_EQ(s.ATTR->fields.at("etend"), Value(1));
  EXPECT_FALSE(s.ATTR->fields.has("ptInflex"));
  ASSERT_TRUE(s.COEFNORM.has_value());
  EXPECT_DOUBLE_EQ(*s.COEFNORM, 120);
}

TEST_F(ConvolutionCommand, CancelledCurveDialogShowsTheImageAgain) {
  openRing();
  run("figConvCourbe", cancel);
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_TRUE(steps("axe").empty());
  ASSERT_FALSE(axe()->children().empty());
  EXPECT_EQ(axe()->item(axe()->children().front())->kind, rt::ItemKind::Image);
}

// Begin cleared (or holding no number) and the dialog left by Esc: the selection keeps a value for each
// bound, and the command runs again as before.
TEST_F(ConvolutionCommand, BeginLeftEmptyByEscKeepsTheCommandUsable) {
  openRing();
  for (const char* typed : {"", "abc"}) {
    SCOPED_TRACE(typed);
    run("figConvCourbe", [typed](QWidget* w) {
      w->activateWindow();
      clickRadio(w, "rbPoint");
      auto* begin = static_cast<QLineEdit*>(child(w, "edMin"));
      begin->setFocus();
      begin->selectAll();
      QTest::keyClick(begin, Qt::Key_Backspace);
      QTest::keyClicks(begin, typed);
      Q_EMIT begin->editingFinished();  // the field left, as the dialog going hides it
      QTest::keyClick(begin, Qt::Key_Escape);
    });
    EXPECT_EQ(console, "");
    ASSERT_TRUE(app::state().SELECT.has_value());
    EXPECT_EQ(app::state().SELECT->min, 1);
    EXPECT_EQ(app::state().SELECT->max, 120);
    run("figConvCourbe", [](QWidget* w) {
      ASSERT_NE(w, nullptr) << "the command opened no dialog";
      confirm("2", "0.1")(w);
    });
    EXPECT_EQ(console, "");
    EXPECT_EQ(app::state().ANALYSE, 4);
    dialogs->answerQuestion("Yes");
    callback("figMain_mnuFermer_Callback");
    EXPECT_EQ(app::state().ANALYSE, 0);
  }
}

rt::Axes* axesOf(const char* tag) {
  return rt::objectAs<rt::Axes>(app::state().H.at(tag).handle());
}

// A click on a view during a pick, once the pick waits; the dialog is hidden meanwhile.
void clickDuringPick(QWidget* dialog, const char* tag, double x, double y) {
  later([=] {
    EXPECT_FALSE(dialog->isVisible());
    rt::Axes* axes = axesOf(tag);
    QTest::mouseClick(axes, Qt::LeftButton, {}, axes->toPixel(x, y).toPoint());
  });
}

TEST_F(ConvolutionCommand, BoundsPickedOnTheViews) {
  openSeries(500);
  run("figConvSerie", [](QWidget* w) {
    const auto [low, high] = axesOf("axeSerie")->yLim();
    clickDuringPick(w, "axeSerie", 150, (low + high) / 2);
    click(w, "cmdMin");
    EXPECT_TRUE(w->isVisible());
    const double picked =
        rt::textToNumber(static_cast<QLineEdit*>(child(w, "edMin"))->text().toStdString()).value();
    EXPECT_NEAR(picked, 150, 2);
    EXPECT_EQ(picked, std::floor(picked));
    // The series dialog leaves the selection to the command.
    EXPECT_EQ(app::state().SELECT->min, 1);
    click(w, "cmdAnnul");
  });
  EXPECT_EQ(app::state().ANALYSE, 0);

  openRing();
  run("figConvCourbe", [](QWidget* w) {
    clickRadio(w, "rbPoint");
    // A point at the ring's corner (40, 10) picked as the end: its index in the field and in SELECT.
    clickDuringPick(w, "axe", 40, 10);
    click(w, "cmdMax");
    EXPECT_TRUE(w->isVisible());
    const double picked = app::state().SELECT->max.value();
    EXPECT_EQ(static_cast<QLineEdit*>(child(w, "edMax"))->text().toStdString(), rt::numberToText(picked));
    const auto k = static_cast<Eigen::Index>(picked) - 1;
    EXPECT_NEAR(app::state().COURBEC(k, 0), 40, 1);
    EXPECT_NEAR(app::state().COURBEL(k, 0), 10, 1);
    click(w, "cmdAnnul");
  });
}

TEST_F(ConvolutionCommand, PickAnsweredWithNoPointChangesNothing) {
  // The view answers 0 when no point lies near the click: the field and the selection stay.
  struct Case {
    const char* dialog;
    const char* button;
    const char* field;
  };
  for (const Case& c : {Case{"figConvSerie", "cmdMin", "edMin"}, Case{"figConvCourbe", "cmdMax", "edMax"}}) {
    SCOPED_TRACE(c.dialog);
    if (std::string(c.dialog) == "figConvSerie")
      openSeries(300);
    else
      openRing();
    QWidget* main = window_;
    run(c.dialog, [&](QWidget* w) {
      if (child(w, "rbPoint") != nullptr) clickRadio(w, "rbPoint");
      const QString before = static_cast<QLineEdit*>(child(w, c.field))->text();
      const std::optional<app::Selection> selection = app::state().SELECT;
      later([main] { rt::setUserData(main, Value(0.0)); });
      click(w, c.button);
      EXPECT_TRUE(w->isVisible());
      EXPECT_EQ(static_cast<QLineEdit*>(child(w, c.field))->text(), before);
      ASSERT_TRUE(app::state().SELECT.has_value());
      EXPECT_EQ(app::state().SELECT->min, selection->min);
      EXPECT_EQ(app::state().SELECT->max, selection->max);
      click(w, "cmdAnnul");
    });
    EXPECT_EQ(console, "");
  }
}

TEST_F(ConvolutionCommand, StopInTheProgressWindowEndsTheCurveKernel) {
  openRing();
  convolution::setKernelsForTests(
      {}, [](const std::vector<double>& x, const std::vector<double>& y, kernels::Extension e, double steps,
             double variance, bool inflections, const kernels::Control* c, kernels::SmoothingCache*) {
        testing_support::reportUntilStopped(*c);
        return kernels::convolveCurve(x, y, e, steps, variance, inflections, c);
      });
  const testing_support::WhenWindowShows stopper("figTraite",
                                                 [](QWidget* progress) { click(progress, "cmdAnnul"); });
  run("figConvCourbe", confirm("5", "0.01"));
  // As a failed kernel ends: no analysis, no progress or estimation window, the document image shown.
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_TRUE(steps("axe").empty());
  ASSERT_FALSE(axe()->children().empty());
  EXPECT_EQ(axe()->item(axe()->children().front())->kind, rt::ItemKind::Image);
}

TEST_F(ConvolutionCommand, PartsOfOneAndTwoPointsInEachExtension) {
  struct Case {
    const char* button;
    int code;
  };
  for (const Case& c : {Case{"rbCycle", 1}, Case{"rbSym", 2}, Case{"rbConst", 3}}) {
    SCOPED_TRACE(c.button);
    const auto extension = [&](QWidget* w) {
      later([&] {
        QWidget* e = rt::findWindow("figEtend");
        clickRadio(e, c.button);
        click(e, "cmdOk");
      });
      click(w, "cmdAvance");
    };
    // Two points of a series.
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    openSeries(100);
    run("figConvSerie", [&](QWidget* w) {
      extension(w);
      confirm("3", "0.5", "40", "41")(w);
    });
    EXPECT_EQ(console, "");
    EXPECT_EQ(app::state().ANALYSE, 3);
    EXPECT_EQ(app::state().ATTR->fields.at("etend"), Value(c.code));
    EXPECT_EQ(app::state().CONV.rows(), 2);
    EXPECT_EQ(steps("axeSerie").size(), 3u);
    // One point of a closed curve: every step is that point.
    dialogs->answerQuestion("Yes");
    openRing();
    run("figConvCourbe", [&](QWidget* w) {
      clickRadio(w, "rbPoint");
      fill(w, "edMin", "40");
      fill(w, "edMax", "40");
      extension(w);
      confirm("3", "0.5")(w);
    });
    EXPECT_EQ(app::state().ANALYSE, 4);
    EXPECT_EQ(app::state().ATTR->fields.at("etend"), Value(c.code));
    ASSERT_EQ(app::state().CONVC.rows(), 1);
    EXPECT_NEAR(app::state().CONVC(0, 2), app::state().COURBEC(39, 0), 1e-9);
    EXPECT_NEAR(app::state().CONVL(0, 2), app::state().COURBEL(39, 0), 1e-9);
  }
}

TEST_F(ConvolutionCommand, ConstantSeriesOpensItsWindowWithoutAFit) {
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "5\n";
  testing_support::writeFileBytes(path("flat.txt"), text);
  open("flat.txt");
  run("figConvSerie", confirm("5", "0.01"));
  EXPECT_EQ(app::state().ANALYSE, 3);
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(app::state().FY.size(), 5);
  EXPECT_TRUE((app::state().FY.abs() < 1e-9).all()) << app::state().FY.transpose();
}

// Flat documents measure no variation at any step: whichever model, the window's result says the
// exponent is undetermined rather than showing a dimension of its own making. At 1000 points and this
// variance some steps are taken by the transform, whose rounding must not pass for a variation. The
// log-log line through log10 0 has no number to show: its values read "NaN", never the C library's
// "-nan".
TEST_F(ConvolutionCommand, FlatDocumentsLeaveTheExponentUndetermined) {
  const std::string note = "\n\nThe values in the fitting range are all 0: the exponent is undetermined.";
  std::string series, curve;
  for (int i = 0; i < 1000; ++i)
    series += "3.5\n";
  for (int i = 0; i < 1000; ++i)
    curve += "10\t10\n";
  testing_support::writeFileBytes(path("flat.txt"), series);
  testing_support::writeFileBytes(path("point.txt"), curve);
  struct Case {
    const char* file;
    const char* dialog;
    int analyse;
  };
  for (const Case& c : {Case{"flat.txt", "figConvSerie", 3}, Case{"point.txt", "figConvCourbe", 4}}) {
    SCOPED_TRACE(c.file);
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    open(c.file);
    run(c.dialog, confirm("10", "0.01"));
    ASSERT_EQ(app::state().ANALYSE, c.analyse);
    const rt::Record& h = app::state().HESTIM;
    for (const int type : {1, 2}) {
      rt::setListValue(rt::taggedObject(h, "lstType"), type);
      rt::callByName("figEstim", {Value("lstType_Callback"), h.at("lstType"), Value(), Value(h)}, 0);
      ASSERT_EQ(app::state().ESTIM.type, type);
      const std::string result = rt::label(rt::taggedObject(h, "txtRes"));
      ASSERT_GE(result.size(), note.size());
      EXPECT_EQ(result.substr(result.size() - note.size()), note) << "type " << type;
      EXPECT_EQ(result.find("nan"), std::string::npos) << result;
      EXPECT_EQ(result.find("inf"), std::string::npos) << result;
      if (type == 2) {
        EXPECT_EQ(result.substr(0, 22), "\n\tdim : NaN\n\n\tc : NaN\n") << result;
      }
    }
  }
}

TEST_F(ConvolutionCommand, PartOfNoLengthIsNotNormalised) {
  openRing();
  run("figConvCourbe", [](QWidget* w) {
    clickRadio(w, "rbPoint");
    fill(w, "edMin", "40");
    fill(w, "edMax", "40");
    confirm("3", "0.5")(w);
  });
  EXPECT_EQ(app::state().ANALYSE, 4);
  EXPECT_NE(console.find("no length"), std::string::npos) << console;
  EXPECT_EQ(app::state().COEFNORM, 1);  // the two-argument form
}

TEST_F(ConvolutionCommand, SavedStepsReadBack) {
  openSeries(500);
  run("figConvSerie", confirm("5", "0.001", "101", "300"));
  saveAs("figMain_mnuSave_Callback", "conv");
  // A line per point, a value per step; the reader of curves takes the first two steps back.
  const rt::Matrix steps = app::state().CONV;
  const std::string text = testing_support::fileBytes(path("conv.txt"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 1000);
  const rt::Matrix back = files::litexcel(path("conv.txt"));
  ASSERT_EQ(back.rows(), 200);
  ASSERT_EQ(back.cols(), 2);
  EXPECT_TRUE((back == steps.leftCols(2)).all());
}

TEST_F(ConvolutionCommand, SavedImageHoldsTheDrawnSteps) {
  // The image view saved with the steps drawn over the ring: every point of every step is in the file.
  openRing();
  run("figConvCourbe", confirm("4", "0.01"));
  saveAs("figMain_mnuSave_Callback", "steps.tif");
  const rt::Image8 saved = (rt::readImageFile(path("steps.tif")).planes.at(0) == 0).cast<std::uint8_t>();
  const rt::SharedMatrix& x = app::state().CONVC;
  const rt::SharedMatrix& y = app::state().CONVL;
  int missing = 0;
  for (Eigen::Index k = 0; k < x.cols(); ++k)
    for (Eigen::Index i = 0; i < x.rows(); ++i)
      missing += saved(std::lround(y(i, k)) - 1, std::lround(x(i, k)) - 1) != 1;
  EXPECT_EQ(missing, 0);
}

TEST_F(ConvolutionCommand, BrownianSeriesHasDimensionOneAndAHalf) {
  std::mt19937 random(20261212);
  std::normal_distribution<double> step;
  std::ostringstream text;
  double y = 0;
  for (int i = 0; i < 1 << 14; ++i) {
    y += step(random);
    text << y << "\n";
  }
  testing_support::writeFileBytes(path("brown.txt"), text.str());
  open("brown.txt");
  run("figConvSerie", confirm("50", "0.001"));
  ASSERT_EQ(app::state().ANALYSE, 3);
  EXPECT_NEAR(linearLogDimension(), 1.5, 0.1);
}

// A walk of 2000 points in units from 1e-300 to 1e300 (written with 17 digits), smoothed with the
// dialog's defaults: the window's non linear fit a x^d + c and its linear log fit give the dimension and
// R2 of the walk in its own unit, to rounding, and a scales with the values; no box, nothing on the
// console.
TEST_F(ConvolutionCommand, DimensionDoesNotDependOnTheUnitOfTheSeries) {
  std::mt19937 random(64);
  std::vector<double> walk(2000);
  double level = 0;
  for (double& v : walk)
    v = level += (random() & 1) ? 1 : -1;
  struct Fit {
    double dim, a, r2, logDim, logR2;
  };
  const auto fitted = [&](double factor) {
    std::ostringstream text;
    text.precision(17);
    for (const double v : walk)
      text << v * factor << "\n";
    testing_support::writeFileBytes(path("walk.txt"), text.str());
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    open("walk.txt");
    const std::size_t boxes = dialogs->shown().size();
    run("figConvSerie", [](QWidget* w) { click(w, "cmdOk"); });
    EXPECT_EQ(dialogs->shown().size(), boxes);
    EXPECT_EQ(console, "");
    const app::Estim e = app::state().ESTIM;
    EXPECT_EQ(e.courbeObj, 1);
    const double logDim = linearLogDimension();
    return Fit{e.dim, e.d(1), e.det[0], logDim, app::state().ESTIM.det[0]};
  };
  const Fit plain = fitted(1);
  for (const int k : {-300, -200, -160, 155, 160, 300}) {
    SCOPED_TRACE(k);
    const double factor = std::pow(10.0, k);
    const Fit f = fitted(factor);
    EXPECT_NEAR(f.dim, plain.dim, 1e-9);
    EXPECT_NEAR(f.a / factor, plain.a, 1e-9 * std::fabs(plain.a));
    EXPECT_NEAR(f.r2, plain.r2, 1e-9);
    EXPECT_NEAR(f.logDim, plain.logDim, 1e-9);
    EXPECT_NEAR(f.logR2, plain.logR2, 1e-9);
  }
}

// A closed 4-connected digital curve round (150, 150) at the given radius per angle: every step moves one
// pixel across or down, through the corner nearer the curve on a diagonal.
std::vector<std::pair<int, int>> digitalLoop(const std::function<double(double)>& radius) {
  std::vector<std::pair<int, int>> points;
  const auto off = [&](std::pair<int, int> c) {
    const double dx = c.first - 150, dy = c.second - 150;
    return std::abs(std::hypot(dx, dy) - radius(std::atan2(dy, dx)));
  };
  for (int k = 0; k < 100000; ++k) {
    const double a = 2 * M_PI * k / 100000, r = radius(a);
    const std::pair<int, int> p{150 + static_cast<int>(std::lround(r * std::cos(a))),
                                150 + static_cast<int>(std::lround(r * std::sin(a)))};
    if (!points.empty() && points.back() == p) continue;
    if (!points.empty() && points.back().first != p.first && points.back().second != p.second) {
      const std::pair<int, int> c1{p.first, points.back().second}, c2{points.back().first, p.second};
      points.push_back(off(c1) < off(c2) ? c1 : c2);
    }
    points.push_back(p);
  }
  while (points.size() > 1 && points.back() == points.front())
    points.pop_back();
  return points;
}

std::string curveText(const std::vector<std::pair<int, int>>& points) {
  std::ostringstream text;
  for (const auto& [x, y] : points)
    text << x << "\t" << y << "\n";
  return text.str();
}

TEST_F(ConvolutionCommand, DigitalCircleHasDimensionOne) {
  const std::vector<std::pair<int, int>> points = digitalLoop([](double) { return 100.0; });
  ASSERT_EQ(points.size(), 800u);
  testing_support::writeFileBytes(path("circle.txt"), curveText(points));
  open("circle.txt");
  ASSERT_EQ(app::state().CYCLE, 1);
  run("figConvCourbe", confirm("30", "0.001"));
  ASSERT_EQ(app::state().ANALYSE, 4);
  EXPECT_NEAR(linearLogDimension(), 1.0, 0.03);
}

TEST_F(ConvolutionCommand, TentativeViewSavesTheInflectionMarks) {
  // A five-lobed loop: its steps turn both ways, so some points are marked and others not.
  testing_support::writeFileBytes(path("lobes.txt"),
                                  curveText(digitalLoop([](double a) { return 70 + 25 * std::sin(5 * a); })));
  open("lobes.txt");
  ASSERT_EQ(app::state().CYCLE, 1);
  run("figConvCourbe", [](QWidget* w) {
    static_cast<QAbstractButton*>(child(w, "chkTent"))->setChecked(true);
    confirm("6", "0.0005")(w);
  });
  ASSERT_EQ(app::state().ANALYSE, 4);
  const rt::Image8 marks = app::state().ATTR->fields.at("ptInflex").image();
  ASSERT_GT((marks != 0).count(), 0);
  ASSERT_GT((marks == 0).count(), 0);
  const rt::Record h = app::state().HESTIM;
  rt::callByName("figEstim", {Value("mnuTent_Callback"), h.at("mnuTent"), Value(), Value(h)}, 0);
  dialogs->answerSave(rt::FileChoice{folder(), "tent.tif", 1});
  rt::callByName("figEstim", {Value("mnuSave_Callback"), h.at("mnuSave"), Value(), Value(h)}, 0);
  // The file holds the marks, last step in its first row: marked points one colour, the others the other.
  const rt::Image8 file = rt::readImageFile(path("tent.tif")).planes.at(0);
  ASSERT_EQ(file.rows(), marks.rows());
  ASSERT_EQ(file.cols(), marks.cols());
  Eigen::Index k0 = 0, c0 = 0;
  (marks != 0).maxCoeff(&k0, &c0);
  const std::uint8_t marked = file(marks.rows() - 1 - k0, c0);
  int wrong = 0;
  for (Eigen::Index k = 0; k < marks.rows(); ++k)
    for (Eigen::Index c = 0; c < marks.cols(); ++c)
      wrong += (file(marks.rows() - 1 - k, c) == marked) != (marks(k, c) != 0);
  EXPECT_EQ(wrong, 0);
}

// The live blocks, and the kernels' large buffers mapped straight from the system, which the C library
// does not see.
std::int64_t liveBytes() {
  return held_memory::liveHeapBytes() + static_cast<std::int64_t>(kernels::BufferLedger::live());
}

// A closed 4-connected serpentine: `runs` runs of `width` pixels two rows apart, joined at alternate
// ends, then back along a column to its start. A long curve in a small image.
std::vector<std::pair<int, int>> serpentine(int runs, int width) {
  std::vector<std::pair<int, int>> points;
  for (int r = 0; r < runs; ++r) {
    const int y = 10 + 2 * r;
    for (int k = 0; k < width; ++k)
      points.emplace_back(r % 2 == 0 ? 10 + k : 9 + width - k, y);
    if (r + 1 < runs) points.emplace_back(points.back().first, y + 1);
  }
  const int last = points.back().second;  // an even count of runs ends at x = 10
  for (int x = 9; x >= 5; --x)
    points.emplace_back(x, last);
  for (int y = last - 1; y >= 10; --y)
    points.emplace_back(5, y);
  for (int x = 6; x <= 9; ++x)
    points.emplace_back(x, 10);
  return points;
}

// Runs box counting from the Analysis menu with its dialog's defaults, answering Yes to the close of the
// open analysis.
void runBoxCounting(testing_support::ScriptedDialogsScope& dialogs) {
  later([] { click(rt::findWindow("figBoxCounting"), "cmdOk"); });
  dialogs->answerQuestion("Yes");
  rt::ConsoleCapture quiet;
  rt::callByName("figMain",
                 {Value("figMain_mnuBoxCounting_Callback"), Value(), Value(), Value(app::state().H)}, 0);
}

// Curves of 300,000 and 600,000 points smoothed with the dialog's defaults (10 steps, variance 0.001)
// keep the transform plans and work buffers of their run for a run again on the same document: on 8
// kernel threads, about 110 and 260 MB as the buffers are mapped. Once the user turns to something
// else, the program holds what it held before the run: its live blocks and the kernels' mapped buffers
// within 4 MB of it (Qt's caches of the windows drawn on the way). After another analysis, run and
// closed, that is what it held with the long curve open; after File > Open of the short curve again,
// what it held with the short curve open before the long one. Each long curve is longer than the one
// before, so that what a run might keep cannot hide in what the one before kept.
TEST_F(ConvolutionCommand, CurveConvolutionHoldsNothingOfItsRunOnceTheUserTurnsToSomethingElse) {
  if (held_memory::liveHeapBytes() == 0) GTEST_SKIP() << "this C library's allocator reports no live heap";
  // 4 runs of 100 points, 3 joins, 5 + 6 + 4 points back: 418.
  testing_support::writeFileBytes(path("short.txt"), curveText(serpentine(4, 100)));
  struct Case {
    const char* name;
    int runs;
    Eigen::Index points;  // runs of 1000 points, the joins, and 5 + 2 (runs - 1) + 4 points back
    bool backToShort;     // the short curve is the document again
    std::function<void()> end;
  };
  const Case cases[] = {
      {"Analysis > Box counting, then Analysis > Close analysis", 300, 300906, false,
       [this] {
         runBoxCounting(dialogs);
         ASSERT_EQ(app::state().ANALYSE, 9);
         dialogs->answerQuestion("Yes");
         callback("figMain_mnuFermer_Callback");
       }},
      {"File > Open of another curve", 600, 601806, true,
       [this] {
         dialogs->answerQuestion("Yes");  // close the analysis
         open("short.txt");
         EXPECT_EQ(app::state().COURBEC.rows(), 418);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A first run on a short curve, and an analysis of the other kind, draw every window the long one
    // will, so that Qt's first-use caches are in the figure before.
    open("short.txt");
    runBoxCounting(dialogs);
    run("figConvCourbe", confirm("10", "0.001"));
    ASSERT_EQ(app::state().ANALYSE, 4);
    dialogs->answerQuestion("Yes");
    callback("figMain_mnuFermer_Callback");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::int64_t withShort = liveBytes();
    testing_support::writeFileBytes(path("long.txt"), curveText(serpentine(c.runs, 1000)));
    open("long.txt");
    ASSERT_EQ(app::state().COURBEC.rows(), c.points);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::int64_t withLong = liveBytes();
    run("figConvCourbe", confirm("10", "0.001"));
    ASSERT_EQ(app::state().ANALYSE, 4);
    ASSERT_EQ(app::state().CONVC.cols(), 10);
    c.end();
    EXPECT_EQ(app::state().ANALYSE, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::int64_t before = c.backToShort ? withShort : withLong;
    EXPECT_LE(liveBytes() - before, std::int64_t(4) << 20)
        << "before the run " << before << " bytes, after it " << liveBytes();
  }
}

// Run again after Analysis > Close analysis, the convolution of a curve of 300,000 points gives the
// very steps of its first run, and what the program keeps between the runs does not grow run after run:
// after each close, its live blocks and the kernels' mapped buffers hold no more than after the first
// (within 1 MB), also once a run on a part of the curve (other transform lengths) came between: the
// plans of the part's lengths hold about 4.5 MB. The steps are compared under every allocator, the
// sanitizers' included (what is kept is used again there, run after run); the memory where the C
// library reports its live heap.
TEST_F(ConvolutionCommand, CurveConvolutionRunAgainAfterACloseGivesTheSameStepsAndKeepsNoMore) {
  const bool heapReported = held_memory::liveHeapBytes() != 0;
  testing_support::writeFileBytes(path("short.txt"), curveText(serpentine(4, 100)));
  testing_support::writeFileBytes(path("long.txt"), curveText(serpentine(300, 1000)));
  open("short.txt");
  run("figConvCourbe", confirm("10", "0.001"));
  dialogs->answerQuestion("Yes");
  open("long.txt");
  ASSERT_EQ(app::state().COURBEC.rows(), 300906);
  const auto closeAnalysis = [this] {
    dialogs->answerQuestion("Yes");
    callback("figMain_mnuFermer_Callback");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app::state().ANALYSE, 0);
    return liveBytes();
  };
  run("figConvCourbe", confirm("10", "0.001"));
  ASSERT_EQ(app::state().ANALYSE, 4);
  const Eigen::MatrixXd convc = app::state().CONVC.columns(), convl = app::state().CONVL.columns();
  const rt::Matrix fy = app::state().FY;
  ASSERT_EQ(fy.size(), 10);
  const std::int64_t afterFirst = closeAnalysis();
  struct Run {
    const char* name;
    const char* steps;
    const char* left;
    const char* right;
    bool same;  // the first run's steps again
  };
  // The part's run plans fewer lengths than the first, which a cache of the last lengths used, however
  // many runs made them, would keep beside the first run's when it comes again.
  const Run runs[] = {
      {"the same run again", "10", nullptr, nullptr, true},
      {"2 steps on a part of 200,000 points", "2", "1", "200000", false},
      {"the first run once more", "10", "1", "300906", true},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    run("figConvCourbe", [&r](QWidget* w) {
      if (r.left) clickRadio(w, "rbPoint");  // a part of the curve
      confirm(r.steps, "0.001", r.left, r.right)(w);
    });
    ASSERT_EQ(app::state().ANALYSE, 4);
    if (r.same) {
      EXPECT_TRUE(app::state().CONVC.columns() == convc);
      EXPECT_TRUE(app::state().CONVL.columns() == convl);
      ASSERT_EQ(app::state().FY.size(), fy.size());
      EXPECT_TRUE((app::state().FY == fy).all());
    }
    const std::int64_t afterRun = closeAnalysis();
    if (heapReported) {
      EXPECT_LE(afterRun - afterFirst, std::int64_t(1) << 20)
          << "after the first run and close " << afterFirst << " bytes, after this one " << afterRun;
    }
  }
}

// The document closes with the main window: what the convolution kept for its next run goes with it.
TEST_F(ConvolutionCommand, ClosingTheMainWindowDropsWhatTheConvolutionKept) {
  openRing();
  run("figConvCourbe", confirm("5", "0.01"));
  dialogs->answerQuestion("Yes");
  callback("figMain_mnuFermer_Callback");
  ASSERT_NE(app::state().keptForNextRun.smoothing, nullptr);
  window_->close();
  EXPECT_EQ(rt::findWindow("figMain"), nullptr);
  EXPECT_EQ(app::state().keptForNextRun.smoothing, nullptr);
}

}  // namespace
