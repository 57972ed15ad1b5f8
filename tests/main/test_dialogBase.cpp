// The modal dialog every parameter dialog is: outcomes, checks in order, ANNUL, nesting, entry forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/console.h"
#include "runtime/format.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/layoutFiles.h"
#include "support/scriptedDialogs.h"
#include "support/widgetActions.h"

namespace {

using rt::Record;
using rt::Value;
using testing_support::buttonElement;
using testing_support::child;
using testing_support::click;
using testing_support::later;
using testing_support::layoutText;
using testing_support::textProperty;
using testing_support::type;

// Two dialogs of the same shape: edA must hold a number, edB must not be empty; the result gives both.
// figTwoDlg opens with exactly two inputs and shows the first one in edA.
class DialogBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    app::resetState();
    for (const char* name : {"figOneDlg", "figTwoDlg"}) {
      layouts_.add(
          name,
          layoutText(
              name, "QWidget", textProperty("KeyPressFcn", std::string(name) + "_KeyPressFcn"),
              {"<widget class=\"QLineEdit\" name=\"edA\"/>", "<widget class=\"QLineEdit\" name=\"edB\"/>",
               buttonElement("cmdOk", "cmdOk_Callback"), buttonElement("cmdAnnul", "cmdAnnul_Callback")}));
      app::DialogDefinition definition;
      definition.module = name;
      definition.keyHandler = std::string(name) + "_KeyPressFcn";
      definition.setsBackground = true;
      definition.checks = {
          {[](const Record& h) { return rt::textToNumber(app::editText(h, "edA")).has_value(); },
           "A must be a number."},
          {[](const Record& h) { return !app::editText(h, "edB").empty(); }, "B must not be empty.",
           "Warning !"},
      };
      definition.readFields = [](const Record& h, Record& result) {
        result.set("a", std::stod(app::editText(h, "edA")));
        result.set("b", app::editText(h, "edB"));
      };
      definition.onCancel = [this] { ++cancelHooks_; };
      definition.onConfirm = [this] { ++confirmHooks_; };
      if (std::string(name) == "figTwoDlg") {
        definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 2; };
        definition.fill = [](const Record& h, const rt::Args& inputs) {
          app::setEditText(h, "edA", rt::numberToText(inputs[0].toDouble()));
        };
      }
      app::registerDialog(std::move(definition));
    }
  }

  void TearDown() override {
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char* name : {"figOneDlg", "figTwoDlg"})
      rt::modules().remove(name);
  }

  // Opens figOneDlg as a command does, runs `act` on its window once it waits, returns the result.
  Record run(std::function<void(QWidget*)> act) {
    later([act] { act(rt::findWindow("figOneDlg")); });
    return app::runDialog("figOneDlg");
  }

  testing_support::TemporaryLayouts layouts_;
  testing_support::ScriptedDialogsScope dialogs_;
  int cancelHooks_ = 0;
  int confirmHooks_ = 0;
};

