// The box family reached by name: argument order, asked outputs, refused arguments.
#include <gtest/gtest.h>

#include "kernels/common.h"
#include "kernels/kernelTable.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

using rt::List;
using rt::Value;

// Builds an n x 1 matrix from the listed values.
Matrix column(std::initializer_list<double> xs) {
  Matrix m(static_cast<Eigen::Index>(xs.size()), 1);
  Eigen::Index i = 0;
  for (double x : xs)
    m(i++, 0) = x;
  return m;
}

// The gateways expect their inputs wrapped as a single list value; the "not a list" case passes
// them bare and is refused.
List inList(List inputs) {
  return List{Value(std::move(inputs))};
}

TEST(BoxGateways, BoxCountingGivesCountsThenRecords) {
  const Image8 img = fixtures::full(10, 10);
  // Two outputs asked. On a full 10x10 image the counts are 100 at size 1, ceil(10/3)^2 = 16 at
  // size 3 and one box at size 20.
  const List out = callKernel("boxCounting", inList({img, column({3, 20}), 0.0}), 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE((out[0].matrix() == column({100, 16, 1})).all());
  // One record per size: "taille" holds the size and "coord" a 2 x count matrix, so size 20 has a
  // single column.
  const List& records = out[1].list();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].record().at("taille").toDouble(), 3);
  const Matrix& coord = records[0].record().at("coord").matrix();
  EXPECT_EQ(coord.rows(), 2);
  EXPECT_EQ(coord.cols(), 16);
  EXPECT_EQ(records[1].record().at("coord").matrix().cols(), 1);

  // One output asked: the counts alone. A double image counts its non-zero elements.
  const List counts =
      callKernel("boxCounting", inList({Matrix(img.cast<double>() * 0.5), column({5}), -1.0}), 1);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_TRUE((counts[0].matrix() == column({100, 4})).all());

  // No sizes: the count at size 1 and no record.
  const List none = callKernel("boxCounting", inList({img, Matrix(0, 1), 0.0}), 2);
  EXPECT_TRUE((none[0].matrix() == column({100})).all());
  EXPECT_TRUE(none[1].list().empty());
}

TEST(BoxGateways, MultiFracBoxGivesMassesThenObjectPixels) {
  // On a full 4x6 image, size 2 gives six boxes of 4 pixels; size 4 gives ceil(4/4) * ceil(6/4) =
  // 2 boxes holding 16 and 8 pixels; out[1] is the 24 object pixels.
  const List out = callKernel("multiFracBox", inList({fixtures::full(4, 6), column({2, 4}), 0.0}), 2);
  ASSERT_EQ(out.size(), 2u);
  const List& quad = out[0].list();
  ASSERT_EQ(quad.size(), 2u);
  EXPECT_TRUE((quad[0].matrix() == column({4, 4, 4, 4, 4, 4})).all());
  EXPECT_TRUE((quad[1].matrix() == column({16, 8})).all());
  EXPECT_EQ(out[1].toDouble(), 24);
}

TEST(BoxGateways, LacunariteGivesOneColumnPerSize) {
  const List out = callKernel("lacunarite", inList({fixtures::full(9, 9), 5.0, 5.0, 3.0, 2.0, 4.0}), 1);
  // A single output comes back as a list of three matrices, the last of them empty for this image.
  ASSERT_EQ(out.size(), 1u);
  const List& table = out[0].list();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_TRUE((table[0].matrix() == column({4, 4, 4, 4})).all());
  EXPECT_TRUE((table[1].matrix() == column({9})).all());
  EXPECT_EQ(table[2].numel(), 0);
}

TEST(BoxGateways, BarycentreGivesColumnThenRow) {
  const List out = callKernel("barycentreOptim",
                              inList({fixtures::filledSquare(20, 30, 2, 10, 5), 1.0, 1.0, 30.0, 20.0}), 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].toDouble(), 13);
  EXPECT_EQ(out[1].toDouble(), 5);
}

TEST(BoxGateways, AddAndMulTakeSeparateArguments) {
  Image8 inside(1, 4), outside(1, 4);
  inside << 1, 0, 0, 200;
  outside << 0, 1, 0, 100;
  // The network range marks: inside + 3·outside gives the codes 0, 1 and 3.
  const List three = callKernel("mul", List{outside, 3.0}, 1);
  const List codes = callKernel("add", List{inside, three[0]}, 1);
  Image8 expected(1, 4);
  expected << 1, 3, 0, 255;  // 200 + 300 saturates
  EXPECT_TRUE((codes[0].image() == expected).all());

  // The sum is returned as an 8-bit image: 1.5 becomes 2, -1 is held at 0 and NaN gives 0.
  Matrix halves(1, 3);
  halves << 0.5, -2, NAN;
  EXPECT_TRUE(
      (callKernel("add", List{halves, 1.0}, 1)[0].image() == (Image8(1, 3) << 2, 0, 0).finished()).all());
}

TEST(BoxGateways, BadInputIsARuntimeErrorWithItsReason) {
  struct Case {
    const char* name;
    const char* kernel;
    List args;
    int asked;
    const char* message;
  };
  const Image8 img = fixtures::full(4, 4);
  // The "size 0" message has no kernel prefix; it is the boxCounting check's own text passed
  // through.
  const Case cases[] = {
      {"not a list", "boxCounting", List{img, column({2}), 0.0}, 1,
       "boxCounting: the inputs must be given as one list"},
      {"too few inputs", "multiFracBox", inList({img, column({2})}), 1,
       "multiFracBox: 2 inputs given, at least 3 expected"},
      {"text as sizes", "boxCounting", inList({img, Value("2"), 0.0}), 1,
       "boxCounting: the box sizes must be numeric"},
      {"size 0", "boxCounting", inList({img, column({0}), 0.0}), 1,
       "the smallest box size, 0 pixels, is below 1"},
      {"too many outputs", "boxCounting", inList({img, column({2}), 0.0}), 3,
       "boxCounting: 3 outputs asked, at most 2 given"},
      {"empty code", "multiFracBox", inList({img, column({2}), Matrix(0, 0)}), 1,
       "multiFracBox: the iteration code must be a number"},
      {"image as text", "lacunarite", inList({Value("img"), 1.0, 1.0, 3.0, 1.0, 2.0}), 1,
       "lacunarite: the image must be an image"},
      {"window too many values", "lacunarite", inList({img, 1.0, 1.0, 40000.0, 1.0, 2.0}), 1,
       "Window size = 40000 with these box sizes asks for 3199920001 box values: at most 268435456 can be "
       "listed"},
      {"NaN width", "barycentreOptim", inList({img, 1.0, 1.0, NAN, 2.0}), 2,
       "barycentreOptim: the width = NaN: must be finite"},
      {"shapes differ", "add", List{img, Image8(Image8::Ones(2, 2))}, 1,
       "add: operands of 4x4 and 2x2 must have the same size"},
      {"one operand", "mul", List{img}, 1, "mul: 1 inputs given, at least 2 expected"},
  };
  // Only rt::RuntimeError is caught, so an error of any other type escapes and fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      callKernel(c.kernel, c.args, c.asked);
      ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace kernels
