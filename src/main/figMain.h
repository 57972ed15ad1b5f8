// figMain.h — the main window module: its launch and the dispatch of its 43 callbacks.
#pragma once

#include "runtime/Value.h"

namespace app {

// Adds the module figMain: called without arguments it launches the main window; called with a
// callback's name first it runs that callback.
void registerFigMain();

// The launch: start values, the main window from its layout, the menus of no document, the
// preferences. Returns the main window's handle.
rt::Handle launchMainWindow();

}  // namespace app
