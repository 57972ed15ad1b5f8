// pick.h — picking one point with the pointer: the mode a window enters while it waits for the click.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {
class Axes;
}

namespace view {

// When a store into the answering window's UserData ends the pick.
enum class PickAnswer {
  AnyStore,      // every store, also of the value it held
  ChangedValue,  // only a value other than the one held when the wait began
};

struct PickSpec {
  QWidget* window = nullptr;  // answers through its UserData and shows the cross-hair
  int code = 0;               // BLOQUE while the pick lasts
  // The axes that show the magenta guide line at their left limit, or nullptr for none.
  rt::Axes* guideAxes = nullptr;
  // Hides ("off") and shows ("on") the answering window's own menus beside the main window's.
  std::function<void(const std::string&)> ownMenus;
  PickAnswer answer = PickAnswer::AnyStore;
  // Stored into UserData before the wait, when not empty.
  rt::Value preset;
  // Controls whose change the answering window cannot take while it waits (their callbacks would be
  // dropped, the control left saying something the window does not do): disabled for the pick.
  std::vector<QWidget*> held;
};

// Waits for the pick and returns the UserData stored by it. BLOQUE, the menus, the pointer, the guide
// line and the held controls' enabled states are restored on every way out. A pick while another one runs is
// refused with a RuntimeError, leaving the first one as it was; so is a window closed during the wait.
rt::Value pickPoint(const PickSpec& spec);

}  // namespace view
