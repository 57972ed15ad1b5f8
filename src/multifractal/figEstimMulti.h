// figEstimMulti.h — the multifractal estimation window: the moments of an analysis, their spectra over a
// fitting range of scales and a range of q, and the report.
#pragma once

#include "runtime/Value.h"

namespace multifractal {

// Adds the module "figEstimMulti": its opening (a numeric first argument), its local functions and the
// callbacks its layout binds.
void registerFigEstimMulti();

// Opens (or reuses) the window on the moments Mq: one row per scale of ATTR's pas, one column per q from
// ATTR's qMin in steps of 1. ANALYSE and ATTR (with its multifractal fields) must be set first. Errors are
// not caught: they reach the command that opened the window. Returns the window's handle.
rt::Handle openFigEstimMulti(const rt::Matrix& Mq);

}  // namespace multifractal
