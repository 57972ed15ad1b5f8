// The preferences file read at the launch and written at the close, and the preferences window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "main/AppState.h"
#include "main/preferences.h"
#include "main/programEntry.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"
#include "support/tiffFiles.h"

namespace {

using rt::Value;
using testing_support::fileBytes;
using testing_support::writeFileBytes;

// Order matches the stored model numbers: 1 is rbadc through 4 is rbd, as the preselection cases
// below show.
const char* const modelTags[] = {"rbadc", "rbad", "rbdc", "rbd"};

// The preferences file is used by a bare file name. Each test therefore runs with a temporary
// folder as the current folder and restores the previous one at teardown.
class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override {
    app::registerModules();
    app::resetState();
    app::state().PREF = app::Preferences{};
    previousFolder_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
  }

  void TearDown() override {
    // Deferred deletions are flushed before the folder changes back, so no window outlives the
    // test.
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(previousFolder_);
  }

  static int model() { return app::state().PREF->estimFunc; }

  static QAbstractButton* button(const char* tag) {
    return rt::findWindow("figPref")->findChild<QAbstractButton*>(QString::fromLatin1(tag));
  }

  // On the indicator: a radio button takes presses on its indicator and label only.
  static void click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }

  // Collects every checked model button in modelTags order, so more than one tag can appear when
  // the window lets several be checked.
  static std::vector<std::string> selectedButtons() {
    std::vector<std::string> selected;
    for (const char* tag : modelTags)
      if (button(tag)->isChecked()) selected.push_back(tag);
    return selected;
  }

  // Entries other than . and .., used to show that no extra file was left behind.
  QStringList folderContent() const {
    return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }

  QTemporaryDir folder_;
  QString previousFolder_;
};

TEST_F(PreferencesTest, LoadReadsTheFolderAndTheModel) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::optional<std::string> path;
    int model;
  };
  // Only the first two lines count. An empty second line keeps the model (1), while blanks or text
  // give app::noModel and a number outside 1 to 4 is kept as read. An empty file sets PATH to no
  // value, and a missing file leaves "before/".
  const Case cases[] = {
      {"no file", std::nullopt, "before/", 1},
      {"empty file", "", std::nullopt, 1},
      {"folder alone", "/data/maps/\n", "/data/maps/", 1},
      {"folder without line end", "/data/maps/", "/data/maps/", 1},
      {"empty first line", "\n3\n", "", 3},
      {"empty second line", "/d/\n\n", "/d/", 1},
      {"blanks on the second line", "/d/\n   \n", "/d/", app::noModel},
      {"not a number", "/d/\nabc\n", "/d/", app::noModel},
      {"model outside 1 to 4, kept", "/d/\n7\n", "/d/", 7},
      {"lines after the second", "/d/\n2\n/other/\n4\n", "/d/", 2},
      {"lines ended by CR LF", "C:\\maps\\\r\n4\r\n", "C:\\maps\\", 4},
      {"blanks kept in the folder", " /with blanks/ \n 3 \n", " /with blanks/ ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State is reset and any earlier file removed, so each case starts from PATH "before/" and
    // model 1.
    app::state().PATH = "before/";
    app::state().PREF->estimFunc = 1;
    QDir(folder_.path()).remove(app::preferencesFileName);
    if (c.file) writeFileBytes(app::preferencesFileName, *c.file);
    app::loadPrefs();
    EXPECT_EQ(app::state().PATH, c.path);
    EXPECT_EQ(model(), c.model);
  }
  // A folder in the file's place is no file at all.
  QDir(folder_.path()).remove(app::preferencesFileName);
  // A folder with the file's name is read as no file, and PATH keeps its value.
  QDir(folder_.path()).mkdir(app::preferencesFileName);
  app::state().PATH = "before/";
  app::loadPrefs();
  EXPECT_EQ(app::state().PATH, "before/");
}

