// Dilation: known areas and borders, the padded output, step composition, the slow reference, errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "kernels/dilation.h"
#include "kernels/kernelTable.h"
#include "kernels/parallel.h"
#include "kernels/referenceMorphology.h"
#include "support/fixtures.h"

namespace {

using kernels::Count;
using rt::Image8;

TEST(Dilation, KnownAreasAndBorders) {
  struct Case {
    const char* name;
    Image8 image;
    Count steps;
    std::vector<Count> area, border;
  };
  // Square structuring element: a pixel grows to (2s+1)^2 with 8s border pixels; two pixels at
  // chessboard distance 3 merge at s = 2; an L x L square gives (L+2s)^2 and 4(L+2s) - 4.
  const Case cases[] = {
      {"single pixel", fixtures::pixels(1, 1, {{0, 0}}), 3, {1, 9, 25, 49}, {1, 8, 16, 24}},
      {"two pixels 3 apart", fixtures::pixels(1, 4, {{0, 0}, {0, 3}}), 3, {2, 18, 40, 70}, {2, 14, 22, 30}},
      {"3x3 square", fixtures::filledSquare(5, 5, 1, 1, 3), 3, {9, 25, 49, 81}, {8, 16, 24, 32}},
      {"pixel on a corner", fixtures::pixels(4, 6, {{3, 5}}), 2, {1, 9, 25}, {1, 8, 16}},
      {"zero steps", fixtures::filledSquare(4, 4, 0, 0, 2), 0, {4}, {4}},
      {"empty image", fixtures::blank(3, 5), 2, {0, 0, 0}, {0, 0, 0}},
      {"no pixel at all", fixtures::blank(0, 0), 1, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kernels::DilationResult r = kernels::dilate(c.image, c.steps, true);
    EXPECT_EQ(r.area, c.area);
    EXPECT_EQ(r.border, c.border);
    ASSERT_EQ(r.image.rows(), c.image.rows() + 2 * c.steps + 2);
    ASSERT_EQ(r.image.cols(), c.image.cols() + 2 * c.steps + 2);
    EXPECT_EQ(reference::area(r.image), c.area.back());
  }
}

TEST(Dilation, SinglePixelImageIsACentredBlockInAZeroFrame) {
  const Image8 out = kernels::dilate(fixtures::pixels(1, 1, {{0, 0}}), 3, false).image;
  ASSERT_EQ(out.rows(), 9);
  Image8 expected = Image8::Zero(9, 9);
  expected.block(1, 1, 7, 7).setOnes();
  EXPECT_TRUE((out == expected).all());
}

TEST(Dilation, EqualsPerStepReferenceOnRandomImages) {
  struct Shape {
    int rows, cols;
    double density;
    Count steps;
  };
  // Widths around word boundaries (63, 64, 65, 130) and padding that fills whole words (steps 62).
  const Shape shapes[] = {{17, 63, 0.05, 4},   {9, 64, 0.3, 3}, {20, 65, 0.02, 7},
                          {33, 130, 0.01, 10}, {5, 3, 0.5, 62}, {40, 70, 0.6, 2}};
  for (const int threads : {1, 4}) {
    const reference::Striped scope(threads);
    std::uint32_t seed = 1;
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message()
                   << s.rows << "x" << s.cols << " steps " << s.steps << " threads " << threads);
      const Image8 img = fixtures::randomImage(s.rows, s.cols, s.density, seed++);
      const kernels::DilationResult fast = kernels::dilate(img, s.steps, true);
      const reference::Dilation slow = reference::dilate(img, s.steps);
      EXPECT_EQ(fast.area, slow.area);
      EXPECT_EQ(fast.border, slow.border);
      ASSERT_EQ(fast.image.rows(), slow.image.rows());
      ASSERT_EQ(fast.image.cols(), slow.image.cols());
      EXPECT_TRUE((fast.image == slow.image).all());
    }
  }
}

TEST(Dilation, StepsAtOnceEqualSingleStepsOnItsOwnOutput) {
  // The clusters loop feeds each output back uncropped; the one-more-step command dilates the
  // output cropped of its frame. Both must continue the one-shot curve.
  const Image8 img = fixtures::randomImage(21, 37, 0.04, 7);
  const Count n = 5;
  const kernels::DilationResult once = kernels::dilate(img, n, true);
  Image8 fed = img;
  Image8 cropped = img;
  for (Count k = 1; k <= n; ++k) {
    const kernels::DilationResult a = kernels::dilate(fed, 1, true);
    const kernels::DilationResult b = kernels::dilate(cropped, 1, true);
    EXPECT_EQ(a.area[1], once.area[k]) << "uncropped, step " << k;
    EXPECT_EQ(a.border[1], once.border[k]) << "uncropped, step " << k;
    EXPECT_EQ(b.area[1], once.area[k]) << "cropped, step " << k;
    fed = a.image;
    cropped = b.image.block(1, 1, b.image.rows() - 2, b.image.cols() - 2);
  }
  // Frames accumulate on the fed-back image: its centre is the one-shot output.
  const Count extra = (fed.rows() - once.image.rows()) / 2;
  EXPECT_TRUE((fed.block(extra, extra, once.image.rows(), once.image.cols()) == once.image).all());
  EXPECT_TRUE((cropped == once.image.block(1, 1, once.image.rows() - 2, once.image.cols() - 2)).all());
}