TEST_F(DialogBaseTest, OutcomesAndTheirResultRecords) {
  const Record confirmed{{"annul", Value(0)}, {"a", Value(2.5)}, {"b", Value("x")}};
  const Record cancelled{{"annul", Value(1)}};
  struct Case {
    const char* name;
    std::optional<int> annulBefore;
    std::function<void(QWidget*)> act;
    Record result;
  };
  const auto fill = [](QWidget* w) {
    type(w, "edA", "2.5");
    type(w, "edB", "x");
  };
  const Case cases[] = {
      {"OK", 1, [&](QWidget* w) { fill(w), click(w, "cmdOk"); }, confirmed},
      {"Enter", 1, [&](QWidget* w) { fill(w), QTest::keyClick(child(w, "edA"), Qt::Key_Return); }, confirmed},
      {"Cancel", 0, [&](QWidget* w) { fill(w), click(w, "cmdAnnul"); }, cancelled},
      {"Esc", 0, [&](QWidget* w) { fill(w), QTest::keyClick(child(w, "edB"), Qt::Key_Escape); }, cancelled},
      // A confirmed earlier dialog must not make a closed one look confirmed.
      {"close box", 0, [&](QWidget* w) { fill(w), w->close(); }, cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().ANNUL = c.annulBefore;
    cancelHooks_ = 0;
    confirmHooks_ = 0;
    EXPECT_EQ(run(c.act), c.result);
    const int annul = static_cast<int>(c.result.at("annul").toDouble());
    EXPECT_EQ(app::state().ANNUL, annul);
    EXPECT_EQ(cancelHooks_, annul);
    EXPECT_EQ(confirmHooks_, 1 - annul);
    EXPECT_EQ(rt::findWindow("figOneDlg"), nullptr);  // closed by the entry
  }
  EXPECT_TRUE(dialogs_->shown().empty());
}

TEST_F(DialogBaseTest, FailingChecksWarnInOrderAndKeepWaiting) {
  const Record result = run([](QWidget* w) {
    // Opening does not reset ANNUL, and a failing check leaves it alone.
    EXPECT_EQ(app::state().ANNUL, std::nullopt);
    type(w, "edA", "abc");
    click(w, "cmdOk");  // both checks fail: the first one speaks
    type(w, "edA", "3");
    click(w, "cmdOk");
    QTest::keyClick(child(w, "edA"), Qt::Key_Return);  // Enter runs the same checks
    EXPECT_TRUE(rt::isWaitedOn(w));
    EXPECT_EQ(app::state().ANNUL, std::nullopt);
    EXPECT_EQ(app::editText(rt::storedHandles(w), "edA"), "3");  // what the user typed stays
    type(w, "edB", "y");
    click(w, "cmdOk");
  });
  EXPECT_EQ(result, (Record{{"annul", Value(0)}, {"a", Value(3.0)}, {"b", Value("y")}}));
  EXPECT_EQ(confirmHooks_, 1);  // not run by the refused attempts
  std::vector<std::pair<std::string, std::string>> warnings;
  for (const auto& shown : dialogs_->shown()) {
    EXPECT_EQ(shown.kind, "warning");
    warnings.emplace_back(shown.message, shown.title);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::pair<std::string, std::string>>{{"A must be a number.", "Warning"},
                                                              {"B must not be empty.", "Warning !"},
                                                              {"B must not be empty.", "Warning !"}}));
}

