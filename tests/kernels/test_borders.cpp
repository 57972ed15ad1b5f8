// Reading a border list back: the image of each object and its border curve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kernels/borderValues.h"
#include "kernels/borders.h"
#include "kernels/dilation.h"
#include "kernels/kernelTable.h"
#include "kernels/referenceMorphology.h"
#include "kernels/transcription.h"
#include "support/fixtures.h"

namespace {

using kernels::BorderPoint;
using kernels::Count;
using rt::Image8;

// The object's bounding box over its border records (rows from its top point down), and inside it the
// source values on the object's filled region, 0 elsewhere; rows outside the source are left out.
Image8 expectedImage(const Image8& transcribed, const kernels::Transcription& t, std::int32_t num,
                     const Image8& source, Count margin) {
  // Bounds start at INT32_MAX and 0 so that the first record of object `num` replaces all four;
  // border coordinates are 1-based, as the region lookup at [y - 1][x - 1] below shows.
  Count x1 = INT32_MAX, x2 = 0, y1 = INT32_MAX, y2 = 0;
  for (const auto& line : t.ptLim)
    for (const BorderPoint& p : line)
      if (p.numObj == num) {
        x1 = std::min<Count>(x1, p.x), x2 = std::max<Count>(x2, p.x);
        y1 = std::min<Count>(y1, p.y), y2 = std::max<Count>(y2, p.y);
      }
  // The filled region is taken on the transcribed image, which is the dilated one when margin > 0,
  // so it is indexed in the same frame as the border records.
  const auto region = reference::filledRegion(transcribed, num);
  // Rows are clipped to those that land on a source row: transcribed row y is source row y -
  // margin. With margin 2 and a 12-row source, only rows 3..14 are kept, which read source rows
  // 0..11.
  y1 = std::max(y1, margin + 1);
  y2 = std::min(y2, source.rows() + margin);
  // The max with 0 gives an image with no rows when the whole box lies in the margin rows.
  Image8 out = Image8::Zero(std::max<Count>(0, y2 - y1 + 1), x2 - x1 + 1);
  for (Count y = y1; y <= y2; ++y)
    for (Count x = x1; x <= x2; ++x) {
      // Columns are not clipped. Margin columns stay in the box and keep the value 0, because sx
      // then falls outside 1..source.cols().
      const Count sx = x - margin;
      if (region[y - 1][x - 1] && sx >= 1 && sx <= source.cols())
        out(y - y1, x - x1) = source(y - margin - 1, sx - 1);
    }
  return out;
}

// 40 seeds give sizes of 14..18 rows by 17..23 columns and densities from 0.315 to 0.9. Every
// object number, clusters and gaps alike, is rebuilt and compared with expectedImage.
TEST(ObjectImage, RebuildsEveryObjectOfRandomImages) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const Image8 img = fixtures::randomImage(14 + seed % 5, 17 + seed % 7, 0.3 + 0.015 * seed, seed);
    const kernels::Transcription t = kernels::transcribe(img);
    for (std::int32_t num = 1; num <= std::int32_t(t.obj.size()); ++num) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " object " << num);
      // With margin 0, the source is the transcribed image itself, so each pixel copies its own
      // value.
      const Image8 got = kernels::objectImage(t.ptLim, t.obj[num - 1], num, img, 0);
      const Image8 expected = expectedImage(img, t, num, img, 0);
      ASSERT_EQ(got.rows(), expected.rows());
      ASSERT_EQ(got.cols(), expected.cols());
      EXPECT_TRUE((got == expected).all());
    }
  }
}

TEST(ObjectImage, CopiesTheSourceThroughTheDilationMargin) {
  // As after a dilation command: the dilated image less its frame is transcribed, and the source is
  // the undilated selection, `steps` pixels inside on every side.
  for (const Count steps : {1, 2}) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      const Image8 source = fixtures::randomImage(12, 15, 0.12, seed);
      // The dilated image grows by `steps` on each side plus a one-pixel frame. Cutting the frame
      // off leaves the source sitting `steps` pixels inside on every side.
      const Image8 framed = kernels::dilate(source, steps, false).image;
      const Image8 dilated = framed.block(1, 1, framed.rows() - 2, framed.cols() - 2);
      const kernels::Transcription t = kernels::transcribe(dilated);
      for (std::int32_t num = 1; num <= std::int32_t(t.obj.size()); ++num) {
        SCOPED_TRACE(testing::Message() << "steps " << steps << " seed " << seed << " object " << num);
        // Passing `steps` as the margin makes objectImage read the source shifted by that many
        // rows and columns.
        const Image8 got = kernels::objectImage(t.ptLim, t.obj[num - 1], num, source, steps);
        const Image8 expected = expectedImage(dilated, t, num, source, steps);
        ASSERT_EQ(got.rows(), expected.rows());
        ASSERT_EQ(got.cols(), expected.cols());
        EXPECT_TRUE((got == expected).all());
      }
    }
  }
}

