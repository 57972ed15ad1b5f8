// preferences.h — the preferences file kept from one run to the next, and the preferences window.
//
// "Morvalis.ini" in the current folder: line 1 the data folder PATH, line 2 the default estimation
// model PREF.estimFunc. The window figPref changes the model in memory; the file is written when the
// main window closes.
#pragma once

#include <string>

#include "runtime/modules.h"

namespace app {

// The preferences file, in the current folder.
inline constexpr const char* preferencesFileName = "Morvalis.ini";

// The model stored for a second line that holds no whole number (blanks, "abc"): no model, so that
// nothing is preselected and the number written back reads the same way again.
inline constexpr int noModel = 0;

// Reads the file into PATH and PREF.estimFunc; a file that cannot be opened changes nothing. A file
// without any line leaves PATH empty (std::nullopt).
void loadPrefs();

// Writes PATH and PREF.estimFunc; when the file cannot be written the console says so and the previous
// file stays as it was.
void savePrefs();

// Adds loadPrefs and savePrefs to the local functions of the main window's service module.
void addPreferenceFunctions(rt::Module& figMainG);

// Adds the module figPref: called without arguments it opens the preferences window (no wait) and
// gives the window's handle when asked.
void registerFigPref();

// The preferences command: opens the preferences window and returns at once.
void mnuPref();

}  // namespace app
