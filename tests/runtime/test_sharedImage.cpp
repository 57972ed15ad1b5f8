/*
 * Checks SharedImage's copy-on-write sharing: copies point at one pixel buffer until edit() on one
 * of them gives it a buffer of its own, while the others keep the old values. A sole holder edits
 * in place. The second test covers an empty image, assigning a new Image8, which leaves earlier
 * copies their pixels, and clear().
 */
#include <gtest/gtest.h>

#include "runtime/sharedImage.h"
#include "support/fixtures.h"

namespace {

using rt::Image8;
using rt::SharedImage;

TEST(SharedImage, CopiesSharePixelsUntilOneIsChanged) {
  const Image8 original = fixtures::randomImage(40, 70, 0.3, 5);
  SharedImage document = original;
  SharedImage shown = document;
  EXPECT_TRUE(shown.sharesPixelsWith(document));
  EXPECT_EQ(shown.pixels().data(), document.pixels().data());

  shown.edit()(3, 4) = 2;
  EXPECT_FALSE(shown.sharesPixelsWith(document));
  EXPECT_TRUE((document == original).all());
  EXPECT_EQ(shown(3, 4), 2);
  // 2 lies outside the 0 and 1 that randomImage writes, so exactly this pixel differs whatever the
  // seed gives.
  EXPECT_EQ((shown.pixels() != document.pixels()).count(), 1);

  // The only holder changes its pixels where they are.
  const std::uint8_t* before = shown.pixels().data();
  shown.edit()(0, 0) = 3;
  EXPECT_EQ(shown.pixels().data(), before);
}

TEST(SharedImage, EmptyAndAssignedImages) {
  SharedImage image;
  EXPECT_EQ(image.size(), 0);
  EXPECT_TRUE(image.codePlanes().isCodes);
  image.edit() = Image8::Ones(2, 3);
  EXPECT_EQ(image.cols(), 3);
  SharedImage kept = image;
  image = Image8::Zero(5, 5);  // new pixels: the copy keeps the old ones
  EXPECT_TRUE((kept == Image8::Ones(2, 3)).all());
  EXPECT_TRUE((Image8::Zero(5, 5) == image).all());
  image.clear();
  EXPECT_EQ(image.rows(), 0);
  EXPECT_EQ(kept.rows(), 2);
}

}  // namespace
