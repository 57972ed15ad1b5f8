#include "kernels/curve.h"
#include "kernels/gatewayArgs.h"
#include "kernels/kernelTable.h"

namespace kernels {

namespace {

const Image8& imageArgument(const rt::List& args, const std::string& kernel) {
  const rt::Value& v = plainInputs(args, 1, kernel)[0];
  require(v.kind() == rt::Value::Kind::Image8, kernel + ": the image must be an 8-bit image.");
  return v.image();
}

// getImgCourbeOptim(image) -> one-curve flag, row indices, column indices, closed flag.
rt::List imageCurveEntry(const rt::List& args, int, const Control*) {
  ImageCurve c = imageCurve(imageArgument(args, "getImgCourbeOptim"));
  return {rt::Value(c.isCurve ? 1.0 : 0.0), rt::Value(std::move(c.rows)), rt::Value(std::move(c.cols)),
          rt::Value(c.closed ? 1.0 : 0.0)};
}

// invOptim(image): values cannot be changed under their holder, so the swapped image is handed back
// as the first result and the caller goes on with it.
rt::List swapEntry(const rt::List& args, int, const Control*) {
  Image8 img = imageArgument(args, "invOptim");
  swapObjectBackground(img);
  return {rt::Value(std::move(img))};
}

}  // namespace

void addCurveKernels(KernelTable& table) {
  table.add("getImgCourbeOptim", imageCurveEntry);
  table.add("invOptim", swapEntry);
}

}  // namespace kernels
