// Box counting from the Analysis menu, on a map opened through the menu and a scripted dialog: the
// counting curve, the analysis it records, the windows it opens and closes, Stop and failures.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

#include "analysis/boxCountingCommand.h"
#include "files/documentWindow.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "runtime/workerWait.h"
#include "support/eventWaits.h"
#include "support/fixtures.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;
using rt::Value;

// Fixture for box counting driven the way a user drives it: a generated map is saved and opened as
// a document, the command runs through its menu callback, and a queued task answers the modal
// dialog. The kernel a test swaps in is put back in TearDown.
class BoxCountingTest : public DocumentWindowTest {
 protected:
  void SetUp() override {
    DocumentWindowTest::SetUp();
    window_->resize(900, 700);
  }
  // The kernel is reset to an empty function before the base teardown so that a replacement
  // installed by one test cannot reach the next.
  void TearDown() override {
    analysis::setBoxCountingKernelForTests({});
    DocumentWindowTest::TearDown();
  }

  // Opens a map whose object pixels are the 1s of `img`.
  void openMap(const rt::Image8& img) {
    // The file is written inverted: the 1s of `img` become 0 bits and everything else 1 bits, so
    // the opened map reads them back as object pixels.
    rt::writeBilevelTiff(path("map.tif"), (img == 0).cast<std::uint8_t>(), "");
    open("map.tif");
  }

  // Runs the command; `fill` sets the dialog's controls before OK.
  void run(const std::function<void(QWidget*)>& fill = {}) {
    // Queued before the callback, because the callback blocks in the modal dialog and does not
    // return until the task has pressed OK.
    ts::later([fill] {
      QWidget* dialog = rt::findWindow("figBoxCounting");
      ASSERT_NE(dialog, nullptr);
      if (fill) fill(dialog);
      ts::click(dialog, "cmdOk");
    });
    // The capture covers only the callback, so `console` holds just the text the command printed.
    rt::ConsoleCapture capture;
    callback("figMain_mnuBoxCounting_Callback");
    console = capture.text();
  }

  // Base 3 makes the box sizes powers of 3, which fit a carpet whose side is also a power of 3.
  static void base3(QWidget* dialog) { ts::type(dialog, "edHomo", "3"); }

  // Image items among the map axes' children, in child order, so a test can count the images and
  // see which one is drawn first.
  std::vector<rt::Handle> imagesShown() const {
    std::vector<rt::Handle> out;
    for (const rt::Handle h : axe()->children())
      if (axe()->item(h)->kind == rt::ItemKind::Image) out.push_back(h);
    return out;
  }
};

TEST_F(BoxCountingTest, ACarpetGivesItsDimensionAndTheAnalysisIsRecorded) {
  // Level 6 is 729 x 729. At box size 3^j the carpet fills 8^(6-j) boxes: 262144 at size 1 and 1
  // box at size 729, giving a slope of log 8 / log 3 ≈ 1.8928.
  openMap(fixtures::sierpinskiCarpet(6));
  run(base3);
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(s.ANALYSE, 9);
  ASSERT_TRUE(s.ATTR && s.ATTR->boxCounting && s.ATTR->select);
  EXPECT_EQ(s.ATTR->boxCounting->taille, (std::vector<double>{1, 3, 9, 27, 81, 243, 729}));
  // `taille` keeps size 1 and has seven entries, while `box` holds the six sizes from 3 up.
  EXPECT_EQ(s.ATTR->boxCounting->box.size(), 6u);
  EXPECT_EQ(s.ATTR->boxCounting->aff, 0);
  EXPECT_EQ(s.ATTR->boxCounting->homo, 1);
  EXPECT_EQ(*s.ATTR->select, (app::Selection{1, 729, 1, 729}));
  ASSERT_EQ(s.FY.size(), 7);
  for (int j = 0; j <= 6; ++j)
    EXPECT_EQ(s.FY(j), std::pow(8.0, 6 - j));
  EXPECT_NEAR(s.ESTIM.dim, std::log(8.0) / std::log(3.0), 1e-9);
  EXPECT_NE(rt::label(rt::taggedObject(s.HESTIM, "txtRes")).find("dim : 1.893"), std::string::npos);
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  const auto* estimAxes = rt::objectAs<rt::Axes>(s.HESTIM.at("axe").handle());
  ASSERT_NE(estimAxes, nullptr);
  EXPECT_TRUE(estimAxes->xLog() && estimAxes->yLog());
  // `cmdAvance` stays hidden on the estimation window of this command.
  EXPECT_FALSE(rt::isVisible(rt::taggedObject(s.HESTIM, "cmdAvance")));
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  // The worker has finished once the callback returns.
  EXPECT_FALSE(rt::workerWaitRunning());
  for (const char* tag : {"mnuBox", "mnuAffichBoite", "mnuAffCouv"})
    EXPECT_TRUE(visible(tag)) << tag;
}

