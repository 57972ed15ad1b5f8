// The command frame: the progress window around a kernel run, the cut of the selection, the source
// image shown before an analysis.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "analysis/commandFrame.h"
#include "analysis/figTraite.h"
#include "runtime/objects.h"
#include "support/eventWaits.h"
#include "support/fixtures.h"
#include "support/mainWindowFixture.h"
#include "support/widgetActions.h"

namespace {

using rt::Value;
namespace ts = testing_support;

class CommandFrameTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    analysis::registerFigTraite();
  }
  static std::string buttonLabel() { return rt::label(rt::taggedObject(app::state().HTRAITE, "cmdAnnul")); }
};

TEST_F(CommandFrameTest, TheProgressWindowLastsAsLongAsTheRunAndStopReachesTheKernel) {
  int steps = 0;
  {
    analysis::ProgressWindow progress(true);
    ASSERT_NE(rt::findWindow("figTraite"), nullptr);
    EXPECT_EQ(buttonLabel(), "Stop");
    EXPECT_EQ(app::state().ANNUL, 0);
    // Stop once the window shows the kernel's progress.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&stopper] {
      if (rt::label(rt::taggedObject(app::state().HTRAITE, "txt")) == "42 %") {
        stopper.stop();
        ts::click(rt::findWindow("figTraite"), "cmdAnnul");
      }
    });
    stopper.start(5);
    steps = analysis::runKernel(progress, "test", [](const kernels::Control& c) {
      int n = 0;
      const auto until = std::chrono::steady_clock::now() + ts::hangGuard;
      for (; !c.stopRequested() && std::chrono::steady_clock::now() < until; ++n) {
        c.report(0.42);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return n;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(rt::label(rt::taggedObject(app::state().HTRAITE, "txt")), "42 %");
    EXPECT_EQ(app::state().ANNUL, 1);
    progress.done();
    EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  }
  EXPECT_GT(steps, 0);
}

TEST_F(CommandFrameTest, AnErrorClosesTheProgressWindowSilently) {
  rt::ConsoleCapture console;
  try {
    analysis::ProgressWindow progress(false);
    EXPECT_EQ(buttonLabel(), "Cancel");
    analysis::runKernel(progress, "test",
                        [](const kernels::Control&) -> int { throw std::invalid_argument("refused"); });
  } catch (const rt::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Refused.");
  }
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(console.text(), "");
}

TEST_F(CommandFrameTest, TheCutFollowsTheRoundedClampedSelection) {
  rt::Image8 img(4, 5);
  for (int i = 0; i < img.size(); ++i)
    img.data()[i] = static_cast<std::uint8_t>(i);
  app::state().IMG = img;
  const rt::SharedImage cut = analysis::cutSelection({2.4, 9, 0.6, 2.5});
  EXPECT_TRUE((cut.pixels() == img.block(0, 1, 3, 4)).all());
  EXPECT_FALSE(cut.sharesPixelsWith(app::state().IMG));
  // The whole image is not copied.
  EXPECT_TRUE(analysis::cutSelection({1, 5, 1, 4}).sharesPixelsWith(app::state().IMG));
  EXPECT_THROW(analysis::cutSelection({7, 9, 1, 2}), rt::RuntimeError);
}

TEST_F(CommandFrameTest, TheSourceImageIsShownWhenAnotherIsShown) {
  app::AppState& s = app::state();
  s.IMG = fixtures::full(6, 6);
  s.IMGAFF = fixtures::blank(3, 3);
  analysis::showSourceIfNotShown();
  EXPECT_TRUE(s.IMGAFF.sharesPixelsWith(s.IMG));
  EXPECT_EQ(s.AFFICH, 1);
}

TEST_F(CommandFrameTest, NoAnalysisOpenClosesAtOnce) {
  EXPECT_TRUE(analysis::closeOpenAnalysis());
}

}  // namespace
