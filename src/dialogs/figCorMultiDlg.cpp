/*
 * Builds the multifractal correlation dialog from the shared distance dialog. It appends three q
 * checks after the shared distance checks and returns the half window rather than the distance.
 */
#include "dialogs/figCorMultiDlg.h"

#include <optional>

#include "dialogs/correlationParameters.h"
#include "dialogs/correlationTwin.h"
#include "main/dialogBase.h"
#include "runtime/format.h"

namespace dialogs {

namespace {

std::optional<double> fieldNumber(const rt::Record& h, const char* tag) {
  return rt::textToNumber(app::editText(h, tag));
}

bool qMaxFilled(const rt::Record& h) {
  return fieldNumber(h, "edQMax").has_value();
}

bool qMinFilled(const rt::Record& h) {
  return fieldNumber(h, "edQMin").has_value();
}

bool qRangeOpen(const rt::Record& h) {
  // Runs only after both filled checks, so both dereferences hold numbers; equal bounds are
  // refused.
  return *fieldNumber(h, "edQMin") < *fieldNumber(h, "edQMax");
}

void readFields(const rt::Record& h, rt::Record& result) {
  // A distance of 20 pixels gives floor(19 / 2) = 9.
  result.set("max", multifractalMargin(pixelDistance(h).value()));
  result.set("qMin", fieldNumber(h, "edQMin").value());
  result.set("qMax", fieldNumber(h, "edQMax").value());
}

}  // namespace

void registerFigCorMultiDlg() {
  app::DialogDefinition definition = correlationTwin("figCorMultiDlg", multifractalMargin);
  // push_back keeps the order: the shared distance checks run first, then QMax, QMin and the
  // range.
  definition.checks.push_back({qMaxFilled, "QMax must be filled."});
  definition.checks.push_back({qMinFilled, "QMin must be filled."});
  definition.checks.push_back({qRangeOpen, "QMax must be greater than QMin."});
  definition.readFields = readFields;
  rt::Module& module = app::registerDialog(std::move(definition));
  addDistanceCallbacks(module, multifractalMargin);
}

}  // namespace dialogs
