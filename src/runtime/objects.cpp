#include "runtime/objects.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "runtime/handles.h"

namespace rt {

QObject* taggedObject(const Record& handles, const std::string& tag) {
  if (!handles.has(tag)) throw RuntimeError("Reference to non-existent field '" + tag + "'.");
  QObject* object = objectOf(handles.at(tag).handle());
  if (object == nullptr) throw RuntimeError("Invalid handle object.");
  return object;
}

void setVisible(QObject* object, bool visible) {
  if (auto* menu = qobject_cast<QMenu*>(object))
    menu->menuAction()->setVisible(visible);
  else if (auto* action = qobject_cast<QAction*>(object))
    action->setVisible(visible);
  else if (auto* widget = qobject_cast<QWidget*>(object))
    widget->setVisible(visible);
}

bool isVisible(const QObject* object) {
  if (const auto* menu = qobject_cast<const QMenu*>(object)) return menu->menuAction()->isVisible();
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->isVisible();
  if (const auto* widget = qobject_cast<const QWidget*>(object)) return !widget->isHidden();
  return false;
}

void setLabel(QObject* object, const std::string& text) {
  const QString label = QString::fromStdString(text);
  if (auto* menu = qobject_cast<QMenu*>(object))
    menu->setTitle(label);
  else if (auto* action = qobject_cast<QAction*>(object))
    action->setText(label);
  else if (auto* button = qobject_cast<QAbstractButton*>(object))
    button->setText(label);
  else if (auto* text = qobject_cast<QLabel*>(object))
    text->setText(label);
}

std::string label(const QObject* object) {
  if (const auto* menu = qobject_cast<const QMenu*>(object)) return menu->title().toStdString();
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(object)) return button->text().toStdString();
  if (const auto* text = qobject_cast<const QLabel*>(object)) return text->text().toStdString();
  return {};
}

void setChecked(QObject* object, bool checked) {
  if (auto* action = qobject_cast<QAction*>(object)) {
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

bool onOff(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw RuntimeError("Bad property value: \"" + text + "\" is neither \"on\" nor \"off\".");
}

}  // namespace rt
