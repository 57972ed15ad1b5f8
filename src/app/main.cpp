// The program entry: the application object, then the program with the command-line arguments.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "main/programEntry.h"

namespace {

std::unique_ptr<QApplication> startGraphics(int& argc, char** argv) {
  const app::GraphicsStartReport report;
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<QApplication> application = startGraphics(argc, argv);
  // The program ends when its own windows are closed, not when Qt thinks the last one is.
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::string> arguments;
  for (const QString& argument : QApplication::arguments().mid(1))
    arguments.push_back(argument.toStdString());
  return app::runProgram(arguments);
}
