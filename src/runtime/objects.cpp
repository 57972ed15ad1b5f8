/*
 * Reads and sets the properties of Qt objects that a handles record names: visibility, label,
 * checked and enabled state, and the items and selection of list controls. Each function picks its
 * branch with qobject_cast, testing QMenu before QWidget because a menu is also a widget, and its
 * visible and enabled states belong to its action in the menu above. Setters leave other kinds of
 * object unchanged without error, but the list functions throw for anything other than a combo box
 * or a list widget. List values count from 1, with 0 meaning nothing is selected, and list setters
 * block signals so no callback hears them.
 */
#include "runtime/objects.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QWidget>

#include "runtime/errorTexts.h"
#include "runtime/handles.h"

namespace rt {

// A tag missing from the record and a control that is already closed give different errors; the
// missing tag is checked first.
QObject* taggedObject(const Record& handles, const std::string& tag) {
  if (!handles.has(tag)) throw RuntimeError(noControlText(tag));
  QObject* object = objectOf(handles.at(tag).handle());
  if (object == nullptr) throw RuntimeError(closedControlText(tag));
  return object;
}

namespace {

// Calls `set` with what a menu property belongs to: a menu's entry in the menu above it, a menu item, or
// a control.
template <typename Set>
void setOnItem(QObject* object, Set set) {
  // A menu is also a QWidget, so it must be caught here, or the setting would go to the popup
  // rather than to its entry; any other kind of object never reaches `set`.
  if (auto* menu = qobject_cast<QMenu*>(object))
    set(menu->menuAction());
  else if (auto* action = qobject_cast<QAction*>(object))
    set(action);
  else if (auto* widget = qobject_cast<QWidget*>(object))
    set(widget);
}

}  // namespace

void setVisible(QObject* object, bool visible) {
  setOnItem(object, [visible](auto* item) { item->setVisible(visible); });
}

bool isVisible(const QObject* object) {
  if (const auto* menu = qobject_cast<const QMenu*>(object)) return menu->menuAction()->isVisible();
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->isVisible();
  // isHidden reads only the widget's own hidden flag, so a control whose window is not shown still
  // reports visible.
  if (const auto* widget = qobject_cast<const QWidget*>(object)) return !widget->isHidden();
  return false;
}

void setLabel(QObject* object, const std::string& text) {
  const QString label = QString::fromStdString(text);
  // For a kind not handled here the label is left as it is, and label() gives empty text for it.
  if (auto* menu = qobject_cast<QMenu*>(object))
    menu->setTitle(label);
  else if (auto* action = qobject_cast<QAction*>(object))
    action->setText(label);
  else if (auto* button = qobject_cast<QAbstractButton*>(object))
    button->setText(label);
  else if (auto* text = qobject_cast<QLabel*>(object))
    text->setText(label);
  else if (auto* box = qobject_cast<QPlainTextEdit*>(object))
    box->setPlainText(label);
  else if (auto* edit = qobject_cast<QLineEdit*>(object))
    edit->setText(label);
}

std::string label(const QObject* object) {
  if (const auto* menu = qobject_cast<const QMenu*>(object)) return menu->title().toStdString();
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text().toStdString();
  if (const auto* text = qobject_cast<const QLabel*>(object)) return text->text().toStdString();
  if (const auto* box = qobject_cast<const QPlainTextEdit*>(object)) return box->toPlainText().toStdString();
  if (const auto* edit = qobject_cast<const QLineEdit*>(object)) return edit->text().toStdString();
  return {};
}

void setChecked(QObject* object, bool checked) {
  if (auto* action = qobject_cast<QAction*>(object)) {
    // An action must be made checkable first: Qt ignores setChecked on one that is not. A button
    // is not made checkable, so a plain push button stays unchecked.
    action->setCheckable(true);
    action->setChecked(checked);
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setChecked(checked);
  }
}

bool isChecked(const QObject* object) {
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->isChecked();
  if (const auto* button = qobject_cast<const QAbstractButton*>(object)) return button->isChecked();
  return false;
}

void setEnabled(QObject* object, bool enabled) {
  setOnItem(object, [enabled](auto* item) { item->setEnabled(enabled); });
}

bool isEnabled(const QObject* object) {
  if (const auto* menu = qobject_cast<const QMenu*>(object)) return menu->menuAction()->isEnabled();
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->isEnabled();
  // A control disabled with its window still says "on" of itself.
  if (const auto* widget = qobject_cast<const QWidget*>(object))
    return !widget->testAttribute(Qt::WA_ForceDisabled);
  return false;
}

namespace {

QStringList toQt(const std::vector<std::string>& items) {
  QStringList out;
  for (const std::string& item : items)
    out.push_back(QString::fromStdString(item));
  return out;
}

[[noreturn]] void notAList() {
  throw RuntimeError("The object is not a list.");
}

}  // namespace

void setListItems(QObject* list, const std::vector<std::string>& items) {
  const int count = static_cast<int>(items.size());
  // Read before clearing, and it throws for a non-list before anything changes. A kept value of 3
  // stays 3 with 5 new items, becomes 1 with 2 items, and becomes 0 with none, where index -1
  // clears the selection.
  const int kept = listValue(list);
  const int value = kept >= 1 && kept <= count ? kept : (count > 0 ? 1 : 0);
  // Filling a list is not the user's choice: no callback may hear it.
  const QSignalBlocker quiet(list);
  if (auto* combo = qobject_cast<QComboBox*>(list)) {
    combo->clear();
    combo->addItems(toQt(items));
    combo->setCurrentIndex(value - 1);
  } else if (auto* box = qobject_cast<QListWidget*>(list)) {
    box->clear();
    box->addItems(toQt(items));
    box->setCurrentRow(value - 1);
  } else {
    notAList();
  }
}

std::vector<std::string> listItems(const QObject* list) {
  std::vector<std::string> out;
  if (const auto* combo = qobject_cast<const QComboBox*>(list)) {
    for (int i = 0; i < combo->count(); ++i)
      out.push_back(combo->itemText(i).toStdString());
  } else if (const auto* box = qobject_cast<const QListWidget*>(list)) {
    for (int i = 0; i < box->count(); ++i)
      out.push_back(box->item(i)->text().toStdString());
  } else {
    notAList();
  }
  return out;
}

int listValue(const QObject* list) {
  if (const auto* combo = qobject_cast<const QComboBox*>(list)) return combo->currentIndex() + 1;
  if (const auto* box = qobject_cast<const QListWidget*>(list)) return box->currentRow() + 1;
  // notAList never returns, so no value is needed after it.
  notAList();
}

void setListValue(QObject* list, int value) {
  // listItems throws first for a non-list. For an empty list every value is outside 1..0; value 4
  // with 3 items gives "outside 1..3".
  const int count = static_cast<int>(listItems(list).size());
  if (value < 1 || value > count)
    throw RuntimeError("The list value " + std::to_string(value) + " is outside 1.." + std::to_string(count) +
                       ".");
  const QSignalBlocker quiet(list);
  if (auto* combo = qobject_cast<QComboBox*>(list))
    combo->setCurrentIndex(value - 1);
  else if (auto* box = qobject_cast<QListWidget*>(list))
    box->setCurrentRow(value - 1);
}

// Only these exact lowercase words are accepted; "On" or "" throws.
bool onOff(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw RuntimeError(notOnOffText(text));
}

}  // namespace rt
