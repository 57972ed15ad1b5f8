// figSelect.h — the dialog in which the corners of the image selection are typed.
#pragma once

namespace view {

// Adds the module figSelect: called with the selection and the image size ({Height, Width}) it returns
// {annul, x1, y1, x2, y2}.
void registerFigSelect();

}  // namespace view
