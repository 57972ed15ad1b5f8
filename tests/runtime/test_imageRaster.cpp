#include <gtest/gtest.h>

#include <QWidget>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/parallel.h"
#include "rasterReference.h"
#include "runtime/axes.h"
#include "runtime/imageRaster.h"
#include "support/fixtures.h"

namespace {

using rt::Image8;
using rt::raster::AxisMap;
using rt::raster::ScreenRect;

// A screen buffer with a margin after each row, filled with a value no code takes: drawing must write
// every pixel of the target and nothing past it.
struct Screen {
  static constexpr std::uint8_t unwritten = 0xEE;
  static constexpr int margin = 3;
  ScreenRect target;
  std::vector<std::uint8_t> bytes;
  explicit Screen(ScreenRect t)
      : target(t), bytes(static_cast<std::size_t>(t.height * (t.width + margin)), unwritten) {}
  std::uint8_t* data() { return bytes.data(); }
  std::ptrdiff_t stride() const { return target.width + margin; }
  std::uint8_t at(int row, int col) const { return bytes[static_cast<std::size_t>(row * stride() + col)]; }
  bool marginsUntouched() const {
    for (int j = 0; j < target.height; ++j)
      for (int i = target.width; i < stride(); ++i)
        if (at(j, i) != unwritten) return false;
    return true;
  }
};

// What drawCodes shows of an image, as rows x cols codes of the target.
Image8 codesPicture(const Image8& image, const AxisMap& x, const AxisMap& y, const ScreenRect& target,
                    bool* marginsUntouched = nullptr) {
  const rt::raster::CodePlanes planes = rt::raster::codePlanes(image.data(), image.rows(), image.cols());
  EXPECT_TRUE(planes.isCodes);
  Screen screen(target);
  rt::raster::drawCodes(planes, x, y, target, screen.data(), screen.stride());
  if (marginsUntouched != nullptr) *marginsUntouched = screen.marginsUntouched();
  Image8 out(target.height, target.width);
  for (int j = 0; j < target.height; ++j)
    for (int i = 0; i < target.width; ++i)
      out(j, i) = screen.at(j, i);
  return out;
}

// One row of pixels from text: '.' is 0, digits are codes.
Image8 codeRow(const std::string& text) {
  Image8 row(1, static_cast<Eigen::Index>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i)
    row(0, static_cast<Eigen::Index>(i)) = text[i] == '.' ? 0 : static_cast<std::uint8_t>(text[i] - '0');
  return row;
}

std::string asText(const Image8& row) {
  std::string s;
  for (Eigen::Index i = 0; i < row.cols(); ++i)
    s += row(0, i) == 0 ? '.' : static_cast<char>('0' + row(0, i));
  return s;
}

TEST(ImageRaster, ScreenPixelsShowThePixelsWhoseCentresTheyHoldExactlyAtTheirEdges) {
  // One image row across the screen; the limits are those of the drawn range, [x1 - 1/2, x2 + 1/2].
  // Expected values by hand from the centres: image pixel k has its centre at data k + 1.
  struct Case {
    const char* name;
    const char* image;
    double low, high;
    int pixels;
    const char* expected;
    int imageWidth;  // the screen pixels the image overlaps, from the left edge
  };
  const Case cases[] = {
      // Two image pixels a screen pixel: centres at screen 0.25, 0.75, 1.25 and 1.75.
      {"a pixel left of a screen edge shows left of it", ".1..", 0.5, 4.5, 2, "1.", 2},
      {"a pixel right of a screen edge shows right of it", "..1.", 0.5, 4.5, 2, ".1", 2},
      // Three image pixels on two screen pixels: the middle one spans screen [2/3, 4/3], its centre on 1.
      {"a pixel across a screen edge shows once, where its centre is", ".1.", 0.5, 3.5, 2, ".1", 2},
      {"its neighbours show on either side", "1.1", 0.5, 3.5, 2, "11", 2},
      {"object over grey over mark", "3201", 0.5, 4.5, 1, "1", 1},
      {"grey over mark", "32..", 0.5, 4.5, 1, "2", 1},
      {"a mark alone", "3...", 0.5, 4.5, 1, "3", 1},
      {"nothing", "....", 0.5, 4.5, 1, ".", 1},
      // Pixel 0 ends where the screen begins: its centre lies outside the view.
      {"a pixel touching the view's edge is left out", "1...", 1.5, 3.5, 1, ".", 1},
      {"so is one wholly past it", "...1", 0.5, 3.5, 1, ".", 1},
      {"a view wider than the image shows nothing past it", "1..2", 0.5, 8.5, 4, "12..", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image8 image = codeRow(c.image);
    const AxisMap x{c.low, c.high, static_cast<double>(c.pixels)}, y{0.5, 1.5, 1};
    const ScreenRect target = rt::raster::imageRect(x, y, 1, image.cols(), c.pixels, 1);
    const Image8 shown = codesPicture(image, x, y, {0, 0, c.pixels, 1});
    EXPECT_EQ(asText(shown), c.expected);
    EXPECT_EQ(target.left, 0);
    EXPECT_EQ(target.width, c.imageWidth);
  }
}

// A random image of codes: noise of one density, or one-pixel roads across it.
Image8 randomCodes(int rows, int cols, const std::vector<std::uint8_t>& codes, bool roads,
                   std::mt19937& random) {
  Image8 img = Image8::Zero(rows, cols);
  std::uniform_int_distribution<std::size_t> code(0, codes.size() - 1);
  if (!roads) {
    std::bernoulli_distribution on(std::uniform_real_distribution<double>(0.001, 0.3)(random));
    for (Eigen::Index i = 0; i < img.size(); ++i)
      if (on(random)) img.data()[i] = codes[code(random)];
    return img;
  }
  std::uniform_int_distribution<int> row(0, rows - 1), col(0, cols - 1);
  for (int n = 0; n < 4; ++n) {
    img.row(row(random)).setConstant(codes[code(random)]);
    img.col(col(random)).setConstant(codes[code(random)]);
  }
  const std::uint8_t diagonal = codes[code(random)];
  for (int r = 0, c = col(random); r < rows; ++r, c = (c + 1) % cols)
    img(r, c) = diagonal;
  return img;
}

// drawCodes against the reference in one view; false when the image lies outside it.
void expectCodesAsReference(const Image8& image, const AxisMap& x, const AxisMap& y, int width, int height) {
  const ScreenRect target = rt::raster::imageRect(x, y, image.rows(), image.cols(), width, height);
  if (target.empty()) return;
  bool marginsUntouched = false;
  const Image8 shown = codesPicture(image, x, y, target, &marginsUntouched);
  const Image8 expected = raster_reference::shown(image, x, y, target);
  EXPECT_EQ((shown != expected).count(), 0);
  EXPECT_TRUE(marginsUntouched);
}

std::string viewName(int n, const Image8& image, const AxisMap& x, const AxisMap& y) {
  std::ostringstream name;
  name << "view " << n << ": " << image.rows() << " x " << image.cols() << ", zoom " << x.zoom() << " x "
       << y.zoom() << ", from (" << x.low << ", " << y.low << ")" << (y.flipped ? " upwards" : "");
  return name.str();
}

TEST(ImageRaster, CodesMatchTheReferenceOnRandomViews) {
  const std::vector<std::vector<std::uint8_t>> codeSets = {{1}, {1, 2, 3}, {2}, {2, 3}};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> side(64, 257), view(20, 240);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int n = 0; n < 240; ++n) {
    const int rows = side(random), cols = side(random);
    const auto& codes = codeSets[static_cast<std::size_t>(n) % codeSets.size()];
    const Image8 image = randomCodes(rows, cols, codes, n % 3 == 0, random);
    const int width = view(random), height = view(random);
    // Every third view is aligned: a zoom of 1/k and limits on whole pixels put image edges exactly on
    // screen edges. The others take any zoom below 1, the same on both axes or not, and any pan.
    const bool aligned = n % 3 == 1;
    const int k = 2 + n % 7;
    const double zoomX = aligned ? 1.0 / k : 0.02 + 0.97 * unit(random);
    const double zoomY = aligned || n % 2 == 0 ? zoomX : 0.02 + 1.5 * unit(random);
    auto pan = [&](double span, int pixels) {
      const double low = -span / 2 + unit(random) * pixels;
      return aligned ? std::floor(low) + 0.5 : low;
    };
    const double spanX = width / zoomX, spanY = height / zoomY;
    const double lowX = pan(spanX, cols), lowY = pan(spanY, rows);
    const AxisMap x{lowX, lowX + spanX, static_cast<double>(width)};
    const AxisMap y{lowY, lowY + spanY, static_cast<double>(height), n % 4 == 3};  // plot axes grow upwards
    SCOPED_TRACE(viewName(n, image, x, y));
    expectCodesAsReference(image, x, y, width, height);
  }
}

// Maps one or a few pixels across and thousands long, each way: the planes of the narrow ones go by
// columns. Each axis zoomed anywhere from 1/2000 to 6, on its own.
TEST(ImageRaster, CodesOfNarrowAndFlatMapsMatchTheReference) {
  struct Shape {
    const char* name;
    int rowsMin, rowsMax, colsMin, colsMax;
  };
  const Shape shapes[] = {
      {"one column", 64, 6000, 1, 1},
      {"a few columns", 64, 4000, 2, 63},
      {"one row", 1, 1, 64, 6000},
      {"a few rows", 2, 63, 64, 4000},
      {"small both ways", 1, 63, 1, 63},
      {"64 columns", 64, 3000, 64, 64},
      {"just past a word", 64, 3000, 65, 130},
  };
  const std::vector<std::vector<std::uint8_t>> codeSets = {{1}, {1, 2, 3}, {2}, {2, 3}, {3}};
  std::mt19937 random(20250214);
  std::uniform_int_distribution<int> view(3, 240);
  std::uniform_real_distribution<double> unit(0, 1);
  int n = 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int v = 0; v < 40; ++v, ++n) {
      const int rows = std::uniform_int_distribution<int>(shape.rowsMin, shape.rowsMax)(random);
      const int cols = std::uniform_int_distribution<int>(shape.colsMin, shape.colsMax)(random);
      const auto& codes = codeSets[static_cast<std::size_t>(n) % codeSets.size()];
      const Image8 image = randomCodes(rows, cols, codes, n % 3 == 0, random);
      const int width = view(random), height = view(random);
      // Aligned views, a zoom of 1/k or k on whole pixels, every fourth; otherwise any zoom.
      const bool aligned = n % 4 == 1;
      auto zoom = [&] {
        if (aligned) {
          const int k = std::uniform_int_distribution<int>(1, 9)(random);
          return unit(random) < 0.5 ? 1.0 / k : k;
        }
        return std::exp(std::log(1.0 / 2000) + unit(random) * std::log(6.0 * 2000));
      };
      const double zoomX = zoom(), zoomY = zoom();
      auto pan = [&](double span, int pixels) {
        const double low = -span / 2 + unit(random) * pixels;
        return aligned ? std::floor(low) + 0.5 : low;
      };
      const double spanX = width / zoomX, spanY = height / zoomY;
      const double lowX = pan(spanX, cols), lowY = pan(spanY, rows);
      const AxisMap x{lowX, lowX + spanX, static_cast<double>(width), n % 5 == 2};
      const AxisMap y{lowY, lowY + spanY, static_cast<double>(height), n % 4 == 3};
      SCOPED_TRACE(viewName(n, image, x, y));
      expectCodesAsReference(image, x, y, width, height);
    }
  }
}

