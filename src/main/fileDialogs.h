// fileDialogs.h — the program's file dialogs: they start in PATH and the folder chosen becomes PATH.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace app
