#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernels/curve.h"
#include "kernels/kernelTable.h"
#include "support/fixtures.h"

namespace {

using kernels::Image8;

Image8 fromRows(const std::vector<const char*>& rows) {
  Image8 img =
      Image8::Zero(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(std::strlen(rows[0])));
  for (Eigen::Index r = 0; r < img.rows(); ++r)
    for (Eigen::Index c = 0; c < img.cols(); ++c)
      img(r, c) = static_cast<std::uint8_t>(rows[r][c] == '.' ? 0 : rows[r][c] - '0');
  return img;
}

// A point of a curve, 1-based: row, column.
using Point = std::pair<int, int>;

// The points of a curve in its order, from its two columns.
std::vector<Point> points(const kernels::ImageCurve& c) {
  EXPECT_EQ(c.rows.cols(), 1);
  EXPECT_EQ(c.cols.cols(), 1);
  EXPECT_EQ(c.rows.size(), c.cols.size());
  std::vector<Point> out;
  for (Eigen::Index k = 0; k < c.rows.size(); ++k)
    out.emplace_back(static_cast<int>(c.rows(k, 0)), static_cast<int>(c.cols(k, 0)));
  return out;
}

struct CurveCase {
  const char* what;
  std::vector<const char*> rows;
  bool isCurve;
  bool closed;
};

TEST(ImageCurve, ClassifiesChainsLoopsAndEverythingElse) {
  const CurveCase cases[] = {
      {"empty image", {"....", "...."}, false, false},
      {"one pixel", {"....", ".1.."}, false, false},
      {"two pixels", {"11..", "...."}, true, false},
      {"straight line", {"......", ".1111.", "......"}, true, false},
      {"staircase", {"11...", ".11..", "..11."}, true, false},
      {"diagonal", {"1...", ".1..", "..1.", "...1"}, true, false},
      {"branch", {".1.", "111", "..."}, false, false},
      {"two pieces", {"11.11"}, false, false},
      {"ring", {".111.", "1...1", "1...1", ".111."}, true, true},
      {"square block", {"11", "11"}, true, true},
      {"filled square", {"111", "111", "111"}, false, false},
      {"raw grey levels", {"..9..", ".7.3.", "....."}, true, false},
  };
  for (const CurveCase& c : cases) {
    const kernels::ImageCurve result = kernels::imageCurve(fromRows(c.rows));
    EXPECT_EQ(result.isCurve, c.isCurve) << c.what;
    EXPECT_EQ(result.closed, c.closed) << c.what;
    if (!c.isCurve) {
      EXPECT_EQ(result.rows.size(), 0) << c.what;
    }
  }
}

// The chain is settled by a walk from the first object pixel, and only then are the object pixels
// counted: a stray pixel anywhere, also past the first few thousand bytes or in the last one, breaks it.
TEST(ImageCurve, AnyPixelOffAWholeChainBreaksIt) {
  // 100,055 pixels: neither a multiple of eight nor of the blocks the count goes by.
  constexpr int rows = 5, cols = 20011;
  Image8 line = Image8::Zero(rows, cols);
  line.block(1, 3, 1, 38).setOnes();
  ASSERT_TRUE(kernels::imageCurve(line).isCurve);
  const std::pair<int, int> strays[] = {{0, 0},
                                        {1, 42},
                                        {3, 20},
                                        {65535 / cols, 65535 % cols},
                                        {65536 / cols, 65536 % cols},
                                        {rows - 1, cols - 1}};
  for (const auto& [r, c] : strays) {
    Image8 img = line;
    img(r, c) = 1;
    EXPECT_FALSE(kernels::imageCurve(img).isCurve) << r << ", " << c;
  }
  // The first object pixel may be among the last bytes, past the last whole group of eight.
  Image8 end = Image8::Zero(rows, cols);
  end(rows - 1, cols - 2) = end(rows - 1, cols - 1) = 1;
  const kernels::ImageCurve c = kernels::imageCurve(end);
  EXPECT_TRUE(c.isCurve);
  EXPECT_EQ(points(c), (std::vector<Point>{{rows, cols - 1}, {rows, cols}}));
}

// Every step of the chain is to one of the eight neighbours and each object pixel comes once.
void expectChain(const Image8& img, const kernels::ImageCurve& c) {
  ASSERT_TRUE(c.isCurve);
  const std::vector<Point> chain = points(c);
  ASSERT_EQ(static_cast<Eigen::Index>(chain.size()), (img != 0).count());
  Image8 seen = Image8::Zero(img.rows(), img.cols());
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const auto [r, col] = chain[k];
    ASSERT_NE(img(r - 1, col - 1), 0);
    EXPECT_EQ(seen(r - 1, col - 1), 0) << "pixel met twice";
    seen(r - 1, col - 1) = 1;
    if (k > 0) {
      EXPECT_LE(std::abs(r - chain[k - 1].first), 1);
      EXPECT_LE(std::abs(col - chain[k - 1].second), 1);
    }
  }
}