TEST(ImageRaster, PlanesHoldOneBitPerPixelForEachCodePresent) {
  struct Case {
    const char* name;
    Image8 image;
    bool isCodes;
    std::array<bool, 3> present;  // codes 1, 2, 3
    bool byColumns;               // a line of bits for each column, else for each row
  };
  Image8 mixed = fixtures::randomImage(7, 130, 0.5, 3);
  mixed.row(2).setConstant(2);
  mixed(5, 129) = 3;
  // Rows longer than the stretch of columns a mixed row is packed by, each code first met in a later one.
  Image8 longRows = Image8::Zero(3, 10000);
  longRows(0, 5) = 2;
  longRows(0, 5000) = 1;
  longRows(0, 9999) = 3;
  longRows(1, 8200) = 1;
  longRows(1, 8201) = 2;
  longRows.row(2) = fixtures::randomImage(1, 10000, 0.5, 12).row(0);
  longRows(2, 4095) = 3;
  Image8 lateValue = fixtures::randomImage(9, 65, 0.2, 4);
  lateValue(8, 64) = 255;
  // Narrow maps: a grey block of 64 rows in the middle, a mark in the last (short) block.
  Image8 column = fixtures::randomImage(1000, 1, 0.3, 5);
  column.block(128, 0, 64, 1).setConstant(2);
  column(999, 0) = 3;
  // One column longer than the 4096 rows it is packed by at a time, each code first met in a later stretch.
  Image8 longColumn = Image8::Zero(10000, 1);
  longColumn(4100, 0) = 2;
  longColumn(4101, 0) = 1;
  longColumn.block(6000, 0, 2000, 1) = fixtures::randomImage(2000, 1, 0.5, 13);
  longColumn(9999, 0) = 3;
  Image8 fortyColumns = fixtures::randomImage(700, 40, 0.4, 6);
  fortyColumns.block(300, 7, 200, 3).setConstant(2);
  fortyColumns(650, 39) = 3;
  Image8 narrowLateValue = fixtures::randomImage(300, 5, 0.2, 7);
  narrowLateValue(299, 4) = 4;
  const Case cases[] = {
      {"empty", Image8::Zero(3, 64), true, {false, false, false}, false},
      {"objects only", fixtures::randomImage(5, 63, 0.3, 1), true, {true, false, false}, false},
      {"grey only", Image8::Constant(2, 65, 2), true, {false, true, false}, false},
      {"every code, some rows mixed", mixed, true, {true, true, true}, false},
      {"long rows, every code", longRows, true, {true, true, true}, false},
      {"a value beyond the codes", Image8::Constant(2, 3, 4), false, {false, false, false}, false},
      {"a value beyond the codes in the last pixel", lateValue, false, {false, false, false}, false},
      {"one column, every code", column, true, {true, true, true}, true},
      {"a long column, every code", longColumn, true, {true, true, true}, true},
      {"one column of 64 rows", fixtures::randomImage(64, 1, 0.5, 8), true, {true, false, false}, true},
      {"40 columns, every code", fortyColumns, true, {true, true, true}, true},
      {"63 columns", fixtures::randomImage(640, 63, 0.5, 9), true, {true, false, false}, true},
      {"a narrow map of a value beyond the codes in its last pixel",
       narrowLateValue,
       false,
       {false, false, false},
       true},
      {"as many words either way: by rows",
       fixtures::randomImage(63, 63, 0.5, 10),
       true,
       {true, false, false},
       false},
      {"one pixel", Image8::Constant(1, 1, 1), true, {true, false, false}, false},
      {"one row", fixtures::randomImage(1, 3000, 0.5, 11), true, {true, false, false}, false},
  };
  // Rows are packed in stripes, one per thread: a plane may come into being in a later stripe.
  for (int threads : {1, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      kernels::setThreadCount(threads);
      const auto planes = rt::raster::codePlanes(c.image.data(), c.image.rows(), c.image.cols());
      kernels::setThreadCount(0);
      EXPECT_EQ(planes.isCodes, c.isCodes);
      if (!c.isCodes) {
        EXPECT_EQ(planes.bytes(), 0u);
        continue;
      }
      EXPECT_EQ(planes.byColumns, c.byColumns);
      const Eigen::Index lines = c.byColumns ? c.image.cols() : c.image.rows();
      const Eigen::Index wordsPerLine = ((c.byColumns ? c.image.rows() : c.image.cols()) + 63) / 64;
      for (int code = 1; code <= 3; ++code) {
        const auto& plane = planes.planes[static_cast<std::size_t>(code - 1)];
        if (!c.present[static_cast<std::size_t>(code - 1)]) {
          EXPECT_TRUE(plane.empty()) << code;
          continue;
        }
        // An eighth of the image per code, each line rounded up to whole words.
        ASSERT_EQ(static_cast<Eigen::Index>(plane.size()), lines * wordsPerLine) << code;
        for (Eigen::Index r = 0; r < c.image.rows(); ++r)
          for (Eigen::Index col = 0; col < c.image.cols(); ++col) {
            const Eigen::Index line = c.byColumns ? col : r, along = c.byColumns ? r : col;
            const bool bit =
                (plane[static_cast<std::size_t>(line * wordsPerLine + along / 64)] >> (along % 64)) & 1U;
            ASSERT_EQ(bit, c.image(r, col) == code) << code << " at " << r << ", " << col;
          }
      }
    }
}

// --- through the axes ---------------------------------------------------------------------------------

// Image axes of 300 x 200 screen pixels in a window with the view's colours.
struct ViewFixture {
  QWidget area;
  rt::Axes* axes = new rt::Axes(&area);  // owned by the area
  const std::vector<QRgb> colours = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(179, 179, 179),
                                     qRgb(204, 204, 204)};
  ViewFixture() {
    area.resize(400, 300);
    rt::setColormap(&area, colours);
    axes->setImageAxes(true);
    axes->setPosition(0, 0, 300, 200);
  }

  // Screen pixels whose colour is not the one of the reference code; the frame is left out.
  int wrongPixels(const Image8& image) {
    const auto [x1, x2] = axes->xLim();
    const auto [y1, y2] = axes->yLim();
    const AxisMap x{x1 - 0.5, x2 + 0.5, 300}, y{y1 - 0.5, y2 + 0.5, 200};
    const Image8 expected = raster_reference::shown(image, x, y, {0, 0, 300, 200});
    const QImage shot = axes->grab().toImage();
    int wrong = 0;
    for (int j = 1; j < 199; ++j)
      for (int i = 1; i < 299; ++i)
        wrong += shot.pixel(i, j) != colours[expected(j, i)];
    return wrong;
  }
};

