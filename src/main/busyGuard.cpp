#include "main/busyGuard.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/windows.h"
#include "runtime/workerWait.h"

namespace app {

namespace {

constexpr const char* guarded[] = {
    "figMain_mnuOuvrir_Callback",
    "mnuPropriete_Callback",
    "mnuPref_Callback",
    "figMain_mnuFermer_Callback",
    "figMain_mnuQuitter_Callback",
    "figMain_CloseRequestFcn",
    "figMain_mnuRadiale_Callback",
    "figMain_mnuConvGauss_Callback",
    "figMain_mnuDilatation_Callback",
    "figMain_mnuCorrelation_Callback",
    "mnuCorrelationMulti_Callback",
    "mnuBoxMulti_Callback",
    "figMain_mnuBoxCounting_Callback",
    "figMain_mnuAgregat_Callback",
    "figMain_mnuLacune_Callback",
    "mnuReseau_Callback",
    "figMain_mnuCourbeConv_Callback",
    "figMain_mnuAffImgSrc_Callback",
    "figMain_mnuAffichDilat_Callback",
    "figMain_mnuAffCourbe_Callback",
    "figMain_mnuAffichEtend_Callback",
    "figMain_mnuAffichX_Callback",
    "figMain_mnuAffichY_Callback",
    "figMain_mnuAffichBoite_Callback",
    "mnuAffCouv_Callback",
    "figMain_mnuDilatInfo_Callback",
    "figMain_mnuPointLim_Callback",
    "figMain_mnuSelectObj_Callback",
    "figMain_mnuTrans_Callback",
    "figMain_mnuDilatPas_Callback",
    "mnu_BoxContinue_Callback",
    "figMain_mnuSelectTout_Callback",
    "figMain_mnuCoord_Callback",
};

bool isGuarded(const QObject* object) {
  const std::string callback = object->property("callback").toString().toStdString();
  return std::any_of(std::begin(guarded), std::end(guarded),
                     [&](const char* name) { return callback == name; });
}

bool allRefused(const QMenu* menu) {
  const QList<QAction*> items = menu->actions();
  return std::none_of(items.begin(), items.end(),
                      [](const QAction* a) { return !a->isSeparator() && a->isEnabled(); });
}

// What the main window refuses during a run looks refused: its menu items greyed (Ctrl+Q with Quit), its
// close box taken away; all of it as it was once the run ends.
class RefusedLook {
 public:
  void runStarts() {
    QWidget* main = rt::findWindow("figMain");
    if (main == nullptr) return;
    for (QAction* action : main->findChildren<QAction*>())
      grey(action, isGuarded(action));
    for (QMenu* menu : main->findChildren<QMenu*>())
      grey(menu->menuAction(), isGuarded(menu));
    // A menu whose every item is refused is refused too (a submenu before the menu that holds it).
    for (bool changed = true; changed;) {
      changed = false;
      for (QMenu* menu : main->findChildren<QMenu*>())
        if (menu->menuAction()->isEnabled() && allRefused(menu)) {
          grey(menu->menuAction(), true);
          changed = true;
        }
    }
    if (QWindow* window = main->windowHandle()) {
      window_ = window;
      flags_ = window->flags();
      window->setFlags((flags_ | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinMaxButtonsHint) &
                       ~Qt::WindowCloseButtonHint);
    }
  }
  void runEnds() {
    for (const QPointer<QAction>& action : greyed_)
      if (!action.isNull()) action->setEnabled(true);
    greyed_.clear();
    if (!window_.isNull()) window_->setFlags(flags_);
    window_.clear();
  }

 private:
  void grey(QAction* action, bool refused) {
    if (!refused || !action->isEnabled()) return;
    action->setEnabled(false);
    greyed_.emplace_back(action);
  }

  std::vector<QPointer<QAction>> greyed_;
  QPointer<QWindow> window_;
  Qt::WindowFlags flags_;
};

}  // namespace

void guardWhileBusy(rt::Module& figMain) {
  static RefusedLook look;
  rt::setWorkerWaitWatcher([](bool running) {
    if (running)
      look.runStarts();
    else
      look.runEnds();
  });
  for (const char* name : guarded) {
    const rt::FunctionEntry* entry = figMain.findLocal(name);
    if (entry == nullptr) throw rt::RuntimeError(std::string("figMain has no function ") + name + ".");
    auto body = entry->body;
    figMain.addLocal(name, entry->inputs, entry->outputs, entry->line,
                     [body](const rt::Args& args, int resultsAsked) -> rt::Results {
                       if (rt::workerWaitRunning()) return {};
                       return body(args, resultsAsked);
                     });
  }
}

}  // namespace app
