#include "runtime/axes.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "runtime/axisTicks.h"
#include "runtime/handles.h"

namespace rt {

namespace {

// Every live graphics object, by handle, with the axes holding it.
std::unordered_map<std::int64_t, Axes*>& itemOwners() {
  static std::unordered_map<std::int64_t, Axes*> owners;
  return owners;
}

Qt::PenStyle penStyle(const std::string& style) {
  if (style == "--") return Qt::DashLine;
  if (style == ":") return Qt::DotLine;
  if (style == "-.") return Qt::DashDotLine;
  if (style == "none") return Qt::NoPen;
  return Qt::SolidLine;
}

void drawMarker(QPainter& painter, const std::string& marker, QPointF p) {
  if (marker == "o")
    painter.drawEllipse(p, 3, 3);
  else if (marker == "s")
    painter.drawRect(QRectF(p.x() - 3, p.y() - 3, 6, 6));
  else if (marker == ".")
    painter.drawPoint(p);
  else {
    painter.drawLine(p + QPointF(-3, 0), p + QPointF(3, 0));
    painter.drawLine(p + QPointF(0, -3), p + QPointF(0, 3));
  }
}

double scaled(double v, bool log) {
  return log ? std::log10(v) : v;
}

}  // namespace

Axes::Axes(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

Axes::~Axes() {
  for (const auto& it : items_)
    itemOwners().erase(it->handle.id);
}

// --- line coordinates -----------------------------------------------------------------------------------

std::uint64_t LineData::newSerial() {
  static std::uint64_t last = 0;
  return ++last;
}

LineData& LineData::operator=(const LineData& other) {
  if (this == &other) return *this;
  serial_ = other.serial_;
  owned_ = other.owned_;
  owner_ = other.owner_;
  stride_ = other.stride_;
  size_ = other.size_;
  start_ = other.start_;
  first_ = other.first_ == other.owned_.data() && other.first_ != nullptr ? owned_.data() : other.first_;
  finite_ = other.finite_;
  positive_ = other.positive_;
  blocks_ = other.blocks_;
  stepsByOne_ = other.stepsByOne_;
  return *this;
}

LineData& LineData::operator=(LineData&& other) noexcept {
  if (this == &other) return *this;
  serial_ = other.serial_;
  other.serial_ = 0;
  const bool own = other.first_ != nullptr && other.first_ == other.owned_.data();
  owned_ = std::move(other.owned_);
  owner_ = std::move(other.owner_);
  stride_ = other.stride_;
  size_ = other.size_;
  start_ = other.start_;
  first_ = own ? owned_.data() : other.first_;
  finite_ = other.finite_;
  positive_ = other.positive_;
  blocks_ = std::move(other.blocks_);
  stepsByOne_ = other.stepsByOne_;
  other.stepsByOne_.reset();
  other.owned_.clear();
  other.owner_.reset();
  other.first_ = nullptr;
  other.size_ = 0;
  other.finite_.reset();
  other.positive_.reset();
  return *this;
}

LineData LineData::shared(std::shared_ptr<const void> owner, const double* first, std::size_t size,
                          std::ptrdiff_t stride) {
  LineData d;
  d.serial_ = newSerial();
  d.owner_ = std::move(owner);
  d.first_ = first;
  d.size_ = size;
  d.stride_ = stride;
  return d;
}

LineData LineData::indices(double start, std::size_t size) {
  LineData d;
  d.serial_ = newSerial();
  d.start_ = start;
  d.size_ = size;
  return d;
}

LineData LineData::view(const std::vector<double>& values) {
  return shared(nullptr, values.data(), values.size());
}

bool operator==(const LineData& a, const LineData& b) {
  if (a.size_ != b.size_) return false;
  for (std::size_t i = 0; i < a.size_; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

LineData::Range LineData::range(bool positiveOnly) const {
  std::optional<Range>& kept = positiveOnly ? positive_ : finite_;
  if (kept) return *kept;
  Range r;
  if (isIndices() && size_ > 0) {
    // Increasing by one: the ends, or the first index above 0.
    const double first = start_ + 1;
    const double skipped = positiveOnly && first <= 0 ? std::floor(-first) + 1 : 0;
    if (skipped < static_cast<double>(size_)) r = {first + skipped, back()};
  } else {
    const auto take = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        const double v = (*this)[i];
        if (std::isfinite(v) && (!positiveOnly || v > 0)) {
          r.low = std::min(r.low, v);
          r.high = std::max(r.high, v);
        }
      }
    };
    if (positiveOnly || size_ < 16 * blockSize) {
      take(0, size_);
    } else {
      // A long line: from the blocks its drawing needs anyway, the values read once.
      const std::vector<Block>& all = blocks();
      for (std::size_t b = 0; b < all.size(); ++b) {
        if (std::isnan(all[b].low)) {
          take(b * blockSize, std::min(size_, (b + 1) * blockSize));
          continue;
        }
        r.low = std::min(r.low, all[b].low);
        r.high = std::max(r.high, all[b].high);
      }
    }
  }
  kept = r;
  return r;
}

bool LineData::stepsByOne() const {
  if (!stepsByOne_) {
    bool one = true;
    if (!isIndices())
      for (std::size_t i = 1; i < size_ && one; ++i)
        one = (*this)[i] == (*this)[i - 1] + 1;
    stepsByOne_ = one;
  }
  return *stepsByOne_;
}

const std::vector<LineData::Block>& LineData::blocks() const {
  if (!blocks_) {
    auto out = std::make_shared<std::vector<Block>>((size_ + blockSize - 1) / blockSize);
    std::array<double, blockSize> values{};
    for (std::size_t b = 0; b < out->size(); ++b) {
      const std::size_t begin = b * blockSize, count = std::min(size_, begin + blockSize) - begin;
      const double* in = values.data();
      if (first_ != nullptr && stride_ == 1) {
        in = first_ + begin;
      } else {
        for (std::size_t i = 0; i < count; ++i)
          values[i] = (*this)[begin + i];
      }
      // One pass the compiler can vectorise, then the places of the extremes among 64 values at hand.
      double low = in[0], high = in[0], finiteness = 0;
      for (std::size_t i = 0; i < count; ++i) {
        low = std::min(low, in[i]);
        high = std::max(high, in[i]);
        finiteness += in[i] - in[i];  // NaN as soon as one value is not finite
      }
      Block& r = (*out)[b];
      if (!(finiteness == 0)) {
        r.low = NAN;
        continue;
      }
      r.low = low;
      r.high = high;
      r.lowAt = static_cast<std::uint8_t>(std::find(in, in + count, low) - in);
      r.highAt = static_cast<std::uint8_t>(std::find(in, in + count, high) - in);
    }
    blocks_ = std::move(out);
  }
  return *blocks_;
}

// --- objects ----------------------------------------------------------------------------------------

namespace {
std::unique_ptr<Item> newItem(ItemKind kind) {
  auto item = std::make_unique<Item>();
  item->handle = newHandleId();
  item->kind = kind;
  return item;
}
}  // namespace

Handle Axes::adopt(std::unique_ptr<Item> item) {
  const Handle h = item->handle;
  itemOwners()[h.id] = this;
  items_.push_back(std::move(item));
  changed();
  return h;
}

Handle Axes::addImage(SharedImage cdata) {
  auto image = newItem(ItemKind::Image);
  image->cdata = std::move(cdata);
  return adopt(std::move(image));
}

Handle Axes::addLine(LineData x, LineData y, QColor color, Value userData) {
  auto line = newItem(ItemKind::Line);
  line->xData = std::move(x);
  line->yData = std::move(y);
  line->color = color;
  line->userData = std::move(userData);
  return adopt(std::move(line));
}

Handle Axes::addDrawing(std::shared_ptr<const Drawing> drawing, QColor color) {
  auto line = newItem(ItemKind::Line);
  line->drawing = std::move(drawing);
  line->color = color;
  return adopt(std::move(line));
}

Handle Axes::addRectangle(QRectF position, QColor edge) {
  auto rect = newItem(ItemKind::Rectangle);
  rect->position = position;
  rect->color = edge;
  return adopt(std::move(rect));
}

Handle Axes::addText(double x, double y, std::string text, QColor color) {
  auto label = newItem(ItemKind::Text);
  label->xData = {x};
  label->yData = {y};
  label->text = std::move(text);
  label->color = color;
  return adopt(std::move(label));
}

Item* Axes::item(Handle handle) {
  for (auto& it : items_)
    if (it->handle == handle) return it.get();
  return nullptr;
}

const Item* Axes::item(Handle handle) const {
  for (const auto& it : items_)
    if (it->handle == handle) return it.get();
  return nullptr;
}

std::vector<Handle> Axes::children() const {
  std::vector<Handle> out;
  out.reserve(items_.size());
  for (const auto& it : items_)
    out.push_back(it->handle);
  return out;
}

bool Axes::remove(Handle handle) {
  const auto it =
      std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i->handle == handle; });
  if (it == items_.end()) return false;
  itemOwners().erase(handle.id);
  items_.erase(it);
  changed();
  return true;
}

