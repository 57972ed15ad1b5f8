// figAgregDlg.h — the dialog that asks for a clusters analysis: the number of dilation steps and where
// to save the results.
#pragma once

namespace dialogs {

// Adds the module figAgregDlg. Called without arguments it returns the record {annul, nb, save, file}:
// save 1 when the results are to be saved, file (only then) the report's full name as typed or chosen,
// without any extension added.
void registerFigAgregDlg();

}  // namespace dialogs
