// shellDialogs.h — the windows the main window's own commands open: resolution, preferences, about.
#pragma once

namespace app {

// Adds the modules figProp, figPref and figAbout (once; later calls do nothing).
void registerShellDialogs();

}  // namespace app
