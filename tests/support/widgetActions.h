// widgetActions.h — what a window test does to controls: find them by tag, click, type, act later.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing_support {

// Runs `action` once the event loop (of whatever wait comes next) is running.
inline void later(std::function<void()> action) {
  QTimer::singleShot(0, std::move(action));
}

inline QWidget* child(QWidget* window, const char* tag) {
  return window->findChild<QWidget*>(QString::fromLatin1(tag));
}

inline void click(QWidget* window, const char* tag) {
  QTest::mouseClick(child(window, tag), Qt::LeftButton);
}

// Replaces the text of an edit field, as typing over it would.
inline void type(QWidget* window, const char* tag, const char* text) {
  static_cast<QLineEdit*>(child(window, tag))->setText(QString::fromUtf8(text));
}

}  // namespace testing_support
