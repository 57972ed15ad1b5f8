// axes.h — the axes widget and the graphics objects drawn in it (image, line, rectangle, text).
//
// Axes are placed by layout files by class name ("Axes"). Positions are in the pixels of the window's
// drawing area with the origin at its bottom-left corner, as the code computes them; data coordinates
// follow the axes' limits. An image axes (the dynamic property imageAxes, or setImageAxes) shows row 1 at
// the top and takes its limits as the centres of the first and last pixels shown: a pixel of data
// coordinate c spans [c - 1/2, c + 1/2], so the limits [x1 x2] show x2 - x1 + 1 whole pixels. Plot axes
// grow upwards: an image there has row 1 at the bottom, its pixel centres on whole data coordinates too.
// Images are drawn on linear scales (imageRaster.h says what each screen pixel shows). A line is broken
// at every point that its axes cannot place: a coordinate that is not finite, or not above 0 on a log
// scale; automatic limits of a log scale pass over such values too.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QWidget>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Value.h"
#include "runtime/imageRaster.h"
#include "runtime/sharedImage.h"

namespace rt {

class AxisRuler;
class Axes;

// What an object draws in place of its points: shapes too many to be objects of their own (the boxes
// of a box size), drawn as one object and only where the view shows them.
class Drawing {
 public:
  virtual ~Drawing() = default;
  // Draws into the axes' widget; Axes::toPixel places data coordinates.
  virtual void paint(QPainter& painter, const Axes& axes) const = 0;
};

enum class ItemKind { Image, Line, Rectangle, Text };

// The coordinates of a line along one axis: values of its own, a column of values it shares with the
// data it was drawn from (read in place, kept alive by the line), or the point indices start + 1,
// start + 2, ... that take no memory at all. Read like a vector; assigned a vector or a list of values.
// A million-point step drawn fifty times over would otherwise hold its abscissae and ordinates fifty
// times.
class LineData {
 public:
  LineData() = default;
  LineData(std::vector<double> values)  // NOLINT(google-explicit-constructor): read like a vector
      : owned_(std::move(values)), first_(owned_.data()), size_(owned_.size()), serial_(newSerial()) {}
  LineData(std::initializer_list<double> values) : LineData(std::vector<double>(values)) {}
  LineData(const LineData& other) { *this = other; }
  LineData& operator=(const LineData& other);
  LineData(LineData&& other) noexcept { *this = std::move(other); }
  LineData& operator=(LineData&& other) noexcept;

