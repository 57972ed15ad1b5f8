// The display walk's eyes on the X server: where a window lies with its frame, screenshots, and the check
// that the large road map seen whole shows every screen pixel that holds a road.
//
//   screen window ID           prints X Y WIDTH HEIGHT of the window's inside on the screen and the
//                              FRAME_LEFT/RIGHT/TOP/BOTTOM extents its window manager gave it, as shell
//                              assignments
//   screen shot FILE [X Y W H] saves the screen, or that part of it, as PNG once the picture has settled
//   screen axes X Y W H        prints AX AY AW AH, the axes (the largest black frame) in that part of the
//                              screen
//   screen roads FILE X Y W H  saves the screen as shot does, finds the axes in that part of it and
//                              compares their object pixels with the screen pixels that hold a road
//   screen density-map FILE W H  writes a black-and-white BMP, every pixel black with probability 1/2,
//                              that axes of W x H pixels show at 99 %
//   screen density FILE X Y W H  saves the screen as shot does, finds the axes in that part of it and
//                              checks that 45 to 55 % of their inside shows the object colour
//
// Exit status: 0 done (roads, density: within tolerance), 1 the check failed, 2 the command could not run.
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/walk/roadMap.h"
#include "view/view.h"

namespace {

using Count = std::int64_t;

// --- the window and its frame ------------------------------------------------------------------------

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// xdotool reports the position of a reparented window shifted by its offset in the frame; the server's
// own translation to the root window is exact.
int printWindow(xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "screen: cannot connect to the X display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  const auto place =
      own(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
  if (!geometry || !place) {
    std::fprintf(stderr, "screen: no window %u\n", window);
    xcb_disconnect(c);
    return 2;
  }
  const char name[] = "_NET_FRAME_EXTENTS";
  const auto atom = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
  std::uint32_t extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (atom && atom->atom != XCB_ATOM_NONE) {
    const auto property = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (property && property->format == 32 && xcb_get_property_value_length(property.get()) == 16)
      std::memcpy(extents, xcb_get_property_value(property.get()), sizeof extents);
  }
  std::printf("X=%d Y=%d WIDTH=%d HEIGHT=%d FRAME_LEFT=%u FRAME_RIGHT=%u FRAME_TOP=%u FRAME_BOTTOM=%u\n",
              place->dst_x, place->dst_y, geometry->width, geometry->height, extents[0], extents[1],
              extents[2], extents[3]);
  xcb_disconnect(c);
  return 0;
}

// --- screenshots ---------------------------------------------------------------------------------------

QImage grab() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// A window redraws after the events that changed it: wait until two grabs a moment apart agree. A
// minute is only a guard: a busy machine may take seconds over a redraw.
QImage settledScreen(const QRect& part) {
  QElapsedTimer waited;
  waited.start();
  QImage last = grab();
  while (waited.elapsed() < 60000) {
    QThread::msleep(100);
    QImage next = grab();
    if (next.copy(part) == last.copy(part)) return next;
    last = std::move(next);
  }
  std::fprintf(stderr, "screen: the picture did not settle in 60 s; checking the last one\n");
  return last;
}

bool save(const QImage& image, const char* path) {
  // Fast compression: a walk saves one picture a step.
  if (image.save(QString::fromLocal8Bit(path), "PNG", 80)) return true;
  std::fprintf(stderr, "screen: cannot write %s\n", path);
  return false;
}

// --- the road map seen whole ---------------------------------------------------------------------------

// The axes frame is drawn black whatever the colour map.
bool isFrame(QRgb pixel) {
  return (pixel & 0xffffff) == 0;
}

// The axes: the largest rectangle in `window` whose four sides are unbroken black lines. Tick marks may
// touch the frame from outside, so a side's run can reach past a corner.
std::optional<QRect> findAxes(const QImage& screen, const QRect& window) {
  const QRect part = window.intersected(screen.rect());
  const int w = part.width(), h = part.height();
  auto black = [&](int x, int y) { return isFrame(screen.pixel(part.x() + x, part.y() + y)); };
  // right[i], down[i]: the black run starting at a pixel, to the right and downwards.
  std::vector<int> right(std::size_t(w) * h, 0), down(std::size_t(w) * h, 0);
  auto at = [w](int x, int y) { return std::size_t(y) * w + x; };
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x)
      if (black(x, y)) {
        right[at(x, y)] = 1 + (x + 1 < w ? right[at(x + 1, y)] : 0);
        down[at(x, y)] = 1 + (y + 1 < h ? down[at(x, y + 1)] : 0);
      }
  const int shortest = 64;
  std::optional<QRect> best;
  auto area = [](const QRect& r) { return Count(r.width()) * r.height(); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (right[at(x, y)] < shortest || down[at(x, y)] < shortest) continue;
      if (best && Count(right[at(x, y)]) * down[at(x, y)] <= area(*best)) continue;
      // The widest, then tallest, rectangle with this top-left corner.
      bool found = false;
      for (int across = right[at(x, y)]; across >= shortest && !found; --across) {
        const int tallest = std::min(down[at(x, y)], down[at(x + across - 1, y)]);
        for (int along = tallest; along >= shortest && !found; --along) {
          if (right[at(x, y + along - 1)] < across) continue;
          found = true;
          const QRect r(part.x() + x, part.y() + y, across, along);
          if (!best || area(r) > area(*best)) best = r;
        }
      }
    }
  return best;
}

// Which screen pixels of a `width` x `height` view of the whole map hold the centre of an object pixel,
// row by row. The centre of image pixel c (0-based) lies at (c + 1/2) * width / side on the screen, as the
// axes map data [c + 1/2, c + 3/2] onto their pixels; screen pixel i holds the centres from i up to,
// not including, i + 1.
std::vector<bool> coveredPixels(const rt::Image8& map, int width, int height) {
  const Count side = map.cols();
  // The first pixel whose centre lies at or after screen position `screen`: (2c + 1) extent >= 2 screen side.
  auto first = [side](Count screen, Count extent) {
    const Count n = 2 * screen * side - extent;
    return n <= 0 ? Count(0) : (n + 2 * extent - 1) / (2 * extent);
  };
  auto last = [&first, side](Count screen, Count extent) {
    return std::min(side, first(screen + 1, extent)) - 1;
  };
  std::vector<std::uint8_t> rowUnion(static_cast<std::size_t>(side));
  std::vector<bool> covered(std::size_t(width) * height, false);
  for (int j = 0; j < height; ++j) {
    std::fill(rowUnion.begin(), rowUnion.end(), 0);
    for (Count r = first(j, height); r <= last(j, height); ++r) {
      const std::uint8_t* row = map.data() + r * side;
      for (Count c = 0; c < side; ++c)
        rowUnion[c] |= row[c];
    }
    for (int i = 0; i < width; ++i) {
      const Count from = first(i, width), to = last(i, width);
      if (to < from) continue;
      const auto begin = rowUnion.begin() + from, end = rowUnion.begin() + to + 1;
      covered[std::size_t(j) * width + i] = std::find(begin, end, 1) != end;
    }
  }
  return covered;
}

// The screen saved as `path`, and the image axes in the window on it; 2 when it could not be saved, 1
// when no axes are found (`check` names the check in the message), else 0.
int shotWithAxes(const char* path, const QRect& window, const char* check, QImage& screen,
                 std::optional<QRect>& axes) {
  screen = settledScreen(window);
  if (!save(screen, path)) return 2;
  axes = findAxes(screen, window);
  if (axes) return 0;
  std::printf("%s: no image axes (a rectangle framed in black) in the window\n", check);
  return 1;
}

// Within 2 %: as many object pixels as screen pixels that hold a road, and as few in the wrong place.
int checkRoads(const char* path, const QRect& window) {
  QImage screen;
  std::optional<QRect> axes;
  if (const int status = shotWithAxes(path, window, "roads", screen, axes)) return status;
  const std::vector<bool> covered = coveredPixels(display::roadMap(), axes->width(), axes->height());
  // Tick marks and the frame itself lie along the edges.
  const int margin = 10;
  const QRgb object = view::viewColours().at(1) & 0xffffff;
  Count expected = 0, shown = 0, misplaced = 0;
  for (int j = margin; j < axes->height() - margin; ++j)
    for (int i = margin; i < axes->width() - margin; ++i) {
      const bool road = covered[std::size_t(j) * axes->width() + i];
      const bool isObject = (screen.pixel(axes->x() + i, axes->y() + j) & 0xffffff) == object;
      expected += road;
      shown += isObject;
      misplaced += road != isObject;
    }
  auto share = [expected](Count n) { return expected > 0 ? double(n) / double(expected) : 1.0; };
  std::printf(
      "roads: axes %dx%d at (%d, %d): %lld screen pixels hold a road, %lld show the object colour (%+.1f%%), "
      "%lld differ (%.1f%%)\n",
      axes->width(), axes->height(), axes->x(), axes->y(), static_cast<long long>(expected),
      static_cast<long long>(shown), 100 * share(shown - expected), static_cast<long long>(misplaced),
      100 * share(misplaced));
  return expected > 0 && std::abs(share(shown - expected)) <= 0.02 && share(misplaced) <= 0.02 ? 0 : 1;
}

// A map of density 1/2 a little larger than the axes: the view that fits it shows it at 99 %.
int writeDensityMap(const char* path, int width, int height) {
  QImage map(static_cast<int>(std::lround(width / 0.99)), static_cast<int>(std::lround(height / 0.99)),
             QImage::Format_Mono);
  map.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  std::uint64_t state = 20261213;
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;  // a fixed sequence, any machine
      map.setPixel(x, y, static_cast<unsigned>(state >> 63));
    }
  if (map.save(QString::fromLocal8Bit(path), "BMP")) return 0;
  std::fprintf(stderr, "screen: cannot write %s\n", path);
  return 2;
}

