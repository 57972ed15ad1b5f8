// The resolution dialog and the properties command: the values refused, the outcomes, and the TIFF
// file that receives the resolution.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/figProp.h"
#include "main/programEntry.h"
#include "runtime/console.h"
#include "runtime/format.h"
#include "runtime/modules.h"
#include "runtime/tiffDescription.h"
#include "runtime/windows.h"
#include "support/scriptedDialogs.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

using rt::Record;
using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::fileBytes;
using testing_support::readTiff;
using testing_support::TiffPage;

// static_cast assumes the child named edRes is a QLineEdit.
QLineEdit* edRes(QWidget* window) {
  return static_cast<QLineEdit*>(child(window, "edRes"));
}

// Runs `act` on the resolution dialog once it waits.
void whenOpen(std::function<void(QWidget*)> act) {
  // The window is looked up only when the deferred action runs, because the dialog does not exist
  // yet when whenOpen is called.
  testing_support::later([act] { act(rt::findWindow("figProp")); });
}

// Scripts the next resolution dialog to take text and press OK.
void answer(const char* text) {
  whenOpen([text](QWidget* w) {
    edRes(w)->setText(QString::fromUtf8(text));
    click(w, "cmdOk");
  });
}

// Each test starts from fresh modules and state with resolution 1, in a temporary folder, with
// scripted dialogs that record every warning shown.
class FigPropTest : public testing::Test {
 protected:
  void SetUp() override {
    app::registerModules();
    app::resetState();
    // The dialog is expected to show this value as "1" when it opens.
    app::state().RESOLUTION = 1.0;
  }

