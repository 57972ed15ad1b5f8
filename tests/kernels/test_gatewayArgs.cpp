// The typed inputs a gateway takes from its values: a map is read where it lies, other arrays converted.
#include <gtest/gtest.h>

#include "kernels/gatewayArgs.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

TEST(GatewayArgs, AnImageIsReadInPlaceAndANumericArrayConverted) {
  // A 16384² map is 268 MB: a copy of it before each analysis would double the memory it takes.
  const rt::Value map(fixtures::full(6, 5));
  const Image8& read = toImage(map, "im");
  EXPECT_EQ(&read, &map.image());

  Matrix m(2, 3);
  m << 0, 2.5, -1, 0, 0, 7;
  const rt::Value numbers(m);
  const ImageArg converted = toImage(numbers, "im");
  const Image8& image = converted;
  ASSERT_EQ(image.rows(), 2);
  ASSERT_EQ(image.cols(), 3);
  Image8 expected(2, 3);
  expected << 0, 1, 1, 0, 0, 1;
  EXPECT_TRUE((image == expected).all());
  EXPECT_THROW(toImage(rt::Value(std::string("map")), "im"), std::invalid_argument);
}

}  // namespace
}  // namespace kernels
