// objects.h — the properties of controls and menu items that the code sets by tag.
//
// A menu's visibility is that of its entry in the menu above it; a menu item's label is its text.
#pragma once

#include <QObject>
#include <string>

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

// "on" and "off" as the code passes them.
bool onOff(const std::string& text);

}  // namespace rt