TEST_F(PreferencesTest, SaveWritesTwoLinesThatLoadBack) {
  struct Case {
    std::optional<std::string> path;
    int model;
    const char* file;
  };
  // A missing PATH is written as an empty first line, and noModel is written as 0. That 0 loads
  // back as noModel.
  const Case cases[] = {
      {"/data/maps/", 2, "/data/maps/\n2\n"},
      {"/d/", 7, "/d/\n7\n"},
      {"/d/", app::noModel, "/d/\n0\n"},
      {std::nullopt, 1, "\n1\n"},
  };
  // An old third line is gone after saving, since each expected file holds exactly two lines.
  writeFileBytes(app::preferencesFileName, "/old/\n3\nthird line\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    app::state().PATH = c.path;
    app::state().PREF->estimFunc = c.model;
    app::savePrefs();
    EXPECT_EQ(fileBytes(app::preferencesFileName), c.file);
    app::state().PREF->estimFunc = 1;
    app::loadPrefs();
    EXPECT_EQ(model(), c.model);
  }
  // Only the preferences file is left, with no temporary or backup copy.
  EXPECT_EQ(folderContent(), QStringList{app::preferencesFileName});
}

TEST_F(PreferencesTest, AFileThatCannotBeWrittenIsReported) {
  // The folder makes the write fail, and the test checks that it survives unchanged.
  QDir(folder_.path()).mkdir(app::preferencesFileName);  // a folder in the file's place
  app::state().PATH = "/d/";
  rt::ConsoleCapture console;
  app::savePrefs();
  EXPECT_EQ(console.text(), "Impossible to save preferences !\n");
  EXPECT_TRUE(QFileInfo(app::preferencesFileName).isDir());
  EXPECT_EQ(folderContent(), QStringList{app::preferencesFileName});
}

