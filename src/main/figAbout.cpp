/*
 * Registers the about window as a module whose open branch builds its layout with the control
 * background and shows it without waiting; its OK button deletes it.
 */
#include "main/figAbout.h"

#include <QWidget>

#include "main/dialogBase.h"
#include "runtime/windows.h"

namespace app {

namespace {

rt::Results openAboutWindow(const rt::Args&, int resultsAsked) {
  return showWithoutWait(openWindow("figAbout", true), resultsAsked);
}

}  // namespace

void registerFigAbout() {
  rt::Module& module = rt::modules().add("figAbout");
  module.setOpenBranch(openAboutWindow);
  rt::addCallback(module, "cmdOk_Callback", 1, [](const rt::CallbackArgs& a) {
    // The window is found through its own tag in the handles record.
    rt::deleteWindow(control(a.handles.record(), "figAbout"));
  });
}

void mnuAbout() {
  rt::callByName("figAbout", {}, 0);
}

void mnuBoxContinue() {}

}  // namespace app