  void TearDown() override {
    // Deletes every program window still open and flushes the deferred deletions, so no dialog
    // outlives its test.
    for (QWidget* w : rt::programWindows())
      rt::deleteWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::string path(const std::string& name) const {
    return QDir(folder_.path()).filePath(QString::fromStdString(name)).toStdString();
  }

  // An indexed-colour map of two images, as a scanner might give it.
  std::vector<TiffPage> mapPages() const {
    // A palette-coloured, LZW-compressed first page and a plain second page let a rewrite be
    // checked for keeping the colour map, the compression and the later page.
    TiffPage first = testing_support::patternPage(6, 5, 11);
    first.photometric = PHOTOMETRIC_PALETTE;
    first.colourMap = testing_support::greyColourMap(8);
    first.compression = COMPRESSION_LZW;
    return {first, testing_support::patternPage(3, 2, 12)};
  }

  QTemporaryDir folder_;
  // Declared after folder_, so the scripted dialogs are torn down before the temporary folder.
  testing_support::ScriptedDialogsScope dialogs_;
};

TEST_F(FigPropTest, RefusedResolutionsWarnAndTheDialogGoesOnWaiting) {
  // Zero, a negative value, an empty field, text, infinity, two numbers and NaN must each warn and
  // keep the dialog waiting.
  const char* const refused[] = {"0", "-2", "", "abc", "Inf", "1 2", "NaN"};
  whenOpen([&](QWidget* w) {
    EXPECT_EQ(edRes(w)->text(), "1");
    std::size_t warnings = 0;
    for (const char* text : refused) {
      SCOPED_TRACE(text);
      edRes(w)->setText(QString::fromUtf8(text));
      click(w, "cmdOk");
      ASSERT_EQ(dialogs_->shown().size(), ++warnings);
      EXPECT_EQ(dialogs_->shown().back().kind, "warning");
      EXPECT_EQ(dialogs_->shown().back().message, "Resolution must be a positive number.");
      EXPECT_EQ(dialogs_->shown().back().title, "Warning");
      EXPECT_TRUE(rt::isWaitedOn(w));
      // A refusal sets no ANNUL; it stays unset.
      EXPECT_EQ(app::state().ANNUL, std::nullopt);
    }
    // Surrounding spaces are accepted, so " 2.5 " is read as 2.5.
    edRes(w)->setText(" 2.5 ");
    click(w, "cmdOk");
  });
  EXPECT_EQ(app::runDialog("figProp"), (Record{{"annul", Value(0)}, {"res", Value(2.5)}}));
  EXPECT_EQ(app::state().RESOLUTION, 1.0);  // the dialog alone stores nothing
  EXPECT_EQ(rt::findWindow("figProp"), nullptr);
}

// A resolution for which the map measures no finite number of units, or more than 1e100, is refused:
// every length and fit in units would overflow.
TEST_F(FigPropTest, AResolutionThatMakesTheMapMeasureTooMuchIsRefused) {
  // The cases are consistent with the side of 30: 3.4e98 gives 1.02e100 units and is refused,
  // while 3e98 gives 9e99 and passes.
  app::state().IMG = rt::Image8::Zero(20, 30);
  struct Case {
    const char* typed;
    bool refused;
  };
  const Case cases[] = {
      {"1e308", true}, {"1e99", true}, {"3.4e98", true}, {"3e98", false}, {"1e-300", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::size_t before = dialogs_->shown().size();
    bool waiting = false;
    whenOpen([&](QWidget* w) {
      edRes(w)->setText(QString::fromUtf8(c.typed));
      click(w, "cmdOk");
      waiting = rt::isWaitedOn(w);
      // Still waiting means the value was refused, so Cancel ends the dialog; this is why refused
      // cases come back cancelled.
      if (waiting) click(w, "cmdCancel");
    });
    const Record result = app::runDialog("figProp");
    EXPECT_EQ(waiting, c.refused);
    EXPECT_EQ(app::isCancelled(result), c.refused);
    if (!c.refused) continue;
    ASSERT_EQ(dialogs_->shown().size(), before + 1);
    EXPECT_EQ(dialogs_->shown().back().kind, "warning");
    EXPECT_EQ(dialogs_->shown().back().message,
              "Resolution is too large: the map would measure more than 1e100 units.");
  }
}

TEST_F(FigPropTest, OpensWithTheResolutionAndCancelGivesAnnulAlone) {
  struct Case {
    const char* name;
    std::optional<double> resolution;
    const char* shown;
    std::function<void(QWidget*)> end;
  };
  // Every way out without a confirmed value must give annul 1 alone. With no stored resolution the
  // field opens empty.
  const Case cases[] = {
      {"Cancel", 1.0, "1", [](QWidget* w) { click(w, "cmdCancel"); }},
      {"close box", 2.5, "2.5", [](QWidget* w) { w->close(); }},
      {"Esc", 0.001, "0.001",
       [](QWidget* w) {
         QTest::keyClick(edRes(w), Qt::Key_Escape);
         EXPECT_FALSE(rt::isWaitedOn(w));
         // Cancel runs only as a fallback, so a failed expectation cannot leave the dialog waiting
         // for ever.
         if (rt::isWaitedOn(w)) click(w, "cmdCancel");
       }},
      {"Enter refused, then Esc", 0.001, "0.001",
       [](QWidget* w) {
         edRes(w)->setText("-1");
         QTest::keyClick(edRes(w), Qt::Key_Return);
         EXPECT_TRUE(rt::isWaitedOn(w));
         QTest::keyClick(w, Qt::Key_Escape);
         EXPECT_FALSE(rt::isWaitedOn(w));
         if (rt::isWaitedOn(w)) click(w, "cmdCancel");
       }},
      {"no resolution yet", std::nullopt, "", [](QWidget* w) { click(w, "cmdCancel"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::state().RESOLUTION = c.resolution;
    // Preset to 0 so the dialog setting it to 1 can be seen.
    app::state().ANNUL = 0;
    whenOpen([&](QWidget* w) {
      EXPECT_EQ(edRes(w)->text(), c.shown);
      c.end(w);
    });
    EXPECT_EQ(app::runDialog("figProp"), (Record{{"annul", Value(1)}}));
    EXPECT_EQ(app::state().ANNUL, 1);
  }
  ASSERT_EQ(dialogs_->shown().size(), 1u);  // the refusal of Enter
  EXPECT_EQ(dialogs_->shown()[0].message, "Resolution must be a positive number.");
  // Enter confirms as OK does.
  whenOpen([](QWidget* w) {
    edRes(w)->setText("2.5");
    QTest::keyClick(edRes(w), Qt::Key_Return);
    EXPECT_FALSE(rt::isWaitedOn(w));
    if (rt::isWaitedOn(w)) click(w, "cmdOk");
  });
  EXPECT_EQ(app::runDialog("figProp"), (Record{{"annul", Value(0)}, {"res", Value(2.5)}}));
}

TEST_F(FigPropTest, TheOpenedTiffReceivesTheResolution) {
  // The map was opened from maps/; a file of the same name lies in the folder of a later save dialog.
  QDir(folder_.path()).mkpath("maps");
  QDir(folder_.path()).mkpath("saved");
  const std::string opened = path("maps/map.tif");
  const std::string other = path("saved/map.tif");
  testing_support::writeTiff(opened, mapPages());
  testing_support::writeTiff(other, {testing_support::patternPage(2, 2, 13)});
  const std::string otherBytes = fileBytes(other);
  app::state().DATAFILE = "map.tif";
  app::state().openedFile = opened;
  app::state().PATH = path("saved") + "/";

  answer("2.5");
  app::mnuPropriete();
  EXPECT_EQ(app::state().RESOLUTION, 2.5);
  const std::optional<std::string> description = rt::readImageDescription(opened);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(*description, "Résolution 2.5");
  EXPECT_EQ(QString::fromStdString(*description).left(10), QString::fromUtf8("Résolution"));
  // mid(11) skips "Résolution" and the space, leaving the number 2.5.
  EXPECT_EQ(rt::textToNumber(QString::fromStdString(*description).mid(11).toStdString()), 2.5);
  std::vector<TiffPage> expected = mapPages();
  // The raw tag in the file is expected to hold é as the single byte 0xE9, while
  // readImageDescription gives it as UTF-8.
  expected[0].description = "R\xe9solution 2.5";
  // All pages, colour map and compression must read back as written, with only the first page's
  // description added.
  EXPECT_EQ(readTiff(opened), expected);
  EXPECT_EQ(fileBytes(other), otherBytes);

  // Cancel changes neither the resolution nor the file.
  const std::string rewritten = fileBytes(opened);
  whenOpen([](QWidget* w) { click(w, "cmdCancel"); });
  app::mnuPropriete();
  EXPECT_EQ(app::state().RESOLUTION, 2.5);
  EXPECT_EQ(fileBytes(opened), rewritten);
}

TEST_F(FigPropTest, WithoutTheOpenedPathTheFileIsFoundInPATH) {
  // No openedFile is set, so the file to rewrite is found as PATH followed by DATAFILE.
  testing_support::writeTiff(path("map.tif"), mapPages());
  app::state().DATAFILE = "map.tif";
  app::state().PATH = folder_.path().toStdString() + "/";
  answer("3");
  app::mnuPropriete();
  EXPECT_EQ(rt::readImageDescription(path("map.tif")), "Résolution 3");
}

TEST_F(FigPropTest, OtherNamesKeepTheResolutionInMemoryOnly) {
  // Each of these names holds a real TIFF, yet only an exact lowercase .tif name leads to a
  // rewrite. Upper or mixed case, .tiff and other extensions keep the resolution in memory only.
  for (const char* name : {"MAP.TIF", "map.Tif", "map.tiff", "map.bmp", "serie.txt"}) {
    SCOPED_TRACE(name);
    testing_support::writeTiff(path(name), mapPages());
    const std::string before = fileBytes(path(name));
    app::state().DATAFILE = name;
    app::state().openedFile = path(name);
    answer("4");
    app::mnuPropriete();
    EXPECT_EQ(app::state().RESOLUTION, 4.0);
    EXPECT_EQ(fileBytes(path(name)), before);
    // Reset so that each name starts from resolution 1.
    app::state().RESOLUTION = 1.0;
  }
}

TEST_F(FigPropTest, AFileThatIsGoneIsReportedAndTheResolutionKept) {
  app::state().DATAFILE = "map.tif";
  app::state().openedFile = path("moved/map.tif");
  answer("5");
  // mnuPropriete throws on the missing file, but only after storing the new resolution.
  EXPECT_THROW(app::mnuPropriete(), rt::RuntimeError);
  EXPECT_EQ(app::state().RESOLUTION, 5.0);

  // Run as a main-window command, the error reaches the console through the window's entry.
  rt::Module& module = rt::modules().add("figPropCommand");
  // A throwaway module runs mnuPropriete through callByName, as a window callback would, so the
  // error goes to the console and does not propagate.
  rt::addCallback(module, "mnuPropriete_Callback", 1, [](const rt::CallbackArgs&) { app::mnuPropriete(); });
  rt::ConsoleCapture console;
  answer("6");
  rt::callByName("figPropCommand", {Value("mnuPropriete_Callback"), Value(), Value(), Value()}, 0);
  // Removed before the checks, so a failed expectation does not leave the module registered.
  rt::modules().remove("figPropCommand");
  EXPECT_EQ(console.text(),
            "Cannot read the TIFF image \"" + path("moved/map.tif") + "\": No such file or directory\n");
  EXPECT_EQ(app::state().RESOLUTION, 6.0);
  // The folder must remain empty; the missing moved/ directory and its file are not created.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

}  // namespace