TEST_F(PreferencesTest, TheWindowPreselectsTheStoredModel) {
  struct Case {
    int stored;
    std::vector<std::string> selected;
  };
  // Stored models 1 to 4 check their own button. Any other value checks none.
  const Case cases[] = {
      {1, {"rbadc"}}, {2, {"rbad"}}, {3, {"rbdc"}}, {4, {"rbd"}}, {7, {}}, {app::noModel, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    app::state().PREF->estimFunc = c.stored;
    app::mnuPref();  // returns at once: the window does not wait
    QWidget* window = rt::findWindow("figPref");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(rt::isWaitedOn(window));
    // The window's background takes the application's button color.
    EXPECT_EQ(window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(selectedButtons(), c.selected);
    click(button("rbad"));
    EXPECT_EQ(selectedButtons(), std::vector<std::string>{"rbad"});
    QTest::mouseClick(window->findChild<QWidget*>("cmdCancel"), Qt::LeftButton);
    EXPECT_EQ(rt::findWindow("figPref"), nullptr);
    EXPECT_EQ(model(), c.stored);  // Cancel keeps the model
  }
}

// OK with nothing checked stores 4. Otherwise it stores the first checked button in modelTags
// order.
TEST_F(PreferencesTest, OkStoresTheFirstSelectedModel) {
  const auto ok = [] {
    QTest::mouseClick(rt::findWindow("figPref")->findChild<QWidget*>("cmdOk"), Qt::LeftButton);
  };
  // Nothing selected: the last model.
  app::state().PREF->estimFunc = 7;
  app::mnuPref();
  ok();
  EXPECT_EQ(model(), 4);
  EXPECT_EQ(rt::findWindow("figPref"), nullptr);

  // A click leaves its button alone selected, even clicked twice.
  app::state().PREF->estimFunc = 2;
  app::mnuPref();
  click(button("rbdc"));
  click(button("rbdc"));
  EXPECT_EQ(selectedButtons(), (std::vector<std::string>{"rbdc"}));
  // Opened again while open: the same window, the stored model's button set again beside the click.
  QWidget* window = rt::findWindow("figPref");
  app::mnuPref();
  EXPECT_EQ(rt::findWindow("figPref"), window);
  // Reopening does not clear the earlier click, so rbad (model 2) and rbdc are both checked. OK
  // then stores 2 because rbad comes first.
  EXPECT_EQ(selectedButtons(), (std::vector<std::string>{"rbad", "rbdc"}));
  ok();
  EXPECT_EQ(model(), 2);
}

// Esc and Enter as in every other dialog: Esc is Cancel, Enter is OK; other keys leave the window open.
TEST_F(PreferencesTest, EscCancelsAndEnterConfirms) {
  struct Case {
    const char* name;
    Qt::Key key;
    const char* focus;  // the control that has the keyboard focus
    bool closes;
    int model;
  };
  // Enter stores the clicked rbdc (3) even when Cancel has the focus, and Esc keeps 2 even on the
  // OK button.
  const Case cases[] = {
      {"Esc on a model button", Qt::Key_Escape, "rbdc", true, 2},
      {"Enter on a model button", Qt::Key_Return, "rbdc", true, 3},
      {"Enter on the Cancel button", Qt::Key_Return, "cmdCancel", true, 3},
      {"Esc on the OK button", Qt::Key_Escape, "cmdOk", true, 2},
      {"another key", Qt::Key_A, "rbdc", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().PREF->estimFunc = 2;
    app::mnuPref();
    QWidget* window = rt::findWindow("figPref");
    ASSERT_NE(window, nullptr);
    click(button("rbdc"));
    QTest::keyClick(window->findChild<QWidget*>(c.focus), c.key);
    EXPECT_EQ(rt::findWindow("figPref") == nullptr, c.closes);
    EXPECT_EQ(model(), c.model);
    // A key that does not close the window leaves it open, so it is deleted here before the next
    // case.
    if (!c.closes) rt::deleteWindow(window);
  }
}

TEST_F(PreferencesTest, CountErrorsNameTheFunctionAndItsLine) {
  // A throwaway module receives the preference functions, so loadPrefs and savePrefs can be called
  // by name. It is removed at the end.
  rt::Module& service = rt::modules().add("figServiceTest");
  app::addPreferenceFunctions(service);
  app::mnuPref();
  // clearSel is called with the handles stored in the open window.
  const Value handles = rt::storedHandles(rt::findWindow("figPref"));
  struct Case {
    const char* module;
    rt::Args args;
    int resultsAsked;
    std::string printed;
  };
  const Case cases[] = {
      {"figPref",
       {Value("clearSel"), handles, Value(0)},
       0,
       "Run-time Error: File: figPref/clearSel Line: 130 Column: 1 The function \"figPref/clearSel\" was "
       "called "
       "with more than the declared number of inputs (1)."},
      {"figPref",
       {Value("clearSel"), handles},
       1,
       "Run-time Error: File: figPref/clearSel Line: 130 Column: 1 The function \"figPref/clearSel\" was "
       "called "
       "with more than the declared number of outputs (0)."},
      {"figServiceTest",
       {Value("loadPrefs"), Value(1)},
       0,
       "Run-time Error: File: figServiceTest/loadPrefs Line: 741 Column: 1 The function "
       "\"figServiceTest/loadPrefs\" was called with more than the declared number of inputs (0)."},
      {"figServiceTest",
       {Value("savePrefs")},
       1,
       "Run-time Error: File: figServiceTest/savePrefs Line: 757 Column: 1 The function "
       "\"figServiceTest/savePrefs\" was called with more than the declared number of outputs (0)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    rt::ConsoleCapture console;
    rt::callByName(c.module, c.args, c.resultsAsked);
    EXPECT_EQ(console.text(), c.printed + "\n");
  }
  // The savePrefs call with too many results asked wrote nothing.
  EXPECT_TRUE(folderContent().isEmpty());  // nothing was saved
  rt::modules().remove("figServiceTest");
}

}  // namespace