// Level 4 is 81 x 81. Only the top-left 27 x 27 block keeps its 1s. Every other object pixel
// becomes 2, which the test calls grey.
TEST_F(BoxCountingTest, OutsideTheSelectionObjectsTurnGreyUnderTheRangeBarsOfOneImage) {
  rt::Image8 map = fixtures::sierpinskiCarpet(4);
  openMap(map);
  app::state().SELECT = app::Selection{1, 27, 1, 27};
  run(base3);
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 9);
  rt::Image8 expected = map;
  expected = (expected == 1).select(std::uint8_t(2), expected);
  expected.block(0, 0, 27, 27) = map.block(0, 0, 27, 27);
  EXPECT_TRUE((s.IMG.pixels() == expected).all());
  const std::vector<rt::Handle> images = imagesShown();
  ASSERT_EQ(images.size(), 1u);
  // The image is the first child, so the range bars added after it are drawn above it.
  EXPECT_EQ(axe()->children().front(), images.front());
  EXPECT_GT(axe()->children().size(), 1u);  // the range bars, above the image

  // Closing the analysis brings the document back, shown once, without the bars.
  dialogs->answerQuestion("Yes");
  callback("figMain_mnuFermer_Callback");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_TRUE((s.IMG.pixels() == map).all());
  EXPECT_EQ(imagesShown().size(), 1u);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_FALSE(visible("mnuBox"));
}

TEST_F(BoxCountingTest, ASecondRunAsksToCloseTheFirstAndNoKeepsIt) {
  // Answering "No" keeps the first analysis: the dialog never opens and the recorded sizes and
  // estimation window are left unchanged.
  openMap(fixtures::sierpinskiCarpet(3));
  run(base3);
  ASSERT_EQ(app::state().ANALYSE, 9);
  const std::vector<double> before = app::state().ATTR->boxCounting->taille;
  dialogs->answerQuestion("No");
  rt::ConsoleCapture capture;
  callback("figMain_mnuBoxCounting_Callback");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().message, "Do you want to close current analyse ?");
  EXPECT_EQ(rt::findWindow("figBoxCounting"), nullptr);
  EXPECT_EQ(app::state().ATTR->boxCounting->taille, before);
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
}

TEST_F(BoxCountingTest, ASelectionWithoutObjectsOpensNoAnalysis) {
  // Rows and columns 20 to 40 hold no object pixel of this map, so the command stops with its
  // warning before any window opens.
  openMap(fixtures::filledSquare(40, 40, 0, 0, 10));
  app::state().SELECT = app::Selection{20, 40, 20, 40};
  run();
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "No object in selection.");
  EXPECT_EQ(dialogs->shown().back().title, "Warning");
}

