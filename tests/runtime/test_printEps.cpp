// A window printed as level-2 EPS: the file's header, and ghostscript's rendering of it against a grab
// of the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/axes.h"
#include "runtime/imageFiles.h"
#include "runtime/printEps.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mean position of the pixels near a colour, and how many there are.
struct Spot {
  double x = 0, y = 0;
  int count = 0;
};

template <typename Pixel>
Spot spotOf(int w, int h, QRgb colour, Pixel pixel) {
  Spot s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = pixel(x, y);
      const int d = std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour));
      if (d > 40) continue;
      s.x += x;
      s.y += y;
      ++s.count;
    }
  if (s.count > 0) {
    s.x /= s.count;
    s.y /= s.count;
  }
  return s;
}

class PrintEpsTest : public testing::Test {
 protected:
  void SetUp() override {
    window_.resize(320, 240);
    window_.setAutoFillBackground(true);
    window_.setPalette(QPalette(Qt::white));
    auto* axes = new rt::Axes(&window_);  // owned by the window
    axes->setGeometry(30, 20, 270, 190);
    axes->addLine({1, 10}, {1, 10}, QColor::fromRgbF(0, 0, 1));
    axes->addLine({1, 10}, {8, 8}, QColor::fromRgbF(0.75, 0.75, 1));
    axes->addLine({3, 3}, {1, 10}, QColor::fromRgbF(1, 0, 0));
    axes->setXLim(0, 11);
    axes->setYLim(0, 11);
    window_.show();
  }
  std::string path(const char* name) const { return folder_.path().toStdString() + "/" + name; }

  QTemporaryDir folder_;
  QWidget window_;
};

TEST_F(PrintEpsTest, LevelTwoEpsOfTheWindowsSize) {
  rt::printEps(&window_, path("w.eps"));
  const std::string eps = fileText(path("w.eps"));
  EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
  EXPECT_NE(eps.find("%%LanguageLevel: 2"), std::string::npos);
  EXPECT_NE(eps.find("%%BoundingBox: 0 0 320 240"), std::string::npos);
  EXPECT_EQ(eps.find("shfill"), std::string::npos);
  EXPECT_EQ(eps.find("FlateDecode"), std::string::npos);
}

TEST_F(PrintEpsTest, GhostscriptShowsTheCurvesWhereTheWindowShowsThem) {
  rt::printEps(&window_, path("w.eps"));
  const int status = QProcess::execute(
      "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72", "-sDEVICE=tiff24nc",
             QString::fromStdString("-sOutputFile=" + path("w.tif")), QString::fromStdString(path("w.eps"))});
  ASSERT_EQ(status, 0) << "ghostscript could not render the file";
  const rt::ImageData rendered = rt::readImageFile(path("w.tif"));
  ASSERT_EQ(rendered.planes.size(), 3u);
  EXPECT_EQ(rendered.info.Width, 320);
  EXPECT_EQ(rendered.info.Height, 240);
  const QImage grab = window_.grab().toImage();
  for (const QRgb colour : {qRgb(0, 0, 255), qRgb(191, 191, 255), qRgb(255, 0, 0)}) {
    SCOPED_TRACE(colour);
    const Spot seen =
        spotOf(grab.width(), grab.height(), colour, [&](int x, int y) { return grab.pixel(x, y); });
    const Spot printed = spotOf(rendered.info.Width, rendered.info.Height, colour, [&](int x, int y) {
      return qRgb(rendered.planes[0](y, x), rendered.planes[1](y, x), rendered.planes[2](y, x));
    });
    ASSERT_GT(seen.count, 20);
    ASSERT_GT(printed.count, 20);
    EXPECT_NEAR(printed.x, seen.x, 2);
    EXPECT_NEAR(printed.y, seen.y, 2);
  }
}

TEST_F(PrintEpsTest, AFailedPrintLeavesNoFile) {
  EXPECT_THROW(rt::printEps(&window_, path("missing/w.eps")), rt::RuntimeError);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_THROW(rt::printEps(nullptr, path("none.eps")), rt::RuntimeError);
  EXPECT_FALSE(std::filesystem::exists(path("none.eps")));
}

}  // namespace
