// The progress window: its percentage texts, the stop flag its button and close box set, and done.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include "analysis/figTraite.h"
#include "main/AppState.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/widgetActions.h"

namespace {

using rt::Value;
namespace ts = testing_support;

// Each test starts with the figTraite module registered and a fresh application state. Teardown
// deletes every program window and then delivers the posted DeferredDelete events, so the widgets
// are gone before the next test looks windows up by name.
class FigTraiteTest : public testing::Test {
 protected:
  void SetUp() override {
    analysis::registerFigTraite();
    app::resetState();
  }
  void TearDown() override {
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Calls the module with no arguments and no result asked, which opens the window, then finds it
  // by its tag; the result is null if no window opened.
  static QWidget* open() {
    rt::callByName("figTraite", {}, 0);
    return rt::findWindow("figTraite");
  }
  // The operation name is put in front of the arguments, since the module takes it as its first
  // argument. When the module returns no result, an empty Value comes back; the last test relies
  // on this for refresh after done.
  static Value call(const char* op, rt::Args args = {}, int asked = 1) {
    args.insert(args.begin(), Value(op));
    const rt::Results r = rt::callByName("figTraite", args, asked);
    return r.empty() ? Value() : r[0];
  }
  static QLabel* text(QWidget* w) { return w->findChild<QLabel*>("txt"); }
};

// Refresh returns 0 while no stop was asked and shows step / total as a rounded percentage: 1/3
// gives 33.3, so "33 %"; 2/3 gives 66.7, so "67 %"; 1/8 gives 12.5, so "13 %", a half rounding up.
// A total of 0 shows "Inf %", and a missing total is reported on the console.
TEST_F(FigTraiteTest, RefreshShowsTheRoundedPercentage) {
  QWidget* w = open();
  const struct {
    double step, total;
    const char* text;
  } rows[] = {{0, 11, "0 %"}, {1, 3, "33 %"}, {2, 3, "67 %"}, {1, 8, "13 %"}, {11, 11, "100 %"}};
  for (const auto& r : rows) {
    EXPECT_EQ(call("refresh", {Value(r.step), Value(r.total)}).toDouble(), 0);
    EXPECT_EQ(text(w)->text().toStdString(), r.text);
  }
  call("refresh", {Value(1.0), Value(0.0)}, 0);
  EXPECT_EQ(text(w)->text().toStdString(), "Inf %");
  rt::ConsoleCapture console;
  call("refresh", {Value(1.0)}, 0);
  EXPECT_EQ(console.text(), "Too few arguments in the call to 'figTraite/refresh': argument 2 is missing.\n");
}

// The Cancel button sets ANNUL and the flag given to setStopFlag, and refresh then returns 1.
// Opening the window again brings refresh back to 0. The close box asks to stop in the same way
// but leaves the window open.
TEST_F(FigTraiteTest, TheButtonAndTheCloseBoxAskToStopAndReopeningClearsTheFlag) {
  std::atomic<bool> stop{false};
  analysis::setStopFlag(&stop);
  QWidget* w = open();
  EXPECT_EQ(app::state().ANNUL, 0);
  EXPECT_EQ(app::state().HTRAITE.at("figTraite").handle(), rt::handleOf(w));
  ts::click(w, "cmdAnnul");
  EXPECT_EQ(call("refresh", {Value(1.0), Value(2.0)}).toDouble(), 1);
  EXPECT_TRUE(stop);
  EXPECT_EQ(call("isCancel").toDouble(), 1);

  open();
  EXPECT_EQ(call("refresh", {Value(1.0), Value(2.0)}).toDouble(), 0);
  stop = false;
  w->close();  // the close box: a stop request, the window stays
  EXPECT_EQ(app::state().ANNUL, 1);
  EXPECT_TRUE(stop);
  EXPECT_EQ(rt::findWindow("figTraite"), w);
  // The flag is a local of this test, so the pointer is cleared before the test returns.
  analysis::setStopFlag(nullptr);
}

// Text passed to affiche is shown as given, and right alignment still holds for a later
// percentage.
TEST_F(FigTraiteTest, AfficheAlignsRightForLaterTextsToo) {
  QWidget* w = open();
  EXPECT_EQ(call("affiche", {Value("step 3")}).toDouble(), 0);
  EXPECT_EQ(text(w)->text().toStdString(), "step 3");
  call("refresh", {Value(1.0), Value(4.0)}, 0);
  EXPECT_EQ(text(w)->text().toStdString(), "25 %");
  EXPECT_TRUE(text(w)->alignment() & Qt::AlignRight);
}

TEST_F(FigTraiteTest, DoneClosesAndASecondDoneOrRefreshPrintsTheError) {
  open();
  rt::ConsoleCapture console;
  call("done", {}, 0);
  EXPECT_EQ(rt::findWindow("figTraite"), nullptr);
  EXPECT_EQ(console.text(), "");
  // The deferred deletion is delivered so the window object no longer exists when done is called
  // again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  call("done", {}, 0);
  EXPECT_EQ(console.text(), "The progress window is closed.\n");
  console.clear();
  EXPECT_TRUE(call("refresh", {Value(1.0), Value(2.0)}).isEmpty());
  EXPECT_EQ(console.text(), "The progress window is closed.\n");
}

}  // namespace
