/*
 * Runs the runtime's open and save dialogs with PATH as both the current folder and the start
 * folder, then stores the chosen folder in PATH. Writes run through writeNamed, which turns any
 * exception into a WriteFailure naming the file; showingWriteFailure shows that failure in an
 * error box before rethrowing it.
 */
#include "main/fileDialogs.h"

#include <QDir>
#include <QString>
#include <algorithm>
#include <cctype>
#include <exception>

#include "main/AppState.h"

namespace app {

namespace {

// Makes PATH the current folder for the lifetime of the object.
class CurrentFolderScope {
 public:
  // The previous folder is read first. An empty or absent PATH changes nothing, and the destructor
  // restores that folder even when the dialog throws.
  explicit CurrentFolderScope(const std::optional<std::string>& folder) : previous_(QDir::currentPath()) {
    if (folder && !folder->empty()) QDir::setCurrent(QString::fromStdString(*folder));
  }
  ~CurrentFolderScope() { QDir::setCurrent(previous_); }
  CurrentFolderScope(const CurrentFolderScope&) = delete;
  CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

 private:
  QString previous_;
};

std::string startFolder() {
  const auto& path = state().PATH;
  // A folder that no longer exists (moved, or named by preferences from another machine) is passed over.
  return path && !path->empty() && QDir(QString::fromStdString(*path)).exists()
             ? *path
             : QDir::currentPath().toStdString();
}

std::optional<rt::FileChoice> remember(std::optional<rt::FileChoice> choice) {
  if (choice) state().PATH = choice->folder;
  return choice;
}

}  // namespace

std::string withExtension(const std::string& name, const std::string& extension) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The whole lower-cased name is searched, not only its end, and the name returned keeps its own
  // case.
  return lower.find(extension) == std::string::npos ? name + extension : name;
}

std::optional<rt::FileChoice> askOpenFile(const std::vector<rt::FileFilter>& filters,
                                          const std::string& title) {
  const CurrentFolderScope scope(state().PATH);
  return remember(rt::dialogs().openFile(filters, title, startFolder()));
}

std::optional<rt::FileChoice> askSaveFile(const std::vector<rt::FileFilter>& filters,
                                          const std::string& title, const std::string& proposedName,
                                          const std::string& extension) {
  const CurrentFolderScope scope(state().PATH);
  auto choice = remember(rt::dialogs().saveFile(filters, title, startFolder(), proposedName));
  // The extension is added after remember, so PATH gets the chosen folder whatever the name
  // becomes.
  if (choice && !extension.empty()) choice->name = withExtension(choice->name, extension);
  return choice;
}

void writeNamed(const std::string& fileName, const std::function<void()>& write) {
  try {
    write();
  } catch (const WriteFailure&) {
    throw;
  } catch (const std::exception& e) {
    const std::string text = e.what();
    // For "a.tif" failing with "disk full", the text becomes: Cannot write the file "a.tif": disk
    // full.
    if (text.find(fileName) != std::string::npos) throw WriteFailure(text);
    throw WriteFailure("Cannot write the file \"" + fileName + "\": " + text);
  }
}

void showingWriteFailure(const std::function<void()>& writing) {
  try {
    writing();
  } catch (const WriteFailure& e) {
    rt::dialogs().error(e.what(), "Error");
    throw;
  }
}

void saveShowingFailure(const std::string& fileName, const std::function<void()>& write) {
  showingWriteFailure([&] { writeNamed(fileName, write); });
}

}  // namespace app
