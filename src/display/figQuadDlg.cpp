/*
 * Registers a list dialog that shows one entry per row of a size matrix, titles its window with
 * the second input, and on confirmation returns the chosen list position as val. fill raises
 * MissingArgument when fewer than two inputs come, and preselects the third input only when it is
 * positive.
 */
#include "display/figQuadDlg.h"

#include <QWidget>
#include <string>
#include <vector>

#include "main/dialogBase.h"
#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/objects.h"

namespace display {

namespace {

// One entry a row of the sizes: a row of sizes gives its first one only.
std::vector<std::string> entries(const rt::Value& sizes) {
  const rt::Matrix m = sizes.toMatrix();
  std::vector<std::string> out;
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    out.push_back(rt::numberToText(m(i, 0)));
  return out;
}

void fill(const rt::Record& h, const rt::Args& inputs) {
  if (inputs.size() < 2) throw rt::MissingArgument(inputs.size() + 1);
  QObject* list = rt::taggedObject(h, "lst");
  rt::setListItems(list, entries(inputs[0]));
  app::control(h, "figQuadDlg")->setWindowTitle(QString::fromStdString(inputs[1].text()));
  // The position is cut to an integer; 0 or a negative value keeps the list's own selection.
  if (inputs.size() == 3 && inputs[2].toDouble() > 0) rt::setListValue(list, static_cast<int>(inputs[2].toDouble()));
}

void readFields(const rt::Record& h, rt::Record& result) {
  result.set("val", rt::listValue(rt::taggedObject(h, "lst")));
}

}  // namespace

void registerFigQuadDlg() {
  app::DialogDefinition definition;
  definition.module = "figQuadDlg";
  definition.keyHandler = "figQuadDlg_KeyPressFcn";
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() <= 3; };
  definition.fill = fill;
  definition.readFields = readFields;
  app::registerDialog(std::move(definition));
}

}  // namespace display
