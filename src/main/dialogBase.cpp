#include "main/dialogBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <memory>

#include "main/AppState.h"
#include "runtime/dialogs.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"

namespace app {

namespace {

using SharedDefinition = std::shared_ptr<const DialogDefinition>;

QWidget* dialogWindow(const rt::Record& handles, const std::string& module) {
  return control(handles, module);
}

// Closes the dialog whatever way its entry leaves, also when filling or reading fails.
class CloseOnExit {
 public:
  explicit CloseOnExit(QWidget* window) : window_(window) {}
  ~CloseOnExit() {
    if (!window_.isNull()) rt::deleteWindow(window_);
  }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;
  bool isOpen() const { return !window_.isNull(); }

 private:
  QPointer<QWidget> window_;
};

rt::Record resultRecord(int annul) {
  return rt::Record{{"annul", rt::Value(annul)}};
}

// The control the window gives the keyboard to when it is shown: the one chosen already, else the first of
// the tab chain that Tab would reach.
QWidget* firstFocus(QWidget* window) {
  if (QWidget* chosen = window->focusWidget()) return chosen;
  for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr && w->isEnabled() &&
        w->window() == window && w->isVisibleTo(window))
      return w;
  }
  return nullptr;
}

// A field that the window opens on holds its text selected, as a field reached by Tab does, so that
// what is typed first replaces it. Done once the fields are filled: setting a text clears a selection.
void selectFirstField(QWidget* window) {
  auto* field = qobject_cast<QLineEdit*>(firstFocus(window));
  if (field == nullptr) return;
  field->setFocus(Qt::TabFocusReason);
  field->selectAll();
}

rt::Results openDialog(const DialogDefinition& definition, const rt::Args& inputs, int resultsAsked) {
  if (QWidget* waiting = rt::findWindow(definition.module); waiting != nullptr && rt::isWaitedOn(waiting)) {
    // Asked again while it waits (its command chosen twice): a second wait on the same window would end
    // with the first one and hand both callers one answer. The waiting dialog keeps the user's input.
    waiting->raise();
    waiting->activateWindow();
    return resultsAsked > 0 ? rt::Results{rt::Value(resultRecord(rt::waitCancelled))} : rt::Results{};
  }
  QWidget* window = openWindow(definition.module, definition.setsBackground);
  // Esc and Enter answer every dialog, also one whose layout names no key handler.
  if (window->property("KeyPressFcn").toString().isEmpty())
    window->setProperty("KeyPressFcn", QString::fromStdString(definition.keyHandler));
  CloseOnExit closer(window);
  const rt::Record handles = rt::storedHandles(window);
  if (definition.fill) definition.fill(handles, inputs);
  selectFirstField(window);
  window->show();
  // The wait's own outcome, not ANNUL: a dialog opened and answered inside this wait writes ANNUL too.
  const int outcome = rt::waitOn(window);
  // Hidden before the end hooks: an edit still open ends now and its callback runs while the dialog is
  // there, not after the hooks have erased the marks it would draw again.
  if (closer.isOpen()) window->hide();
  state().ANNUL = outcome;
  // Here rather than in the Cancel callback, so that the close box cancels as the button does.
  if (outcome == rt::waitCancelled && definition.onCancel) definition.onCancel();
  if (outcome == rt::waitConfirmed && definition.onConfirm) definition.onConfirm();
  if (resultsAsked <= 0) return {};
  rt::Record result = resultRecord(outcome);
  if (outcome == rt::waitConfirmed && closer.isOpen() && definition.readFields)
    definition.readFields(handles, result);
  return {rt::Value(std::move(result))};
}

void confirm(const DialogDefinition& definition, const rt::CallbackArgs& a) {
  const rt::Record& handles = a.handles.record();
  for (const DialogCheck& check : definition.checks) {
    if (!check.passes(handles)) {
      rt::dialogs().warning(check.message, check.title);
      return;
    }
  }
  state().ANNUL = 0;
  rt::resumeWait(dialogWindow(handles, definition.module), rt::waitConfirmed);
}

