// figRadiale.h — the dialog that asks for a radial analysis: its centre and the shape of its windows.
#pragma once

namespace dialogs {

// Adds the module figRadiale. Called with the image's width and height it returns the record {annul,
// circ, x, y}: circ 1 for circles, 0 for squares.
void registerFigRadiale();

}  // namespace dialogs
