// Box sizes from the largest side and the series, and the count that refuses too many of them.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/boxSizeSeries.h"
#include "runtime/Value.h"

namespace {

using Sizes = std::vector<double>;

TEST(BoxSizeSeries, KnownSeries) {
  struct Case {
    double largest;
    bool exponential;
    double b;
    Sizes sizes;
  };
  const Case cases[] = {
      {100, true, 2, {2, 4, 8, 16, 32, 64}},
      // ln 1000 / ln 10 is 2.9999999999999996: floored, so 1000 itself is not a size.
      {1000, true, 10, {10, 100}},
      {243, true, 3, {3, 9, 27, 81}},
      {729, true, 3, {3, 9, 27, 81, 243, 729}},
      {100, true, 1.5, {2, 3, 5, 7, 11, 17, 25, 38, 57, 86}},
      // 1, 1, 2, 2, 2, 3, 4, ... before repeats are dropped.
      {10, true, 1.2, {1, 2, 3, 4, 5, 6, 7, 8}},
      {10, true, 1, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {35, false, 10, {10, 20, 30}},
      {5, false, 1, {1, 2, 3, 4, 5}},
      // No size at all: M < b (linear, or exponential from 2), M < b^2 below 2, M < 2 for b = 1.
      {9, false, 10, {}},
      {9, true, 10, {}},
      {1, true, 2, {}},
      {2, true, 1.5, {}},
      {1, true, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "M " << c.largest << (c.exponential ? " exp " : " lin ") << c.b);
    EXPECT_EQ(dialogs::boxSizeSeries(c.largest, c.exponential, c.b), c.sizes);
    // The raw count bounds what is kept.
    EXPECT_GE(dialogs::rawBoxSizeCount(c.largest, c.exponential, c.b), static_cast<double>(c.sizes.size()));
  }
}

TEST(BoxSizeSeries, RawCountIsKnownBeforeAnySizeIsMade) {
  struct Case {
    double largest;
    bool exponential;
    double b;
    double count;
  };
  const Case cases[] = {
      {100, true, 2, 6},  {10, true, 1.2, 11},      {10, true, 1, 9},
      {35, false, 10, 3}, {65536, false, 1, 65536}, {70000, true, 1, 69999},
      {9, false, 10, 0},  {1, true, 1, 0},          {2, true, 1.5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialogs::rawBoxSizeCount(c.largest, c.exponential, c.b), c.count)
        << c.largest << " " << c.exponential << " " << c.b;
  // A factor a hair above 1 makes about 1.38e7 sizes out of a side of a million.
  const double many = dialogs::rawBoxSizeCount(1e6, true, 1.000001);
  EXPECT_NEAR(many, 1.3815504e7, 1e3);
}

TEST(BoxSizeSeries, TooManySizesAreRefusedBeforeTheyAreMade) {
  EXPECT_EQ(dialogs::boxSizeSeries(65536, false, 1).size(), 65536u);
  for (const auto& [largest, b] : {std::pair{70000.0, 1.0}, std::pair{1e6, 1.000001}}) {
    try {
      dialogs::boxSizeSeries(largest, true, b);
      FAIL() << "no error for " << largest << " " << b;
    } catch (const rt::RuntimeError& e) {
      EXPECT_STREQ(e.what(), "Too many box sizes.");
    }
  }
}

}  // namespace
