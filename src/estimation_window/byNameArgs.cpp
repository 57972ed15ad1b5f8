/*
 * Converts the raw values passed to by-name local functions into columns, colours and axes,
 * raising a runtime error when a colour has not three values or a handle names no axes.
 */
#include "estimation_window/byNameArgs.h"

#include <string>
#include <vector>

#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "runtime/handles.h"

namespace estimation_window {

const rt::Value& arg(const rt::Args& args, std::size_t i) {
  return rt::argument(args, i);
}

Column columnArg(const rt::Value& v) {
  const std::vector<double> xs = v.toDoubles();
  // The Column built from the map copies the numbers, so it outlives the local vector.
  return Eigen::Map<const Column>(xs.data(), static_cast<Eigen::Index>(xs.size()));
}

QColor colourArg(const rt::Value& v) {
  const std::vector<double> rgb = v.toDoubles();
  if (rgb.size() != 3)
    throw rt::RuntimeError("A colour is three values, red, green and blue: " + std::to_string(rgb.size()) +
                           " were given.");
  return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

rt::Axes& axesArg(const rt::Value& v) {
  auto* axes = rt::objectAs<rt::Axes>(v.handle());
  if (axes == nullptr) throw rt::RuntimeError(rt::notHandleOfText("an axes"));
  return *axes;
}

}  // namespace estimation_window