TEST_F(BoxCountingTest, StopEndsALongRunWhileTheWindowsAnswerAndOtherCommandsWait) {
  openMap(fixtures::sierpinskiCarpet(3));
  // This kernel reports progress until Stop is pressed, so the progress window stays open while
  // the test probes the program. The count that follows is the real one.
  analysis::setBoxCountingKernelForTests(
      [](const rt::Image8& cut, const std::vector<double>& sizes, double code, const kernels::Control* c) {
        ts::reportUntilStopped(*c);
        return kernels::boxCounting(cut, sizes, code);
      });
  double zoomBefore = 0, zoomDuring = 0;
  bool runningSeen = false, stopAboveMain = false;
  // What is refused during the run looks refused, and comes back after it.
  const auto action = [](const char* tag) {
    return qobject_cast<QAction*>(rt::taggedObject(app::state().H, tag));
  };
  const char* const refused[] = {"mnuOuvrir", "mnuQuitter", "mnuFermer", "mnuBoxCounting", "mnuSelectTout"};
  const auto menu = [](const char* tag) {
    return qobject_cast<QMenu*>(rt::taggedObject(app::state().H, tag));
  };
  ASSERT_TRUE(menu("mnuAnalyse") != nullptr && menu("mnuFichier") != nullptr);
  for (const char* tag : refused)
    ASSERT_TRUE(action(tag) != nullptr && action(tag)->isEnabled()) << tag;
  ASSERT_TRUE(action("mnuZoomIn") != nullptr);
  const bool zoomEnabled = action("mnuZoomIn")->isEnabled();
  ASSERT_NE(window_->windowHandle(), nullptr);
  const Qt::WindowFlags flagsBefore = window_->windowHandle()->flags();
  // Each flag starts at the value opposite to what the test expects, so it fails if the probe
  // never runs. `greyedDuring` is covered by `runningSeen` instead.
  bool greyedDuring = true, closeBoxDuring = true, zoomDuringEnabled = !zoomEnabled;
  bool analysisMenuDuring = true, fileMenuDuring = false;
  // Runs when the progress window appears. It records what is enabled, tries refused commands and
  // closing the main window, then presses Stop.
  const ts::WhenWindowShows whileRunning("figTraite", [&](QWidget* progressWindow) {
    runningSeen = rt::workerWaitRunning();
    for (const char* tag : refused)
      greyedDuring = greyedDuring && !action(tag)->isEnabled();
    // Every item of Analysis is refused, so is the menu; File keeps its saves.
    analysisMenuDuring = menu("mnuAnalyse")->menuAction()->isEnabled();
    fileMenuDuring = menu("mnuFichier")->menuAction()->isEnabled();
    closeBoxDuring = window_->windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint);
    zoomDuringEnabled = action("mnuZoomIn")->isEnabled();
    // The progress window stays above the main window, where its Stop can be reached.
    const QWindow* progress = progressWindow->windowHandle();
    stopAboveMain = progress != nullptr && progress->transientParent() == window_->windowHandle();
    zoomBefore = app::state().IMG_ZOOM.value_or(0);
    // Zoom is not refused, so IMG_ZOOM must change during the run.
    callback("mnuZoomIn_Callback");
    zoomDuring = app::state().IMG_ZOOM.value_or(0);
    // Refused without a word: no dialog is queued, so one asked would fail the test.
    callback("figMain_mnuOuvrir_Callback");
    callback("figMain_mnuSelectTout_Callback");
    // Closing the main window is refused during the run, so afterwards `figMain` is still
    // `window_`.
    window_->close();
    ts::click(rt::findWindow("figTraite"), "cmdAnnul");
  });
  run(base3);
  EXPECT_TRUE(runningSeen);
  EXPECT_TRUE(greyedDuring);
  EXPECT_FALSE(closeBoxDuring);
  EXPECT_EQ(zoomDuringEnabled, zoomEnabled);  // zoom still acts during the run
  EXPECT_FALSE(analysisMenuDuring);
  EXPECT_TRUE(fileMenuDuring);
  EXPECT_TRUE(menu("mnuAnalyse")->menuAction()->isEnabled());
  for (const char* tag : refused)
    EXPECT_TRUE(action(tag)->isEnabled()) << tag;
  // The close button removed for the run comes back with the original window flags.
  EXPECT_EQ(window_->windowHandle()->flags(), flagsBefore);
  EXPECT_TRUE(stopAboveMain);
  EXPECT_NE(zoomDuring, zoomBefore);
  EXPECT_EQ(rt::findWindow("figMain"), window_);
  // ANNUL set to 1 records that Stop was used. The result is still kept.
  EXPECT_EQ(app::state().ANNUL, 1);
  EXPECT_EQ(app::state().ANALYSE, 9);  // a stopped count is still a complete result
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
}

TEST_F(BoxCountingTest, AFailingKernelPrintsItsTextAndLeavesNoAnalysisNorProgressWindow) {
  openMap(fixtures::sierpinskiCarpet(3));
  analysis::setBoxCountingKernelForTests([](const rt::Image8&, const std::vector<double>&, double,
                                            const kernels::Control*) -> kernels::BoxCountResult {
    // The exception text comes back capitalised and ending in a full stop, both in the console and
    // in the warning box.
    throw std::invalid_argument("box sizes refused");
  });
  run(base3);
  EXPECT_EQ(console, "Box sizes refused.\n");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().kind, "warning");
  EXPECT_EQ(dialogs->shown().back().message, "Box sizes refused.");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  // The busy pointer is restored to an arrow even when the kernel throws.
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

