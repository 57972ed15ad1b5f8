// Control properties the code sets by tag: lists, enable states, texts whose tabs must show.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextCursor>
#include <QWidget>
#include <functional>
#include <string>

#include "runtime/handles.h"
#include "runtime/objects.h"

namespace {

using Items = std::vector<std::string>;

// Both kinds of list the layouts use, each in a window of its own.
struct Lists {
  QWidget window;
  QComboBox* combo = new QComboBox(&window);    // owned by the window
  QListWidget* box = new QListWidget(&window);  // owned by the window
  std::vector<QObject*> all() { return {combo, box}; }
};

TEST(Lists, ValueCountsFromOneAndSurvivesNewItemsWhileInRange) {
  Lists lists;
  for (QObject* list : lists.all()) {
    SCOPED_TRACE(list->metaObject()->className());
    EXPECT_EQ(rt::listValue(list), 0);  // empty: nothing chosen
    rt::setListItems(list, {"Non linear", "Linear Log.", "Differential"});
    EXPECT_EQ(rt::listItems(list), (Items{"Non linear", "Linear Log.", "Differential"}));
    EXPECT_EQ(rt::listValue(list), 1);
    rt::setListValue(list, 2);
    EXPECT_EQ(rt::listValue(list), 2);
    rt::setListItems(list, {"Non linear", "Linear Log."});  // 2 still names an item
    EXPECT_EQ(rt::listValue(list), 2);
    rt::setListValue(list, 2);
    rt::setListItems(list, {"Non linear"});  // 2 does not
    EXPECT_EQ(rt::listValue(list), 1);
    rt::setListItems(list, {});
    EXPECT_EQ(rt::listValue(list), 0);
  }
}

TEST(Lists, ValuesOutsideTheItemsAndObjectsThatAreNoListAreRefused) {
  Lists lists;
  for (QObject* list : lists.all()) {
    SCOPED_TRACE(list->metaObject()->className());
    rt::setListItems(list, {"a", "b"});
    for (int bad : {0, 3, -1})
      EXPECT_THROW(rt::setListValue(list, bad), rt::RuntimeError) << bad;
    EXPECT_EQ(rt::listValue(list), 1);
  }
  QLineEdit edit;
  EXPECT_THROW(rt::setListItems(&edit, {"a"}), rt::RuntimeError);
  EXPECT_THROW(rt::listValue(&edit), rt::RuntimeError);
}

TEST(Lists, FillingOrSettingIsNotHeardAsTheUsersChoice) {
  Lists lists;
  QSignalSpy comboChanged(lists.combo, &QComboBox::currentIndexChanged);
  QSignalSpy boxChanged(lists.box, &QListWidget::currentRowChanged);
  for (QObject* list : lists.all()) {
    rt::setListItems(list, {"a", "b"});
    rt::setListValue(list, 2);
  }
  EXPECT_EQ(comboChanged.count(), 0);
  EXPECT_EQ(boxChanged.count(), 0);
}

TEST(EnableState, ControlsMenusAndItemsKeepTheirOwnState) {
  QWidget window;
  auto* edit = new QLineEdit(&window);  // owned by the window
  auto* menu = new QMenu(&window);      // owned by the window
  auto* item = new QAction(&window);    // owned by the window
  for (QObject* object : std::vector<QObject*>{edit, menu, item}) {
    SCOPED_TRACE(object->metaObject()->className());
    EXPECT_TRUE(rt::isEnabled(object));
    rt::setEnabled(object, false);
    EXPECT_FALSE(rt::isEnabled(object));
    rt::setEnabled(object, true);
    EXPECT_TRUE(rt::isEnabled(object));
  }
  // A menu is disabled through its entry in the menu bar, which is what the user sees.
  rt::setEnabled(menu, false);
  EXPECT_FALSE(menu->menuAction()->isEnabled());
  // A control inside a disabled window still reports "on" of itself, as the code set it.
  window.setEnabled(false);
  EXPECT_TRUE(rt::isEnabled(edit));
  EXPECT_FALSE(edit->isEnabled());
}

// The x position, in the box, at which the character at `position` of its text is drawn.
int drawnAt(QPlainTextEdit& box, int position) {
  QTextCursor cursor(box.document());
  cursor.setPosition(position);
  return box.cursorRect(cursor).x();
}

TEST(TextBox, TabsLineUpAndTheTextReadsBackAsSet) {
  QPlainTextEdit box;
  box.setReadOnly(true);
  box.setTabStopDistance(200);
  box.resize(600, 200);
  box.show();
  const std::string text = "\n\tdim : 1.893\n\n\tc : 2.7093\n\nx\tlonger text\tz\n";
  rt::setLabel(&box, text);
  EXPECT_EQ(rt::label(&box), text);
  // Each "\t" reaches the next tab stop, however long the text before it.
  const QString shown = box.toPlainText();
  const int afterShortTab = shown.indexOf("dim");
  const int afterLongTab = shown.indexOf("longer");
  const int afterSecondTab = shown.indexOf("z");
  EXPECT_EQ(drawnAt(box, afterShortTab), drawnAt(box, afterLongTab));
  EXPECT_EQ(drawnAt(box, afterSecondTab) - drawnAt(box, afterLongTab), 200);
}

TEST(TextBox, EditFieldsTakeTheirLabelAsText) {
  QLineEdit edit;
  rt::setLabel(&edit, "2.5");
  EXPECT_EQ(edit.text(), "2.5");
  EXPECT_EQ(rt::label(&edit), "2.5");
}

// What the code finds wrong with a tag or a switch is said in the program's words, naming what it read.
TEST(TaggedObjects, AClosedControlAndAStateOtherThanOnOrOffAreSaid) {
  auto* edit = new QLineEdit;
  const rt::Record handles{{"edMax", rt::Value(rt::handleOf(edit))}};
  EXPECT_EQ(rt::taggedObject(handles, "edMax"), edit);
  delete edit;  // the window holding it closed
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string text;
  };
  const Case cases[] = {
      {"closed control", [&] { rt::taggedObject(handles, "edMax"); },
       "The control, menu or window tagged 'edMax' is closed."},
      {"no such tag", [&] { rt::taggedObject(handles, "edMin"); },
       "The window has no control or menu tagged 'edMin'."},
      {"yes for on", [] { rt::onOff("yes"); }, "The state \"yes\" is neither \"on\" nor \"off\"."},
      {"capital On", [] { rt::onOff("On"); }, "The state \"On\" is neither \"on\" nor \"off\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_TRUE(rt::onOff("on"));
  EXPECT_FALSE(rt::onOff("off"));
}

}  // namespace