TEST_F(DialogBaseTest, OpeningKeepsANNULAndSetsTheBackground) {
  app::state().ANNUL = 1;
  run([](QWidget* w) {
    EXPECT_EQ(app::state().ANNUL, 1);
    EXPECT_TRUE(w->autoFillBackground());
    EXPECT_EQ(w->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    click(w, "cmdAnnul");
  });
}

TEST_F(DialogBaseTest, NestedDialogsKeepTheirOwnOutcomes) {
  Record inner;
  const Record outer = run([&](QWidget* one) {
    type(one, "edA", "1");
    type(one, "edB", "outer");
    later([&, one] {
      QWidget* two = rt::findWindow("figTwoDlg");
      // The outer dialog is confirmed while the inner one waits; then the inner one is cancelled.
      click(one, "cmdOk");
      click(two, "cmdAnnul");
    });
    inner = app::runDialog("figTwoDlg", {Value(7.0), Value()});
  });
  EXPECT_EQ(inner, (Record{{"annul", Value(1)}}));
  EXPECT_EQ(outer, (Record{{"annul", Value(0)}, {"a", Value(1.0)}, {"b", Value("outer")}}));
  EXPECT_EQ(app::state().ANNUL, 0);  // the outer entry returned last
}

TEST_F(DialogBaseTest, AskedAgainWhileItWaitsTheDialogStaysWithItsFirstCaller) {
  Record second;
  const Record first = run([&](QWidget* w) {
    type(w, "edA", "4");
    type(w, "edB", "z");
    // Were the second request to wait too, this would end it instead of leaving the test hanging.
    auto secondReturned = std::make_shared<bool>(false);
    later([secondReturned, guard = QPointer<QWidget>(w)] {
      if (!*secondReturned && !guard.isNull()) click(guard, "cmdAnnul");
    });
    second = app::runDialog("figOneDlg");
    *secondReturned = true;
    EXPECT_EQ(rt::programWindows().size(), 1u);
    EXPECT_TRUE(rt::isWaitedOn(w));
    click(w, "cmdOk");
  });
  EXPECT_EQ(second, (Record{{"annul", Value(1)}}));
  EXPECT_EQ(first, (Record{{"annul", Value(0)}, {"a", Value(4.0)}, {"b", Value("z")}}));
}

TEST_F(DialogBaseTest, EntryForms) {
  rt::ConsoleCapture console;
  // A first argument that is not text and does not open the window: nothing at all.
  EXPECT_TRUE(rt::callByName("figOneDlg", {Value(3.0)}, 1).empty());
  EXPECT_TRUE(rt::callByName("figTwoDlg", {Value(3.0)}, 1).empty());
  EXPECT_TRUE(rt::programWindows().empty());
  // A text first argument is a call by name, its error printed by the entry.
  EXPECT_TRUE(rt::callByName("figOneDlg", {Value("noSuchFunction")}, 1).empty());
  EXPECT_EQ(console.text(), "No function named 'noSuchFunction'.\n");
  // The inputs reach the filling; a call that asks for no result still waits and closes.
  later([] {
    QWidget* w = rt::findWindow("figTwoDlg");
    EXPECT_EQ(app::editText(rt::storedHandles(w), "edA"), "12");
    w->close();
  });
  EXPECT_TRUE(rt::callByName("figTwoDlg", {Value(12.0), Value("anything")}, 0).empty());
  EXPECT_EQ(app::state().ANNUL, 1);
  EXPECT_TRUE(rt::programWindows().empty());
}

// The field a dialog opens on holds its text selected, as after Tab: what is typed first replaces it.
TEST_F(DialogBaseTest, TheFirstFieldOpensWithItsTextSelected) {
  later([] {
    QWidget* w = rt::findWindow("figTwoDlg");
    auto* edA = static_cast<QLineEdit*>(child(w, "edA"));
    EXPECT_EQ(w->focusWidget(), edA);
    EXPECT_EQ(edA->selectedText(), "12");
    QTest::keyClicks(edA, "6");
    type(w, "edB", "x");
    click(w, "cmdOk");
  });
  const Record result = rt::callByName("figTwoDlg", {Value(12.0), Value("anything")}, 1).at(0).record();
  EXPECT_FALSE(app::isCancelled(result));
  EXPECT_EQ(result.at("a").toDouble(), 6);  // not 126
}

// The first control that takes the keyboard decides: a disabled field is passed over, and a dialog that
// opens on a button has no text selected.
TEST_F(DialogBaseTest, OnlyTheFieldTheDialogOpensOnIsSelected) {
  struct Case {
    const char* name;
    std::vector<std::string> controls;
    bool disablesA;
    const char* selected;  // the field focused and selected; "" none
  };
  const std::string edA = "<widget class=\"QLineEdit\" name=\"edA\"/>";
  const std::string edB = "<widget class=\"QLineEdit\" name=\"edB\"/>";
  const std::string rbA = "<widget class=\"QRadioButton\" name=\"rbA\"/>";
  const Case cases[] = {
      {"the first field disabled", {edA, edB}, true, "edB"},
      {"a radio button first", {rbA, edA, edB}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> controls = c.controls;
    controls.push_back(buttonElement("cmdOk", "cmdOk_Callback"));
    controls.push_back(buttonElement("cmdAnnul", "cmdAnnul_Callback"));
    layouts_.add("figFirstDlg", layoutText("figFirstDlg", "QWidget", "", controls));
    app::DialogDefinition definition;
    definition.module = "figFirstDlg";
    definition.fill = [&c](const Record& h, const rt::Args&) {
      app::setEditText(h, "edA", "12");
      app::setEditText(h, "edB", "34");
      if (c.disablesA) app::control(h, "edA")->setEnabled(false);
    };
    app::registerDialog(std::move(definition));
    later([&c] {
      QWidget* w = rt::findWindow("figFirstDlg");
      for (const char* tag : {"edA", "edB"}) {
        auto* field = static_cast<QLineEdit*>(child(w, tag));
        const bool selected = std::string(tag) == c.selected;
        EXPECT_EQ(field->selectedText(), selected ? field->text() : QString()) << tag;
        if (selected) {
          EXPECT_EQ(w->focusWidget(), field);
        }
      }
      click(w, "cmdAnnul");
    });
    EXPECT_TRUE(app::isCancelled(app::runDialog("figFirstDlg")));
    rt::modules().remove("figFirstDlg");
  }
}

}  // namespace