// '#' an object pixel, '.' background.
Image8 drawn(std::initializer_list<const char*> rows) {
  // The width comes from the first row. The list must not be empty, and every row must be at least
  // that long.
  Image8 img = Image8::Zero(Count(rows.size()), Count(std::strlen(*rows.begin())));
  Count r = 0;
  for (const char* row : rows) {
    for (Count c = 0; c < img.cols(); ++c)
      img(r, c) = row[c] == '#' ? 1 : 0;
    ++r;
  }
  return img;
}

TEST(ObjectImage, RebuildsObjectsOfOnePixelWallsAndRuns) {
  // A one-pixel run is one record carrying both 8 and 128; a one-pixel wall between the outside and a
  // hole, or between two holes, carries one record per side, each flagging its own side.
  struct Case {
    const char* name;
    Image8 image;
  };
  const Case cases[] = {
      {"ring",
       drawn({".........", ".#######.", ".#.....#.", ".#.....#.", ".#.....#.", ".#######.", "........."})},
      {"ring holding a dot",
       drawn({".........", ".#######.", ".#.....#.", ".#..#..#.", ".#.....#.", ".#######.", "........."})},
      {"road one pixel wide", drawn({".....", "..#..", "..#..", "..#..", "....."})},
      {"two holes, one wall",
       drawn({".........", ".#######.", ".#..#..#.", ".#..#..#.", ".#######.", "........."})},
      {"ring with a spur",
       drawn({".........", ".#######.", ".#..#..#.", ".#.....#.", ".#######.", "........."})},
      {"comb", drawn({"...........", ".#########.", ".#.#.#.#.#.", ".#.#.#.#.#.", "..........."})},
      {"grid of one-pixel holes",
       drawn({".........", ".#######.", ".#.#.#.#.", ".#######.", ".#.#.#.#.", ".#######.", "........."})},
      {"maze", drawn({".............", ".###########.", ".#.....#...#.", ".#.###.#.#.#.", ".#...#...#.#.",
                      ".###.#####.#.", ".#.#.....#.#.", ".#.#####.#.#.", ".#.........#.", ".###########.",
                      "............."})},
  };
  // Each drawn shape is transcribed once, and every object, holes included, is rebuilt from the
  // border list.
  for (const Case& c : cases) {
    const kernels::Transcription t = kernels::transcribe(c.image);
    for (std::int32_t num = 1; num <= std::int32_t(t.obj.size()); ++num) {
      SCOPED_TRACE(testing::Message() << c.name << " object " << num);
      const Image8 got = kernels::objectImage(t.ptLim, t.obj[num - 1], num, c.image, 0);
      const Image8 expected = expectedImage(c.image, t, num, c.image, 0);
      ASSERT_EQ(got.rows(), expected.rows());
      ASSERT_EQ(got.cols(), expected.cols());
      EXPECT_TRUE((got == expected).all());
    }
  }
}

TEST(ObjectImage, ObjectOnTheLastRowKeepsThatRow) {
  // A one-pixel-wide road down to the last row: every row is a one-pixel stretch of the cluster.
  Image8 img = Image8::Zero(4, 3);
  img.col(1).setOnes();
  const kernels::Transcription t = kernels::transcribe(img);
  const Image8 got = kernels::objectImage(t.ptLim, t.obj[0], 1, img, 0);
  // Four rows means the last row of the road is kept in the rebuilt image.
  EXPECT_EQ(got.rows(), 4);
  EXPECT_TRUE((got == Image8::Ones(4, 1)).all());
}

// Consecutive curve points must be equal or 8-neighbours, differing by at most 1 in each
// coordinate.
void expectWalk(const kernels::BorderCurve& c) {
  ASSERT_EQ(c.x.size(), c.y.size());
  for (std::size_t i = 1; i < c.x.size(); ++i) {
    EXPECT_LE(std::abs(c.x[i] - c.x[i - 1]), 1) << i;
    EXPECT_LE(std::abs(c.y[i] - c.y[i - 1]), 1) << i;
  }
}