void cancel(const DialogDefinition& definition, const rt::CallbackArgs& a) {
  const rt::Record& handles = a.handles.record();
  state().ANNUL = 1;
  rt::resumeWait(dialogWindow(handles, definition.module), rt::waitCancelled);
}

}  // namespace

void addAnswerKeys(rt::Module& module, const std::string& keyHandler, rt::Callback confirm,
                   rt::Callback cancel) {
  rt::addCallback(module, keyHandler, 1,
                  [confirm = std::move(confirm), cancel = std::move(cancel)](const rt::CallbackArgs& a) {
                    QWidget* window = rt::objectAs<QWidget>(a.source.handle());
                    if (window == nullptr) return;
                    const std::string character = rt::currentCharacter(window);
                    if (character == "\x1b")
                      cancel(a);
                    else if (character == "\r")
                      confirm(a);
                  });
}

rt::Module& registerDialog(DialogDefinition definition) {
  if (definition.keyHandler.empty()) definition.keyHandler = definition.module + "_KeyPressFcn";
  const SharedDefinition shared = std::make_shared<const DialogDefinition>(std::move(definition));
  rt::Module& module = rt::modules().add(shared->module);
  module.setOpenBranch([shared](const rt::Args& inputs,
                                int resultsAsked) { return openDialog(*shared, inputs, resultsAsked); },
                       shared->opensWith);
  const rt::Callback ok = [shared](const rt::CallbackArgs& a) { confirm(*shared, a); };
  const rt::Callback annul = [shared](const rt::CallbackArgs& a) { cancel(*shared, a); };
  rt::addCallback(module, "cmdOk_Callback", 1, ok);
  rt::addCallback(module, shared->cancelCallback, 1, annul);
  addAnswerKeys(module, shared->keyHandler, ok, annul);
  return module;
}

rt::Record runDialog(const std::string& module, const rt::Args& inputs) {
  const rt::Results results = rt::callByName(module, inputs, 1);
  if (results.empty() || !results[0].isRecord()) return {};
  return results[0].record();
}

bool isCancelled(const rt::Record& result) {
  return !result.has("annul") || result.at("annul").toDouble() != rt::waitConfirmed;
}

void setDefaultControlBackground(QWidget* window) {
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  window->setPalette(palette);
  window->setAutoFillBackground(true);
}

QWidget* openWindow(const std::string& module, bool setsBackground) {
  QWidget* window = rt::openLayout(module);
  if (setsBackground) setDefaultControlBackground(window);
  rt::storeHandles(window, rt::makeHandles(window));
  return window;
}

rt::Results showWithoutWait(QWidget* window, int resultsAsked) {
  window->show();
  window->raise();  // it may have been open already, behind other windows
  if (resultsAsked <= 0) return {};
  return {rt::Value(rt::handleOf(window))};
}

QWidget* control(const rt::Record& handles, const std::string& tag) {
  auto* widget = qobject_cast<QWidget*>(rt::taggedObject(handles, tag));
  if (widget == nullptr) throw rt::RuntimeError("The tag " + tag + " is not a control.");
  return widget;
}

namespace {

template <typename T>
T* controlAs(const rt::Record& handles, const std::string& tag) {
  auto* typed = qobject_cast<T*>(control(handles, tag));
  if (typed == nullptr) throw rt::RuntimeError("The control " + tag + " has no such property.");
  return typed;
}

}  // namespace

std::string editText(const rt::Record& handles, const std::string& tag) {
  return controlAs<QLineEdit>(handles, tag)->text().toStdString();
}

void setEditText(const rt::Record& handles, const std::string& tag, const std::string& text) {
  controlAs<QLineEdit>(handles, tag)->setText(QString::fromStdString(text));
}

bool isSelected(const rt::Record& handles, const std::string& tag) {
  return controlAs<QAbstractButton>(handles, tag)->isChecked();
}

void setSelected(const rt::Record& handles, const std::string& tag, bool selected) {
  controlAs<QAbstractButton>(handles, tag)->setChecked(selected);
}

}  // namespace app
