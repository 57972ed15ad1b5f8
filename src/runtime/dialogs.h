// dialogs.h — the standard dialogs: warning, error, question, message, file open and save.
//
// The program asks through dialogs(); the Qt implementation shows real boxes, and tests install a
// scripted one that records what was shown and answers from a queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rt {

// A file filter: its patterns ("*.tif;*.bmp") and the description shown for it.
struct FileFilter {
  std::string patterns;
  std::string description;
};

// What the user chose in a file dialog: the folder (ending with the separator), the file name, and
// the 1-based index of the filter that was selected.
struct FileChoice {
  std::string folder;
  std::string name;
  int filterIndex = 1;
  friend bool operator==(const FileChoice&, const FileChoice&) = default;
};

// Whether a box holds its caller until it is closed.
enum class BoxWait { Return, UntilClosed };

class StandardDialogs {
 public:
  virtual ~StandardDialogs() = default;

  // A modal warning box; by default it does not hold the caller.
  virtual void warning(const std::string& message, const std::string& title,
                       BoxWait wait = BoxWait::Return) = 0;
  virtual void error(const std::string& message, const std::string& title,
                     BoxWait wait = BoxWait::Return) = 0;
  // An information box; modal unless told otherwise (the program has one that is not).
  virtual void message(const std::string& message, const std::string& title, BoxWait wait,
                       bool modal = true) = 0;
  // A question with the program's own buttons; the label of the button pressed, "" when the box was
  // closed without an answer.
  virtual std::string question(const std::string& message, const std::string& title,
                               const std::vector<std::string>& buttons, const std::string& defaultButton) = 0;
  // Empty when the user cancelled.
  virtual std::optional<FileChoice> openFile(const std::vector<FileFilter>& filters, const std::string& title,
                                             const std::string& folder) = 0;
  virtual std::optional<FileChoice> saveFile(const std::vector<FileFilter>& filters, const std::string& title,
                                             const std::string& folder, const std::string& proposedName) = 0;
};

// The dialogs in use (the Qt ones unless a test installed others).
StandardDialogs& dialogs();
// Installs dialogs; nullptr goes back to the Qt ones. Returns the previous ones.
std::unique_ptr<StandardDialogs> setDialogs(std::unique_ptr<StandardDialogs> replacement);

// The Qt implementation.
std::unique_ptr<StandardDialogs> makeQtDialogs();

}  // namespace rt