// The share of the axes' inside shown in the object colour: the map's own 1/2, within 5 %. Counting each
// image pixel on every screen pixel it touches would show nearly all of them black at 99 %.
int checkDensity(const char* path, const QRect& window) {
  QImage screen;
  std::optional<QRect> axes;
  if (const int status = shotWithAxes(path, window, "density", screen, axes)) return status;
  const int margin = 10;
  const QRgb object = view::viewColours().at(1) & 0xffffff;
  Count all = 0, black = 0;
  for (int j = margin; j < axes->height() - margin; ++j)
    for (int i = margin; i < axes->width() - margin; ++i) {
      ++all;
      black += (screen.pixel(axes->x() + i, axes->y() + j) & 0xffffff) == object;
    }
  const double share = all > 0 ? double(black) / double(all) : 0;
  std::printf("density: axes %dx%d at (%d, %d): %.1f%% of the inside shows the object colour\n",
              axes->width(), axes->height(), axes->x(), axes->y(), 100 * share);
  return share >= 0.45 && share <= 0.55 ? 0 : 1;
}

int printAxes(const QRect& window) {
  const std::optional<QRect> axes = findAxes(settledScreen(window), window);
  if (!axes) {
    std::fprintf(stderr, "screen: no axes (a rectangle framed in black) in the window\n");
    return 1;
  }
  std::printf("AX=%d AY=%d AW=%d AH=%d\n", axes->x(), axes->y(), axes->width(), axes->height());
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: screen window ID | shot FILE [X Y W H] | axes X Y W H | roads FILE X Y W H | "
               "density-map FILE W H | density FILE X Y W H\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "window" && argc == 3)
    return printWindow(static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)));
  if (command != "shot" && command != "axes" && command != "roads" && command != "density-map" &&
      command != "density")
    return usage();
  QGuiApplication application(argc, argv);
  auto rect = [argv](int first) {
    return QRect(std::atoi(argv[first]), std::atoi(argv[first + 1]), std::atoi(argv[first + 2]),
                 std::atoi(argv[first + 3]));
  };
  if (command == "shot" && argc == 3) return save(settledScreen(grab().rect()), argv[2]) ? 0 : 2;
  if (command == "shot" && argc == 7) return save(settledScreen(rect(3)).copy(rect(3)), argv[2]) ? 0 : 2;
  if (command == "axes" && argc == 6) return printAxes(rect(2));
  if (command == "roads" && argc == 7) return checkRoads(argv[2], rect(3));
  if (command == "density-map" && argc == 5)
    return writeDensityMap(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "density" && argc == 7) return checkDensity(argv[2], rect(3));
  return usage();
}