TEST(Dilation, GatewayGivesTwoOrThreeResults) {
  const rt::List args{rt::List{rt::Value(fixtures::pixels(3, 3, {{1, 1}})), rt::Value(2.0)}};
  const rt::List two = kernels::callKernel("dilatationOptim", args, 2);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[0].toDoubles(), (std::vector<double>{1, 9, 25}));
  EXPECT_EQ(two[1].image().rows(), 3 + 2 * 2 + 2);
  const rt::List three = kernels::callKernel("dilatationOptim", args, 3);
  ASSERT_EQ(three.size(), 3U);
  EXPECT_EQ(three[2].toDoubles(), (std::vector<double>{1, 8, 16}));
  // A double image counts every nonzero element as an object pixel.
  rt::Matrix m = rt::Matrix::Zero(2, 2);
  m(0, 0) = 0.5;
  EXPECT_EQ(kernels::callKernel("dilatationOptim", rt::List{rt::Value(rt::List{m, 1.0})}, 2)[0].toDoubles(),
            (std::vector<double>{1, 9}));
}

TEST(Dilation, BadInputIsARuntimeError) {
  struct Case {
    const char* name;
    rt::List args;
    const char* message;
  };
  const Image8 img = fixtures::pixels(2, 2, {{0, 0}});
  const Case cases[] = {
      {"negative steps", {rt::List{img, -1.0}}, "dilatationOptim: steps = -1: must be at least 0"},
      {"fractional steps", {rt::List{img, 2.5}}, "dilatationOptim: steps = 2.5: must be a whole number"},
      {"steps beyond any image", {rt::List{img, 1e12}}, "dilatationOptim: steps = 1000000000000: too many"},
      {"image too large",
       {rt::List{img, 40000.0}},
       "dilatationOptim: 40000 steps would make a 80004 x 80004 image, more than the 2147483648 pixels "
       "allowed"},
      {"not a number", {rt::List{img, "two"}}, "dilatationOptim: steps must be a number"},
      {"no list", {img, 1.0}, "dilatationOptim: the inputs must be given as one list"},
      {"one input", {rt::List{img}}, "dilatationOptim: 1 inputs given, at least 2 expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      kernels::callKernel("dilatationOptim", c.args, 2);
      ADD_FAILURE() << "no error";
    } catch (const rt::RuntimeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace

namespace {

TEST(DilationSteps, EqualsChainedOneStepKernels) {
  const Image8 inputs[] = {fixtures::randomImage(23, 70, 0.08, 3), fixtures::randomImage(9, 5, 0.5, 4),
                           fixtures::blank(4, 66), fixtures::blank(0, 0)};
  for (const Image8& img : inputs) {
    SCOPED_TRACE(testing::Message() << img.rows() << "x" << img.cols());
    const Count n = 4;
    kernels::DilationSteps steps(img, n);
    Image8 chained = img;
    for (Count k = 0;; ++k) {
      const kernels::StepCounts fast = steps.counts(true, true);
      const kernels::StepCounts slow = kernels::countObjects(chained, true);
      EXPECT_EQ(fast.info, slow.info) << "step " << k;
      EXPECT_EQ(fast.mass, slow.mass) << "step " << k;
      EXPECT_TRUE((fast.borderImage == slow.borderImage).all()) << "step " << k;
      const Image8 image = steps.image();
      ASSERT_EQ(image.rows(), chained.rows());
      ASSERT_EQ(image.cols(), chained.cols());
      EXPECT_TRUE((image == chained).all()) << "step " << k;
      if (k == n) break;
      steps.dilateOnce();
      chained = kernels::dilate(chained, 1, false).image;
    }
    EXPECT_THROW(steps.dilateOnce(), std::invalid_argument);
  }
}

}  // namespace

namespace {

TEST(Dilation, StopEndsTheStepsWithWhatIsDone) {
  std::atomic<bool> stop{false};
  std::vector<double> reported;
  kernels::Control control;
  control.stop = &stop;
  control.progress = [&](double f) {
    reported.push_back(f);
    if (reported.size() == 2) stop = true;
  };
  const kernels::DilationResult r = kernels::dilate(fixtures::pixels(1, 1, {{0, 0}}), 5, true, &control);
  // Two steps reported before the stop: areas of steps 0 to 2, the image of step 2 in the full frame.
  EXPECT_EQ(r.area, (std::vector<Count>{1, 9, 25}));
  EXPECT_EQ(r.border.size(), 3U);
  EXPECT_EQ(r.image.rows(), 1 + 2 * 5 + 2);
  EXPECT_EQ(reference::area(r.image), 25);
  EXPECT_EQ(reported, (std::vector<double>{0.2, 0.4}));
}

}  // namespace

namespace {

// The reference's areas and borders for `maxSteps` steps, and its image after each step asked.
struct ReferenceSteps {
  reference::Dilation all;
  std::map<Count, Image8> image;
};

ReferenceSteps referenceSteps(const Image8& img, const std::vector<Count>& steps) {
  ReferenceSteps r;
  const Count last = *std::max_element(steps.begin(), steps.end());
  r.all = reference::dilate(img, last);
  Image8 cur = img;
  for (Count s = 0; s <= last; ++s) {
    if (std::find(steps.begin(), steps.end(), s) != steps.end()) {
      Image8 framed = Image8::Zero(cur.rows() + 2, cur.cols() + 2);
      framed.block(1, 1, cur.rows(), cur.cols()) = (cur != 0).cast<std::uint8_t>();
      r.image[s] = framed;
    }
    cur = reference::dilateOnce(cur);
  }
  return r;
}

TEST(Dilation, EqualsPerStepReferenceOverShapesDensitiesStepsAndThreads) {
  struct Case {
    const char* name;
    int rows, cols;
    double density;
  };
  // One-row and one-column images, widths about one and two words, densities from sparse points (rows of
  // several runs for many steps) to dense maps with small holes (rows that soon become one run), and
  // scattered squares across a wide image, whose rows fill and empty again part by part.
  const Case cases[] = {
      {"one row", 1, 300, 0.05},          {"one column", 300, 1, 0.5},
      {"one pixel", 1, 1, 1.0},           {"no pixel", 0, 0, 0.5},
      {"rows of no column", 5, 0, 0.5},   {"columns of no row", 0, 5, 0.5},
      {"width 63", 90, 63, 0.05},         {"width 64", 90, 64, 0.5},
      {"width 65", 90, 65, 0.6},          {"width 127", 90, 127, 0.95},
      {"width 129", 90, 129, 0.05},       {"width 129 dense", 70, 129, 0.95},
      {"width 65 sparse", 120, 65, 0.01}, {"wide sparse", 40, 700, 0.003},
  };
  // Several bands each make a few steps per pass (a quarter of their height): these counts end passes
  // early, late and exactly at their end.
  const std::vector<Count> steps = {0, 1, 2, 3, 4, 5, 8, 9, 17, 25};
  std::uint32_t seed = 100;
  for (const Case& c : cases) {
    const Image8 img = fixtures::randomImage(c.rows, c.cols, c.density, seed++);
    const ReferenceSteps slow = referenceSteps(img, steps);
    for (const int threads : {1, 8}) {
      const reference::Striped scope(threads);
      for (const Count n : steps) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << n << " steps, " << threads << " threads");
        const kernels::DilationResult fast = kernels::dilate(img, n, n % 2 == 0);
        const std::vector<Count> area(slow.all.area.begin(), slow.all.area.begin() + n + 1);
        EXPECT_EQ(fast.area, area);
        if (n % 2 == 0)
          EXPECT_EQ(fast.border,
                    std::vector<Count>(slow.all.border.begin(), slow.all.border.begin() + n + 1));
        else
          EXPECT_TRUE(fast.border.empty());
        const Image8& expected = slow.image.at(n);
        ASSERT_EQ(fast.image.rows(), expected.rows());
        ASSERT_EQ(fast.image.cols(), expected.cols());
        EXPECT_TRUE((fast.image == expected).all());
      }
    }
  }
}

TEST(Dilation, ManyStepsOfASinglePixelFollowTheSquare) {
  // A pixel grows to the square of side 2s + 1 with 8s border pixels (4 edges of 2s + 1, corners once).
  // Over a thousand steps take several passes even on one band.
  for (const int threads : {1, 8}) {
    const reference::Striped scope(threads);
    const Count n = 1100;
    const kernels::DilationResult r = kernels::dilate(fixtures::pixels(3, 2, {{1, 0}}), n, true);
    ASSERT_EQ(r.area.size(), std::size_t(n + 1));
    for (Count s = 0; s <= n; ++s) {
      ASSERT_EQ(r.area[s], (2 * s + 1) * (2 * s + 1)) << "step " << s << ", " << threads << " threads";
      ASSERT_EQ(r.border[s], s == 0 ? 1 : 8 * s) << "step " << s << ", " << threads << " threads";
    }
    Image8 expected = Image8::Zero(3 + 2 * n + 2, 2 + 2 * n + 2);
    expected.block(2, 1, 2 * n + 1, 2 * n + 1).setOnes();
    EXPECT_TRUE((r.image == expected).all());
  }
}

// Records the fractions reported and asks to stop once one reaches `at`.
struct StopWhenReported {
  explicit StopWhenReported(double at) {
    control.stop = &stop;
    control.progress = [this, at](double f) {
      reported.push_back(f);
      stop = stop || f >= at - 1e-12;
    };
  }
  std::atomic<bool> stop{false};
  std::vector<double> reported;
  kernels::Control control;
};

TEST(Dilation, StopOnSeveralBandsKeepsTheStepsReported) {
  // Passes of 8 steps on eight bands (a quarter of a band's height): a stop asked when step 11 is
  // reported, in the middle of a pass's steps, or step 8, the last of a pass, leaves the steps up to it
  // and the image of that step in the frame of all the steps. The only work after the stop is the
  // stripes that write that image: no next pass is begun.
  const reference::Striped scope(8);
  const Image8 img = fixtures::randomImage(200, 150, 0.02, 9);
  const Count n = 30;
  for (const Count at : {11, 8}) {
    SCOPED_TRACE(testing::Message() << "stopped at step " << at);
    StopWhenReported asked(double(at) / n);
    kernels::WorkAfterFlag afterStop;
    afterStop.flag = &asked.stop;
    kernels::countWorkAfterFlag(&afterStop);
    const kernels::DilationResult r = kernels::dilate(img, n, true, &asked.control);
    kernels::countWorkAfterFlag(nullptr);
    EXPECT_LE(afterStop.pieces(), 8);
    const std::vector<double>& reported = asked.reported;
    const ReferenceSteps slow = referenceSteps(img, {at});
    EXPECT_EQ(r.area, std::vector<Count>(slow.all.area.begin(), slow.all.area.end()));
    EXPECT_EQ(r.border, std::vector<Count>(slow.all.border.begin(), slow.all.border.end()));
    ASSERT_EQ(r.image.rows(), 200 + 2 * n + 2);
    ASSERT_EQ(r.image.cols(), 150 + 2 * n + 2);
    const Count inset = n - at;
    EXPECT_TRUE((r.image.block(inset, inset, 200 + 2 * at + 2, 150 + 2 * at + 2) == slow.image.at(at)).all());
    EXPECT_EQ(reference::area(r.image), slow.all.area.back());
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), double(at) / n);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  }
}

