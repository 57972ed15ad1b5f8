#include "dialogs/figDilatDlg.h"

#include <cmath>

#include "main/dialogBase.h"
#include "runtime/format.h"

namespace dialogs {

namespace {

bool countFilled(const rt::Record& h) {
  return rt::textToNumber(app::editText(h, "edNb")).has_value();
}

// The command runs as many steps as the count says; 0 and negative counts (an erosion) are meant.
bool countWhole(const rt::Record& h) {
  const double nb = *rt::textToNumber(app::editText(h, "edNb"));
  return nb == std::floor(nb);
}

void readFields(const rt::Record& h, rt::Record& result) {
  result.set("nb", rt::textToNumber(app::editText(h, "edNb")).value());
  result.set("mod", app::isSelected(h, "chkMod") ? 1.0 : 0.0);
}

}  // namespace

void registerFigDilatDlg() {
  app::DialogDefinition definition;
  definition.module = "figDilatDlg";
  definition.keyHandler = "figDilatDlg_KeyPressFcn";
  definition.checks = {
      {countFilled, "Number of dilation must be filled."},
      {countWhole, "Number of dilation must be an integer."},
  };
  definition.readFields = readFields;
  app::registerDialog(std::move(definition));
}

}  // namespace dialogs
