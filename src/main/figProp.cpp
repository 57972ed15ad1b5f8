#include "main/figProp.h"

#include <algorithm>
#include <string>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "runtime/tiffDescription.h"

namespace app {

namespace {

// One finite number above 0: an infinite resolution would make every length in map units 0 pixels.
std::optional<double> resolutionIn(const rt::Record& handles) {
  const std::optional<double> res = rt::textToNumber(editText(handles, "edRes"));
  if (!res || *res <= 0) return std::nullopt;
  return res;
}

// Lengths in map units go through the fits and the reports: a map measuring more than this in units
// would make them overflow to infinity.
constexpr double largestMapSize = 1e100;

bool mapSizeFinite(const rt::Record& handles) {
  const std::optional<double> res = resolutionIn(handles);
  if (!res) return true;  // said by the check before
  const rt::Image8& img = state().IMG;
  const auto side = static_cast<double>(std::max<Eigen::Index>({img.rows(), img.cols(), 1}));
  return *res * side <= largestMapSize;
}

// The file the resolution is written into: the opened file itself; PATH + DATAFILE only when the
// open command did not say which file it opened.
std::string openedImagePath() {
  const AppState& s = state();
  return s.openedFile.empty() ? s.PATH.value_or("") + s.DATAFILE : s.openedFile;
}

}  // namespace

void registerFigProp() {
  DialogDefinition definition;
  definition.module = "figProp";
  definition.cancelCallback = "cmdCancel_Callback";
  definition.setsBackground = true;
  definition.fill = [](const rt::Record& handles, const rt::Args&) {
    const std::optional<double> res = state().RESOLUTION;
    setEditText(handles, "edRes", res ? rt::numberToText(*res) : std::string());
  };
  definition.checks = {
      {[](const rt::Record& handles) { return resolutionIn(handles).has_value(); },
       "Resolution must be a positive number."},
      {mapSizeFinite, "Resolution is too large: the map would measure more than 1e100 units."}};
  definition.readFields = [](const rt::Record& handles, rt::Record& result) {
    const std::optional<double> res = resolutionIn(handles);
    if (!res) throw rt::RuntimeError("Resolution must be a positive number.");
    result.set("res", *res);
  };
  registerDialog(std::move(definition));
}

void mnuPropriete() {
  const rt::Record result = runDialog("figProp");
  if (isCancelled(result)) return;
  const double res = result.at("res").toDouble();
  state().RESOLUTION = res;
  // Only a lower-case ".tif" carries the resolution; other names keep it in memory alone.
  if (!state().DATAFILE.ends_with(".tif")) return;
  rt::rewriteImageDescription(openedImagePath(), "Résolution " + rt::numberToText(res));
}

}  // namespace app
