#include "files/curveFiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"

namespace files {

std::vector<double> scanNumbers(std::string line, std::size_t most) {
  std::replace(line.begin(), line.end(), ',', '.');
  return rt::leadingNumbers(line, most);
}

TextTable readTextTable(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw rt::RuntimeError(rt::cannotReadText(name, rt::systemReason(errno)));
  std::string line;
  std::vector<double> values;
  int columns = 0;
  bool first = true;
  long lineNumber = 0, endLine = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // A byte-order mark before the first number would hide that number.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    // Two numbers at most are kept of a line: a line of millions of numbers is not scanned to its end.
    const std::vector<double> numbers = scanNumbers(line, 2);
    if (columns == 0) {
      if (numbers.empty()) continue;
      columns = numbers.size() >= 2 ? 2 : 1;
    } else if (numbers.empty()) {
      endLine = lineNumber;
      break;
    } else if (static_cast<int>(numbers.size()) < columns) {
      throw rt::RuntimeError(std::string(textFileError) + " Line " + std::to_string(lineNumber) +
                             " holds one number where the lines above hold two.");
    }
    // "nan", "inf" or a number past the doubles read as values no analysis can use: said where it is.
    if (!std::all_of(numbers.begin(), numbers.begin() + columns, [](double v) { return std::isfinite(v); }))
      throw rt::RuntimeError(std::string(textFileError) + " Line " + std::to_string(lineNumber) +
                             " holds a value that is not a finite number.");
    values.insert(values.end(), numbers.begin(), numbers.begin() + columns);
  }
  if (columns == 0) return {rt::Matrix(0, 0), 0};
  return {Eigen::Map<const rt::Matrix>(values.data(), static_cast<Eigen::Index>(values.size() / columns),
                                       columns),
          endLine};
}

rt::Matrix litexcel(const std::string& name) {
  return readTextTable(name).values;
}

void saveCourbe(const std::string& fileName, const rt::Matrix& courbe) {
  std::string text;
  for (Eigen::Index r = 0; r < courbe.rows(); ++r) {
    for (Eigen::Index c = 0; c < courbe.cols(); ++c) {
      text += rt::numberToTextComma(courbe(r, c));
      text += '\t';
    }
    text += '\n';
  }
  rt::replaceTextFile(fileName, text);
}

}  // namespace files
