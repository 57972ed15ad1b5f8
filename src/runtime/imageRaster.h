// imageRaster.h — what each screen pixel of an image view shows.
//
// Geometry, along each axis: the image pixel of 0-based index k spans the data interval [k + 1/2, k + 3/2]
// (its 1-based centre is k + 1) and the screen pixel i spans [i, i + 1]. AxisMap places data on the
// screen with the arithmetic of the axes themselves (Axes::toPixel uses it), so every boundary falls
// where the axes draw everything else.
//
// Two ways to fill a screen pixel:
// - nearest: the image pixel under the screen pixel's centre. Exact when screen pixels are no larger
//   than image pixels (zoom >= 1 on both axes: every image pixel then holds some screen pixel's centre),
//   and the way for images of any values.
// - codes, for images of the view's codes only (0 background, 1 object, 2 object outside the selection,
//   3 a further mark): along an axis the view shrinks, each image pixel lights the one screen pixel that
//   holds its centre (a centre on a screen pixel's edge belongs to the pixel after that edge), and along
//   an axis it does not, the screen pixel shows the image pixel under its centre. A screen pixel shows the
//   smallest nonzero code among the image pixels it so holds (1 over 2 over 3), 0 when none. Every image
//   pixel then shows somewhere, so no line thinner than a screen pixel vanishes, and a screen pixel
//   holding about one image pixel keeps the map's density: counting every image pixel that merely
//   touches a screen pixel would light nearly all of them just below 100 %. Method: one bit plane per
//   code present, a line of bits for each image row, or for each image column when the map is narrower
//   than a word; for each screen row (or column) the plane lines it holds are OR-ed word by word, then
//   each screen pixel tests its run of bits in the OR-ed line. The work is the plane words under the view
//   plus one run test per screen pixel and code.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rt::raster {

// One axis, data to screen pixels: the fraction (data - low) / (high - low) of `pixels`, counted from the
// far end when `flipped` (plot axes grow upwards, image axes downwards). Log scales map their logarithms.
// The division comes last, so that a position that falls on a whole screen pixel (an image edge at a
// zoom of 1/k from limits on whole pixels) is computed exactly, not one rounding away from it. Where that
// order overflows (limits or data more than the largest double / pixels apart: -1e308 to 1e308), the
// fraction is taken first, of quarters of the values, which stay finite.
struct AxisMap {
  double low = 0;
  double high = 1;
  double pixels = 1;
  bool flipped = false;

  double toScreen(double data) const {
    const double scaled = (data - low) * pixels, span = high - low;
    const double s = std::isfinite(scaled) && std::isfinite(span)
                         ? scaled / span
                         : (data / 4 - low / 4) / (high / 4 - low / 4) * pixels;
    return flipped ? pixels - s : s;
  }
  double toData(double screen) const {
    if (!(pixels > 0)) return flipped ? high : low;
    const double along = flipped ? pixels - screen : screen;
    const double data = low + along * (high - low) / pixels;
    if (std::isfinite(data) || !std::isfinite(along)) return data;
    // As a weighted mean of the limits, which no fraction in [0, 1] carries past them.
    const double fraction = along / pixels;
    return low * (1 - fraction) + high * fraction;
  }
  // Screen pixels per image pixel.
  double zoom() const { return std::abs(pixels / (high - low)); }
};

// Image pixels [first, last], 0-based, along one axis; empty when last < first.
struct Span {
  std::int64_t first = 0;
  std::int64_t last = -1;
  bool empty() const { return last < first; }
  bool operator==(const Span&) const = default;
};

// A rectangle of screen pixels, (left, top) its first pixel.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// For each screen pixel screenFirst, screenFirst + 1, ... (count of them), the pixels of an axis of
// `imagePixels` image pixels that it shows by the codes rule: those whose centres it holds when the axis
// is shrunk (zoom < 1), else the one under its centre (the nearest at the image's border).
std::vector<Span> shownSpans(const AxisMap& map, std::int64_t imagePixels, int screenFirst, int count);

// The screen pixels of a view `viewWidth` x `viewHeight` that some pixel of a rows x cols image overlaps.
ScreenRect imageRect(const AxisMap& x, const AxisMap& y, std::int64_t rows, std::int64_t cols, int viewWidth,
                     int viewHeight);

// The words of one bit plane; empty when no pixel holds its code.
class PlaneWords {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const std::uint64_t* data() const { return words_.get(); }
  std::uint64_t* data() { return words_.get(); }
  std::uint64_t operator[](std::size_t i) const { return words_[i]; }
  // Room for n words, left uninitialised: the builder writes each word once, and the first write of a
  // page then happens on the thread that fills it.
  void allocate(std::size_t n) {
    words_ = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    size_ = n;
  }

 private:
  std::unique_ptr<std::uint64_t[]> words_;
  std::size_t size_ = 0;
};