void Axes::clear() {
  for (const auto& it : items_)
    itemOwners().erase(it->handle.id);
  items_.clear();
  changed();
}

void Axes::changed() {
  update();
}

// --- limits -------------------------------------------------------------------------------------------

std::pair<double, double> Axes::autoLimits(bool x) const {
  const bool log = x ? xLog_ : yLog_;
  // A log scale cannot show values at or below 0: they are gaps in the lines, not limits.
  const auto shown = [log](double v) { return std::isfinite(v) && (!log || v > 0); };
  double low = INFINITY;
  double high = -INFINITY;
  bool hasImage = false;
  for (const auto& it : items_) {
    if (it->kind == ItemKind::Image) {
      const double n = x ? it->cdata.cols() : it->cdata.rows();
      low = std::min(low, 0.5);
      high = std::max(high, n + 0.5);
      hasImage = true;
      continue;
    }
    const LineData::Range r = (x ? it->xData : it->yData).range(log);
    low = std::min(low, r.low);
    high = std::max(high, r.high);
    if (it->kind == ItemKind::Rectangle) {
      const double a = x ? it->position.left() : it->position.top();
      const double b = x ? it->position.right() : it->position.bottom();
      for (double v : {a, b})
        if (shown(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
    }
  }
  if (!(low <= high)) return log ? std::pair<double, double>{1, 10} : std::pair<double, double>{0, 1};
  // Limits rounded out past the largest double, or past the data by rounding, are the data's own ends.
  const auto holding = [&](double below, double above) {
    return std::pair<double, double>{std::isfinite(below) && below <= low ? below : low,
                                     std::isfinite(above) && above >= high ? above : high};
  };
  // A flat curve, up to rounding, is drawn flat in the middle: limits of its own noise would draw that
  // noise as a zig-zag under ticks all reading the same value.
  if (high - low <= 1e-9 * std::max(std::abs(low), std::abs(high))) {
    const double v = low + (high - low) / 2;
    // A hundredth of a subnormal value may be 0: at least the least double on each side.
    const double margin = v == 0 ? 1 : std::max(std::abs(v) / 100, std::numeric_limits<double>::denorm_min());
    return holding(v - margin, v + margin);
  }
  if (log) {
    // Decades below 1e-323 are 0 as doubles, and above 1e308 infinite.
    const double below = std::pow(10.0, std::floor(std::log10(low)));
    return holding(below > 0 ? below : low, std::pow(10.0, std::ceil(std::log10(high))));
  }
  // An image fills its axes: its outer pixels are not rounded out to a tick.
  if (hasImage) return {low, high};
  const double step = niceStep(low, high);
  return holding(std::floor(low / step) * step, std::ceil(high / step) * step);
}

std::pair<double, double> Axes::xLim() const {
  return xLim_ ? *xLim_ : autoLimits(true);
}

std::pair<double, double> Axes::yLim() const {
  return yLim_ ? *yLim_ : autoLimits(false);
}

void Axes::setXLim(double low, double high) {
  xLim_ = {low, high};
  update();
}

void Axes::setYLim(double low, double high) {
  yLim_ = {low, high};
  update();
}

void Axes::setAutoLimits() {
  xLim_.reset();
  yLim_.reset();
  update();
}

void Axes::setScales(bool xLog, bool yLog) {
  xLog_ = xLog;
  yLog_ = yLog;
  update();
}

void Axes::setImageAxes(bool on) {
  imageAxes_ = on;
  update();
}

// --- placement ------------------------------------------------------------------------------------------

QRectF Axes::position() const {
  const QWidget* area = parentWidget();
  const double areaHeight = area != nullptr ? area->height() : height();
  return QRectF(x(), areaHeight - y() - height(), width(), height());
}

void Axes::setPosition(double left, double bottom, double width, double height) {
  const QWidget* area = parentWidget();
  const double areaHeight = area != nullptr ? area->height() : height;
  // A window too small for the view leaves an empty axes rather than a negative one.
  const int w = std::max(0, static_cast<int>(std::lround(width)));
  const int h = std::max(0, static_cast<int>(std::lround(height)));
  setGeometry(static_cast<int>(std::lround(left)),
              static_cast<int>(std::lround(areaHeight - bottom - height)), w, h);
}

std::array<double, 4> Axes::drawnLimits() const {
  auto [x1, x2] = xLim();
  auto [y1, y2] = yLim();
  // Image axes show the whole first and last pixels, whose centres the limits give.
  const double half = isImageAxes() ? 0.5 : 0;
  return {x1 - half, x2 + half, y1 - half, y2 + half};
}

std::pair<raster::AxisMap, raster::AxisMap> Axes::axisMaps() const {
  const auto [x1, x2, y1, y2] = drawnLimits();
  // Image axes show row 1 at the top; other axes grow upwards.
  return {{scaled(x1, xLog_), scaled(x2, xLog_), static_cast<double>(width()), false},
          {scaled(y1, yLog_), scaled(y2, yLog_), static_cast<double>(height()), !isImageAxes()}};
}

QPointF Axes::toPixel(double x, double y) const {
  const auto [xMap, yMap] = axisMaps();
  return {xMap.toScreen(scaled(x, xLog_)), yMap.toScreen(scaled(y, yLog_))};
}

QPointF Axes::toData(QPointF pixel) const {
  const auto [xMap, yMap] = axisMaps();
  auto unscale = [](double v, bool log) { return log ? std::pow(10.0, v) : v; };
  return {unscale(xMap.toData(pixel.x()), xLog_), unscale(yMap.toData(pixel.y()), yLog_)};
}

// --- drawing --------------------------------------------------------------------------------------------

void Axes::paintEvent(QPaintEvent* /*event*/) {
  // The values around the box are drawn by a widget beside the axes, made once they have a place.
  if (ruler_.isNull() && parentWidget() != nullptr && AxisRuler::isShownFor(this))
    ruler_ = new AxisRuler(this);  // owned by the axes' parent
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  // Long plain curves are lit into a layer of their own pixels, laid over the view where an object drawn
  // otherwise comes between them: the newest still on top.
  QImage layer;
  bool layerHolds = false;
  const bool ownPixels = painter.paintEngine() != nullptr &&
                         painter.paintEngine()->type() == QPaintEngine::Raster &&
                         painter.transform().type() <= QTransform::TxTranslate;
  const auto layLayer = [&] {
    if (!layerHolds) return;
    painter.drawImage(QPoint(0, 0), layer);
    layerHolds = false;
  };
  for (const auto& it : items_) {
    if (!it->visible) continue;
    if (ownPixels && litInLayer(*it)) {
      if (!layerHolds) {
        if (layer.size() != size()) layer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
      }
      strokeLine(layer, *it);
      layerHolds = true;
      continue;
    }
    layLayer();
    switch (it->kind) {
      case ItemKind::Image:
        drawImage(painter, *it);
        break;
      case ItemKind::Line:
        if (it->drawing)
          it->drawing->paint(painter, *this);
        else
          drawLine(painter, *it);
        break;
      case ItemKind::Rectangle: {
        const QPointF a = toPixel(it->position.left(), it->position.top());
        const QPointF b = toPixel(it->position.right(), it->position.bottom());
        const QRectF r = QRectF(a, b).normalized();
        if (it->xorDrawing) {
          // Visible on black and on white alike.
          painter.setPen(QPen(Qt::white, 1));
          painter.drawRect(r);
          painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        } else {
          painter.setPen(QPen(it->color, 1));
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        break;
      }
      case ItemKind::Text:
        if (!it->xData.empty() && !it->yData.empty()) {
          painter.setPen(it->color);
          painter.drawText(toPixel(it->xData[0], it->yData[0]), QString::fromStdString(it->text));
        }
        break;
    }
  }
  layLayer();
  drawFrame(painter);
}

void Axes::drawImage(QPainter& painter, const Item& image) {
  const Image8& c = image.cdata.pixels();
  if (c.size() == 0) return;
  const auto [xMap, yMap] = axisMaps();
  const raster::ScreenRect target = raster::imageRect(xMap, yMap, c.rows(), c.cols(), width(), height());
  if (target.empty()) return;
  QImage buffer(target.width, target.height, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (QRgb rgb : colormap(window()))
    table.push_back(rgb);
  while (table.size() < 256)
    table.push_back(qRgb(0, 0, 0));
  buffer.setColorTable(table);
  // Where a screen pixel spans several image pixels, none of them may vanish: each lights the screen
  // pixel that holds its centre; otherwise the pixel under the screen pixel's centre is the only one it
  // shows. The work follows the size of the view, not of the image.
  const bool shrunk = xMap.zoom() < 1 || yMap.zoom() < 1;
  const raster::CodePlanes* planes = shrunk ? &image.cdata.codePlanes() : nullptr;
  if (planes != nullptr && planes->isCodes)
    raster::drawCodes(*planes, xMap, yMap, target, buffer.bits(), buffer.bytesPerLine());
  else
    raster::drawNearest(c.data(), c.rows(), c.cols(), xMap, yMap, target, buffer.bits(),
                        buffer.bytesPerLine());
  painter.drawImage(QPoint(target.left, target.top), buffer);
}

namespace {

// The polyline as the screen shows it, from far fewer points where many fall together: consecutive points
// in one screen pixel are drawn as the first and last of them, and, for a line over the point indices (a
// series), those in one column of pixels as the first, the lowest, the highest and the last. The time
// then follows the size of the view rather than the number of points.
class ScreenPolyline {
 public:
  enum class Merge { none, pixels, columns };
  explicit ScreenPolyline(Merge merge) : merge_(merge) {}

  void add(QPointF p) {
    if (merge_ == Merge::none) {
      runs_.back().push_back(p);
      return;
    }
    const double column = std::floor(p.x());
    const double row = merge_ == Merge::pixels ? std::floor(p.y()) : 0;
    if (open_ && column == column_ && row == row_) {
      if (p.y() < low_.y()) low_ = p;
      if (p.y() > high_.y()) high_ = p;
      last_ = p;
      return;
    }
    flush();
    open_ = true;
    column_ = column;
    row_ = row;
    first_ = low_ = high_ = last_ = p;
  }

  // A whole column of points at once: the first, the extremes in the order the line reaches them, the last.
  void addColumn(QPointF first, QPointF extreme1, QPointF extreme2, QPointF last) {
    flush();
    QPolygonF& run = runs_.back();
    for (const QPointF p : {first, extreme1, extreme2, last})
      if (run.isEmpty() || run.back() != p) run.push_back(p);
  }

  // A point the scales cannot place: the line goes on after it as a new polyline.
  void gap() {
    flush();
    if (!runs_.back().isEmpty()) runs_.emplace_back();
  }

  const std::vector<QPolygonF>& runs() {
    flush();
    return runs_;
  }

 private:
  void flush() {
    if (!open_) return;
    open_ = false;
    QPolygonF& run = runs_.back();
    const auto push = [&run](QPointF p) {
      if (run.isEmpty() || run.back() != p) run.push_back(p);
    };
    push(first_);
    // The extremes in the order the line reaches them.
    if (merge_ == Merge::columns && low_.y() != high_.y()) {
      push(low_);
      push(high_);
    }
    push(last_);
  }

  Merge merge_;
  std::vector<QPolygonF> runs_{QPolygonF()};
  bool open_ = false;
  double column_ = 0;
  double row_ = 0;
  QPointF first_, low_, high_, last_;
};

}  // namespace

bool Axes::isLong(const Item& line) const {
  // Markers show every point; a line of fewer points than the view has pixels gains nothing by merging.
  const std::size_t n = std::min(line.xData.size(), line.yData.size());
  return line.marker == "none" && n > 2 * static_cast<std::size_t>(std::max(1, width()));
}

const std::vector<QPolygonF>& Axes::screenRuns(const Item& line) const {
  const std::size_t n = std::min(line.xData.size(), line.yData.size());
  // Named, not bound: the lambdas below capture them, which clang 14 refuses for structured bindings.
  const auto maps = axisMaps();
  const raster::AxisMap &xMap = maps.first, &yMap = maps.second;
  using Merge = ScreenPolyline::Merge;
  const bool many = isLong(line);
  const Merge mode = !many ? Merge::none : line.xData.stepsByOne() ? Merge::columns : Merge::pixels;
  // A long line drawn again over the same view with the same values: as the screen showed it last.
  const std::array<double, 12> key{xMap.low,
                                   xMap.high,
                                   xMap.pixels,
                                   double(xMap.flipped),
                                   yMap.low,
                                   yMap.high,
                                   yMap.pixels,
                                   double(yMap.flipped),
                                   double(line.xData.serial()),
                                   double(line.yData.serial()),
                                   double(static_cast<int>(mode)),
                                   double(xLog_) * 2 + double(yLog_)};
  const bool kept = many && line.xData.serial() != 0 && line.yData.serial() != 0;
  if (!kept || !line.screenRuns || line.screenRuns->key != key) {
    ScreenPolyline polyline(mode);
    const bool xLog = xLog_, yLog = yLog_;
    const auto addPoint = [&](std::size_t i) {
      const double x = line.xData[i], y = line.yData[i];
      // A point the scales cannot place (not finite, or not above 0 on a log scale) breaks the line there.
      if (std::isfinite(x) && std::isfinite(y) && (!xLog || x > 0) && (!yLog || y > 0))
        polyline.add({xMap.toScreen(scaled(x, xLog)), yMap.toScreen(scaled(y, yLog))});
      else
        polyline.gap();
    };
    const double perPixel = static_cast<double>(n) / std::max(1, width());
    if (!xLog && !yLog && perPixel > 4 * LineData::blockSize && line.xData.stepsByOne()) {
      // A series at many points per pixel column: each column from its first and last points and the
      // extremes of the blocks inside it.
      const double origin = line.xData.front();
      const double scale = xMap.pixels / (xMap.high - xMap.low);
      const auto screenX = [&](std::size_t i) {
        return (origin + static_cast<double>(i) - xMap.low) * scale;
      };
      const std::vector<LineData::Block>& blocks = line.yData.blocks();
      constexpr std::size_t B = LineData::blockSize;
      std::size_t i = 0;
      while (i < n) {
        const double column = std::floor(screenX(i));
        const double guess = std::ceil((column + 1) / scale + xMap.low - origin);
        std::size_t next =
            guess > static_cast<double>(i) ? std::min(n, static_cast<std::size_t>(guess)) : i + 1;
        while (next < n && std::floor(screenX(next)) == column)
          ++next;
        while (next > i + 1 && std::floor(screenX(next - 1)) != column)
          --next;
        double low = INFINITY, high = -INFINITY;
        std::size_t lowAt = i, highAt = i;
        bool finite = true;
        const auto take = [&](double v, std::size_t at) {
          if (v < low) {
            low = v;
            lowAt = at;
          }
          if (v > high) {
            high = v;
            highAt = at;
          }
        };
        for (std::size_t k = i; k < next && finite;) {
          if (k % B == 0 && k + B <= next) {
            const LineData::Block& r = blocks[k / B];
            finite = !std::isnan(r.low);
            take(r.low, k + r.lowAt);
            take(r.high, k + r.highAt);
            k += B;
          } else {
            const double v = line.yData[k];
            finite = std::isfinite(v);
            take(v, k);
            ++k;
          }
        }
        if (finite) {
          const auto at = [&](std::size_t k) { return QPointF(screenX(k), yMap.toScreen(line.yData[k])); };
          // The extremes in the order the line reaches them.
          const bool lowFirst = lowAt <= highAt;
          polyline.addColumn(at(i), at(lowFirst ? lowAt : highAt), at(lowFirst ? highAt : lowAt),
                             at(next - 1));
        } else {
          for (std::size_t k = i; k < next; ++k)
            addPoint(k);
        }
        i = next;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i)
        addPoint(i);
    }
    auto fresh = std::make_shared<Item::ScreenRuns>();
    fresh->key = key;
    fresh->runs = polyline.runs();
    line.screenRuns = std::move(fresh);
  }
  return line.screenRuns->runs;
}

void Axes::drawLine(QPainter& painter, const Item& line) const {
  if (std::min(line.xData.size(), line.yData.size()) == 0) return;
  const std::vector<QPolygonF>& runs = screenRuns(line);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(line.color, std::max(1.0, line.lineWidth * 2), penStyle(line.lineStyle));
  painter.setPen(pen);
  if (line.lineStyle != "none")
    for (const QPolygonF& run : runs)
      painter.drawPolyline(run);
  if (line.marker == "none") return;
  painter.setPen(QPen(line.color, 1));
  for (const QPolygonF& run : runs)
    for (const QPointF& p : run)
      drawMarker(painter, line.marker, p);
}

bool Axes::litInLayer(const Item& line) const {
  // A series merged by pixel columns keeps about four points per column: the painter draws it as fast. A
  // curve keeps up to two points per pixel it passes through, too many segments for the painter.
  return line.kind == ItemKind::Line && !line.drawing && isLong(line) && line.lineStyle == "-" &&
         line.lineWidth <= 0.5 && !line.xData.stepsByOne();
}

void Axes::strokeLine(QImage& layer, const Item& line) const {
  const raster::PixelBuffer out{reinterpret_cast<std::uint32_t*>(layer.bits()), layer.width(), layer.height(),
                                layer.bytesPerLine() / 4};
  const std::uint32_t colour = qPremultiply(line.color.rgba());
  const std::vector<QPolygonF>& runs = screenRuns(line);
  const Item::ScreenRuns& found = *line.screenRuns;
  const std::array<std::int64_t, 3> size{out.width, out.height, out.stride};
  if (found.litLayer == size) {
    for (const std::uint32_t at : found.lit)
      out.pixels[at] = colour;
    return;
  }
  std::vector<std::uint32_t> lit;
  raster::PixelStroker stroker(out, colour, &lit);
  for (const QPolygonF& run : runs)
    stroker.polyline(run.constData(), static_cast<std::size_t>(run.size()));
  lit.shrink_to_fit();
  found.lit = std::move(lit);
  found.litLayer = size;
}

void Axes::drawFrame(QPainter& painter) const {
  painter.setPen(Qt::black);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- handles ----------------------------------------------------------------------------------------------

Item* findItem(Handle handle) {
  Axes* axes = axesOf(handle);
  return axes != nullptr ? axes->item(handle) : nullptr;
}

Axes* axesOf(Handle item) {
  const auto it = itemOwners().find(item.id);
  return it == itemOwners().end() ? nullptr : it->second;
}

bool handleExists(Handle handle) {
  return objectOf(handle) != nullptr || axesOf(handle) != nullptr;
}

void deleteObject(Handle handle) {
  if (Axes* axes = axesOf(handle)) {
    axes->remove(handle);
    return;
  }
  if (QObject* object = objectOf(handle)) object->deleteLater();
}

// --- window properties
// --------------------------------------------------------------------------------------

QWidget* figureArea(QWidget* window) {
  if (window == nullptr) return nullptr;
  for (QWidget* child : window->findChildren<QWidget*>())
    if (child->property("figureArea").toBool()) return child;
  if (auto* main = qobject_cast<QMainWindow*>(window))
    if (main->centralWidget() != nullptr) return main->centralWidget();
  return window;
}

void setColormap(QWidget* window, const std::vector<QRgb>& colours) {
  QVariantList list;
  for (QRgb c : colours)
    list.push_back(static_cast<uint>(c));
  window->setProperty("ColorMap", list);
  for (Axes* axes : window->findChildren<Axes*>())
    axes->update();
}

std::vector<QRgb> colormap(const QWidget* window) {
  std::vector<QRgb> out;
  if (window != nullptr)
    for (const QVariant& v : window->property("ColorMap").toList())
      out.push_back(v.toUInt());
  if (out.empty())
    for (int i = 0; i < 256; ++i)
      out.push_back(qRgb(i, i, i));
  return out;
}

void setPointer(QWidget* window, const std::string& shape) {
  std::string lower = shape;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  Qt::CursorShape cursor = Qt::ArrowCursor;
  if (lower == "crosshair")
    cursor = Qt::CrossCursor;
  else if (lower == "watch")
    cursor = Qt::WaitCursor;
  else if (lower != "arrow")
    throw RuntimeError("Bad value for the pointer: \"" + shape + "\".");
  window->setCursor(cursor);
  window->setProperty("Pointer", QString::fromStdString(lower));
}

std::string pointer(const QWidget* window) {
  const QString p = window->property("Pointer").toString();
  return p.isEmpty() ? "arrow" : p.toStdString();
}

}  // namespace rt
