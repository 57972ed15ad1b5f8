// The point-picking helper as any answering window uses it: what it sets while waiting, which stores end
// the wait, and what it restores on every way out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/mainWindowFixture.h"
#include "view/pick.h"

namespace {

using rt::Value;

class PickTest : public MainWindowTest {
 protected:
  rt::Axes* seriesAxes() const { return rt::objectAs<rt::Axes>(app::state().H.at("axeSerie").handle()); }

  void SetUp() override {
    MainWindowTest::SetUp();
    greyedBefore_.setEnabled(false);
  }

  view::PickSpec spec(view::PickAnswer answer, Value preset = Value()) {
    return {window_,
            7,
            seriesAxes(),
            [this](const std::string& v) { ownMenus_.push_back(v); },
            answer,
            preset,
            {&held_, &greyedBefore_}};
  }

  void expectRestored() {
    const app::AppState& s = app::state();
    EXPECT_EQ(s.BLOQUE, 0);
    EXPECT_EQ(rt::pointer(window_), "arrow");
    EXPECT_FALSE(rt::handleExists(s.HLINE));
    EXPECT_TRUE(visible("mnuFichier"));
    EXPECT_EQ(ownMenus_.back(), "on");
    EXPECT_TRUE(held_.isEnabled());
    EXPECT_FALSE(greyedBefore_.isEnabled());
  }

  std::vector<std::string> ownMenus_;
  // Controls the answering window cannot take changes of during the pick: one enabled, one greyed already.
  QWidget held_, greyedBefore_;
};

TEST_F(PickTest, EveryStoreAnswersAndTheWindowIsRestored) {
  const double left = seriesAxes()->xLim().first;  // where the guide line starts
  QTimer::singleShot(0, [&] {
    const app::AppState& s = app::state();
    EXPECT_EQ(s.BLOQUE, 7);
    EXPECT_EQ(rt::pointer(window_), "crosshair");
    EXPECT_EQ(rt::userData(window_), Value(-1.0));
    const rt::Item* guide = rt::findItem(s.HLINE);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->color, QColor::fromRgbF(1, 0, 1));
    EXPECT_EQ(guide->xData, (std::vector<double>{left, left}));
    EXPECT_EQ(ownMenus_, std::vector<std::string>{"off"});
    EXPECT_FALSE(visible("mnuFichier"));
    EXPECT_FALSE(held_.isEnabled());
    EXPECT_FALSE(greyedBefore_.isEnabled());
    // A pick inside the pick is refused and leaves this one waiting.
    EXPECT_THROW(view::pickPoint(spec(view::PickAnswer::AnyStore)), rt::RuntimeError);
    EXPECT_EQ(s.BLOQUE, 7);
    EXPECT_NE(rt::findItem(s.HLINE), nullptr);
    rt::setUserData(window_, Value(-1.0));  // the value it already holds still answers
  });
  EXPECT_EQ(view::pickPoint(spec(view::PickAnswer::AnyStore, Value(-1.0))), Value(-1.0));
  expectRestored();
}

TEST_F(PickTest, AChangedValueRuleWaitsThroughEqualStores) {
  rt::setUserData(window_, Value(3.0));
  int stores = 0;
  QTimer::singleShot(0, [&] {
    rt::setUserData(window_, Value(3.0));
    ++stores;
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(app::state().BLOQUE, 7);  // still waiting after the equal store
      rt::setUserData(window_, Value(5.0));
      ++stores;
    });
  });
  EXPECT_EQ(view::pickPoint(spec(view::PickAnswer::ChangedValue)), Value(5.0));
  EXPECT_EQ(stores, 2);
  expectRestored();
}

TEST_F(PickTest, AWindowClosedDuringThePickEndsItWithAnError) {
  QWidget* other = rt::openLayout("figSelect");
  other->show();
  view::PickSpec s = spec(view::PickAnswer::AnyStore);
  s.window = other;
  s.held.push_back(new QWidget(other));  // owned by the window, gone with it
  QTimer::singleShot(0, [&] { rt::deleteWindow(other); });
  EXPECT_THROW(view::pickPoint(s), rt::RuntimeError);
  const app::AppState& st = app::state();
  EXPECT_TRUE(held_.isEnabled());
  EXPECT_FALSE(greyedBefore_.isEnabled());
  EXPECT_EQ(st.BLOQUE, 0);
  EXPECT_FALSE(rt::handleExists(st.HLINE));
  EXPECT_TRUE(visible("mnuFichier"));
}

}  // namespace
