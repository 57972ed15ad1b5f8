// figCorDlg.h — the dialog that asks for a correlation analysis: largest distance, window shape, edges.
#pragma once

namespace dialogs {

// Adds the module figCorDlg. Called with one number n (a suggested window of 2n + 1 pixels) it returns
// the record {annul, max, circ, bord}: max in map units, circ 1 for a circular window, bord the edge
// treatment (0 unchanged, 1 symmetric, 2 blank, 3 internal, 4 compensated).
void registerFigCorDlg();

}  // namespace dialogs
