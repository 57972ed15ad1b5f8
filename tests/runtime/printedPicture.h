// printedPicture.h — an EPS picture checked as the user would: its text, and where ghostscript draws
// each colour of it compared with a grab of the window printed.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/imageFiles.h"

namespace printed_picture {

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where a picture shows a colour: one flag per pixel, row by row.
struct Mask {
  int w = 0, h = 0;
  std::vector<bool> on;
  int count() const { return static_cast<int>(std::count(on.begin(), on.end(), true)); }
  bool near(int x, int y, int radius) const {
    for (int j = std::max(0, y - radius); j <= std::min(h - 1, y + radius); ++j)
      for (int i = std::max(0, x - radius); i <= std::min(w - 1, x + radius); ++i)
        if (on[std::size_t(j) * w + i]) return true;
    return false;
  }
};

template <typename Pixel>
inline Mask maskOf(int w, int h, QRgb colour, Pixel pixel) {
  Mask m{w, h, std::vector<bool>(std::size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour));
      m.on[std::size_t(y) * w + x] = d <= 40;
    }
  return m;
}

// The share of the pixels of `a` that have a pixel of `b` within two pixels.
inline double shareNear(const Mask& a, const Mask& b) {
  int found = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      found += a.on[std::size_t(y) * a.w + x] && b.near(x, y, 2);
  return a.count() > 0 ? double(found) / a.count() : 0;
}

// An EPS file rendered by ghostscript at 72 dpi (one pixel per point), through a TIFF beside it.
inline QImage renderedEps(const std::string& eps) {
  const std::string tiff = eps + ".tif";
  const int status = QProcess::execute(
      "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72", "-sDEVICE=tiff24nc",
             QString::fromStdString("-sOutputFile=" + tiff), QString::fromStdString(eps)});
  EXPECT_EQ(status, 0) << "ghostscript could not render the file";
  if (status != 0) return {};
  const rt::ImageData rendered = rt::readImageFile(tiff);
  EXPECT_EQ(rendered.planes.size(), 3u);
  if (rendered.planes.size() != 3u) return {};
  QImage image(rendered.info.Width, rendered.info.Height, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y,
                     qRgb(rendered.planes[0](y, x), rendered.planes[1](y, x), rendered.planes[2](y, x)));
  return image;
}

// Where an image shows a colour.
inline Mask maskOf(const QImage& image, QRgb colour) {
  return maskOf(image.width(), image.height(), colour, [&](int x, int y) { return image.pixel(x, y); });
}

// Renders an EPS file with ghostscript and checks that each colour lies where the window's grab shows
// it: nine in ten of its pixels within two pixels of one of the other picture.
inline void expectColoursWhereShown(const std::string& eps, QWidget* window,
                                    const std::vector<QRgb>& colours) {
  const QImage rendered = renderedEps(eps);
  ASSERT_FALSE(rendered.isNull());
  EXPECT_EQ(rendered.width(), window->width());
  EXPECT_EQ(rendered.height(), window->height());
  const QImage grab = window->grab().toImage();
  for (const QRgb colour : colours) {
    SCOPED_TRACE(colour);
    const Mask seen = maskOf(grab, colour), printed = maskOf(rendered, colour);
    ASSERT_GT(seen.count(), 20);
    ASSERT_GT(printed.count(), 20);
    EXPECT_GT(shareNear(printed, seen), 0.9);
    EXPECT_GT(shareNear(seen, printed), 0.9);
  }
}

}  // namespace printed_picture
