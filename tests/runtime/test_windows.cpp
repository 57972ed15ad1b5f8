/*
 * Exercises the runtime's window layer: a layout opens as one window per name with a stored
 * handles record, and button, key, mouse and close events reach module callbacks by name. The
 * waits (waitOn, waitForUserData, waitUntilAllWindowsClosed) return once something resumes them.
 * The fixture registers two identical dialog modules so that nested dialogs can be tested. Tests
 * queue user actions with later before entering a wait, and each wait's expected result shows that
 * those actions run while it waits.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/layoutFiles.h"
#include "support/widgetActions.h"

namespace {

using rt::Args;
using rt::Results;
using rt::Value;
using testing_support::buttonElement;
using testing_support::child;
using testing_support::later;
using testing_support::layoutText;
using testing_support::textProperty;

// A dialog module on the wait protocol: OK and Cancel resume the wait, Esc and Enter act as them.
class WindowsTest : public testing::Test {
 protected:
  // The two layouts differ only in name: each has a window-level KeyPressFcn named after it, an
  // edit field, two buttons bound to the callbacks below, and an Axes.
  void SetUp() override {
    for (const char* name : {"figTest", "figOther"}) {
      layouts_.add(
          name,
          layoutText(
              name, "QWidget", textProperty("KeyPressFcn", std::string(name) + "_KeyPressFcn"),
              {"<widget class=\"QLineEdit\" name=\"edValue\"/>", buttonElement("cmdOk", "cmdOk_Callback"),
               buttonElement("cmdAnnul", "cmdAnnul_Callback"), "<widget class=\"Axes\" name=\"axe\"/>"}));
      addDialogModule(name);
    }
  }

  void TearDown() override {
    // Windows are deleted and deferred deletions flushed before the modules are removed, so
    // deletions queued as events finish while the modules still exist.
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char* name : {"figTest", "figOther"})
      rt::modules().remove(name);
  }

  void addDialogModule(const std::string& name) {
    rt::Module& m = rt::modules().add(name);
    // open() below reaches this branch through callByName with no arguments and one wanted result.
    m.setOpenBranch([name](const Args&, int) {
      QWidget* w = rt::openLayout(name);
      rt::storeHandles(w, rt::makeHandles(w));
      w->show();
      return Results{Value(rt::handleOf(w))};
    });
    // The first field of the handles record is the window's own tag, as the tag order in the first
    // test shows, so any control's callback can find its dialog this way.
    const auto windowOf = [](const rt::CallbackArgs& a) {
      return rt::objectAs<QWidget>(a.handles.record().at(a.handles.record().fields().front().first).handle());
    };
    // Only OK records its arguments, so the tests can check what a button callback receives.
    rt::addCallback(m, "cmdOk_Callback", 10, [this, windowOf](const rt::CallbackArgs& a) {
      calls_.push_back(a);
      rt::resumeWait(windowOf(a), rt::waitConfirmed);
    });
    rt::addCallback(m, "cmdAnnul_Callback", 20, [windowOf](const rt::CallbackArgs& a) {
      rt::resumeWait(windowOf(a), rt::waitCancelled);
    });
    // Esc and Enter are forwarded with the same source, event and handles, so OK and Cancel run
    // just as if they had been clicked.
    rt::addCallback(m, name + "_KeyPressFcn", 30, [name](const rt::CallbackArgs& a) {
      QWidget* w = rt::objectAs<QWidget>(a.source.handle());
      const std::string c = rt::currentCharacter(w);
      if (c == "\x1b") rt::callByName("cmdAnnul_Callback", {a.source, a.event, a.handles}, 0);
      if (c == "\r") rt::callByName("cmdOk_Callback", {a.source, a.event, a.handles}, 0);
    });
  }

  // Runs the module's open branch by name, then finds the window by layout name; opening again
  // returns the window already there.
  static QWidget* open(const char* name) {
    rt::callByName(name, {}, 1);
    return rt::findWindow(name);
  }

  testing_support::TemporaryLayouts layouts_;
  std::vector<rt::CallbackArgs> calls_;
};

// The tags come out window first, then the controls in layout order, and each maps to its widget.
// A second open must add no window and change no handle.
TEST_F(WindowsTest, OneInstancePerLayoutAndHandlesRebuilt) {
  QWidget* first = open("figTest");
  const rt::Record handles = rt::storedHandles(first);
  QWidget* again = open("figTest");
  EXPECT_EQ(first, again);
  EXPECT_EQ(rt::programWindows().size(), 1u);
  EXPECT_EQ(rt::storedHandles(again), handles);
  std::vector<std::string> tags;
  for (const auto& [tag, value] : handles.fields())
    tags.push_back(tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"figTest", "edValue", "cmdOk", "cmdAnnul", "axe"}));
  EXPECT_EQ(rt::objectOf(handles.at("cmdOk").handle()), child(first, "cmdOk"));
  EXPECT_NE(qobject_cast<rt::Axes*>(child(first, "axe")), nullptr);
}

// The error message must name the missing .ui file.
TEST_F(WindowsTest, MissingLayoutIsARuntimeError) {
  try {
    rt::openLayout("figMissing");
    FAIL() << "no error";
  } catch (const rt::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("figMissing.ui"), std::string::npos);
  }
}

// The button's callback gets the button as source, an empty event and the window's stored handles.
TEST_F(WindowsTest, ButtonClickReachesItsCallbackByName) {
  QWidget* w = open("figTest");
  later([&] { QTest::mouseClick(child(w, "cmdOk"), Qt::LeftButton); });
  EXPECT_EQ(rt::waitOn(w), rt::waitConfirmed);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].source.handle(), rt::handleOf(child(w, "cmdOk")));
  EXPECT_TRUE(calls_[0].event.isEmpty());
  EXPECT_EQ(calls_[0].handles.record(), rt::storedHandles(w));
}

// Every way of answering the dialog maps to one outcome, and the close box counts as Cancel.
TEST_F(WindowsTest, DialogOutcomes) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> act;
    int outcome;
  };
  const Case cases[] = {
      {"OK", [](QWidget* w) { QTest::mouseClick(child(w, "cmdOk"), Qt::LeftButton); }, rt::waitConfirmed},
      {"Cancel", [](QWidget* w) { QTest::mouseClick(child(w, "cmdAnnul"), Qt::LeftButton); },
       rt::waitCancelled},
      {"Esc in the edit field", [](QWidget* w) { QTest::keyClick(child(w, "edValue"), Qt::Key_Escape); },
       rt::waitCancelled},
      {"Enter in the edit field", [](QWidget* w) { QTest::keyClick(child(w, "edValue"), Qt::Key_Return); },
       rt::waitConfirmed},
      {"close box", [](QWidget* w) { w->close(); }, rt::waitCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget* w = open("figTest");
    later([&] { c.act(w); });
    EXPECT_EQ(rt::waitOn(w), c.outcome);
    // The wait ends; the window stays for its entry function to read and close.
    EXPECT_EQ(rt::findWindow("figTest"), w);
    // Deleting the window makes the next case's open create a new one instead of returning this
    // one.
    rt::deleteWindow(w);
  }
}

// Typed digits do not end the wait; only Cancel does, and the field keeps its text.
TEST_F(WindowsTest, TypingInAFieldIsNotAnAnswer) {
  QWidget* w = open("figTest");
  later([&] {
    QTest::keyClicks(child(w, "edValue"), "2.5");
    QTest::mouseClick(child(w, "cmdAnnul"), Qt::LeftButton);
  });
  EXPECT_EQ(rt::waitOn(w), rt::waitCancelled);
  EXPECT_EQ(static_cast<QLineEdit*>(child(w, "edValue"))->text(), "2.5");
  EXPECT_EQ(rt::currentCharacter(w), "");  // keys a control takes are not the window's
}

// The outer wait cannot return before the inner one does, because the inner wait runs inside it.
// Each wait still returns the outcome given to its own window, not the last one given.
TEST_F(WindowsTest, NestedWaitsKeepTheirOwnOutcomes) {
  QWidget* outer = open("figTest");
  int inner = -1;
  later([&] {
    QWidget* w = open("figOther");
    later([&, w] {
      // The outer dialog is confirmed while the inner one still waits, then the inner one is cancelled.
      QTest::mouseClick(child(outer, "cmdOk"), Qt::LeftButton);
      QTest::mouseClick(child(w, "cmdAnnul"), Qt::LeftButton);
    });
    inner = rt::waitOn(w);
  });
  EXPECT_EQ(rt::waitOn(outer), rt::waitConfirmed);
  EXPECT_EQ(inner, rt::waitCancelled);
}

// Deleting the outer window while the inner wait runs ends the outer wait as cancelled, leaves the
// inner outcome alone, and removes the window from lookup.
TEST_F(WindowsTest, WindowDestroyedDuringANestedWaitEndsItsWaitCleanly) {
  QWidget* outer = open("figTest");
  int inner = -1;
  later([&] {
    QWidget* w = open("figOther");
    later([&, w] {
      delete outer;  // gone for good, not only closed
      QTest::mouseClick(child(w, "cmdOk"), Qt::LeftButton);
    });
    inner = rt::waitOn(w);
  });
  EXPECT_EQ(rt::waitOn(outer), rt::waitCancelled);
  EXPECT_EQ(inner, rt::waitConfirmed);
  EXPECT_EQ(rt::findWindow("figTest"), nullptr);
}

// Storing user data ends the wait even when the value is unchanged, round after round; deleting
// the window ends it with false.
TEST_F(WindowsTest, UserDataWaitEndsOnEveryStore) {
  QWidget* w = open("figTest");
  rt::setUserData(w, Value(3.0));
  for (int round = 0; round < 2; ++round) {
    later([&] { rt::setUserData(w, Value(3.0)); });  // the same value again
    EXPECT_TRUE(rt::waitForUserData(w));
  }
  later([&] { rt::deleteWindow(w); });
  EXPECT_FALSE(rt::waitForUserData(w));
}

// Closing one window and deleting the other both count as gone, and the wait returns only after
// the second.
TEST_F(WindowsTest, WaitForAllWindowsEndsWithTheLastOne) {
  QWidget* a = open("figTest");
  QWidget* b = open("figOther");
  later([&] {
    a->close();  // no wait and no close handler: the close box closes it
    later([&] { rt::deleteWindow(b); });
  });
  rt::waitUntilAllWindowsClosed();
  EXPECT_TRUE(rt::programWindows().empty());
}

// Window-level handlers get mouse and close events. A button naming a missing callback reports to
// the console without throwing, and a CloseRequestFcn that does not close keeps the window.
TEST_F(WindowsTest, WindowEventsAndCallbackErrorsReachTheConsole) {
  layouts_.add("figEvents", layoutText("figEvents", "QWidget",
                                       textProperty("WindowButtonDownFcn", "figEvents_WindowButtonDownFcn") +
                                           textProperty("CloseRequestFcn", "figEvents_CloseRequestFcn"),
                                       {"<widget class=\"Axes\" name=\"axe\"/>",
                                        buttonElement("cmdBad", "noSuchCallback")}));
  rt::Module& m = rt::modules().add("figEvents");
  std::vector<std::string> seen;
  rt::addCallback(m, "figEvents_WindowButtonDownFcn", 1, [&](const rt::CallbackArgs& a) {
    QWidget* w = rt::objectAs<QWidget>(a.source.handle());
    const QPointF p = rt::currentPoint(w);
    seen.push_back(rt::selectionType(w) + " " + std::to_string(int(p.x())) + " " +
                   std::to_string(int(p.y())));
  });
  rt::addCallback(m, "figEvents_CloseRequestFcn", 1,
                  [&](const rt::CallbackArgs&) { seen.push_back("close"); });
  QWidget* w = rt::openLayout("figEvents");
  rt::storeHandles(w, rt::makeHandles(w));
  w->resize(200, 100);
  w->show();
  QWidget* axe = child(w, "axe");
  // The click point in window pixels, against which the reported point is checked.
  const QPoint at = axe->mapTo(w, QPoint(5, 6));
  rt::ConsoleCapture console;
  QTest::mouseClick(axe, Qt::RightButton, {}, QPoint(5, 6));
  QTest::mouseClick(child(w, "cmdBad"), Qt::LeftButton);
  w->close();  // its own close handler decides: the window stays
  // A right click reads as alt. The point's y counts up from the bottom of the 100-pixel-high
  // window, so row at.y() becomes 99 - at.y(): row 10 reads 89, while x stays as it is.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "alt " + std::to_string(at.x()) + " " + std::to_string(99 - at.y()), "close"}));
  // The missing callback gives one console line instead of an exception.
  EXPECT_EQ(console.text(), "No function named 'noSuchCallback'.\n");
  EXPECT_EQ(rt::findWindow("figEvents"), w);
  // figEvents was added by this test, and TearDown removes only figTest and figOther.
  rt::modules().remove("figEvents");
}

// moveToTopRight puts the frame's top-right corner on the top-right of the screen's available
// area, both before the window shows and after it has been moved elsewhere.
TEST_F(WindowsTest, WindowMovedToTheTopRightStaysThereWhenShownAndReturnsOnRequest) {
  // A shown, framed window that a new one would be centred over.
  QWidget* owner = open("figTest");
  owner->activateWindow();
  QWidget* w = rt::openLayout("figOther");
  w->resize(300, 200);
  rt::moveToTopRight(w);
  w->show();
  const QRect room = w->screen()->availableGeometry();
  EXPECT_EQ(w->frameGeometry().topRight(), room.topRight());
  w->move(room.topLeft() + QPoint(20, 30));
  rt::moveToTopRight(w);
  EXPECT_EQ(w->frameGeometry().topRight(), room.topRight());
}

// For a checkable item bound to a callback, the runtime leaves the mark alone and the callback
// decides it; an unbound item and a check box behave as Qt makes them.
TEST_F(WindowsTest, CheckMarksOfBoundMenuItemsAreLeftToTheCode) {
  const std::string checkable = "<property name=\"checkable\"><bool>true</bool></property>";
  layouts_.add("figMenus", layoutText("figMenus", "QWidget",
                                      "<action name=\"mnuTent\">" + checkable +
                                          textProperty("callback", "mnuTent_Callback") +
                                          "</action><action name=\"mnuFree\">" + checkable + "</action>",
                                      {"<widget class=\"QCheckBox\" name=\"chkES\">" +
                                       textProperty("callback", "chkES_Callback") + "</widget>"}));
  rt::Module& m = rt::modules().add("figMenus");
  std::vector<bool> seen;
  // The callback reads the mark, then sets it.
  rt::addCallback(m, "mnuTent_Callback", 1, [&](const rt::CallbackArgs& a) {
    QObject* item = rt::objectOf(a.source.handle());
    seen.push_back(rt::isChecked(item));
    rt::setChecked(item, true);
  });
  rt::addCallback(m, "chkES_Callback", 2, [&](const rt::CallbackArgs& a) {
    seen.push_back(rt::isChecked(rt::objectOf(a.source.handle())));
  });
  QWidget* w = rt::openLayout("figMenus");
  rt::storeHandles(w, rt::makeHandles(w));
  w->show();
  auto* tent = w->findChild<QAction*>("mnuTent");
  auto* free = w->findChild<QAction*>("mnuFree");
  ASSERT_NE(tent, nullptr);
  ASSERT_NE(free, nullptr);
  tent->trigger();
  EXPECT_TRUE(tent->isChecked());
  tent->trigger();  // checked: choosing it again does not take the mark away
  EXPECT_TRUE(tent->isChecked());
  QTest::mouseClick(child(w, "chkES"), Qt::LeftButton);  // a check box toggles before its callback
  // false from the first menu choice, true from the second, which saw the mark the first had set,
  // and true from the check box.
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
  free->trigger();  // no callback: nothing owns the mark but Qt
  EXPECT_TRUE(free->isChecked());
  rt::modules().remove("figMenus");
}

}  // namespace
