/*
 * Saves a picture of the walk as NAME.png when MORVALIS_SCREENSHOTS names a folder, creating it
 * first; returns "" whenever nothing is written.
 */
#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdlib>

namespace acceptance {

namespace {

// Five rounds of events, each up to 20 ms plus a 20 ms sleep, so windows just shown have painted.
void letWindowsPaint() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

}  // namespace

std::string screenshot(const std::string& name) {
  const char* folder = std::getenv("MORVALIS_SCREENSHOTS");
  if (!folder || !*folder) return "";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  letWindowsPaint();
  QPixmap picture;
  // Offscreen has no screen, so the active window, else the active modal widget, is grabbed.
  if (QGuiApplication::platformName() == "offscreen") {
    QWidget* window = QApplication::activeWindow();
    if (!window) window = QApplication::activeModalWidget();
    if (window) picture = window->grab();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    picture = screen->grabWindow(0);
  }
  // No window or no primary screen leaves the pixmap null.
  if (picture.isNull()) return "";
  const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString(name) + ".png");
  return picture.save(path, "PNG") ? path.toStdString() : "";
}

}  // namespace acceptance
