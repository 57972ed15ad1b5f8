// figQuadDlg.h — the dialog that chooses one box size of a box counting.
#pragma once

namespace display {

// Adds the module figQuadDlg. Opened with the sizes (a column), the window title and optionally the
// position of the size chosen last (0: none yet), it returns {annul, val}: val, the position of the
// chosen size, only when confirmed. The first size is selected unless a position is given.
void registerFigQuadDlg();

}  // namespace display
