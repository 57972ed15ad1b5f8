// gatewayArgs.h — turning the values a gateway receives into the typed inputs of a kernel.
//
// Every adapter of the kernel table uses these, so that a wrong argument gives the same kind of
// message whichever kernel it reaches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernels/common.h"
#include "runtime/Value.h"

namespace kernels {

// The inputs of a kernel called with ONE list: args must hold exactly one list of at least
// `minCount` elements (a kernel name is given for the message).
const rt::List& listInputs(const rt::List& args, std::size_t minCount, const std::string& kernel);

// The inputs of a kernel called with separate arguments: at least `minCount` of them.
const rt::List& plainInputs(const rt::List& args, std::size_t minCount, const std::string& kernel);

// A binary image: an 8-bit image as it is, read in place (a map can take hundreds of megabytes);
// any other numeric array converted, every non-zero element as 1. It reads as the image it holds while
// the value it came from lives and, for a converted array, while the ImageArg itself does: bind the
// ImageArg, not the image, to a name.
class ImageArg {
 public:
  explicit ImageArg(const Image8& in) : image_(&in) {}
  explicit ImageArg(Image8&& converted) : converted_(std::make_unique<Image8>(std::move(converted))),
                                          image_(converted_.get()) {}
  operator const Image8&() const { return *image_; }

 private:
  std::unique_ptr<Image8> converted_;
  const Image8* image_;
};
ImageArg toImage(const rt::Value& v, const std::string& what);

// One finite number (the first element of a numeric value).
double toNumber(const rt::Value& v, const std::string& what);

// The elements of a numeric value in row-major order (a column or a row).
std::vector<double> toNumbers(const rt::Value& v, const std::string& what);

// How many results to return: more than the kernel gives is refused; a call asking none still gets
// the first, as calls by name do.
int outputsToGive(int asked, int available, const std::string& kernel);

// A count as a number value.
rt::Value countValue(Count n);

// A column of doubles as a value (n x 1).
rt::Value columnValue(const std::vector<double>& xs);
// A column of counts as a value of doubles (n x 1).
rt::Value columnValue(const std::vector<Count>& xs);

}  // namespace kernels