// The dialog takes any Maximum; the kernel refuses boxes larger than it can count, and says why in a box.
TEST_F(BoxCountingTest, AMaximumTheKernelRefusesIsShownInAWarning) {
  openMap(fixtures::sierpinskiCarpet(3));
  // Without typing a base, the sizes double each step, as the expected message shows.
  run([](QWidget* dialog) { ts::type(dialog, "edMax", "1e10"); });
  ASSERT_FALSE(dialogs->shown().empty());
  const testing_support::Shown& box = dialogs->shown().back();
  EXPECT_EQ(box.kind, "warning");
  EXPECT_EQ(box.title, "Warning");
  // A Maximum of 1e10 makes the series 2, 4, ..., 2^33: its largest size is the one refused.
  EXPECT_EQ(box.message, "The largest box size, 8589934592 pixels, is above 1e9.");
  // The console receives the same text as the box, followed by a newline.
  EXPECT_EQ(console, box.message + "\n");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(rt::findWindow("figEstim"), nullptr);
}

TEST_F(BoxCountingTest, NoBoxSizeOpensTheWindowOnOnePointWhoseFitIsRefused) {
  // Level 2 is 9 x 9. With base 3 and Maximum 2, no size above 1 fits, so `taille` is just {1} and
  // `box` is empty.
  openMap(fixtures::sierpinskiCarpet(2));
  run([](QWidget* dialog) {
    ts::type(dialog, "edMax", "2");
    ts::type(dialog, "edHomo", "3");
  });
  const app::AppState& s = app::state();
  EXPECT_EQ(s.ANALYSE, 9);
  EXPECT_EQ(s.ATTR->boxCounting->taille, std::vector<double>{1});
  EXPECT_TRUE(s.ATTR->boxCounting->box.empty());
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  // ESTIM.type 0 means no model was fitted to the single point.
  EXPECT_EQ(s.ESTIM.type, 0);
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().message,
            "The fitting range must hold at least as many points as the model has parameters.");
}

TEST_F(BoxCountingTest, TheKernelGetsTheSizesWithoutOneAndTheIterationCodeOfTheDialog) {
  openMap(fixtures::sierpinskiCarpet(3));
  struct Row {
    const char* name;
    std::vector<const char*> clicks;
    const char* fixed;
    double code;
  };
  // Each row gives a combination of radio buttons and the iteration code the kernel must receive:
  // 0 for the grid, -1 for automatic, the typed count for fixed, and -2 for manual.
  const Row rows[] = {
      {"grid", {}, nullptr, 0},
      {"free, automatic", {"rbFreeBox"}, nullptr, -1},
      {"free, fixed 5", {"rbFreeBox", "rbFixe"}, "5", 5},
      {"free, manual", {"rbFreeBox", "rbManuel"}, nullptr, -2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<double> sizes;
    // 99 is not any row's code, so a kernel that is never called fails the comparison.
    double code = 99;
    // Installed again on each row so that the lambda writes into that row's `sizes` and `code`.
    analysis::setBoxCountingKernelForTests(
        [&](const rt::Image8& cut, const std::vector<double>& s, double c, const kernels::Control*) {
          sizes = s;
          code = c;
          return kernels::boxCounting(cut, s, c);
        });
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");  // closes the analysis of the row before
    run([&](QWidget* dialog) {
      ts::type(dialog, "edHomo", "3");
      for (const char* tag : row.clicks)
        ts::click(dialog, tag);
      if (row.fixed) ts::type(dialog, "edFixe", row.fixed);
    });
    // On a 27 x 27 map with base 3, the series is 1, 3, 9, 27 and the kernel is given it without
    // the 1.
    EXPECT_EQ(sizes, (std::vector<double>{3, 9, 27}));
    EXPECT_EQ(code, row.code);
  }
}

TEST_F(BoxCountingTest, CancelledDialogChangesNothing) {
  openMap(fixtures::sierpinskiCarpet(2));
  // Cancel instead of OK: no worker starts and no analysis is recorded.
  ts::later([] { ts::click(rt::findWindow("figBoxCounting"), "cmdAnnul"); });
  callback("figMain_mnuBoxCounting_Callback");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
}

}  // namespace