// The bits of an image of codes 0 to 3, one plane per code that some pixel holds. A plane is a line of
// bits for each image row, or for each image column when the image is narrower than a word and its
// columns take fewer words: a map one pixel wide would otherwise take a word for each of its pixels,
// eight times its own bytes. A line is wordsPerLine 64-bit words, bit k of word k / 64 standing for the
// pixel k along it (its column in a row, its row in a column). A plane thus takes about an eighth of the
// image's bytes whatever its shape, and never more than a quarter but for images narrower and lower
// than 64 pixels.
struct CodePlanes {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  bool byColumns = false;  // the lines are the image's columns, else its rows
  std::int64_t wordsPerLine = 0;
  bool isCodes = false;  // every pixel holds 0 to 3; otherwise no plane is kept
  // Code k in planes[k - 1], empty when no pixel holds k.
  std::array<PlaneWords, 3> planes;
  std::int64_t lines() const { return byColumns ? cols : rows; }
  const std::uint64_t* line(int code, std::int64_t l) const {
    return planes[static_cast<std::size_t>(code - 1)].data() + l * wordsPerLine;
  }
  std::size_t bytes() const;
};

// The planes of a rows x cols image stored row by row; isCodes is false when some pixel holds more than 3.
// Stripes of rows are packed in parallel; the planes do not depend on the thread count.
CodePlanes codePlanes(const std::uint8_t* pixels, std::int64_t rows, std::int64_t cols);

// Writes the smallest nonzero code among the image pixels each screen pixel of `target` shows by the codes
// rule (0 when none) to a buffer of `stride` bytes a row whose first byte is the target's top-left pixel.
void drawCodes(const CodePlanes& planes, const AxisMap& x, const AxisMap& y, const ScreenRect& target,
               std::uint8_t* out, std::ptrdiff_t stride);

// Writes the value of the image pixel under the centre of each screen pixel of `target` (the nearest
// pixel at the image's border) to a buffer as drawCodes does.
void drawNearest(const std::uint8_t* pixels, std::int64_t rows, std::int64_t cols, const AxisMap& x,
                 const AxisMap& y, const ScreenRect& target, std::uint8_t* out, std::ptrdiff_t stride);

// --- lines one screen pixel wide, drawn into 32-bit pixels ------------------------------------------------
//
// A polyline of many short segments costs a painter far more per segment than lighting its few pixels, so
// long lines are lit here as the painter lights them with a one-pixel pen, square caps and no
// antialiasing. A segment, clipped first to a pixel of margin around the buffer, lights exactly the
// painter's pixels: coordinates in 1/64 pixel; along its major axis, each pixel whose centre lies in its
// span (half a pixel longer at a capped end) lights the pixel of the other axis it crosses there. Where
// one segment follows another, the pixel they would share is lit once, a pixel missing at a sharp turn
// is added, a turn back gets a cap, and after a segment shorter than a pixel the next one starts where
// that one started: the picture of a polyline is the painter's but at a few joints, by a pixel. Pixels
// outside the buffer are skipped, so the work is bounded by what the buffer shows.
struct PixelBuffer {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // pixels from a row to the next
};

class PixelStroker {
 public:
  // `lit`, when given, receives the offset in the buffer of each pixel lit (a pixel lit again at once is
  // not repeated; one lit again later is).
  PixelStroker(const PixelBuffer& out, std::uint32_t colour, std::vector<std::uint32_t>* lit = nullptr)
      : out_(out), colour_(colour), lit_(lit) {}

  // A polyline through `count` points, anything with x() and y() in screen pixels; a single point
  // draws nothing.
  template <typename Point>
  void polyline(const Point* points, std::size_t count) {
    if (count < 2) return;
    lastX_ = noPixel;
    lastDirection_ = 0;
    const bool closed = points[0].x() == points[count - 1].x() && points[0].y() == points[count - 1].y();
    if (closed) {
      const Point& before = points[count > 2 ? count - 2 : count - 1];
      findLastPixel(before.x(), before.y(), points[0].x(), points[0].y());
    }
    double x = points[0].x(), y = points[0].y();
    for (std::size_t i = 1; i < count; ++i) {
      int caps = 0;
      if (!closed && i == 1) caps |= capBegin;
      if (!closed && i + 1 == count) caps |= capEnd;
      if (segment(x, y, points[i].x(), points[i].y(), caps)) {
        x = points[i].x();
        y = points[i].y();
      }
    }
  }

 private:
  static constexpr int capBegin = 1, capEnd = 2;
  static constexpr int noPixel = -2147483647 - 1;
  // Returns false for a segment shorter than a pixel, whose start the next segment keeps.
  bool segment(double x1, double y1, double x2, double y2, int caps);
  bool clip(double& x1, double& y1, double& x2, double& y2);
  void findLastPixel(double x1, double y1, double x2, double y2);
  void light(int x, int y) const {
    if (x < 0 || y < 0 || x >= out_.width || y >= out_.height) return;
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * out_.stride + x;
    out_.pixels[at] = colour_;
    if (lit_ != nullptr && (lit_->empty() || lit_->back() != static_cast<std::uint32_t>(at)))
      lit_->push_back(static_cast<std::uint32_t>(at));
  }

  PixelBuffer out_;
  std::uint32_t colour_;
  std::vector<std::uint32_t>* lit_;
  int lastX_ = noPixel, lastY_ = noPixel;  // the pixel the previous segment ended on
  int lastDirection_ = 0;
  bool lastAxisAligned_ = false;
};

}  // namespace rt::raster