  // `size` values from `first` on, `stride` apart, kept alive by `owner`.
  static LineData shared(std::shared_ptr<const void> owner, const double* first, std::size_t size,
                         std::ptrdiff_t stride = 1);
  // start + 1, start + 2, ..., start + size.
  static LineData indices(double start, std::size_t size);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  double operator[](std::size_t i) const {
    return first_ != nullptr ? first_[static_cast<std::ptrdiff_t>(i) * stride_]
                             : start_ + 1 + static_cast<double>(i);
  }
  double front() const { return (*this)[0]; }
  double back() const { return (*this)[size_ - 1]; }
  // The point indices: increasing by one, no storage.
  bool isIndices() const { return first_ == nullptr; }
  // Each value one more than the one before, as the indices (found once).
  bool stepsByOne() const;
  // Equal for two values only when they hold the same values: a line drawn again with the same values
  // and the same view is drawn from what the last drawing found.
  std::uint64_t serial() const { return serial_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = const double*;
    using reference = double;
    const_iterator() = default;
    const_iterator(const LineData* data, std::size_t i) : data_(data), i_(i) {}
    double operator*() const { return (*data_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.i_ != b.i_; }

   private:
    const LineData* data_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  std::vector<double> values() const { return {begin(), end()}; }
  operator std::vector<double>() const { return values(); }  // NOLINT(google-explicit-constructor)

  friend bool operator==(const LineData& a, const LineData& b);
  friend bool operator==(const LineData& a, const std::vector<double>& b) { return a == LineData::view(b); }

  // The lowest and highest values that pass `shown`, kept once found (the values never change).
  struct Range {
    double low = INFINITY;
    double high = -INFINITY;
  };
  Range range(bool positiveOnly) const;

  // The lowest and highest value of each block of `blockSize` values, and where they lie, (the last block may
  // be shorter), built at the first call; a block holding a value that is not finite has a low of NaN. A
  // series drawn at a few pixels per thousand points reads these instead of every value.
  static constexpr std::size_t blockSize = 64;
  struct Block {
    double low = INFINITY;
    double high = -INFINITY;
    std::uint8_t lowAt = 0;  // the offsets of the lowest and highest values in the block
    std::uint8_t highAt = 0;
  };
  const std::vector<Block>& blocks() const;

 private:
  // A view of values owned elsewhere, for comparisons.
  static LineData view(const std::vector<double>& values);

  std::vector<double> owned_;
  std::shared_ptr<const void> owner_;
  const double* first_ = nullptr;  // null: the indices
  std::ptrdiff_t stride_ = 1;
  std::size_t size_ = 0;
  double start_ = 0;
  std::uint64_t serial_ = 0;
  static std::uint64_t newSerial();
  mutable std::optional<Range> finite_;
  mutable std::optional<Range> positive_;
  mutable std::shared_ptr<const std::vector<Block>> blocks_;
  mutable std::optional<bool> stepsByOne_;
};

// One graphics object; its handle stays valid until it is deleted.
struct Item {
  Handle handle;
  ItemKind kind = ItemKind::Line;
  bool visible = true;
  QColor color = QColor(0, 0, 255);  // line colour, rectangle edge, text colour
  std::string lineStyle = "-";       // "-", "--", ":", "-.", "none"
  std::string marker = "none";       // "none", "o", "+", "x", "*", ".", "s"
  double lineWidth = 0.5;
  LineData xData;
  LineData yData;
  QRectF position;  // rectangle [x y w h] in data units
  bool xorDrawing = false;
  SharedImage cdata;  // image: one colour-map index per pixel, shared with the image it was made of
  std::string text;
  Value userData;
  std::shared_ptr<const Drawing> drawing;  // a line that draws itself, with no points of its own
  // A line as the screen showed it last, with the view and values it was found for.
  struct ScreenRuns {
    std::array<double, 12> key{};
    std::vector<QPolygonF> runs;
    // The pixels the runs lit in a layer of that many pixels, for the next redraw of the same view.
    mutable std::vector<std::uint32_t> lit;
    mutable std::array<std::int64_t, 3> litLayer{};  // width, height, pixels per row
  };
  mutable std::shared_ptr<const ScreenRuns> screenRuns;
};

class Axes : public QWidget {
  Q_OBJECT

 public:
  explicit Axes(QWidget* parent = nullptr);
  ~Axes() override;

  // --- objects -----------------------------------------------------------------------------------
  // The image shares the pixels of `cdata` rather than copying them.
  Handle addImage(SharedImage cdata);
  Handle addLine(LineData x, LineData y, QColor color, Value userData = {});
  // A rectangle's edge is black unless given.
  Handle addRectangle(QRectF position, QColor edge = Qt::black);
  Handle addText(double x, double y, std::string text, QColor color = Qt::black);
  // A line object whose drawing is its own: deleted, found and hidden as the other lines are.
  Handle addDrawing(std::shared_ptr<const Drawing> drawing, QColor color);
  // The object of a handle in these axes, or nullptr.
  Item* item(Handle handle);
  const Item* item(Handle handle) const;
  // The handles of the objects, oldest first (drawn in this order, the newest on top).
  std::vector<Handle> children() const;
  bool remove(Handle handle);
  void clear();
  // Call after changing an object's data or properties.
  void changed();

  // --- limits and scales ---------------------------------------------------------------------------
  // Automatic limits follow the data until limits are set; setting them switches to manual.
  std::pair<double, double> xLim() const;
  std::pair<double, double> yLim() const;
  void setXLim(double low, double high);
  void setYLim(double low, double high);
  void setAutoLimits();
  bool xLog() const { return xLog_; }
  bool yLog() const { return yLog_; }
  void setScales(bool xLog, bool yLog);
  bool isImageAxes() const { return imageAxes_ || property("imageAxes").toBool(); }
  void setImageAxes(bool on);

  // --- placement in the window's drawing area (origin bottom-left) ------------------------------------
  QRectF position() const;
  void setPosition(double left, double bottom, double width, double height);

  // Data coordinates to widget pixels (origin top-left) and back.
  QPointF toPixel(double x, double y) const;
  QPointF toData(QPointF pixel) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Takes a new object into the axes and the table of handles.
  Handle adopt(std::unique_ptr<Item> item);
  std::pair<double, double> autoLimits(bool x) const;
  // The data range the widget spans: [x1 x2 y1 y2].
  std::array<double, 4> drawnLimits() const;
  // The maps of the x and y axes from (log-)scaled data to widget pixels.
  std::pair<raster::AxisMap, raster::AxisMap> axisMaps() const;
  void drawImage(QPainter& painter, const Item& image);
  // A line of far more points than the view has pixels, drawn from a few points per pixel.
  bool isLong(const Item& line) const;
  // The polylines the screen shows of a line, kept with the line for a redraw of the same view.
  const std::vector<QPolygonF>& screenRuns(const Item& line) const;
  void drawLine(QPainter& painter, const Item& line) const;
  // A long curve one pixel wide, lit pixel by pixel into a layer of the view's size (the pixels are
  // kept for a redraw of the same view).
  bool litInLayer(const Item& line) const;
  void strokeLine(QImage& layer, const Item& line) const;
  void drawFrame(QPainter& painter) const;

  std::vector<std::unique_ptr<Item>> items_;
  std::optional<std::pair<double, double>> xLim_;
  std::optional<std::pair<double, double>> yLim_;
  bool xLog_ = false;
  bool yLog_ = false;
  bool imageAxes_ = false;
  QPointer<AxisRuler> ruler_;
};

// --- graphics objects by handle, whichever axes hold them ------------------------------------------

// The object behind a handle and the axes holding it; nullptr when it does not exist.
Item* findItem(Handle handle);
Axes* axesOf(Handle item);
// Whether a handle designates an existing object: a window, control, menu, axes or graphics object.
bool handleExists(Handle handle);
// Deletes a graphics object or an axes' object; does nothing for a handle that no longer exists.
void deleteObject(Handle handle);

// --- window-level properties ----------------------------------------------------------------------

// The drawing area of a window: the widget whose dynamic property figureArea is true, else the
// central widget of a main window, else the window itself. Positions and the pointer are measured in it.
QWidget* figureArea(QWidget* window);

// The colour map of a window: image pixel value v is shown with entry v.
void setColormap(QWidget* window, const std::vector<QRgb>& colours);
std::vector<QRgb> colormap(const QWidget* window);

// The pointer shape over a window: "arrow", "crosshair", "watch" (case is ignored).
void setPointer(QWidget* window, const std::string& shape);
std::string pointer(const QWidget* window);

}  // namespace rt
