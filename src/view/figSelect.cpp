/*
 * Registers the dialog figSelect, in which the four corners of the image selection are edited.
 * fill writes the given selection into the four edit fields and stores the image size in IMGMAX.
 * The checks then test, in order, that every field parses, that the corners are ordered and
 * positive, and that they lie inside that size. readFields returns the parsed corners under x1,
 * y1, x2 and y2.
 */
#include "view/figSelect.h"

#include <array>
#include <optional>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/format.h"

namespace view {

namespace {

// fields[i] and names[i] pair an edit field with its selection field in the order x1, y1, x2, y2,
// which the checks index as c[0] to c[3].
constexpr std::array<const char*, 4> fields = {"edX1", "edY1", "edX2", "edY2"};
constexpr std::array<const char*, 4> names = {"x1", "y1", "x2", "y2"};

// The four corners as typed; empty when a field does not hold exactly one finite number.
std::optional<std::array<double, 4>> corners(const rt::Record& handles) {
  std::array<double, 4> c{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::optional<double> v = rt::textToNumber(app::editText(handles, fields[i]));
    if (!v) return std::nullopt;
    c[i] = *v;
  }
  return c;
}

// value() throws when a field does not parse, so this suits only code that runs after the first
// check has held.
std::array<double, 4> cornersOf(const rt::Record& handles) {
  return corners(handles).value();
}

}  // namespace

void registerFigSelect() {
  app::DialogDefinition definition;
  definition.module = "figSelect";
  definition.keyHandler = "figSelect_KeyPressFcn";
  definition.setsBackground = true;
  // The dialog opens only when it gets exactly two inputs, the selection and the image size.
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 2; };
  definition.fill = [](const rt::Record& handles, const rt::Args& inputs) {
    const rt::Record& selection = inputs[0].record();
    for (std::size_t i = 0; i < fields.size(); ++i)
      app::setEditText(handles, fields[i], rt::numberToText(selection.at(names[i]).toDouble()));
    const rt::Record& size = inputs[1].record();
    // Kept in the application state because the last check reads it back.
    app::state().IMGMAX = app::ImageSize{size.at("Height").toDouble(), size.at("Width").toDouble()};
  };
  definition.checks = {
      {[](const rt::Record& h) { return corners(h).has_value(); }, "Fields must be filled."},
      {[](const rt::Record& h) {
         const auto c = cornersOf(h);
         // Strict order: equal corners are refused.
         return c[0] < c[2] && c[1] < c[3];
       },
       "Corners are in bad order."},
      {[](const rt::Record& h) {
         const auto c = cornersOf(h);
         // Only the first corner is tested; given the order check above, x2 and y2 are then
         // positive too. A corner of 0.5 passes.
         return c[0] > 0 && c[1] > 0;
       },
       "Fields must be greater than zero."},
      {[](const rt::Record& h) {
         const auto c = cornersOf(h);
         const app::ImageSize& size = app::state().IMGMAX.value();
         // The far corner must not go past the image: in an image 100 wide, x2 = 100 passes and
         // 100.5 is refused.
         return c[2] <= size.Width && c[3] <= size.Height;
       },
       "Selected area is out of image."},
  };
  definition.readFields = [](const rt::Record& handles, rt::Record& result) {
    const auto c = cornersOf(handles);
    for (std::size_t i = 0; i < names.size(); ++i)
      result.set(names[i], c[i]);
  };
  app::registerDialog(std::move(definition));
}

}  // namespace view
