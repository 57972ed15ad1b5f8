// figMain.h — the main window module.
#pragma once

namespace app {

// Adds the module figMain: called without arguments it opens the main window.
void registerFigMain();

}  // namespace app
