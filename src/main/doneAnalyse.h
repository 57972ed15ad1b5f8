// doneAnalyse.h — closing the open analysis, figMainG's doneAnalyse.
#pragma once

#include "runtime/modules.h"

namespace app {

// Closes the open analysis after the user agrees: its estimation window, its marks, arrays and result
// menus, then shows the document as before the analysis. 1 when the analysis is closed or none was
// open; 0 when the user refused or a point is being picked, and then nothing has changed.
double doneAnalyse();

// Defines figMainG's declared operation doneAnalyse.
void registerDoneAnalyse(rt::Module& figMainG);

}  // namespace app
