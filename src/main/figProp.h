// figProp.h — the resolution dialog and the properties command that opens it.
#pragma once

namespace app {

// Adds the module figProp: called without arguments it asks for the resolution (the size of one pixel
// in map units) and gives the record {annul, res}.
void registerFigProp();

// The properties command: asks for the resolution, stores it in RESOLUTION and, for an opened image
// whose name ends in ".tif", writes it into the file's image description. A failed write raises its
// RuntimeError after RESOLUTION has taken the new value.
void mnuPropriete();

}  // namespace app
