// Erosion: shrinking squares, the edge convention, the slow reference, errors.
#include <gtest/gtest.h>

#include "kernels/erosion.h"
#include "kernels/kernelTable.h"
#include "kernels/parallel.h"
#include "kernels/referenceMorphology.h"
#include "support/fixtures.h"

namespace {

using kernels::Count;
using rt::Image8;

// A 5x5 square at (1,1) loses one pixel on every side per step: 3x3 at (2,2), then 1x1 at (3,3),
// then nothing.
TEST(Erosion, SquareShrinksByTwoPerStep) {
  struct Case {
    const char* name;
    Image8 image;
    Count steps;
    Image8 expected;
  };
  // Outside the image is background, so a square touching the edge erodes from it too.
  const Case cases[] = {
      {"5x5 in 7x7, one step", fixtures::filledSquare(7, 7, 1, 1, 5), 1,
       fixtures::filledSquare(7, 7, 2, 2, 3)},
      {"5x5 in 7x7, two steps", fixtures::filledSquare(7, 7, 1, 1, 5), 2,
       fixtures::filledSquare(7, 7, 3, 3, 1)},
      {"5x5 in 7x7, three steps", fixtures::filledSquare(7, 7, 1, 1, 5), 3, fixtures::blank(7, 7)},
      {"full 5x5 image", fixtures::full(5, 5), 1, fixtures::filledSquare(5, 5, 1, 1, 3)},
      {"one-pixel line", fixtures::filledSquare(3, 9, 1, 0, 1) + fixtures::filledSquare(3, 9, 1, 1, 1), 1,
       fixtures::blank(3, 9)},
      {"more steps than pixels", fixtures::full(4, 70), 1000000000000, fixtures::blank(4, 70)},
      {"empty", fixtures::blank(0, 0), 2, fixtures::blank(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image8 out = kernels::erode(c.image, c.steps);
    // Erosion keeps the input's size, unlike dilation, which pads its output with a frame.
    ASSERT_EQ(out.rows(), c.expected.rows());
    ASSERT_EQ(out.cols(), c.expected.cols());
    EXPECT_TRUE((out == c.expected).all());
  }
}

// Widths 63, 65 and 130 straddle word boundaries, and 7x7 fits in one word.
TEST(Erosion, EqualsReferenceOnRandomImages) {
  for (const int threads : {1, 3}) {
    const reference::Striped scope(threads);
    // The seed restarts for each thread count, so both thread counts see the same images.
    std::uint32_t seed = 11;
    for (const auto& [rows, cols, steps] :
         {std::array<int, 3>{20, 63, 1}, {31, 65, 2}, {12, 130, 3}, {7, 7, 1}}) {
      SCOPED_TRACE(testing::Message() << rows << "x" << cols << " steps " << steps << " threads " << threads);
      // Dense images so that something survives the steps.
      const Image8 img = fixtures::randomImage(rows, cols, 0.93, seed++);
      EXPECT_TRUE((kernels::erode(img, steps) == reference::erode(img, steps)).all());
    }
  }
}

// The stop flag is already set, so no step runs and the input comes back unchanged.
TEST(Erosion, StopBeforeTheFirstStepGivesTheInput) {
  const std::atomic<bool> stop{true};
  kernels::Control control;
  control.stop = &stop;
  const Image8 img = fixtures::filledSquare(9, 9, 1, 1, 7);
  EXPECT_TRUE((kernels::erode(img, 3, &control) == img).all());
}

// Zero steps is refused here, although dilation accepts it.
TEST(Erosion, BadStepCountsAreRuntimeErrors) {
  const Image8 img = fixtures::full(3, 3);
  for (const auto& [steps, message] :
       {std::pair<double, const char*>{0.0, "erode: steps = 0: must be at least 1"},
        {1.5, "erode: steps = 1.5: must be a whole number"}}) {
    try {
      // The image and step count go as one list, the form the gateway requires; one result is
      // asked for.
      kernels::callKernel("erode", rt::List{rt::Value(rt::List{img, steps})}, 1);
      ADD_FAILURE() << "no error for " << steps;
    } catch (const rt::RuntimeError& e) {
      // The message names the kernel, the value given and the rule it broke.
      EXPECT_STREQ(e.what(), message);
    }
  }
}

}  // namespace
