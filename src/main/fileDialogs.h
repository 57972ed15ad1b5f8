// fileDialogs.h — the program's file dialogs: they start in PATH and the folder chosen becomes PATH.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Value.h"
#include "runtime/dialogs.h"

namespace app {

// The name with the extension appended when the lower-cased name does not contain it (".tif" keeps
// "MAP.TIF" as it is and makes "map" into "map.tif").
std::string withExtension(const std::string& name, const std::string& extension);

// Asks for a file to open. While the dialog is open the current folder is PATH; the folder chosen
// becomes PATH. Empty when the user cancelled (PATH unchanged).
std::optional<rt::FileChoice> askOpenFile(const std::vector<rt::FileFilter>& filters,
                                          const std::string& title);

// Asks for a file to save, as askOpenFile; `extension` (when not empty) is appended by withExtension.
std::optional<rt::FileChoice> askSaveFile(const std::vector<rt::FileFilter>& filters,
                                          const std::string& title, const std::string& proposedName,
                                          const std::string& extension);

// A file that could not be written; the text names it.
class WriteFailure : public rt::RuntimeError {
 public:
  using rt::RuntimeError::RuntimeError;
};

// Runs the writing of one file; whatever makes it fail comes out as a WriteFailure naming the file. It
// shows nothing, so it may run on a worker thread.
void writeNamed(const std::string& fileName, const std::function<void()>& write);

// Runs a command's writing: a WriteFailure is shown in an error box, for a user who never looks at the
// console, and then ends the command as before (its text still reaches the console).
void showingWriteFailure(const std::function<void()>& writing);

// Both, for a command that writes one file.
void saveShowingFailure(const std::string& fileName, const std::function<void()>& write);

}  // namespace app
