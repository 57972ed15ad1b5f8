#include "main/figMain.h"

#include <QWidget>

#include "main/AppState.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/windows.h"

namespace app {

namespace {

rt::Results openMainWindow(const rt::Args& /*args*/, int /*resultsAsked*/) {
  QWidget* window = rt::openLayout("figMain");
  const rt::Record handles = rt::makeHandles(window);
  rt::storeHandles(window, handles);
  state().H = handles;
  window->show();
  return {rt::Value(rt::handleOf(window))};
}

}  // namespace

void registerFigMain() {
  rt::Module& module = rt::modules().add("figMain");
  module.setOpenBranch(openMainWindow);
}

}  // namespace app
