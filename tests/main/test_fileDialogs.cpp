/*
 * Checks two helpers. withExtension appends an extension only when the lower-cased name does not
 * already contain it. askOpenFile and askSaveFile open in app::state().PATH and change PATH only
 * when a folder is chosen, and they put the process's current folder back afterwards. Scripted
 * dialogs answer in place of real ones and record what each call showed, so the test can check
 * both the answers and the prompts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "main/AppState.h"
#include "main/fileDialogs.h"
#include "support/scriptedDialogs.h"

namespace {

TEST(FileDialogs, ExtensionIsAppendedWhenTheLowerCasedNameLacksIt) {
  struct Case {
    const char* name;
    const char* result;
  };
  const Case cases[] = {{"map", "map.tif"},
                        {"map.tif", "map.tif"},
                        {"MAP.TIF", "MAP.TIF"},
                        {"map.tif.bak", "map.tif.bak"},  // contained, not only at the end
                        {"map.txt", "map.txt.tif"}};
  for (const Case& c : cases)
    EXPECT_EQ(app::withExtension(c.name, ".tif"), c.result);
}

TEST(FileDialogs, DialogStartsInPathAndTheChosenFolderBecomesPath) {
  app::resetState();
  QTemporaryDir start;
  const std::string startFolder = start.path().toStdString() + "/";
  app::state().PATH = startFolder;
  const QString before = QDir::currentPath();
  testing_support::ScriptedDialogsScope dialogs;
  dialogs->answerOpen(std::nullopt);
  // The save answer gives only "map". The expected "map.tif" shows the extension is appended to
  // the chosen name.
  dialogs->answerSave(rt::FileChoice{"/elsewhere/", "map", 1});

  EXPECT_FALSE(app::askOpenFile({{"*.tif", "Images"}}, "Open"));
  EXPECT_EQ(app::state().PATH, startFolder);  // a cancel keeps PATH

  const auto saved = app::askSaveFile({{"*.tif", "Images"}}, "Save", "map.tif", ".tif");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "map.tif");
  EXPECT_EQ(app::state().PATH, "/elsewhere/");
  // The first dialog shown, the cancelled open, started in the folder PATH held beforehand.
  EXPECT_EQ(dialogs->shown().at(0).folder, startFolder);
  // The suggested file name reaches the save dialog as its message.
  EXPECT_EQ(dialogs->shown().at(1).message, "map.tif");
  EXPECT_EQ(QDir::currentPath(), before);  // the current folder is put back
}

}  // namespace
