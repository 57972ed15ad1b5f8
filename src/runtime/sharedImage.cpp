/*
 * Keeps an 8-bit image's pixels behind one shared record, so copies share them. A null record
 * stands for an empty image. edit() copies the pixels when they are shared, and otherwise drops
 * the cached planes. codePlanes() builds those planes from the pixels on first use.
 */
#include "runtime/sharedImage.h"

#include <utility>

namespace rt {

SharedImage::SharedImage(Image8 pixels)
    : shared_(std::make_shared<Shared>(Shared{std::move(pixels), nullptr})) {}

SharedImage& SharedImage::operator=(Image8 pixels) {
  // New pixels of their own: whoever shared the old ones keeps them.
  shared_ = std::make_shared<Shared>(Shared{std::move(pixels), nullptr});
  return *this;
}

const Image8& SharedImage::pixels() const {
  static const Image8 none;
  return shared_ != nullptr ? shared_->pixels : none;
}

Image8& SharedImage::edit() {
  // A copy starts with no planes, so they are rebuilt from its own pixels.
  if (shared_ == nullptr)
    shared_ = std::make_shared<Shared>();
  else if (shared_.use_count() > 1)
    shared_ = std::make_shared<Shared>(Shared{shared_->pixels, nullptr});
  else
    shared_->planes.reset();
  return shared_->pixels;
}

const raster::CodePlanes& SharedImage::codePlanes() const {
  static const raster::CodePlanes none = [] {
    raster::CodePlanes p;
    p.isCodes = true;
    return p;
  }();
  if (shared_ == nullptr) return none;
  // Built once and kept in the shared record, so every copy sharing these pixels reuses them until
  // an edit() drops them.
  if (shared_->planes == nullptr) {
    const Image8& p = shared_->pixels;
    shared_->planes =
        std::make_unique<const raster::CodePlanes>(raster::codePlanes(p.data(), p.rows(), p.cols()));
  }
  return *shared_->planes;
}

}  // namespace rt