TEST(ImageCurve, OpenChainRunsFromEndToEnd) {
  const Image8 img = fromRows({"........", ".111....", "....1...", "....1111"});
  const kernels::ImageCurve c = kernels::imageCurve(img);
  expectChain(img, c);
  // The ends are the two pixels with a single neighbour, whatever pixel the walk started from.
  const std::vector<Point> chain = points(c);
  const Point first = chain.front(), last = chain.back(), endA{2, 2}, endB{4, 8};
  EXPECT_TRUE((first == endA && last == endB) || (first == endB && last == endA));
}

TEST(ImageCurve, LoopCoversEveryPixelAndClosesOnItsStart) {
  Image8 img = fixtures::disc(41, 41, 20, 20, 15);
  // Keep only the outline: object pixels with a background 4-neighbour.
  Image8 outline = Image8::Zero(img.rows(), img.cols());
  for (Eigen::Index r = 1; r + 1 < img.rows(); ++r)
    for (Eigen::Index c = 1; c + 1 < img.cols(); ++c)
      if (img(r, c) && (!img(r - 1, c) || !img(r + 1, c) || !img(r, c - 1) || !img(r, c + 1)))
        outline(r, c) = 1;
  const kernels::ImageCurve c = kernels::imageCurve(outline);
  expectChain(outline, c);
  EXPECT_TRUE(c.closed);
  EXPECT_LE(std::abs(c.rows(0, 0) - c.rows(c.rows.size() - 1, 0)), 1);
  EXPECT_LE(std::abs(c.cols(0, 0) - c.cols(c.cols.size() - 1, 0)), 1);
}

