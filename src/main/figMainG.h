// figMainG.h — the service module of the main window: its operations, reached by name.
#pragma once

namespace app {

// Adds the module figMainG with its thirty operations. An operation whose command is not in this
// version raises the runtime error that says so.
void registerFigMainG();

}  // namespace app
