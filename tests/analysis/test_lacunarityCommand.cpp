// Lacunarity from the Analysis menu on generated maps, its dialog answered in its window, and the
// number it computes from the moments of the box masses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "analysis/lacunarity.h"
#include "analysis/mapCommandTest.h"
#include "support/fixtures.h"

namespace {

namespace ts = testing_support;
using analysis::BoxMoments;
using rt::Value;

// These serve both as expected outputs of lacunarityText and as sizes that sizesRefusal must let
// through.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Each BoxMoments holds the number of boxes, the sum of their masses and the sum of their squared
// masses; for example, two masses of 5.76 give {2, 11.52, 66.3552}. Lacunarity is the mean over
// sizes of the root mean square deviation from E, divided by E. In the worked example, size 4
// gives 0 and size 5 gives 9 / 9 = 1, so the mean is 0.5. For the checkerboard, 2.24 / 5.76 = 7/18
// and 4 / 9 = 8/18 average to 5/12.
TEST(LacunarityOfMoments, MeanOverSizesOfTheRootMeanSquareDeviation) {
  struct Case {
    const char* name;
    std::vector<BoxMoments> moments;
    double min, taille, tailleMin, expected;
  };
  const Case cases[] = {
      // Sizes 4 and 5 of a window of 5: E = 5.76 and 9; masses (5.76, 5.76) and (0, 18).
      {"worked example", {{2, 11.52L, 66.3552L}, {2, 18, 324}}, 4, 5, 4, 0.5},
      {"every box at its expected mass", {{2, 11.52L, 66.3552L}}, 4, 5, 4, 0},
      // Four boxes of 8 at size 4 (E 5.76), one of 13 at size 5 (E 9).
      {"checkerboard", {{4, 32, 256}, {1, 13, 169}}, 4, 5, 4, 5.0 / 12},
      {"one size of empty boxes", {{9, 0, 0}}, 2, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tolerance is used because the values come from sums and square roots of long doubles.
    EXPECT_NEAR(analysis::lacunarityOf(c.moments, c.min, c.taille, c.tailleMin), c.expected, 1e-12);
  }
}

// The variance taken as Σv²/nb − (Σv/nb)² comes out just below zero here, and a square root of it
// would give NaN. The test requires a number that is not NaN and is close to 0.
TEST(LacunarityOfMoments, CancellationBelowZeroCountsAsZero) {
  // Σv² one part in 10¹⁸ short of Σv²/nb: the expanded sum is a hair below 0, the true one 0.
  const long double v = 1e9L;
  const BoxMoments m{3, 3 * v, 3 * v * v * (1 - 1e-18L)};
  const double e = std::sqrt(1e9) * std::sqrt(1e9);  // r² for taille² − tailleMin² = taille²
  const double lac = analysis::lacunarityOf({m}, std::sqrt(e), 1, 0);
  EXPECT_FALSE(std::isnan(lac));
  EXPECT_LT(lac, 1e-6);
}

// With no size, or with no box, the mean is 0/0, which is NaN. A smallest window equal to the
// window makes E zero, which gives Inf. The text shows six decimals, and NaN and Inf by those
// names.
TEST(LacunarityOfMoments, DegenerateValuesGiveNaNOrInf) {
  EXPECT_TRUE(std::isnan(analysis::lacunarityOf({}, 4, 5, 4)));           // no size
  EXPECT_TRUE(std::isnan(analysis::lacunarityOf({{0, 0, 0}}, 4, 5, 4)));  // no box
  EXPECT_TRUE(std::isinf(analysis::lacunarityOf({{1, 3, 9}}, 4, 5, 5)));  // E = 0
  EXPECT_EQ(analysis::lacunarityText(0.5), "Lacunarity : 0.500000");
  EXPECT_EQ(analysis::lacunarityText(5.0 / 12), "Lacunarity : 0.416667");
  EXPECT_EQ(analysis::lacunarityText(nan), "Lacunarity : NaN");
  EXPECT_EQ(analysis::lacunarityText(inf), "Lacunarity : Inf");
}

// Fields are taille, tailleMin, min and max. A fractional tailleMin such as 4.5 is never refused,
// while a fractional taille, min or max is. The whole-number rule is reported before the order
// rule, as {5, 4, 4.5, 4} shows. An equal max and min passes, and so do NaN and infinity in
// taille.
TEST(LacunaritySizesRefusal, WholeSizesInOrderPass) {
  const std::string whole = "Sizes must be whole numbers.";
  const std::string order = "Largest size must not be below smallest size.";
  struct Case {
    analysis::LacunaritySizes sizes;
    std::string refusal;
  };
  const Case cases[] = {
      {{5, 4, 4, 5}, ""},      {{5, 4.5, 4, 5}, ""},    {{5.5, 4.5, 4.5, 5.5}, whole},
      {{5.5, 4, 4, 5}, whole}, {{5, 4, 4.5, 5}, whole}, {{5, 4, 4, 5.5}, whole},
      {{5, 4, 5, 4}, order},   {{5, 4, 4, 4}, ""},      {{nan, 4, 4, 5}, ""},
      {{inf, 4, 4, 5}, ""},    {{5, 4, 4.5, 4}, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizes.taille << " " << c.sizes.tailleMin << " " << c.sizes.min << " "
                                    << c.sizes.max);
    EXPECT_EQ(analysis::sizesRefusal(c.sizes).value_or(""), c.refusal);
  }
}

class LacunarityTest : public MapCommandTest {
 protected:
  // The real kernel is put back before the base teardown, so a fake kernel never carries over into
  // another test.
  void TearDown() override {
    analysis::setLacunarityKernelForTests({});
    MapCommandTest::TearDown();
  }

  // Object where column + row is even.
  static rt::Image8 checkerboard(int side) {
    rt::Image8 img(side, side);
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c)
        img(r, c) = (r + c) % 2 == 0 ? 1 : 0;
    return img;
  }

  // Chooses the Analysis menu's lacunarity item; the dialog gets the centre and the window size (the
  // other sizes as the dialog derives them unless `sizes` replaces them), then OK.
  void run(const char* x, const char* y, const char* taille,
           const std::array<const char*, 3>& sizes = {nullptr, nullptr, nullptr}) {
    // The lambda captures by value because it runs later, in the dialog's window. The three
    // derived sizes are typed over only when the caller gives them.
    choose("mnuLacune", "figLacune", [=](QWidget* dialog) {
      enter(dialog, "edX", x);
      enter(dialog, "edY", y);
      enter(dialog, "txtTaille", taille);
      const char* tags[] = {"txtTailleMin", "txtMin", "txtMax"};
      for (int i = 0; i < 3; ++i)
        if (sizes[i]) enter(dialog, tags[i], sizes[i]);
      ts::click(dialog, "cmdOk");
    });
  }

  // Keeps the shown dialogs of one kind, such as "message" or "warning", in the order they were
  // shown.
  std::vector<testing_support::Shown> boxes(const char* kind) {
    std::vector<testing_support::Shown> out;
    for (const auto& s : dialogs->shown())
      if (s.kind == kind) out.push_back(s);
    return out;
  }
};

// A 100 x 100 checkerboard with a window of 5 gives 5/12, shown in one untitled message box.
// Afterwards no "croix" or "cadre" mark remains, no analysis is left open, and the pointer is an
// arrow again.
TEST_F(LacunarityTest, ACheckerboardWindowOfFive) {
  openMap(checkerboard(100));
  run("50", "50", "5");
  EXPECT_EQ(console, "");
  const auto shown = boxes("message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].message, "Lacunarity : 0.416667");
  EXPECT_EQ(shown[0].title, "");
  EXPECT_EQ(marks("croix"), 0);
  EXPECT_EQ(marks("cadre"), 0);
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(app::state().ATTR.has_value());
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

TEST_F(LacunarityTest, AnOpenBoxCountingStaysOpen) {
  openMap(checkerboard(60));
  // The Box counting dialog's OK is clicked once the menu callback has opened the dialog.
  ts::later([] { ts::click(rt::findWindow("figBoxCounting"), "cmdOk"); });
  callback("figMain_mnuBoxCounting_Callback");
  ASSERT_EQ(app::state().ANALYSE, 9);
  const std::vector<double> taille = app::state().ATTR->boxCounting->taille;
  const app::Selection select = *app::state().ATTR->select;

  // Had lacunarity asked to close the open analysis, the question would have found no queued
  // answer.
  run("30", "30", "5");  // no closing question: none is queued
  const app::AppState& s = app::state();
  ASSERT_EQ(boxes("message").size(), 1u);
  EXPECT_EQ(s.ANALYSE, 9);
  ASSERT_TRUE(s.ATTR && s.ATTR->boxCounting);
  EXPECT_EQ(s.ATTR->boxCounting->taille, taille);
  EXPECT_EQ(*s.ATTR->select, select);
  EXPECT_NE(rt::findWindow("figEstim"), nullptr);
  EXPECT_EQ(marks("croix"), 0);
  EXPECT_EQ(marks("cadre"), 0);
}

// The fake kernel only records that it was called. Each refusal adds exactly one warning titled
// "Warning" and leaves no mark, and the kernel is never reached.
TEST_F(LacunarityTest, FractionalOrReversedSizesAreRefusedBeforeTheKernel) {
  openMap(checkerboard(40));
  bool called = false;
  analysis::setLacunarityKernelForTests(
      [&](const rt::Image8&, double, double, double, double, double, const kernels::Control*) {
        called = true;
        return kernels::LacunarityResult{};
      });
  struct Case {
    const char* taille;
    std::array<const char*, 3> sizes;
    std::string refusal;
  };
  const Case cases[] = {
      {"5.5", {nullptr, nullptr, nullptr}, "Sizes must be whole numbers."},
      {"5", {nullptr, "3.5", nullptr}, "Sizes must be whole numbers."},
      {"5", {nullptr, "5", "4"}, "Largest size must not be below smallest size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const std::size_t before = dialogs->shown().size();
    run("20", "20", c.taille, c.sizes);
    ASSERT_EQ(dialogs->shown().size(), before + 1);
    EXPECT_EQ(dialogs->shown().back().kind, "warning");
    EXPECT_EQ(dialogs->shown().back().title, "Warning");
    EXPECT_EQ(dialogs->shown().back().message, c.refusal);
    EXPECT_EQ(marks("croix"), 0);
    EXPECT_EQ(marks("cadre"), 0);
  }
  EXPECT_FALSE(called);
  EXPECT_TRUE(boxes("message").empty());
}

// A smallest window of 5 equal to the window gives Inf, and a smallest box size of 0 gives NaN.
// Both still show a message box and erase the marks.
TEST_F(LacunarityTest, DegenerateSizesShowTheirValueAndEraseTheMarks) {
  openMap(checkerboard(40));
  struct Case {
    const char* name;
    std::array<const char*, 3> sizes;
    const char* message;
  };
  const Case cases[] = {
      {"smallest window equal to the window: E = 0", {"5", nullptr, nullptr}, "Lacunarity : Inf"},
      // Boxes of side 0 are empty and E = 0 for them: 0 / 0.
      {"smallest box size 0", {nullptr, "0", nullptr}, "Lacunarity : NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = boxes("message").size();
    run("20", "20", "5", c.sizes);
    EXPECT_EQ(console, "");
    ASSERT_EQ(boxes("message").size(), before + 1);
    EXPECT_EQ(boxes("message").back().message, c.message);
    EXPECT_EQ(marks("croix"), 0);
    EXPECT_EQ(marks("cadre"), 0);
  }
}

// The kernel's message reaches the console and a warning with a capital letter and a final period.
// The two "croix" and four "cadre" marks stay, and the box counting analysis stays open.
TEST_F(LacunarityTest, AKernelErrorLeavesTheMarksAndTheOpenAnalysis) {
  openMap(checkerboard(40));
  ts::later([] { ts::click(rt::findWindow("figBoxCounting"), "cmdOk"); });
  callback("figMain_mnuBoxCounting_Callback");
  ASSERT_EQ(app::state().ANALYSE, 9);
  analysis::setLacunarityKernelForTests([](const rt::Image8&, double, double, double, double, double,
                                           const kernels::Control*) -> kernels::LacunarityResult {
    throw std::invalid_argument("window refused");
  });
  run("20", "20", "5");
  EXPECT_EQ(console, "Window refused.\n");
  ASSERT_EQ(boxes("warning").size(), 1u);
  EXPECT_EQ(boxes("warning").front().message, "Window refused.");
  EXPECT_TRUE(boxes("message").empty());
  EXPECT_EQ(marks("croix"), 2);
  EXPECT_EQ(marks("cadre"), 4);
  EXPECT_EQ(app::state().ANALYSE, 9);
  EXPECT_TRUE(app::state().ATTR->boxCounting.has_value());
  EXPECT_EQ(rt::pointer(window_), "arrow");
}

TEST_F(LacunarityTest, AWindowPastTheKernelsLimitPrintsItsText) {
  openMap(checkerboard(40));
  // The square of 46341 is 2147488281, past 2^31 − 1, while the square of 46340 is 2147395600,
  // below it.
  run("20", "20", "46341");
  EXPECT_NE(console, "");
  EXPECT_TRUE(boxes("message").empty());
}

}  // namespace
