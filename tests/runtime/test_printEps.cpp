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

#include "printedPicture.h"
#include "runtime/axes.h"
#include "runtime/imageFiles.h"
#include "runtime/printEps.h"

namespace {

using namespace printed_picture;

// Builds a 320 by 240 white window with one axes holding three coloured lines, shown before each
// test prints it into a fresh temporary folder.
class PrintEpsTest : public testing::Test {
 protected:
  void SetUp() override {
    window_.resize(320, 240);
    window_.setAutoFillBackground(true);
    window_.setPalette(QPalette(Qt::white));
    auto* axes = new rt::Axes(&window_);  // owned by the window
    axes->setGeometry(30, 20, 270, 190);
    // Each line takes x pair, y pair and colour: a blue diagonal, a light-blue horizontal at y=8
    // and a red vertical at x=3, all inside the 0 to 11 limits.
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
  // rfind from 0 matches only at the start, so the header must open the file.
  EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
  EXPECT_NE(eps.find("%%LanguageLevel: 2"), std::string::npos);
  EXPECT_NE(eps.find("%%BoundingBox: 0 0 320 240"), std::string::npos);
  // shfill and FlateDecode belong to PostScript level 3, so their absence keeps the file level 2.
  EXPECT_EQ(eps.find("shfill"), std::string::npos);
  EXPECT_EQ(eps.find("FlateDecode"), std::string::npos);
}

TEST_F(PrintEpsTest, GhostscriptShowsTheCurvesWhereTheWindowShowsThem) {
  rt::printEps(&window_, path("w.eps"));
  // 0.75 of 255 is 191.25, drawn as 191.
  expectColoursWhereShown(path("w.eps"), &window_, {qRgb(0, 0, 255), qRgb(191, 191, 255), qRgb(255, 0, 0)});
}

TEST_F(PrintEpsTest, AFailedPrintLeavesNoFile) {
  // A missing folder is not created, and a null window leaves no file either.
  EXPECT_THROW(rt::printEps(&window_, path("missing/w.eps")), rt::RuntimeError);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_THROW(rt::printEps(nullptr, path("none.eps")), rt::RuntimeError);
  EXPECT_FALSE(std::filesystem::exists(path("none.eps")));
}

}  // namespace
