/*
 * Checks the argument lists a gateway passes and turns single values into images, numbers and
 * columns. Every failed check goes through require with a message naming the kernel or the
 * argument, so every adapter reports wrong input the same way.
 */
#include "kernels/gatewayArgs.h"

#include <algorithm>

#include <cmath>

namespace kernels {

namespace {

void requireCount(const rt::List& inputs, std::size_t minCount, const std::string& kernel) {
  require(inputs.size() >= minCount, kernel + ": " + std::to_string(inputs.size()) +
                                         " inputs given, at least " + std::to_string(minCount) + " expected");
}

}  // namespace

const rt::List& listInputs(const rt::List& args, std::size_t minCount, const std::string& kernel) {
  require(!args.empty() && args[0].isList(), kernel + ": the inputs must be given as one list");
  const rt::List& inputs = args[0].list();
  requireCount(inputs, minCount, kernel);
  return inputs;
}

const rt::List& plainInputs(const rt::List& args, std::size_t minCount, const std::string& kernel) {
  requireCount(args, minCount, kernel);
  return args;
}

ImageArg toImage(const rt::Value& v, const std::string& what) {
  if (v.kind() == rt::Value::Kind::Image8) return ImageArg(v.image());
  require(v.isNumeric() || v.kind() == rt::Value::Kind::Empty, what + " must be an image");
  const rt::Matrix m = v.toMatrix();
  // Any other numeric or empty value becomes a 0/1 image: [0 2.5; -1 0] gives [0 1; 1 0]. The
  // ImageArg owns this converted image, so it lives only as long as the ImageArg does.
  return ImageArg(Image8((m != 0).cast<std::uint8_t>()));
}

double toNumber(const rt::Value& v, const std::string& what) {
  require(v.isNumeric() && v.numel() >= 1, what + " must be a number");
  const double x = v.toDouble();
  // NaN and infinities are refused, and the message shows the value received.
  require(std::isfinite(x), what + " = " + numberText(x) + ": must be finite");
  return x;
}

std::vector<double> toNumbers(const rt::Value& v, const std::string& what) {
  require(v.isNumeric() || v.kind() == rt::Value::Kind::Empty, what + " must be numeric");
  return v.toDoubles();
}

rt::Value columnValue(const std::vector<double>& xs) {
  return rt::Value::column(xs);
}

rt::Value columnValue(const std::vector<Count>& xs) {
  // Each count is converted to a double element by element.
  return rt::Value::column(std::vector<double>(xs.begin(), xs.end()));
}

int outputsToGive(int asked, int available, const std::string& kernel) {
  require(asked <= available, kernel + ": " + std::to_string(asked) + " outputs asked, at most " +
                                  std::to_string(available) + " given");
  // Asking 3 of 2 outputs fails; asking 0 still gives 1.
  return std::max(asked, 1);
}

rt::Value countValue(Count n) {
  return rt::Value(static_cast<double>(n));
}

}  // namespace kernels
