// The one place that knows every subsystem: each module's callbacks are registered from here.
#include "analysis/boxCountingCommand.h"
#include "analysis/dilation.h"
#include "analysis/figTraite.h"
#include "analysis/gateways.h"
#include "analysis/transcription.h"
#include "convolution/convolutionCommand.h"
#include "convolution/convolutionDialogs.h"
#include "convolution/figEtend.h"
#include "dialogs/figAgregDlg.h"
#include "dialogs/figBoxCounting.h"
#include "dialogs/figCorDlg.h"
#include "dialogs/figCorMultiDlg.h"
#include "dialogs/figDilatDlg.h"
#include "dialogs/figLacune.h"
#include "dialogs/figRadiale.h"
#include "dialogs/figReseau.h"
#include "display/display.h"
#include "estimation_window/figEstim.h"
#include "files/files.h"
#include "main/busyGuard.h"
#include "main/figMain.h"
#include "main/figMainG.h"
#include "main/programEntry.h"
#include "main/shellDialogs.h"
#include "multifractal/figEstimMulti.h"
#include "runtime/modules.h"
#include "view/affCarte.h"
#include "view/figSelect.h"
#include "view/view.h"

namespace app {

// Registers every subsystem's callbacks and modules; the static flag makes any call after the
// first return at once, so nothing is added to the module table twice.
void registerModules() {
  static bool done = false;
  if (done) return;
  done = true;
  registerFigMain();
  registerFigMainG();
  // The two main window modules are registered first because these lookups dereference what find
  // returns for their names, and the registrations below add callbacks to them.
  rt::Module& figMain = *rt::modules().find("figMain");
  rt::Module& figMainG = *rt::modules().find("figMainG");
  view::registerViewCallbacks(figMain);
  view::registerViewOperations(figMainG);
  files::registerFileCallbacks(figMain);
  registerShellDialogs();
  view::registerFigSelect();
  view::registerAffCarte();
  files::registerFileModules();
  dialogs::registerFigBoxCounting();
  dialogs::registerFigAgregDlg();
  dialogs::registerFigCorDlg();
  dialogs::registerFigCorMultiDlg();
  dialogs::registerFigDilatDlg();
  dialogs::registerFigLacune();
  dialogs::registerFigRadiale();
  dialogs::registerFigReseau();
  convolution::registerFigEtend();
  convolution::registerFigConvSerie();
  convolution::registerFigConvCourbe();
  analysis::registerGateways();
  analysis::registerFigTraite();
  analysis::registerCommands(figMain);
  analysis::registerDilationCommands(figMain);
  // Adds figMain's four object callbacks and also the module selectObj, with its local function
  // affObjPtLim.
  analysis::registerObjectCommands(figMain);
  convolution::registerConvolutionCommand(figMain);
  estimation_window::registerFigEstim();
  display::registerDisplay(figMain, figMainG);
  multifractal::registerFigEstimMulti();
  // This call comes after every callback above has been added to figMain, the module it is given.
  guardWhileBusy(figMain);
}

}  // namespace app