// One-pixel lines of each code on a 1000 x 1500 image.
Image8 thinLines() {
  Image8 img = Image8::Zero(1000, 1500);
  img.row(137).setConstant(1);
  img.col(911).setConstant(1);
  for (int r = 0; r < 1000; ++r)
    img(r, r + 250) = 1;
  img.row(600).setConstant(2);
  img.col(1203).setConstant(3);
  return img;
}

TEST(ImageRaster, AShrunkViewShowsEveryThinLine) {
  ViewFixture f;
  const Image8 lines = thinLines();
  f.axes->addImage(lines);
  struct Case {
    const char* name;
    double x1, x2, y1, y2;
  };
  const Case cases[] = {
      {"whole, a fifth", 1, 1500, 1, 1000},
      {"panned, between 1/2 and 1", 101.3, 501.7, 377.25, 649.5},
      {"a third across, a tenth down", 1, 900, -20, 1979},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.axes->setXLim(c.x1, c.x2);
    f.axes->setYLim(c.y1, c.y2);
    EXPECT_EQ(f.wrongPixels(lines), 0);
  }
}

// A map of density 0.5 seen just below 100 % keeps its density: a screen pixel holds about one image
// pixel's centre, where the pixels merely touching it would be four and nearly every one would be black.
TEST(ImageRaster, ADenseMapJustBelowFullSizeKeepsItsDensity) {
  ViewFixture f;
  std::mt19937 random(99);
  std::bernoulli_distribution on(0.5);
  Image8 noise(202, 303);
  for (Eigen::Index i = 0; i < noise.size(); ++i)
    noise.data()[i] = on(random) ? 1 : 0;
  f.axes->addImage(noise);
  f.axes->setXLim(1, 303);  // 300 screen pixels for 303 image pixels: 99 %
  f.axes->setYLim(1, 202);
  EXPECT_EQ(f.wrongPixels(noise), 0);
  const QImage shot = f.axes->grab().toImage();
  int black = 0, all = 0;
  for (int j = 1; j < 199; ++j)
    for (int i = 1; i < 299; ++i) {
      black += shot.pixel(i, j) == f.colours[1];
      ++all;
    }
  EXPECT_GE(black, 0.45 * all);
  EXPECT_LE(black, 0.55 * all);
}

