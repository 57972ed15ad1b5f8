// curveFiles.h — the text tables of series and curves: one row per line, a tab after every value,
// written with a decimal comma and read with either decimal separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace files {

// Reads a series (one column) or a curve (two columns). Lines before the first one holding a number
// are passed over; reading stops at the first later line without a number. 0 x 0 when no line holds a
// number. Raises a runtime error when the file cannot be opened or a curve line holds one number.
rt::Matrix litexcel(const std::string& name);

// What litexcel reads, with the line that ended the numbers: the first line without a number after
// them, counted from 1; 0 when the file ends first.
struct TextTable {
  rt::Matrix values;
  long endLine = 0;
};
TextTable readTextTable(const std::string& name);

// Writes every row of `courbe` as one line, each value followed by a tab. The file is replaced whole.
void saveCourbe(const std::string& fileName, const rt::Matrix& courbe);

// The leading numbers of a line (a "," counts as "."), as a repeated "%f" scan reads them; at most
// `most` of them.
std::vector<double> scanNumbers(std::string line, std::size_t most = SIZE_MAX);

}  // namespace files
