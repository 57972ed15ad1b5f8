/*
 * Adds the figProp, figPref and figAbout modules on the first call only, using a static flag.
 */
#include "main/shellDialogs.h"

#include "main/figAbout.h"
#include "main/figProp.h"
#include "main/preferences.h"

namespace app {

void registerShellDialogs() {
  static bool done = false;
  if (done) return;
  // The flag is set before registering, so if a registration throws, later calls still skip all
  // three.
  done = true;
  registerFigProp();
  registerFigPref();
  registerFigAbout();
}

}  // namespace app
