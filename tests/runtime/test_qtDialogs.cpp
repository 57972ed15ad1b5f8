// The Qt dialogs themselves, opened for real offscreen: what the file dialogs list as filters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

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

}  // namespace