// The order of the points, worked out by hand: the walk starts at the first object pixel in row order
// and takes its steps in the order up, down, left, right, then the free diagonals up-left, up-right,
// down-left, down-right. An open chain runs from the far end of the start's second side, through the
// start, to the end of its first side; a loop from the start along its first side.
TEST(ImageCurve, PointsComeInTheOrderOfTheWalk) {
  struct OrderCase {
    const char* what;
    std::vector<const char*> rows;
    bool closed;
    std::vector<Point> points;
  };
  const OrderCase cases[] = {
      {"two pixels in a row", {"....", ".11."}, false, {{2, 2}, {2, 3}}},
      {"two pixels in a column", {".1", ".1"}, false, {{1, 2}, {2, 2}}},
      {"two pixels on a diagonal", {".1", "1."}, false, {{1, 2}, {2, 1}}},
      {"line from its start", {"......", ".1111."}, false, {{2, 2}, {2, 3}, {2, 4}, {2, 5}}},
      {"staircase down from its start",
       {"11...", ".11..", "..11."},
       false,
       {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 4}}},
      {"staircase whose start has two sides",
       {"...11", "..11.", ".11.."},
       false,
       {{1, 5}, {1, 4}, {2, 4}, {2, 3}, {3, 3}, {3, 2}}},
      {"start with two 4-neighbours", {".11", ".1.", "11."}, false, {{1, 3}, {1, 2}, {2, 2}, {3, 2}, {3, 1}}},
      {"start with two diagonal sides",
       {"..1..", ".1.1.", "1...1"},
       false,
       {{3, 5}, {2, 4}, {1, 3}, {2, 2}, {3, 1}}},
      {"square block", {"11", "11"}, true, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
      {"diamond", {".1.", "1.1", ".1."}, true, {{1, 2}, {2, 1}, {3, 2}, {2, 3}}},
      {"ring",
       {".111.", "1...1", "1...1", ".111."},
       true,
       {{1, 2}, {1, 3}, {1, 4}, {2, 5}, {3, 5}, {4, 4}, {4, 3}, {4, 2}, {3, 1}, {2, 1}}},
      {"one pixel", {"...", ".1."}, false, {}},
      {"branch", {".1.", "111", "..."}, false, {}},
      {"two pieces", {"11.11"}, false, {}},
      {"a loop and a pixel", {"11..", "11.1"}, false, {}},
  };
  for (const OrderCase& c : cases) {
    const Image8 img = fromRows(c.rows);
    const kernels::ImageCurve curve = kernels::imageCurve(img);
    EXPECT_EQ(curve.isCurve, !c.points.empty()) << c.what;
    EXPECT_EQ(curve.closed, c.closed) << c.what;
    EXPECT_EQ(points(curve), c.points) << c.what;
    // The first walk alone gives the length, and nothing for what is no chain.
    const kernels::ChainShape shape = kernels::chainShape(img);
    EXPECT_EQ(shape.isChain, !c.points.empty()) << c.what;
    EXPECT_EQ(shape.pixels, static_cast<kernels::Count>(c.points.size())) << c.what;
    EXPECT_EQ(shape.curveBytes(), 16 * c.points.size()) << c.what;
  }
}

// The points are written into the caller's columns, whatever they held; a shape of another image is
// refused rather than written past them.
TEST(ImageCurve, WritesIntoTheCallersColumnsOnlyTheChainFound) {
  const Image8 line = fromRows({"......", ".1111."});
  const kernels::ChainShape shape = kernels::chainShape(line);
  kernels::Matrix rows = kernels::Matrix::Constant(3, 7, -1), cols(0, 0);
  kernels::writeChain(line, shape, rows, cols);
  ASSERT_EQ(rows.rows(), 4);
  ASSERT_EQ(rows.cols(), 1);
  ASSERT_EQ(cols.rows(), 4);
  EXPECT_TRUE((rows == 2).all());
  EXPECT_EQ(cols(0, 0), 2);
  EXPECT_EQ(cols(3, 0), 5);

  EXPECT_THROW(kernels::writeChain(line, kernels::chainShape(fromRows({".1.", "111"})), rows, cols),
               std::invalid_argument);
  const Image8 longer = fromRows({"......", ".11111"}), shorter = fromRows({"......", ".111.."});
  EXPECT_THROW(kernels::writeChain(longer, shape, rows, cols), std::invalid_argument);
  EXPECT_THROW(kernels::writeChain(shorter, shape, rows, cols), std::invalid_argument);
  // A loop's shape for an open chain of the same pixels' count.
  const kernels::ChainShape ring = kernels::chainShape(fromRows({"11", "11"}));
  EXPECT_THROW(kernels::writeChain(fromRows({"1111", "...."}), ring, rows, cols), std::invalid_argument);
}

TEST(CurveGateways, GiveFourResultsAndTheSwappedImage) {
  const Image8 img = fromRows({"11..", "...2"});
  const rt::List out = kernels::callKernel("getImgCourbeOptim", {rt::Value(img)}, 4);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].toDouble(), 0);  // the code 2 is an object pixel too: two pieces
  const rt::List swapped = kernels::callKernel("invOptim", {rt::Value(img)}, 0);
  ASSERT_EQ(swapped.size(), 1u);
  EXPECT_TRUE((swapped[0].image() == fromRows({"..11", "1112"})).all());
  EXPECT_THROW(kernels::callKernel("invOptim", {}, 0), rt::RuntimeError);
}

}  // namespace
