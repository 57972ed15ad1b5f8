// The program entry: the application object, then the program with the command-line arguments.
#include <QApplication>
#include <string>
#include <vector>

#include "main/programEntry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The program ends when its own windows are closed, not when Qt thinks the last one is.
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::string> arguments;
  for (const QString& argument : QApplication::arguments().mid(1))
    arguments.push_back(argument.toStdString());
  return app::runProgram(arguments);
}
