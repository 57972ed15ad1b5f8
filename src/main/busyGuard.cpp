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

// A control is refused during a run when the main window refuses the callback it names.
bool isGuarded(const rt::Module& figMain, const QObject* object) {
  const std::string callback = object->property("callback").toString().toStdString();
  const rt::FunctionEntry* entry = callback.empty() ? nullptr : figMain.findLocal(callback);
  return entry != nullptr && entry->duringRun == rt::DuringRun::refused;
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
    const rt::Module* figMain = rt::modules().find("figMain");
    if (main == nullptr || figMain == nullptr) return;
    for (QAction* action : main->findChildren<QAction*>())
      grey(action, isGuarded(*figMain, action));
    for (QMenu* menu : main->findChildren<QMenu*>())
      grey(menu->menuAction(), isGuarded(*figMain, menu));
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
  figMain.guardDuringRuns();
  rt::setWorkerWaitWatcher([](bool running) {
    if (running)
      look.runStarts();
    else
      look.runEnds();
  });
}

}  // namespace app
