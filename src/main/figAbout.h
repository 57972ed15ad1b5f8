// figAbout.h — the about window: what its layout file shows, closed by its OK button.
#pragma once

namespace app {

// Adds the module figAbout: called without arguments it opens the about window (one instance, no
// wait) and gives the window's handle when asked.
void registerFigAbout();

// The About command: opens the about window and returns at once.
void mnuAbout();

// The menu command that does nothing (bound as mnu_BoxContinue_Callback).
void mnuBoxContinue();

}  // namespace app
