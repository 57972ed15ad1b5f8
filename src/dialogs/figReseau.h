// figReseau.h — the dialog that asks for the start pixel of a network analysis.
#pragma once

namespace dialogs {

// Adds the module figReseau. Called without arguments it returns the record {annul, x, y}: a whole
// pixel of the document image inside the selection.
void registerFigReseau();

}  // namespace dialogs
