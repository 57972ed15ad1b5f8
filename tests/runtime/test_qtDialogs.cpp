// The Qt dialogs themselves, opened for real offscreen: what the file dialogs list as filters, and how a
// question box is answered or left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "runtime/dialogs.h"

namespace {

// The texts of the filter list of the file dialog that is open, which is then cancelled.
QStringList filtersShown() {
  QStringList shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (dialog == nullptr || !dialog->isVisible()) continue;
    if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
      for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    dialog->reject();
  }
  return shown;
}

TEST(QtFileDialogs, EachFilterShowsItsPatternOnce) {
  struct Case {
    const char* name;
    bool save;
    std::vector<rt::FileFilter> filters;
    QStringList expected;
  };
  const Case cases[] = {
      {"descriptions that carry their pattern",
       true,
       {{"*.tif", "Image TIFF (*.tif)"}, {"*.txt", "Tab file (*.txt)"}},
       {"Image TIFF (*.tif)", "Tab file (*.txt)"}},
      {"bare descriptions",
       false,
       {{"*.tif", "Image TIFF"}, {"*.bmp;*.BMP", "Image BMP"}},
       {"Image TIFF (*.tif)", "Image BMP (*.bmp *.BMP)"}},
  };
  QTemporaryDir folder;
  auto qt = rt::makeQtDialogs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList shown;
    QTimer::singleShot(0, [&] { shown = filtersShown(); });
    const auto choice = c.save ? qt->saveFile(c.filters, "Save as...", folder.path().toStdString(), "map")
                               : qt->openFile(c.filters, "Open...", folder.path().toStdString());
    EXPECT_FALSE(choice.has_value());
    EXPECT_EQ(shown, c.expected);
  }
}

// The question box that is open; null when none is.
QMessageBox* openQuestion() {
  return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

TEST(QtQuestionBox, EscAndTheCloseBoxLeaveItWithoutAnAnswer) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> act;
    std::string answer;
  };
  const auto press = [](const char* label) {
    return [label](QMessageBox* box) {
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String(label)) b->click();
    };
  };
  const Case cases[] = {
      {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, ""},
      {"the close box", [](QMessageBox* box) { box->close(); }, ""},
      {"Enter takes the default", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, "Yes"},
      {"a button", press("No"), "No"},
  };
  auto qt = rt::makeQtDialogs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    QTimer::singleShot(0, [&] {
      QMessageBox* box = openQuestion();
      ASSERT_NE(box, nullptr);
      asked = true;
      c.act(box);
      // A box that stayed open is answered, so that a refusal fails the test rather than hanging it.
      QTimer::singleShot(0, [still = QPointer<QMessageBox>(box)] {
        if (!still.isNull() && still->isVisible()) still->buttons().front()->click();
      });
    });
    EXPECT_EQ(qt->question("Do you want to close current analyse ?", "Closing", {"Yes", "No"}, "Yes"),
              c.answer);
    EXPECT_TRUE(asked);
  }
}

}  // namespace