TEST(BorderCurve, WalksAroundSimpleShapes) {
  struct Case {
    const char* name;
    Image8 image;
    std::int32_t num;
    std::size_t points;
    Count unused;
  };
  // Expected counts: the 4x4 square has 12 border pixels, and the ring's outer border is the 16
  // pixels around a 5x5 square. The hole's border is the 12 ring pixels 4-adjacent to the 3x3
  // hole.
  const Case cases[] = {
      {"filled 4x4 square", fixtures::filledSquare(6, 6, 1, 1, 4), 1, 12, 0},
      {"ring, outside", fixtures::filledSquare(7, 7, 1, 1, 5) - fixtures::filledSquare(7, 7, 2, 2, 3), 1, 16,
       0},
      {"ring, hole", fixtures::filledSquare(7, 7, 1, 1, 5) - fixtures::filledSquare(7, 7, 2, 2, 3), 2, 12, 0},
      {"disc", fixtures::disc(21, 21, 10, 10, 7.5), 1, 0, 0},
      {"single pixel", fixtures::filledSquare(3, 3, 1, 1, 1), 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kernels::Transcription t = kernels::transcribe(c.image);
    const kernels::BorderCurve curve = kernels::borderCurve(t.ptLim, c.num);
    expectWalk(curve);
    EXPECT_EQ(curve.unused, c.unused);
    // A count of 0 skips the size check; it is used for the disc, whose border length is not fixed
    // here.
    if (c.points != 0) {
      EXPECT_EQ(curve.x.size(), c.points);
    }
    // A closed border comes back next to its first point.
    EXPECT_LE(std::abs(curve.x.back() - curve.x.front()), 1);
    EXPECT_LE(std::abs(curve.y.back() - curve.y.front()), 1);
    // The curve starts at the column of the object's recorded first border point, ptLimHD.
    EXPECT_EQ(curve.x.front(), t.obj[c.num - 1].ptLimHD.x);
  }
}

TEST(BorderCurve, AccountsForEveryBorderPointOfRandomObjects) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    const Image8 img = fixtures::randomImage(20, 24, 0.55, seed);
    const kernels::Transcription t = kernels::transcribe(img);
    for (std::int32_t num = 1; num <= std::int32_t(t.obj.size()); ++num) {
      const kernels::BorderCurve c = kernels::borderCurve(t.ptLim, num);
      expectWalk(c);
      // Each border record of the object is either walked or counted in `unused`, so the two
      // together must equal nbPtLim.
      EXPECT_EQ(Count(c.x.size()) + c.unused, t.obj[num - 1].nbPtLim) << "seed " << seed << " object " << num;
    }
  }
}

TEST(BorderCurve, GatewayReadsTheTranscribedList) {
  const Image8 img = fixtures::filledSquare(6, 6, 1, 1, 4);
  // The list form of the transcription, read through the by-name entry; t[0] is the list passed on
  // as the border point list.
  const rt::List t = kernels::callKernel("transcriptionOptim", rt::List{rt::Value(rt::List{img})}, 3);
  const rt::List out =
      kernels::callKernel("getBordureCourbeOptim", rt::List{rt::Value(rt::List{t[0], img, 1.0})}, 3);
  ASSERT_EQ(out.size(), 3U);
  EXPECT_EQ(out[0].numel(), 12);
  // The square covers 1-based rows and columns 2..5. The walk starts at x = 5, y = 2, the
  // top-right pixel, which is met first when rows are scanned from right to left; it has 12 points
  // and none unused.
  EXPECT_EQ(out[0].toDoubles().front(), 5);
  EXPECT_EQ(out[1].toDoubles().front(), 2);
  EXPECT_EQ(out[2].toDouble(), 0);
  struct Case {
    const char* name;
    rt::List inputs;
    const char* message;
  };
  // The list checked against the image it came from: a smaller image cannot hold its points.
  const Case cases[] = {
      {"no such object", {t[0], img, 3.0}, "object 3 has no border point"},
      {"object 0",
       {t[0], img, 0.0},
       "getBordureCourbeOptim: object = 0: must be a whole number of at least 1"},
      {"image too narrow",
       {t[0], fixtures::blank(6, 4), 1.0},
       "getBordureCourbeOptim: border point field x = 5: must be a whole number from 1 to 4"},
      {"not a list", {img, img, 1.0}, "getBordureCourbeOptim: the border point list must be a list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      kernels::callKernel("getBordureCourbeOptim", rt::List{rt::Value(c.inputs)}, 3);
      ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(BorderValues, ReadBackWhatTheTranscriptionGives) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    const Image8 img = fixtures::randomImage(15, 19, 0.5, seed);
    const kernels::Transcription t = kernels::transcribe(img);
    // Writing the border points out as a value and reading them back with the image's width must
    // give the same list.
    EXPECT_EQ(kernels::borderPointsFrom(kernels::borderPointsValue(t.ptLim), img.cols(), "read"), t.ptLim);
    const rt::List objects = kernels::objectsValue(t.obj).list();
    ASSERT_EQ(objects.size(), t.obj.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // Objects read back keep their type and their first border point.
      const kernels::ObjectRecord o = kernels::objectFrom(objects[i], img.cols(), "read");
      EXPECT_EQ(o.type, t.obj[i].type) << "seed " << seed << " object " << i + 1;
      EXPECT_EQ(o.ptLimHD, t.obj[i].ptLimHD) << "seed " << seed << " object " << i + 1;
    }
  }
  // Any nonzero type is a gap.
  const rt::Value gap = rt::Record{{"type", 2.5}, {"ptLimHD", rt::Record{{"x", 3.0}, {"y", 1.0}}}};
  EXPECT_EQ(kernels::objectFrom(gap, 3, "read").type, 1);
  EXPECT_THROW(kernels::objectFrom(gap, 2, "read"), std::invalid_argument);
  // Object numbers must be whole and fit an int32: 1.5 and 3e9 are refused, while 7 passes through
  // unchanged.
  EXPECT_THROW(kernels::objectNumber(1.5, "read"), std::invalid_argument);
  EXPECT_THROW(kernels::objectNumber(3e9, "read"), std::invalid_argument);
  EXPECT_EQ(kernels::objectNumber(7, "read"), 7);
}

}  // namespace
