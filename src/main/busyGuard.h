// busyGuard.h — main-window commands that wait while a kernel runs behind the progress window.
#pragma once

#include "runtime/modules.h"

namespace app {

// Makes the callbacks of figMain that change the document, the selection or the analysis, and its close
// request, do nothing while a job runs on the worker thread: the run would go on with its inputs
// changed under it or its window gone. Zoom, pan, the pointer read-out, the saves, About and Stop still
// act. For the run's duration what is refused looks so: its menu items are greyed and the close box is
// taken away. Call once every callback of figMain is registered.
void guardWhileBusy(rt::Module& figMain);

}  // namespace app
