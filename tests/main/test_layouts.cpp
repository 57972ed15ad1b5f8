// Every layout file loads, its window carries the module's name, and every callback it binds is a
// function defined in that module; every operation a module declares is defined with its declared
// counts and line.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "main/programEntry.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/menuKeys.h"

namespace {

const char* const windowEvents[] = {"KeyPressFcn",           "ResizeFcn",         "WindowButtonDownFcn",
                                    "WindowButtonMotionFcn", "WindowButtonUpFcn", "CloseRequestFcn"};

// A bound name that calls a function of the module when the layout's control or event fires.
void expectDefined(const rt::Module& module, const QString& callback) {
  const rt::FunctionEntry* entry = module.findLocal(callback.toStdString());
  ASSERT_NE(entry, nullptr) << callback.toStdString();
  EXPECT_TRUE(entry->body) << callback.toStdString();
}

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
      if (!callback.isEmpty()) expectDefined(*m, callback);
    }
    for (const char* event : windowEvents) {
      const QString callback = window->property(event).toString();
      if (!callback.isEmpty()) expectDefined(*m, callback);
    }
    rt::deleteWindow(window);
  }
}

// Alt and a key reach an item at once only when no other item of its menu has that key. Items that are
// never shown together may share one: the main window's are checked in each of its states apart.
TEST(Layouts, ItemsOfAMenuHaveKeysOfTheirOwn) {
  app::registerModules();
  const std::vector<std::string> neverTogether = {"mnuAffichage: v: mnuCourbeConv mnuAffCouv"};
  const QStringList files = QDir(rt::layoutDirectory()).entryList({"*.ui"}, QDir::Files);
  for (const QString& file : files) {
    const std::string module = QFileInfo(file).completeBaseName().toStdString();
    SCOPED_TRACE(module);
    QWidget* window = rt::openLayout(module);
    for (const std::string& shared : testing_support::sharedMenuKeys(window, false))
      EXPECT_TRUE(module == "figMain" && std::count(neverTogether.begin(), neverTogether.end(), shared) == 1)
          << shared;
    rt::deleteWindow(window);
  }
}

// The operations called by name (the main window's service module above all) are declared with the
// counts and line their messages quote; each must be defined under that declaration.
TEST(Layouts, EveryDeclaredOperationIsDefined) {
  app::registerModules();
  for (const std::string& name : rt::modules().names()) {
    const rt::Module& m = *rt::modules().find(name);
    for (const std::string& op : m.declaredNames()) {
      SCOPED_TRACE(name + "/" + op);
      const rt::FunctionEntry* declaration = m.findDeclared(op);
      const rt::FunctionEntry* entry = m.findLocal(op);
      ASSERT_NE(entry, nullptr);
      EXPECT_TRUE(entry->body);
      EXPECT_EQ(entry->inputs, declaration->inputs);
      EXPECT_EQ(entry->outputs, declaration->outputs);
      EXPECT_EQ(entry->line, declaration->line);
    }
  }
  EXPECT_FALSE(rt::modules().find("figMainG")->declaredNames().empty());
}

}  // namespace