TEST(Dilation, ProgressRisesToOneAndNoStepsReportNothing) {
  // Rows enough for progress within a pass as well as after each step.
  const Image8 img = fixtures::randomImage(300, 40, 0.3, 4);
  for (const int threads : {1, 8}) {
    const reference::Striped scope(threads);
    for (const Count n : {Count{0}, Count{3}}) {
      SCOPED_TRACE(testing::Message() << n << " steps, " << threads << " threads");
      StopWhenReported never(2.0);
      kernels::dilate(img, n, true, &never.control);
      if (n == 0) {
        EXPECT_TRUE(never.reported.empty());
        continue;
      }
      ASSERT_FALSE(never.reported.empty());
      EXPECT_TRUE(std::is_sorted(never.reported.begin(), never.reported.end()));
      EXPECT_GT(never.reported.front(), 0.0);
      EXPECT_EQ(never.reported.back(), 1.0);
    }
  }
}

TEST(DilationSteps, EqualsChainedOneStepKernelsOnSeveralBands) {
  const Image8 inputs[] = {fixtures::randomImage(150, 70, 0.02, 5), fixtures::randomImage(40, 129, 0.9, 6)};
  for (const int threads : {1, 8}) {
    const reference::Striped scope(threads);
    for (const Image8& img : inputs) {
      SCOPED_TRACE(testing::Message() << img.rows() << "x" << img.cols() << ", " << threads << " threads");
      const Count n = 6;
      kernels::DilationSteps steps(img, n);
      Image8 chained = img;
      for (Count k = 1; k <= n; ++k) {
        steps.dilateOnce();
        chained = reference::dilateOnce(chained);
        // The chained one-step kernel adds an empty frame per step around the reference's growth.
        const Image8 image = steps.image();
        const Count frame = (image.rows() - chained.rows()) / 2;
        ASSERT_EQ(image.rows(), chained.rows() + 2 * frame);
        EXPECT_TRUE(
            (image.block(frame, frame, chained.rows(), chained.cols()) == (chained != 0).cast<std::uint8_t>())
                .all())
            << "step " << k;
        EXPECT_EQ(reference::area(image), reference::area(chained)) << "step " << k;
      }
      steps.undoStep();
      EXPECT_EQ(steps.stepsDone(), n - 1);
    }
  }
}

}  // namespace
