// The clusters dialog: its checks in order, the file controls that follow the save box, the browse
// button, its keys and its record.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "dialogRun.h"
#include "dialogs/figAgregDlg.h"
#include "runtime/objects.h"

namespace {

using namespace dialog_run;
using rt::Record;
using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::type;

// resetState runs before each test so that ANNUL, PATH and other state set by one case cannot leak
// into the next. The dialog is registered so that run and pressOk can open it by name. The
// dialogs_ scope records the message boxes shown and any answers scripted for them.
class FigAgregDlgTest : public testing::Test {
 protected:
  void SetUp() override {
    app::resetState();
    dialogs::registerFigAgregDlg();
  }
  testing_support::ScriptedDialogsScope dialogs_;
};

// An OK with the save box unticked gives a record with no "file" field. nb is the number as
// parsed, e.g. "2.5" gives 2.5.
Record confirmed(double nb) {
  return Record{{"annul", Value(0)}, {"nb", Value(nb)}, {"save", Value(0)}};
}
// With the box ticked, "file" holds the text exactly as typed. Even a lone space is kept, because
// the name is not trimmed.
Record confirmedSaving(double nb, const std::string& file) {
  return Record{{"annul", Value(0)}, {"nb", Value(nb)}, {"save", Value(1)}, {"file", Value(file)}};
}

// The order is edSave, cmdSave, txtNom. The three always change together, so each snapshot is
// compared as a whole triple.
std::vector<bool> fileControlsEnabled(QWidget* w) {
  return {rt::isEnabled(child(w, "edSave")), rt::isEnabled(child(w, "cmdSave")),
          rt::isEnabled(child(w, "txtNom"))};
}

// The cases fix the order of the checks. An empty, blank or non-numeric count fails first, even
// when saving with no name. Next, -1 fails the sign check, while 0 passes. The file name is
// checked only when the save box is ticked.
TEST_F(FigAgregDlgTest, ChecksTheCountThenItsSignThenTheFileName) {
  const std::string count = "You must fill the field Number of dilation.";
  const std::string sign = "Number of Dilation must be a positive number.";
  const std::string name = "You must fill the field File name.";
  struct Case {
    const char* nb;
    bool save;
    const char* file;
    std::string refusal;
    Record accepted;
  };
  const Case cases[] = {
      {"", true, "", count, {}},
      {" ", false, "", count, {}},
      {"abc", false, "", count, {}},
      {"-1", true, "", sign, {}},
      {"0", false, "", "", confirmed(0)},
      {"2.5", false, "", "", confirmed(2.5)},
      {"3", true, "", name, {}},
      {"3", true, " ", "", confirmedSaving(3, " ")},
      {"3", true, "/tmp/clusters", "", confirmedSaving(3, "/tmp/clusters")},
      {"3", false, "", "", confirmed(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nb) + (c.save ? " saved as '" + std::string(c.file) + "'" : ""));
    // ANNUL is reset to 0 before each case, because every case is checked against that value.
    app::state().ANNUL = 0;
    const auto answer = pressOk("figAgregDlg", {}, [&](QWidget* w) {
      type(w, "edNb", c.nb);
      // chkSave opens unticked, so one click ticks it. edSave is filled in every case, which shows
      // that a name typed while unticked never reaches the record.
      if (c.save) click(w, "chkSave");
      type(w, "edSave", c.file);
    });
    expectAnswer(answer, c.refusal, 0, c.accepted);
  }
}

// The snapshots are taken at opening, after ticking, and after unticking. The typed name survives
// the untick, and the count keeps its default of 10.
TEST_F(FigAgregDlgTest, FileControlsFollowTheSaveBox) {
  std::vector<std::vector<bool>> seen;
  const Record result = run("figAgregDlg", {}, [&](QWidget* w) {
    seen.push_back(fileControlsEnabled(w));
    click(w, "chkSave");
    seen.push_back(fileControlsEnabled(w));
    type(w, "edSave", "/tmp/kept");
    click(w, "chkSave");
    seen.push_back(fileControlsEnabled(w));
    EXPECT_EQ(app::editText(rt::storedHandles(w), "edSave"), "/tmp/kept");
    click(w, "cmdOk");
  });
  const std::vector<bool> off{false, false, false}, on{true, true, true};
  EXPECT_EQ(seen, (std::vector<std::vector<bool>>{off, on, off}));
  EXPECT_EQ(result, confirmed(10));  // unticked: no file
}

// cmdSave opens a save box titled "Enregistrer sous...". It starts in PATH when that folder
// exists, and in the current directory otherwise. A choice writes folder + name into edSave and
// stores the folder in PATH. Cancelling leaves both untouched. The process's current directory
// never changes.
TEST_F(FigAgregDlgTest, BrowseFillsTheNameFromTheChosenFolderOrChangesNothing) {
  QTemporaryDir chosen;
  // The trailing slash matches how PATH is stored, so the expected edSave is simply folder + name.
  const std::string folder = QDir(chosen.path()).absolutePath().toStdString() + "/";
  struct Case {
    const char* name;
    std::optional<std::string> pathBefore;
    std::optional<rt::FileChoice> answer;
    std::string edSave;
    std::optional<std::string> pathAfter;
    std::string startFolder;
  };
  const std::string current = QDir::currentPath().toStdString();
  const Case cases[] = {
      {"cancelled", folder, std::nullopt, "typed", folder, folder},
      {"chosen, without extension", std::nullopt, rt::FileChoice{folder, "clusters"}, folder + "clusters",
       folder, current},
      {"a PATH that no longer exists", std::string("/no/such/folder/"), rt::FileChoice{folder, "c.txt"},
       folder + "c.txt", folder, current},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScriptedDialogsScope boxes;
    boxes->answerSave(c.answer);
    app::state().PATH = c.pathBefore;
    std::string edSave;
    run("figAgregDlg", {}, [&](QWidget* w) {
      click(w, "chkSave");
      type(w, "edSave", "typed");
      click(w, "cmdSave");
      edSave = app::editText(rt::storedHandles(w), "edSave");
      click(w, "cmdAnnul");
    });
    EXPECT_EQ(edSave, c.edSave);
    EXPECT_EQ(app::state().PATH, c.pathAfter);  // kept although the dialog was cancelled
    EXPECT_EQ(QDir::currentPath().toStdString(), current);
    // Exactly one box is expected: the save box. No warning is shown, because Cancel ends each run
    // without checks.
    ASSERT_EQ(boxes->shown().size(), 1u);
    EXPECT_EQ(boxes->shown()[0].kind, "save");
    EXPECT_EQ(boxes->shown()[0].title, "Enregistrer sous...");
    EXPECT_EQ(boxes->shown()[0].folder, c.startFolder);
  }
}

// Enter goes through OK's checks. With an empty count, it shows the warning and the dialog keeps
// waiting, and the Esc that follows then cancels. The close box cancels without any box being
// shown.
TEST_F(FigAgregDlgTest, EnterChecksAsOkAndEscCancelsAsTheCloseBoxDoes) {
  struct Case {
    const char* name;
    Action act;
    Record result;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"Enter with an empty count warns and waits, Esc then cancels",
       [](QWidget* w) {
         type(w, "edNb", "");
         QTest::keyClick(child(w, "edNb"), Qt::Key_Return);
         EXPECT_TRUE(rt::isWaitedOn(w));
         QTest::keyClick(child(w, "edNb"), Qt::Key_Escape);
       },
       cancelled(),
       {"You must fill the field Number of dilation."}},
      {"Enter confirms",
       [](QWidget* w) { QTest::keyClick(child(w, "edNb"), Qt::Key_Return); },
       confirmed(10),
       {}},
      {"close box", [](QWidget* w) { w->close(); }, cancelled(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScriptedDialogsScope boxes;
    EXPECT_EQ(run("figAgregDlg", {}, c.act), c.result);
    std::vector<std::string> warnings;
    for (const auto& box : boxes->shown())
      warnings.push_back(box.message);
    EXPECT_EQ(warnings, c.warnings);
  }
}

}  // namespace
