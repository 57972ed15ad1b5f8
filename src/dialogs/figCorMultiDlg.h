// figCorMultiDlg.h — the dialog that asks for a multifractal correlation: largest distance, range of q.
#pragma once

namespace dialogs {

// Adds the module figCorMultiDlg. Called with one number n (a suggested window of 2n + 1 pixels) it
// returns the record {annul, max, qMin, qMax}: max is the half window in whole pixels.
void registerFigCorMultiDlg();

}  // namespace dialogs
