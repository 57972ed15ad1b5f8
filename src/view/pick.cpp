/*
 * Runs a point pick. A scoped PickMode puts the window into picking mode, and pickPoint waits
 * inside that scope for the window's UserData to be stored. PickMode's constructor refuses a pick
 * while BLOQUE is nonzero. It then sets BLOQUE, the cross-hair and an optional guide line, hides
 * the menus and disables the held controls. Its destructor undoes each of these, whether the wait
 * returns or throws. The answer is read only after the scope has closed.
 */
#include "view/pick.h"

#include <QPointer>

#include "main/AppState.h"
#include "main/menus.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "runtime/windows.h"

namespace view {

namespace {

using app::state;

// Shows the menus again, even when the window that holds them is being taken down.
void showMenus(const std::function<void(const std::string&)>& menus) {
  // An empty function stands for a window that has no menus of its own.
  if (!menus) return;
  try {
    menus("on");
  } catch (const std::exception&) {
    // Nothing else is left to restore on a window that is going away.
  }
}

// The picking mode of a window, from construction to destruction.
class PickMode {
 public:
  explicit PickMode(const PickSpec& spec) : window_(spec.window), ownMenus_(spec.ownMenus) {
    // Thrown before anything is changed, so the running pick keeps its BLOQUE, pointer and menus;
    // the destructor does not run for a constructor that throws.
    if (state().BLOQUE != 0) throw rt::RuntimeError("A point is already being picked.");
    state().BLOQUE = spec.code;
    rt::setPointer(spec.window, "CrossHair");
    if (spec.guideAxes != nullptr) {
      const auto [x1, x2] = spec.guideAxes->xLim();
      const auto [y1, y2] = spec.guideAxes->yLim();
      guide_ = spec.guideAxes->addLine({x1, x1}, {y1, y2}, QColor::fromRgbF(1, 0, 1));
      state().HLINE = guide_;
    }
    if (ownMenus_) ownMenus_("off");
    app::affMenu("off");
    for (QWidget* control : spec.held) {
      // The prior state is kept so that the destructor restores it, instead of enabling every
      // control.
      held_.push_back({control, control->isEnabled()});
      control->setEnabled(false);
    }
  }
  ~PickMode() {
    state().BLOQUE = 0;
    showMenus(ownMenus_);
    showMenus([](const std::string& v) { app::affMenu(v); });
    rt::deleteObject(guide_);
    // A QPointer turns null once its window is destroyed, so a window closed during the wait is
    // skipped.
    if (!window_.isNull()) rt::setPointer(window_, "Arrow");
    for (const Held& h : held_)
      if (!h.control.isNull()) h.control->setEnabled(h.wasEnabled);
  }
  PickMode(const PickMode&) = delete;
  PickMode& operator=(const PickMode&) = delete;

 private:
  QPointer<QWidget> window_;
  std::function<void(const std::string&)> ownMenus_;
  rt::Handle guide_;
  struct Held {
    QPointer<QWidget> control;
    bool wasEnabled;
  };
  std::vector<Held> held_;
};

}  // namespace

rt::Value pickPoint(const PickSpec& spec) {
  QPointer<QWidget> window(spec.window);
  {
    // Declared in a block so that its destructor restores everything before UserData is read
    // below.
    const PickMode mode(spec);
    if (!spec.preset.isEmpty()) rt::setUserData(spec.window, spec.preset);
    const rt::Value before = rt::userData(spec.window);
    for (;;) {
      // The throw unwinds through PickMode's destructor, which restores the window's state.
      if (!rt::waitForUserData(spec.window)) throw rt::RuntimeError("The window was closed during a pick.");
      // With ChangedValue, a store of the value read after the preset keeps the wait going.
      if (spec.answer == PickAnswer::AnyStore || !(rt::userData(spec.window) == before)) break;
    }
  }
  return rt::userData(window);
}

}  // namespace view
