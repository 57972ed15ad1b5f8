// Every layout file loads, its window carries the module's name, and every callback it binds is a
// local function of that module.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QWidget>

#include "main/programEntry.h"
#include "runtime/modules.h"
#include "runtime/windows.h"

namespace {

const char* const windowEvents[] = {"KeyPressFcn",           "ResizeFcn",         "WindowButtonDownFcn",
                                    "WindowButtonMotionFcn", "WindowButtonUpFcn", "CloseRequestFcn"};

TEST(Layouts, EveryBoundCallbackIsInItsModulesTable) {
  app::registerModules();
  const QStringList files = QDir(rt::layoutDirectory()).entryList({"*.ui"}, QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& file : files) {
    const std::string module = QFileInfo(file).completeBaseName().toStdString();
    SCOPED_TRACE(module);
    const rt::Module* m = rt::modules().find(module);
    ASSERT_NE(m, nullptr) << "no module for the layout";
    QWidget* window = rt::openLayout(module);
    ASSERT_NE(window, nullptr);
    std::vector<QObject*> objects{window};
    for (QObject* child : window->findChildren<QObject*>())
      objects.push_back(child);
    for (QObject* object : objects) {
      const QString callback = object->property("callback").toString();
      if (!callback.isEmpty())
        EXPECT_NE(m->findLocal(callback.toStdString()), nullptr) << callback.toStdString();
    }
    for (const char* event : windowEvents) {
      const QString callback = window->property(event).toString();
      if (!callback.isEmpty())
        EXPECT_NE(m->findLocal(callback.toStdString()), nullptr) << callback.toStdString();
    }
    rt::deleteWindow(window);
  }
}

}  // namespace
