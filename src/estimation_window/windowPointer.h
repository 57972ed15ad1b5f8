// windowPointer.h — the pointer over an estimation window's axes: its position in data units, the
// read-out while it moves and the answer of a pick. Both estimation windows serve their window events
// with these; their handles name the axes "axe" and the read-out "txtPos".
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "runtime/Value.h"
#include "runtime/modules.h"

namespace estimation_window {

// An abscissa snapped to the nearest point of the window's curve.
using Snap = std::function<double(double)>;

// The pointer over `window` in the data units of the axes "axe" of `handles`, unrounded.
std::array<double, 2> pointerInAxes(QWidget* window, const rt::Record& handles);

// The pointer-motion callback: outside the axes nothing changes; inside, "txtPos" shows the position,
// and while a bound is picked (BLOQUE 2) its abscissa is snapped and the guide line HLINE moved there.
// A window or axes being taken down gives no read-out.
void pointerReadOut(const rt::CallbackArgs& a, const Snap& snap);

// The button-down callback of a window whose handles name it `windowTag`: while a bound is picked, the
// snapped abscissa under the pointer into the window's UserData; otherwise nothing.
void pickAnswer(const rt::CallbackArgs& a, const char* windowTag, const Snap& snap);

}  // namespace estimation_window
