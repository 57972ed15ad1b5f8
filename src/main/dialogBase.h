// dialogBase.h — the modal dialog that every parameter dialog of the program is, declared once.
//
// A dialog module's entry opens its window (one instance), optionally gives it the default background
// of controls, builds and stores its handles record, fills the controls, selects the text of the field
// it opens on (as Tab does, so that what is typed first replaces it), and waits until OK or Cancel ends
// the wait. The result record holds `annul` (0 confirmed, 1 cancelled; the close box cancels) and,
// only when it is 0, the dialog's own fields; the window is then closed. OK runs the dialog's checks in
// their order: the first that fails shows its warning, which does not block, and the dialog goes on
// waiting. A dialog declares only what differs: a DialogDefinition.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Value.h"
#include "runtime/modules.h"

namespace app {

// A test that OK makes; `message` is shown in a warning box titled `title` when it fails.
struct DialogCheck {
  std::function<bool(const rt::Record& handles)> passes;
  std::string message;
  std::string title = "Warning";
};

struct DialogDefinition {
  std::string module;  // the dialog's module, layout file and window tag
  std::string cancelCallback = "cmdAnnul_Callback";
  // The window's key handler (Esc cancels, Enter confirms); "" names it after the module.
  std::string keyHandler;
  bool setsBackground = false;  // window background = the default background of controls
  // The arguments that open the window; by default a call without arguments.
  std::function<bool(const rt::Args& inputs)> opensWith;
  // Fills the controls from the inputs and the program state.
  std::function<void(const rt::Record& handles, const rt::Args& inputs)> fill;
  std::vector<DialogCheck> checks;  // in the order OK runs them
  // Adds the dialog's fields to a confirmed result.
  std::function<void(const rt::Record& handles, rt::Record& result)> readFields;
  // Runs when the dialog ends cancelled (Cancel, Esc, its close box) before it closes: erasing the
  // marks drawn for it.
  std::function<void()> onCancel;
  // Runs when the dialog ends confirmed, before its fields are read: erasing the marks that only the
  // open dialog shows.
  std::function<void()> onConfirm;
};

// Adds the dialog's module with its open branch, cmdOk_Callback, its Cancel callback and its key
// handler. Returns the module, for callbacks of the dialog's own.
rt::Module& registerDialog(DialogDefinition definition);

// Adds a window's key handler: Esc runs `cancel` and Enter `confirm`, with the handler's arguments, so
// that Enter goes through the same checks as the OK button; any other key does nothing.
void addAnswerKeys(rt::Module& module, const std::string& keyHandler, rt::Callback confirm,
                   rt::Callback cancel);

// Calls a dialog's entry as a command does, asking for the result record. A call that does not open
// the window gives an empty record.
rt::Record runDialog(const std::string& module, const rt::Args& inputs = {});

// The `annul` of a result record: true unless the user confirmed.
bool isCancelled(const rt::Record& result);

// Opens a module's window from its layout (the open one when there is one), sets its background when
// asked, builds and stores its handles record. The window is not shown.
QWidget* openWindow(const std::string& module, bool setsBackground);

// Shows a window that does not wait; its handle as the result when one is asked.
rt::Results showWithoutWait(QWidget* window, int resultsAsked);

// Gives a window the default background colour of controls.
void setDefaultControlBackground(QWidget* window);

// ---- Controls reached through a handles record by tag. ----

// The control with that tag; a RuntimeError when the record has no such tag or the control is gone.
QWidget* control(const rt::Record& handles, const std::string& tag);
// The text of an edit field.
std::string editText(const rt::Record& handles, const std::string& tag);
void setEditText(const rt::Record& handles, const std::string& tag, const std::string& text);
// Whether a radio button or check box is selected ("Value" 1).
bool isSelected(const rt::Record& handles, const std::string& tag);
void setSelected(const rt::Record& handles, const std::string& tag, bool selected);

}  // namespace app
