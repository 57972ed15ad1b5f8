// Network distances: hand-counted networks, refused start points, the by-name entry, and agreement with a
// binary-heap Dijkstra on random images.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>

#include "kernels/kernelTable.h"
#include "kernels/network.h"
#include "referenceNetConv.h"
#include "support/fixtures.h"

namespace kernels {
namespace {

constexpr std::int32_t U = networkUnreached;

TEST(AnalyseReseau, KnownNetworks) {
  struct Case {
    const char* name;
    Image8 image;
    double col, row;                      // 1-based start
    std::vector<std::int32_t> distances;  // row-major, hand-counted with steps 100 and 141
    std::vector<Count> counts;            // reached pixels within d = 0, 1, ...
  };
  const Case cases[] = {
      {"line from its left end",
       fixtures::fromRows({{1, 1, 1, 1, 1}}),
       1,
       1,
       {0, 100, 200, 300, 400},
       {1, 2, 3, 4, 5}},
      {"line from its middle",
       fixtures::fromRows({{1, 1, 1, 1, 1}}),
       3,
       1,
       {200, 100, 0, 100, 200},
       {1, 3, 5}},
      // 0, 141, 282, 423 → within 0, 1, 2, 3, 4, 5: 1, 1, 2, 3, 3, 4 = floor(100 d / 141) + 1
      {"diagonal line",
       fixtures::fromRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
       1,
       1,
       {0, U, U, U, U, 141, U, U, U, U, 282, U, U, U, U, 423},
       {1, 1, 2, 3, 3, 4}},
      {"block from its centre",
       fixtures::fromRows({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}),
       2,
       2,
       {141, 100, 141, 100, 0, 100, 141, 100, 141},
       {1, 5, 9}},
      // Diagonal steps need no orthogonal neighbour; the separate pixel stays unreached.
      {"diagonal touch and a separate component",
       fixtures::fromRows({{1, 0, 0, 1}, {0, 1, 0, 0}}),
       1,
       1,
       {0, U, U, U, U, 141, U, U},
       {1, 1, 2}},
      {"start on background", fixtures::fromRows({{0, 1}, {1, 1}}), 1, 1, {U, U, U, U}, {}},
      // An L bend: around the corner the path takes the diagonal shortcut through it.
      {"bend from the bottom-right corner",
       fixtures::fromRows({{1, 0, 0}, {1, 0, 0}, {1, 1, 1}}),
       3,
       3,
       {341, U, U, 241, U, U, 200, 100, 0},
       {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NetworkResult r = analyseReseau(c.image, c.col, c.row);
    EXPECT_EQ(std::vector<std::int32_t>(r.distances.data(), r.distances.data() + r.distances.size()),
              c.distances);
    EXPECT_EQ(r.counts, c.counts);
    ASSERT_EQ(r.sizes.size(), c.counts.size());
    for (std::size_t d = 0; d < r.sizes.size(); ++d)
      EXPECT_EQ(r.sizes[d], 2.0 * double(d) + 1);
  }
}

TEST(AnalyseReseau, StartOutsideTheImageIsRefused) {
  const Image8 img = fixtures::full(4, 6);  // 4 rows, 6 columns
  struct Case {
    double col, row;
    const char* where;  // as the refusal says it
  };
  const std::string part =
      "The centre lies outside the selection: in the selected part, 6 pixels wide and 4 high, ";
  for (const Case c : {Case{0, 1, "column 0, row 1, a column"}, Case{7, 1, "column 7, row 1, a column"},
                       Case{1, 0, "column 1, row 0, a row"}, Case{1, 5, "column 1, row 5, a row"},
                       Case{-3, 2, "column -3, row 2, a column"}, Case{0.4, 1, "column 0.4, row 1, a column"},
                       Case{NAN, 1, "column NaN, row 1, a column"}}) {
    SCOPED_TRACE(c.where);
    try {
      analyseReseau(img, c.col, c.row);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), part + "it falls at " + c.where + " the part does not have");
    }
  }
  EXPECT_THROW(analyseReseau(Image8(0, 0), 1, 1), std::invalid_argument);
  // Positions round to the nearest pixel: 6.4 is the last column.
  EXPECT_EQ(analyseReseau(img, 6.4, 0.6).distances(0, 5), 0);
}

TEST(AnalyseReseau, ByNameGivesSizesCountsAndTheDistanceImage) {
  const Image8 line = fixtures::fromRows({{0, 0, 0}, {1, 1, 1}});
  const rt::List out = callKernel("analyseReseau", {rt::Value(rt::List{rt::Value(line), 1.0, 2.0})}, 3);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].toDoubles(), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(out[1].toDoubles(), (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(out[2].kind(), rt::Value::Kind::MatrixI32);
  MatrixI32 expected(2, 3);
  expected << U, U, U, 0, 100, 200;
  EXPECT_TRUE((out[2].matrixI32() == expected).all());
  EXPECT_EQ(callKernel("analyseReseau", {rt::Value(rt::List{rt::Value(line), 1.0, 2.0})}, 1).size(), 1u);
  EXPECT_THROW(callKernel("analyseReseau", {rt::Value(rt::List{rt::Value(line), 4.0, 2.0})}, 3),
               rt::RuntimeError);
  EXPECT_THROW(callKernel("analyseReseau", {rt::Value(rt::List{rt::Value(line), 1.0})}, 3), rt::RuntimeError);
}

// The curve as the reference distances give it: counts within each network radius d.
std::vector<Count> countsWithin(const std::vector<std::int64_t>& dist) {
  std::int64_t longest = -1;
  for (auto d : dist)
    longest = std::max(longest, d);
  if (longest < 0) return {};
  std::vector<Count> counts(std::size_t((longest + 99) / 100 + 1), 0);
  for (auto d : dist)
    if (d >= 0)
      for (std::size_t r = std::size_t((d + 99) / 100); r < counts.size(); ++r)
        ++counts[r];
  return counts;
}

// Both ways of writing the stretches that go down columns give Dijkstra's distances and counts.
void expectDijkstra(const Image8& img, int row0, int col0) {
  const std::vector<std::int64_t> dist = reference::networkDistances(img, row0, col0);
  for (const ColumnWrites columns : {ColumnWrites::atOnce, ColumnWrites::afterSearch}) {
    SCOPED_TRACE(columns == ColumnWrites::atOnce ? "written at once" : "written after the search");
    const NetworkResult r = analyseReseau(img, col0 + 1, row0 + 1, nullptr, columns);
    for (std::size_t i = 0; i < dist.size(); ++i)
      ASSERT_EQ(r.distances.data()[i], dist[i] < 0 ? U : dist[i]) << "pixel " << i;
    EXPECT_EQ(r.counts, countsWithin(dist));
  }
}

TEST(AnalyseReseau, EqualsDijkstraOnRandomImages) {
  // Widths from 3 to 200 cross the 64-pixel words of the packed mask; the packing runs in stripes.
  std::mt19937 pick(7);
  for (std::uint32_t seed = 0; seed < 120; ++seed) {
    const int rows = 5 + int(seed % 37);
    const int cols = seed % 5 == 0 ? 60 + int(seed * 13 % 141) : 3 + int(seed * 7 % 41);
    const Image8 img = seed % 3 == 0 ? fixtures::roadNetwork(rows, cols, 6, seed)
                                     : fixtures::randomImage(rows, cols, 0.35 + 0.1 * (seed % 4), seed);
    const int row0 = int(pick() % rows), col0 = int(pick() % cols);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " start " << row0 << "," << col0);
    setThreadCount(1 + int(seed % 3));
    expectDijkstra(img, row0, col0);
  }
  setThreadCount(0);
}

// Thin random curves: 8-connected walks that hold their heading for a while, so that they cross, touch,
// run side by side, bend and end anywhere.
Image8 randomCurves(int rows, int cols, int curves, std::uint32_t seed) {
  constexpr int dRow[8] = {0, 1, 1, 1, 0, -1, -1, -1};  // headings in turning order
  constexpr int dCol[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  std::mt19937 engine(seed);
  Image8 img = fixtures::blank(rows, cols);
  for (int n = 0; n < curves; ++n) {
    int r = int(engine() % unsigned(rows)), c = int(engine() % unsigned(cols)), heading = int(engine() % 8);
    const int length = 2 + int(engine() % unsigned(2 * (rows + cols)));
    for (int s = 0; s < length && r >= 0 && c >= 0 && r < rows && c < cols; ++s) {
      img(r, c) = 1;
      if (engine() % 5 == 0) heading = (heading + 7 + int(engine() % 3)) % 8;
      r += dRow[heading];
      c += dCol[heading];
    }
  }
  return img;
}

// A path of width 1 back and forth over every other row: a single run far longer than any step.
Image8 serpentine(int rows, int cols) {
  Image8 img = fixtures::blank(rows, cols);
  for (int r = 0; r < rows; r += 2) {
    img.row(r).setConstant(1);
    if (r + 1 < rows) img(r + 1, (r / 2) % 2 == 0 ? cols - 1 : 0) = 1;
  }
  return img;
}

TEST(AnalyseReseau, EqualsDijkstraOnThinCurves) {
  std::mt19937 pick(11);
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    const int rows = 4 + int(seed * 5 % 70), cols = 4 + int(seed * 11 % 90);
    const Image8 img = randomCurves(rows, cols, 1 + int(seed % 12), seed);
    // Mostly on a curve, where the run walks start; sometimes anywhere.
    int row0 = int(pick() % unsigned(rows)), col0 = int(pick() % unsigned(cols));
    for (int tries = 0; tries < 200 && seed % 10 != 0 && img(row0, col0) == 0; ++tries) {
      row0 = int(pick() % unsigned(rows));
      col0 = int(pick() % unsigned(cols));
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << " start " << row0 << "," << col0);
    setThreadCount(1 + int(seed % 3));
    expectDijkstra(img, row0, col0);
  }
  setThreadCount(0);
}

TEST(AnalyseReseau, EqualsDijkstraOnLongRunsAndLoops) {
  Image8 frame = fixtures::blank(50, 70);  // a closed loop of runs only, with a tail
  frame.row(3).segment(2, 60).setConstant(1);
  frame.row(45).segment(2, 60).setConstant(1);
  frame.col(2).segment(3, 43).setConstant(1);
  frame.col(61).segment(3, 43).setConstant(1);
  frame.row(20).segment(62, 8).setConstant(1);
  const Image8 grid = fixtures::roadNetwork(230, 260, 24, 7);
  // A pixel near the middle whose only object neighbours are the ones above and below it.
  int uprightRow = 100, uprightCol = 1;
  const auto upright = [&grid](int r, int c) {
    return grid(r, c) && grid(r - 1, c) && grid(r + 1, c) &&
           grid.block(r - 1, c - 1, 3, 1).cast<int>().sum() +
                   grid.block(r - 1, c + 1, 3, 1).cast<int>().sum() ==
               0;
  };
  while (!upright(uprightRow, uprightCol))
    if (++uprightCol == 259) {
      uprightCol = 1;
      ++uprightRow;
    }
  Image8 lasso = frame;  // the loop closes through one junction pixel
  lasso.row(45).segment(2, 60).setConstant(0);
  lasso.row(44).segment(3, 58).setConstant(1);
  struct Case {
    const char* name;
    Image8 image;
    int row0, col0;
  };
  const Case cases[] = {
      {"serpentine from one end", serpentine(41, 300), 0, 0},
      {"serpentine from the middle", serpentine(41, 300), 20, 150},
      {"serpentine from the far end", serpentine(41, 300), 40, 299},
      {"loop from a corner", frame, 3, 2},
      {"loop from the middle of a side", frame, 45, 30},
      {"loop from the tail's end", frame, 20, 69},
      {"loop from its junction", frame, 20, 61},
      {"lasso from inside the loop", lasso, 10, 61},
      {"loop from the middle of an upright side", frame, 25, 61},
      // Long straight roads both ways, crossings, gaps and a diagonal: stretches taken whole, walks
      // back meeting inside them.
      {"road grid from its corner", grid, 0, 0},
      {"road grid from an upright road", grid, uprightRow, uprightCol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectDijkstra(c.image, c.row0, c.col0);
  }
}

// Stops at the first look at the stop flag and checks that what is kept is the search up to some distance.
void expectStopKeepsTheSettledPixelsOnly(const Image8& img, int row0, int col0, ColumnWrites columns) {
  std::atomic<bool> stop{true};
  double lastProgress = -1;
  Control control{[&](double p) { lastProgress = p; }, &stop};
  const NetworkResult r = analyseReseau(img, col0 + 1, row0 + 1, &control, columns);
  EXPECT_GT(lastProgress, 0);
  const std::vector<std::int64_t> dist = reference::networkDistances(img, row0, col0);
  std::int64_t reachedMax = -1, unreachedMin = std::numeric_limits<std::int64_t>::max();
  std::vector<std::int64_t> kept(dist.size(), -1);
  for (std::size_t i = 0; i < dist.size(); ++i) {
    const std::int32_t got = r.distances.data()[i];
    if (got == U) {
      if (dist[i] >= 0) unreachedMin = std::min(unreachedMin, dist[i]);
    } else {
      ASSERT_EQ(got, dist[i]);
      reachedMax = std::max(reachedMax, dist[i]);
      kept[i] = got;
    }
  }
  EXPECT_GT(reachedMax, 0);
  // The search ended before it had reached every pixel it could...
  EXPECT_LT(unreachedMin, std::numeric_limits<std::int64_t>::max());
  EXPECT_LT(reachedMax, unreachedMin);  // ...and kept exactly the pixels nearer than some distance
  EXPECT_EQ(r.counts.back(), (r.distances != U).count());
  EXPECT_EQ(r.counts, countsWithin(kept));
}

TEST(AnalyseReseau, StopKeepsTheSettledPixelsOnly) {
  // More than the pixels between two looks at the stop flag, so that the flag is seen mid-way.
  {
    SCOPED_TRACE("full");
    expectStopKeepsTheSettledPixelsOnly(fixtures::full(1200, 1000), 499, 599, ColumnWrites::automatic);
  }
  // A comb: the teeth are long runs walked ahead of the search from the spine, beyond where it stops;
  // upright teeth go down columns.
  Image8 comb = fixtures::blank(1100, 2101);
  comb.col(0).setConstant(1);
  for (int r = 0; r < 1100; r += 2)
    comb.row(r).segment(1, 2100).setConstant(1);
  const Image8 upright = comb.transpose();
  for (const ColumnWrites columns : {ColumnWrites::atOnce, ColumnWrites::afterSearch}) {
    SCOPED_TRACE(columns == ColumnWrites::atOnce ? "written at once" : "written after the search");
    {
      SCOPED_TRACE("comb");
      expectStopKeepsTheSettledPixelsOnly(comb, 0, 0, columns);
    }
    {
      SCOPED_TRACE("upright comb");
      expectStopKeepsTheSettledPixelsOnly(upright, 0, 0, columns);
    }
  }
}

// The reached-pixel mask and the band coding of the distance image, on one row of distances from
// several thread counts (the stripes must not change a pixel).
TEST(AnalyseReseau, ReachedMaskAndBandCodes) {
  MatrixI32 d(3, 4);
  d << 0, 100, 141, U,   //
      200, 250, 300, U,  //
      U, 500, 499, 501;
  Image8 reached(3, 4);
  reached << 1, 1, 1, 0,  //
      1, 1, 1, 0,         //
      0, 1, 1, 1;
  struct Case {
    const char* name;
    double low, high;
    std::vector<std::uint8_t> codes;  // row-major
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"both ends inside", 100, 300, {3, 1, 1, 0, 1, 1, 1, 0, 0, 3, 3, 3}},
      {"a fractional range", 100.5, 499.5, {3, 3, 1, 0, 1, 1, 1, 0, 0, 3, 1, 3}},
      {"reversed bounds", 300, 100, {3, 3, 3, 0, 3, 3, 3, 0, 0, 3, 3, 3}},
      {"a NaN lower bound: only beyond the upper one", nan, 300, {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3}},
      {"NaN bounds code nothing", nan, nan, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"up to the unreached value", 0, double(U), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (int threads : {1, 3}) {
    setThreadCount(threads);
    EXPECT_TRUE((networkReached(d) == reached).all());
    for (const Case& c : cases) {
      const Image8 band = networkBand(d, c.low, c.high);
      ASSERT_EQ(band.rows(), 3);
      ASSERT_EQ(band.cols(), 4);
      EXPECT_EQ(std::vector<std::uint8_t>(band.data(), band.data() + band.size()), c.codes) << c.name;
    }
  }
  setThreadCount(0);
}

}  // namespace
}  // namespace kernels