TEST(ImageRaster, TheViewRedrawsFromPixelsChangedInPlace) {
  ViewFixture f;
  const rt::Handle shown = f.axes->addImage(thinLines());
  f.axes->setXLim(1, 1500);
  f.axes->setYLim(1, 1000);
  ASSERT_EQ(f.wrongPixels(thinLines()), 0);  // the planes are built
  // Grey pixels back to objects, in the image object's own pixels.
  Image8& pixels = rt::findItem(shown)->cdata.edit();
  pixels = (pixels == 2).select(std::uint8_t(1), pixels);
  f.axes->changed();
  EXPECT_EQ(f.wrongPixels(pixels), 0);
}

TEST(ImageRaster, TheViewKeepsWhatItShowsWhenTheImageItCameFromChanges) {
  ViewFixture f;
  rt::SharedImage document = thinLines();
  f.axes->addImage(document);
  f.axes->setXLim(1, 1500);
  f.axes->setYLim(1, 1000);
  ASSERT_EQ(f.wrongPixels(thinLines()), 0);
  Image8& pixels = document.edit();
  pixels = (pixels == 2).select(std::uint8_t(1), pixels);
  EXPECT_EQ(f.wrongPixels(thinLines()), 0);
  document = Image8::Zero(10, 10);  // replaced and resized
  EXPECT_EQ(f.wrongPixels(thinLines()), 0);
}

}  // namespace
