// menuKeys.h — the keyboard keys (the letters after "&") that the items of a menu share.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// The key of an item: the letter after a single "&", lower-cased; none when it has no key.
inline QString menuKey(const QString& text) {
  static const QRegularExpression key(QStringLiteral("&([^&])"));
  const QRegularExpressionMatch m = key.match(text);
  return m.hasMatch() ? m.captured(1).toLower() : QString();
}

// For every menu and menu bar of a window, the items (object names) that share a key, as
// "menu: key: item item"; only the items shown when `shownOnly`.
inline std::vector<std::string> sharedMenuKeys(const QWidget* window, bool shownOnly) {
  std::vector<std::string> shared;
  std::vector<const QWidget*> menus;
  for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
    menus.push_back(bar);
  for (const QMenu* menu : window->findChildren<QMenu*>())
    menus.push_back(menu);
  for (const QWidget* menu : menus) {
    std::map<QString, std::vector<std::string>> byKey;
    for (const QAction* action : menu->actions()) {
      if (action->isSeparator() || (shownOnly && !action->isVisible())) continue;
      const QString key = menuKey(action->text());
      if (key.isEmpty()) continue;
      const QObject* named = action->menu() ? static_cast<const QObject*>(action->menu()) : action;
      byKey[key].push_back(named->objectName().toStdString());
    }
    for (const auto& [key, items] : byKey) {
      if (items.size() < 2) continue;
      std::string line = menu->objectName().toStdString() + ": " + key.toStdString() + ":";
      for (const std::string& item : items)
        line += " " + item;
      shared.push_back(line);
    }
  }
  return shared;
}

}  // namespace testing_support
