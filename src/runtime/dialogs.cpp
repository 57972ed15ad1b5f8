#include "runtime/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "runtime/windows.h"

namespace rt {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Boxes and file dialogs open over the window the user works in rather than at a corner of the screen.
QWidget* ownerWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active->window();
  const std::vector<QWidget*> windows = programWindows();
  return windows.empty() ? nullptr : windows.front();
}

void showBox(QMessageBox::Icon icon, const std::string& message, const std::string& title, BoxWait wait,
             bool modal) {
  // Not a child of the window it opens over: a box that does not hold its caller outlives the window
  // that showed it (a progress window, say).
  auto* box = new QMessageBox(icon, qs(title), qs(message), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);  // the box owns itself once shown
  box->adjustSize();
  placeOver(box, ownerWindow());
  box->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  if (wait == BoxWait::UntilClosed)
    box->exec();
  else
    box->show();
}

// Qt reads a filter's patterns from the parentheses at the end of its text. Descriptions that already
// end with their patterns, as "Image TIFF (*.tif)", are shown as they stand.
QString filterText(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& f : filters) {
    QString patterns = qs(f.patterns);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString described = qs(f.description);
    const QString suffix = QStringLiteral("(") + patterns + QLatin1Char(')');
    parts << (described.endsWith(suffix) ? described : described + QLatin1Char(' ') + suffix);
  }
  return parts.join(QStringLiteral(";;"));
}

std::optional<FileChoice> toChoice(const QString& path, const QString& selectedFilter,
                                   const std::vector<FileFilter>& filters) {
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  FileChoice choice;
  choice.folder = QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')).toStdString();
  choice.name = info.fileName().toStdString();
  const QStringList parts = filterText(filters).split(QStringLiteral(";;"));
  choice.filterIndex = std::max(1, static_cast<int>(parts.indexOf(selectedFilter)) + 1);
  return choice;
}

// A question of the program's own buttons that the user may leave without an answer: Esc and the close
// box close it with no button pressed. A message box of such buttons alone ignores both.
class QuestionBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

class QtDialogs : public StandardDialogs {
 public:
  void warning(const std::string& message, const std::string& title, BoxWait wait) override {
    showBox(QMessageBox::Warning, message, title, wait, true);
  }
  void error(const std::string& message, const std::string& title, BoxWait wait) override {
    showBox(QMessageBox::Critical, message, title, wait, true);
  }
  void message(const std::string& message, const std::string& title, BoxWait wait, bool modal) override {
    showBox(QMessageBox::Information, message, title, wait, modal);
  }

  std::string question(const std::string& message, const std::string& title,
                       const std::vector<std::string>& buttons, const std::string& defaultButton) override {
    QuestionBox box(QMessageBox::Question, qs(title), qs(message), QMessageBox::NoButton, ownerWindow());
    for (const std::string& label : buttons) {
      QPushButton* b = box.addButton(qs(label), QMessageBox::ActionRole);
      if (label == defaultButton) box.setDefaultButton(b);
    }
    box.exec();
    const QAbstractButton* pressed = box.clickedButton();
    return pressed == nullptr ? std::string() : pressed->text().toStdString();
  }

  std::optional<FileChoice> openFile(const std::vector<FileFilter>& filters, const std::string& title,
                                     const std::string& folder) override {
    QString selected;
    const QString path =
        QFileDialog::getOpenFileName(ownerWindow(), qs(title), qs(folder), filterText(filters), &selected);
    return toChoice(path, selected, filters);
  }

  std::optional<FileChoice> saveFile(const std::vector<FileFilter>& filters, const std::string& title,
                                     const std::string& folder, const std::string& proposedName) override {
    QString selected;
    const QString start = QDir(qs(folder)).filePath(qs(proposedName));
    const QString path =
        QFileDialog::getSaveFileName(ownerWindow(), qs(title), start, filterText(filters), &selected);
    return toChoice(path, selected, filters);
  }
};

std::unique_ptr<StandardDialogs>& installed() {
  static std::unique_ptr<StandardDialogs> current;
  return current;
}

}  // namespace

std::unique_ptr<StandardDialogs> makeQtDialogs() {
  return std::make_unique<QtDialogs>();
}

StandardDialogs& dialogs() {
  if (!installed()) installed() = makeQtDialogs();
  return *installed();
}

std::unique_ptr<StandardDialogs> setDialogs(std::unique_ptr<StandardDialogs> replacement) {
  std::unique_ptr<StandardDialogs> previous = std::move(installed());
  installed() = replacement ? std::move(replacement) : makeQtDialogs();
  return previous;
}

}  // namespace rt
