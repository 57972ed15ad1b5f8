// figDilatDlg.h — the dialog that asks for a dilation analysis: the number of steps and the way of
// deriving the curve.
#pragma once

namespace dialogs {

// Adds the module figDilatDlg. Called without arguments it returns the record {annul, nb, mod}: nb a
// whole number of steps (negative for an erosion), mod 1 when chkMod is ticked.
void registerFigDilatDlg();

}  // namespace dialogs
