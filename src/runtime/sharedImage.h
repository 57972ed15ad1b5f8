// sharedImage.h — an 8-bit image whose copies share one set of pixels until one of them is changed.
//
// The document's image, the image shown and the image objects of the axes are often the same large
// image: copies share its pixels, and a change through edit() first gives the changed copy pixels of its
// own when others share them (copy on write), so no holder ever sees another's change and no pointer to
// replaced pixels survives. The bit planes the view draws from are kept with the pixels, built at their
// first use and dropped by every edit().
#pragma once

#include <Eigen/Core>
#include <memory>
#include <type_traits>

#include "runtime/Value.h"
#include "runtime/imageRaster.h"

namespace rt {

class SharedImage {
 public:
  SharedImage() = default;
  SharedImage(Image8 pixels);  // NOLINT(google-explicit-constructor): stored wherever an image goes
  SharedImage& operator=(Image8 pixels);

  const Image8& pixels() const;
  operator const Image8&() const { return pixels(); }  // NOLINT(google-explicit-constructor)

  // The pixels to change in place, copied first when another holder shares them. Finish the change
  // before this image is copied or drawn: a copy made meanwhile would share the pixels being changed.
  Image8& edit();
  // Leaves an empty image (0 x 0).
  void clear() { shared_.reset(); }

  Eigen::Index rows() const { return pixels().rows(); }
  Eigen::Index cols() const { return pixels().cols(); }
  Eigen::Index size() const { return pixels().size(); }
  std::uint8_t operator()(Eigen::Index row, Eigen::Index col) const { return pixels()(row, col); }
  auto block(Eigen::Index row, Eigen::Index col, Eigen::Index rows, Eigen::Index cols) const {
    return pixels().block(row, col, rows, cols);
  }

  bool sharesPixelsWith(const SharedImage& other) const {
    return shared_ != nullptr && shared_ == other.shared_;
  }

  // The view's bit planes of these pixels (isCodes false for an image of other values). Built on the
  // GUI thread only: the planes are a cache that drawing fills.
  const raster::CodePlanes& codePlanes() const;

  // Element-wise comparisons, as of the pixels themselves.
  friend auto operator==(const SharedImage& a, const SharedImage& b) { return a.pixels() == b.pixels(); }
  template <typename T, typename = std::enable_if_t<!std::is_same_v<T, SharedImage>>>
  friend auto operator==(const SharedImage& a, const T& b) {
    return a.pixels() == b;
  }
  template <typename T, typename = std::enable_if_t<!std::is_same_v<T, SharedImage>>>
  friend auto operator==(const T& a, const SharedImage& b) {
    return a == b.pixels();
  }

 private:
  struct Shared {
    Image8 pixels;
    mutable std::unique_ptr<const raster::CodePlanes> planes;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace rt
