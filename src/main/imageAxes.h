// imageAxes.h — the axes a handle designates, and the one image object an image view shows.
#pragma once

#include "runtime/Value.h"
#include "runtime/sharedImage.h"

namespace rt {
class Axes;
}

namespace app {

// The axes a value designates; raises the runtime error for anything else.
rt::Axes* axesFrom(const rt::Value& handle);

// Shows an image in the axes: the pixels of the first image object are replaced, so the objects drawn
// over it stay above it; an image object is added when the axes hold none.
void showImage(rt::Axes* axes, const rt::SharedImage& image);

}  // namespace app
