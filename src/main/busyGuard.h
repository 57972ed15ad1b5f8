// busyGuard.h — main-window commands that wait while a kernel runs behind the progress window.
#pragma once

#include "runtime/modules.h"

namespace app {

// Makes figMain the window a run works on: while a job runs on the worker thread, each of its callbacks
// registered as refused during a run (the default) does nothing, for the run would go on with its inputs
// changed under it or its window gone. Those that stay usable say so where they are registered (zoom,
// pan, the pointer read-out, the saves, About). For the run's duration what is refused looks so: its
// menu items are greyed and the close box is taken away.
void guardWhileBusy(rt::Module& figMain);

}  // namespace app
