// objects.h — the properties of controls and menu items that the code sets by tag.
//
// A menu's visibility and enable state are those of its entry in the menu above it; a menu item's label
// is its text. A read-only plain text box serves as a label whose tabs must show: its label is its text.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {

// The object a handles record names by a tag; raises the runtime error when the record has no such
// field or its object is gone.
QObject* taggedObject(const Record& handles, const std::string& tag);

void setVisible(QObject* object, bool visible);
bool isVisible(const QObject* object);

void setLabel(QObject* object, const std::string& label);
std::string label(const QObject* object);

void setChecked(QObject* object, bool checked);
bool isChecked(const QObject* object);

// Whether a control or menu item takes input; a control's own state, whatever its parents' is.
void setEnabled(QObject* object, bool enabled);
bool isEnabled(const QObject* object);

// List boxes and pop-up lists. Their value counts the items from 1; 0 means no item is chosen. New
// items keep the value when it still names an item, else the first item is chosen.
void setListItems(QObject* list, const std::vector<std::string>& items);
std::vector<std::string> listItems(const QObject* list);
int listValue(const QObject* list);
// A value outside 1..number of items raises a RuntimeError.
void setListValue(QObject* list, int value);

// "on" and "off" as the code passes them.
bool onOff(const std::string& text);

}  // namespace rt
