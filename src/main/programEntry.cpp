#include "main/programEntry.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/console.h"
#include "runtime/windows.h"

namespace app {

int exitStatus(const rt::Results& results) {
  if (results.empty() || results[0].isEmpty() || !results[0].isNumeric()) return 0;
  const double first = results[0].toDouble();
  return std::isfinite(first) ? static_cast<int>(std::trunc(first)) : 0;
}

std::string exceptionReport(const std::exception& error) {
  // Our errors carry no source position.
  return std::string("Exception!  File: No File Info., Line: 0\n    ") + error.what();
}

namespace {

QtMessageHandler qtHandler = nullptr;
QString platformWarning;

// Qt's closing message only says that no platform could be started; the platform's own first warning
// says why (a display that cannot be opened).
std::string graphicsStartFailure(const QString& fatalMessage) {
  QString why = (platformWarning.isEmpty() ? fatalMessage : platformWarning).section('\n', 0, 0).trimmed();
  while (why.endsWith('.'))
    why.chop(1);
  return "The graphics system could not start: " + why.toStdString() + ".";
}

void reportStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    const bool platform = context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa");
    if (platform && platformWarning.isEmpty() && (type == QtWarningMsg || type == QtCriticalMsg))
      platformWarning = message;
    if (qtHandler != nullptr) qtHandler(type, context, message);
    return;
  }
  rt::printLine(exceptionReport(rt::RuntimeError(graphicsStartFailure(message))));
  // Qt is half-built here and returns no control: leave without its atexit work, after the report.
  rt::consoleStream().flush();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

GraphicsStartReport::GraphicsStartReport() {
  platformWarning.clear();
  qtHandler = qInstallMessageHandler(reportStartMessage);
}

GraphicsStartReport::~GraphicsStartReport() {
  qInstallMessageHandler(qtHandler);
}

namespace {

// A named function runs as figMain's entry would run it, but its failure is the program's status.
int runNamedFunction(const std::vector<std::string>& arguments) {
  rt::Args rest;
  for (std::size_t i = 1; i < arguments.size(); ++i)
    rest.emplace_back(arguments[i]);
  const rt::Module* main = rt::modules().find("figMain");
  try {
    rt::CurrentModuleScope scope(main);
    return exitStatus(rt::callByName(arguments.front(), rest, 1));
  } catch (const std::exception& e) {
    rt::printLine(e.what());
    return 1;
  }
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments) {
  registerModules();
  int status = 0;
  if (arguments.empty()) {
    try {
      rt::callByName("figMain", {}, 1);
    } catch (const std::exception& e) {
      rt::printLine(exceptionReport(e));
      status = 1;
    }
  } else {
    status = runNamedFunction(arguments);
  }
  rt::waitUntilAllWindowsClosed();
  return status;
}

}  // namespace app
