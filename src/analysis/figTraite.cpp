#include "analysis/figTraite.h"

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>
#include <cmath>
#include <string>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"

namespace analysis {

namespace {

using app::state;
using rt::Results;
using rt::Value;

std::atomic<bool>* stopFlag = nullptr;

// What a refresh or a second close finds once the window is gone.
constexpr const char* progressClosedText = "The progress window is closed.";

Results open(const rt::Args&, int resultsAsked) {
  QWidget* window = app::openWindow("figTraite", true);
  app::AppState& s = state();
  s.ANNUL = 0;
  s.HTRAITE = rt::storedHandles(window);
  // Its Stop stays within reach: a click on the main window during the run does not bury it.
  if (QWidget* main = rt::findWindow("figMain")) rt::keepAbove(window, main);
  return app::showWithoutWait(window, resultsAsked);
}

// The text line of the window HTRAITE names; the runtime's error when that window is gone.
QLabel* textLine() {
  const rt::Record& h = state().HTRAITE;
  auto* txt = h.has("txt") ? qobject_cast<QLabel*>(rt::objectOf(h.at("txt").handle())) : nullptr;
  if (txt == nullptr) throw rt::RuntimeError(progressClosedText);
  return txt;
}

// The button's click and the close box take effect here, between two steps of a computation.
Results showAndLetEventsRun(const std::string& text, int resultsAsked) {
  textLine()->setText(QString::fromStdString(text));
  QCoreApplication::processEvents();
  if (resultsAsked != 1) return {};
  return {Value(double(state().ANNUL.value_or(0)))};
}

Results refresh(const rt::Args& args, int resultsAsked) {
  const double step = rt::argument(args, 0).toDouble(), total = rt::argument(args, 1).toDouble();
  return showAndLetEventsRun(percentText(step, total), resultsAsked);
}

Results affiche(const rt::Args& args, int resultsAsked) {
  // The alignment stays for the texts that follow.
  textLine()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return showAndLetEventsRun(rt::argument(args, 0).text(), resultsAsked);
}

Results done(const rt::Args&, int) {
  QObject* window =
      state().HTRAITE.has("figTraite") ? rt::objectOf(state().HTRAITE.at("figTraite").handle()) : nullptr;
  if (window == nullptr) throw rt::RuntimeError(progressClosedText);
  rt::deleteWindow(qobject_cast<QWidget*>(window));
  return {};
}

Results isCancel(const rt::Args&, int) {
  return {Value(double(state().ANNUL.value_or(0)))};
}

// The close box asks to stop as the button does: closing the window would leave the run unseen.
void askToStop(const rt::CallbackArgs&) {
  state().ANNUL = 1;
  if (stopFlag != nullptr) stopFlag->store(true);
}

}  // namespace

std::string percentText(double step, double total) {
  // A total of 0 gives Inf or NaN, spelt as such rather than cast to an integer.
  return rt::formatInt(std::round(step * 100 / total)) + " %";
}

void setStopFlag(std::atomic<bool>* flag) {
  stopFlag = flag;
}

void registerFigTraite() {
  rt::Module& module = rt::modules().add("figTraite");
  module.setOpenBranch(open);
  module.addLocal("refresh", 2, 1, 30, refresh);
  module.addLocal("affiche", 1, 1, 45, affiche);
  module.addLocal("done", 0, 0, 60, done);
  module.addLocal("isCancel", 0, 1, 65, isCancel);
  rt::addCallback(module, "cmdAnnul_Callback", 70, askToStop);
  rt::addCallback(module, "figTraite_CloseRequestFcn", 75, askToStop);
}

}  // namespace analysis
