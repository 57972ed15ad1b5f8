// A screenshot of the walk made into a small picture for the documentation: cut to the windows (the
// smallest rectangle holding every pixel that is not the black of the empty screen) or, with --active,
// to the window that has the focus, scaled down to a width at most, and saved as a PNG of 256 colours at
// most, compressed as far as it goes.
//
//   acceptance_docs_picture SCREENSHOT PICTURE [WIDTH] [--active]      (WIDTH: 640 by default)
//
// Exit status: 0 written, 1 the screenshot could not be read, is all black or the picture not written,
// 2 wrong arguments.
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The smallest rectangle that holds every pixel other than black; empty when the picture is all black.
QRect windowsOf(const QImage& screen) {
  int left = screen.width(), right = -1, top = screen.height(), bottom = -1;
  for (int y = 0; y < screen.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    for (int x = 0; x < screen.width(); ++x) {
      if (qRed(line[x]) == 0 && qGreen(line[x]) == 0 && qBlue(line[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The window manager draws the title bar of the window that has the focus in a light blue, and a frame
// of one colour around every window. The window is found from its title bar: the first band of rows, at
// least as high as a title, that hold a long run of that blue, and the frame's column left of them
// followed down to the frame's lower edge.
QRect activeWindowOf(const QImage& screen) {
  auto titleBlue = [](QRgb c) {
    return qRed(c) >= 100 && qRed(c) <= 200 && qGreen(c) >= 140 && qBlue(c) >= 190 && qBlue(c) - qRed(c) >= 30;
  };
  constexpr int kLongRun = 60, kTitleHeight = 8;
  int top = -1, bottom = -1, left = screen.width(), right = -1;
  for (int y = 0; y < screen.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
    int run = 0, longest = 0, first = -1, last = -1;
    for (int x = 0; x < screen.width(); ++x) {
      run = titleBlue(line[x]) ? run + 1 : 0;
      longest = std::max(longest, run);
      if (run > 0) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (longest >= kLongRun) {
      if (top < 0) top = y;
      bottom = y;
      left = std::min(left, first);
      right = std::max(right, last);
    } else if (top >= 0 && bottom - top + 1 >= kTitleHeight) {
      break;
    } else {
      top = bottom = right = -1;
      left = screen.width();
    }
  }
  if (top < 0 || bottom - top + 1 < kTitleHeight) return QRect();
  const int frameX = std::max(left - 1, 0);
  const QRgb frame = screen.pixel(frameX, (top + bottom) / 2);
  int lowest = bottom;
  while (lowest + 1 < screen.height() && screen.pixel(frameX, lowest + 1) == frame) ++lowest;
  return QRect(QPoint(frameX, std::max(top - 1, 0)), QPoint(std::min(right + 1, screen.width() - 1), lowest));
}

// The colours of a picture: its own when it has 256 or fewer, otherwise the mean colours of the 256 most
// frequent cells of a 32-level colour cube, which keeps the flat colours of windows exact and lets the
// edges of scaled text take the nearest one.
QImage toPalette(const QImage& picture) {
  QHash<QRgb, int> exact;
  for (int y = 0; y < picture.height() && exact.size() <= 256; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width() && exact.size() <= 256; ++x) exact.insert(line[x] | 0xff000000u, 0);
  }
  auto cell = [](QRgb c) { return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3); };
  QList<QRgb> colours;
  std::vector<int> indexOfCell(1 << 15, -1);
  if (exact.size() <= 256) {
    colours = exact.keys();
  } else {
    struct Tally {
      std::int64_t count = 0, red = 0, green = 0, blue = 0;
    };
    std::vector<Tally> tallies(1 << 15);
    for (int y = 0; y < picture.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
      for (int x = 0; x < picture.width(); ++x) {
        Tally& t = tallies[cell(line[x])];
        ++t.count;
        t.red += qRed(line[x]);
        t.green += qGreen(line[x]);
        t.blue += qBlue(line[x]);
      }
    }
    std::vector<int> cells;
    for (int c = 0; c < (1 << 15); ++c)
      if (tallies[c].count > 0) cells.push_back(c);
    std::sort(cells.begin(), cells.end(), [&](int a, int b) { return tallies[a].count > tallies[b].count; });
    cells.resize(std::min<std::size_t>(cells.size(), 256));
    for (int c : cells) {
      const Tally& t = tallies[c];
      colours.push_back(qRgb(int(t.red / t.count), int(t.green / t.count), int(t.blue / t.count)));
    }
  }
  auto nearest = [&](QRgb c) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < colours.size(); ++i) {
      const long dr = qRed(c) - qRed(colours[i]), dg = qGreen(c) - qGreen(colours[i]),
                 db = qBlue(c) - qBlue(colours[i]);
      const long distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
      if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
    }
    return best;
  };

  QImage indexed(picture.size(), QImage::Format_Indexed8);
  indexed.setColorTable(colours);
  QHash<QRgb, int> exactIndex;
  for (int i = 0; i < colours.size(); ++i) exactIndex.insert(colours[i], i);
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    uchar* out = indexed.scanLine(y);
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = line[x] | 0xff000000u;
      if (auto it = exactIndex.constFind(c); it != exactIndex.constEnd()) {
        out[x] = uchar(*it);
      } else {
        int& index = indexOfCell[cell(c)];
        if (index < 0) index = nearest(c);
        out[x] = uchar(index);
      }
    }
  }
  return indexed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool active = !args.empty() && args.back() == "--active";
  if (active) args.pop_back();
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: acceptance_docs_picture SCREENSHOT PICTURE [WIDTH] [--active]\n");
    return 2;
  }
  const int width = args.size() == 3 ? std::atoi(args[2].c_str()) : 640;
  if (width < 16) {
    std::fprintf(stderr, "acceptance_docs_picture: the width must be 16 or more\n");
    return 2;
  }
  QImage screen(QString::fromStdString(args[0]));
  if (screen.isNull()) {
    std::fprintf(stderr, "acceptance_docs_picture: cannot read %s\n", args[0].c_str());
    return 1;
  }
  screen = screen.convertToFormat(QImage::Format_RGB32);
  QRect windows = active ? activeWindowOf(screen) : windowsOf(screen);
  if (active && windows.isEmpty()) {
    std::fprintf(stderr, "acceptance_docs_picture: no window of %s has the focus; all of them are kept\n", args[0].c_str());
    windows = windowsOf(screen);
  }
  if (windows.isEmpty()) {
    std::fprintf(stderr, "acceptance_docs_picture: %s shows no window\n", args[0].c_str());
    return 1;
  }
  QImage picture = screen.copy(windows);
  if (picture.width() > width) picture = picture.scaledToWidth(width, Qt::SmoothTransformation);

  QImageWriter writer(QString::fromStdString(args[1]), "png");
  writer.setQuality(0);  // the highest compression
  if (!writer.write(toPalette(picture.convertToFormat(QImage::Format_RGB32)))) {
    std::fprintf(stderr, "acceptance_docs_picture: cannot write %s: %s\n", args[1].c_str(),
                 qPrintable(writer.errorString()));
    return 1;
  }
  return 0;
}
