/*
 * Builds the main window module. The launch resets the program-wide state, opens and shows the
 * layout, stores its handles in H, then asks figMainG to lay out the menus of no document and to
 * load the preferences. Quit goes through the window's close request, so the menu and the close
 * box share closeRequest. closeRequest refuses while a point is picked or a dialog waits, asks
 * before closing an open analysis, saves the preferences and drops what was kept for the next run
 * before deleting the window. About is registered as usable during a run; the other callbacks use
 * the default.
 */
#include "main/figMain.h"

#include <QDir>
#include <QWidget>

#include "main/AppState.h"
#include "main/figAbout.h"
#include "main/figProp.h"
#include "main/preferences.h"
#include "runtime/console.h"
#include "runtime/dialogs.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"

namespace app {

namespace {

rt::Results callFigMainG(rt::Args args, int resultsAsked) {
  return rt::callByName("figMainG", args, resultsAsked);
}

void mnuFermer(const rt::CallbackArgs&) {
  callFigMainG({rt::Value("doneAnalyse")}, 1);
}

void mnuQuitter(const rt::CallbackArgs& a) {
  // Closing goes through the window's close request, as the close box does.
  if (auto* window = qobject_cast<QWidget*>(rt::taggedObject(a.handles.record(), "figMain"))) window->close();
}

void closeRequest(const rt::CallbackArgs&) {
  // No close while a point is picked or a command of the program waits in a dialog: that command
  // would resume on a deleted window.
  if (state().BLOQUE != 0 || rt::anyWaitRunning()) return;
  const int analyse = state().ANALYSE;
  if (analyse != 0) {
    const std::string answer =
        rt::dialogs().question("Do you want to close current analyse ?", "Closing", {"Yes", "No"}, "Yes");
    if (answer == "No") return;
    // Analysis 8 ends through figEstimMulti's done, every other analysis through figEstim's.
    rt::callByName(analyse == 8 ? "figEstimMulti" : "figEstim", {rt::Value("done")}, 0);
  }
  callFigMainG({rt::Value("savePrefs")}, 0);
  state().keptForNextRun = {};  // the document closes with the window
  rt::deleteWindow(rt::findWindow("figMain"));
}

rt::Results launch(const rt::Args&, int) {
  return {rt::Value(launchMainWindow())};
}

}  // namespace

rt::Handle launchMainWindow() {
  AppState& s = state();
  s.AFFICH = 0;
  s.ANALYSE = 0;
  s.BLOQUE = 0;
  s.DATATYPE = 0;
  s.SEL_POS = SelPos{};
  s.ZOOM_AUTO = 1;
  s.VERSION = versionText;
  s.PREF = Preferences{1};
  rt::printLine(std::string("Morvalis ") + versionText);
  QWidget* window = rt::openLayout("figMain");
  window->show();
  // The handles are built once the window is shown, then stored both on the window and in H, which
  // the figMainG calls below read.
  const rt::Record handles = rt::makeHandles(window);
  rt::storeHandles(window, handles);
  s.H = handles;
  callFigMainG({rt::Value("afficheMenu"), rt::Value(s.AFFICH), rt::Value(s.DATATYPE), rt::Value(s.H)}, 0);
  callFigMainG({rt::Value("loadPrefs")}, 0);
  // A PATH that loadPrefs set is kept; an absent or empty one becomes the process's current
  // directory.
  if (!s.PATH || s.PATH->empty()) s.PATH = QDir::currentPath().toStdString();
  return rt::handleOf(window);
}

void registerFigMain() {
  rt::Module& module = rt::modules().add("figMain");
  module.setOpenBranch(launch);
  rt::addCallback(module, "figMain_mnuFermer_Callback", 1, mnuFermer);
  rt::addCallback(module, "figMain_mnuQuitter_Callback", 1, mnuQuitter);
  rt::addCallback(module, "figMain_CloseRequestFcn", 1, closeRequest);
  rt::addCallback(module, "mnu_BoxContinue_Callback", 1, [](const rt::CallbackArgs&) { mnuBoxContinue(); });
  rt::addCallback(module, "mnuPropriete_Callback", 1, [](const rt::CallbackArgs&) { mnuPropriete(); });
  rt::addCallback(module, "mnuPref_Callback", 1, [](const rt::CallbackArgs&) { mnuPref(); });
  rt::addCallback(
      module, "mnuAbout_Callback", 1, [](const rt::CallbackArgs&) { mnuAbout(); }, rt::DuringRun::usable);
}

}  // namespace app
