// correlationTwin.h — what the two correlation dialogs share: the distance they suggest and read back
// in pixels, the analysis box they show around the selection while they are open, and its checks.
#pragma once

#include <optional>
#include <string>

#include "main/dialogBase.h"
#include "runtime/Value.h"
#include "runtime/modules.h"

namespace dialogs {

// The half window of the box from the distance in pixels.
using MarginRule = double (*)(double);

// A dialog definition holding the shared parts: it opens with one number n, proposes the distance of
// 2n + 1 pixels in edMax and draws the box; OK refuses a distance that is not a number, below one pixel
// or over the smaller side of the selection; the box is erased however the dialog ends. The caller adds
// its own controls, checks and fields.
app::DialogDefinition correlationTwin(const std::string& module, MarginRule margin);

// Adds edMax_Callback (the box follows the typed distance) and getMax to the registered module.
void addDistanceCallbacks(rt::Module& module, MarginRule margin);

// The distance of edMax in pixels; empty when the field does not hold one finite number.
std::optional<double> pixelDistance(const rt::Record& handles);

}  // namespace dialogs
