#include <gtest/gtest.h>

#include <cstring>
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
      EXPECT_TRUE(result.rows.empty()) << c.what;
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
  EXPECT_EQ(c.cols, (std::vector<double>{cols - 1, cols}));
}

// Every step of the chain is to one of the eight neighbours and each object pixel comes once.
void expectChain(const Image8& img, const kernels::ImageCurve& c) {
  ASSERT_TRUE(c.isCurve);
  ASSERT_EQ(c.rows.size(), static_cast<std::size_t>((img != 0).count()));
  Image8 seen = Image8::Zero(img.rows(), img.cols());
  for (std::size_t k = 0; k < c.rows.size(); ++k) {
    const auto r = static_cast<Eigen::Index>(c.rows[k]) - 1, col = static_cast<Eigen::Index>(c.cols[k]) - 1;
    ASSERT_NE(img(r, col), 0);
    EXPECT_EQ(seen(r, col), 0) << "pixel met twice";
    seen(r, col) = 1;
    if (k > 0) {
      EXPECT_LE(std::abs(c.rows[k] - c.rows[k - 1]), 1);
      EXPECT_LE(std::abs(c.cols[k] - c.cols[k - 1]), 1);
    }
  }
}

TEST(ImageCurve, OpenChainRunsFromEndToEnd) {
  const Image8 img = fromRows({"........", ".111....", "....1...", "....1111"});
  const kernels::ImageCurve c = kernels::imageCurve(img);
  expectChain(img, c);
  // The ends are the two pixels with a single neighbour, whatever pixel the walk started from.
  const std::pair<double, double> first{c.rows.front(), c.cols.front()}, last{c.rows.back(), c.cols.back()};
  const std::pair<double, double> endA{2, 2}, endB{4, 8};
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
  EXPECT_LE(std::abs(c.rows.front() - c.rows.back()), 1);
  EXPECT_LE(std::abs(c.cols.front() - c.cols.back()), 1);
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
