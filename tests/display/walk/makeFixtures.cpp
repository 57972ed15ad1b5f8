// Writes the documents of the display walk into a folder: a small one-bit map (also as colour TIFFs
// of RGB and of YCbCr and as a run-length BMP), a map of one chain of pixels, a map one pixel wide, the
// large road map, a text series, a text curve, flat documents, and the damaged images of the open tests,
// each of which must end in the open error. The names of the damaged ones go to "damaged.txt" in the
// same folder, one a line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/walk/roadMap.h"
#include "files/fileFixtures.h"
#include "runtime/imageFiles.h"
#include "support/fixtures.h"

namespace {

// The file stores objects black: 0 in what the writer takes.
void writeMap(const std::string& path, const rt::Image8& objects) {
  rt::writeBilevelTiff(path, (objects == 0).cast<std::uint8_t>(), "");
}

// Blocks, a ring and a cross: several objects, so that the open command does not take it for a curve.
rt::Image8 smallMap() {
  rt::Image8 img = rt::Image8::Zero(300, 420);
  img.block(20, 30, 60, 90).setOnes();
  img.block(200, 300, 70, 40).setOnes();
  for (int r = 0; r < img.rows(); ++r)
    for (int c = 0; c < img.cols(); ++c) {
      const double d = std::hypot(r - 150.0, c - 210.0);
      if (d > 60 && d < 75) img(r, c) = 1;
    }
  img.block(140, 20, 3, 150).setOnes();
  img.block(100, 90, 120, 3).setOnes();
  return img;
}

// A colour TIFF of the map's size, 8 bits a sample, three samples a pixel, in one LZW strip.
TIFF* openColourMap(const std::string& path, const rt::Image8& objects, std::uint16_t photometric,
                    std::uint16_t planar) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot write " + path);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(objects.cols()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(objects.rows()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(objects.rows()));
  return t;
}

// The small map as a colour TIFF in one strip of three separate planes (LZW), black where it has
// objects, white elsewhere: a layout whose one strip the readers take a plane at a time.
void writeColourMap(const std::string& path, const rt::Image8& objects) {
  TIFF* t = openColourMap(path, objects, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE);
  const auto width = static_cast<std::uint32_t>(objects.cols()),
             height = static_cast<std::uint32_t>(objects.rows());
  std::vector<std::uint8_t> row(width);
  bool written = true;
  for (std::uint16_t plane = 0; plane < 3; ++plane)
    for (std::uint32_t r = 0; r < height; ++r) {
      for (std::uint32_t c = 0; c < width; ++c)
        row[c] = objects(r, c) != 0 ? 0 : 255;
      written = written && TIFFWriteScanline(t, row.data(), r, plane) == 1;
    }
  TIFFClose(t);
  if (!written) throw std::runtime_error("cannot write " + path);
}

// The small map as a YCbCr TIFF in one LZW strip, its colours sampled in blocks of 2 x 2 pixels (four
// lumas, then one blue and one red difference): a layout that libtiff's colour conversion turns into
// colours. Black where it has objects, white elsewhere; the map's sides are even.
void writeYCbCrMap(const std::string& path, const rt::Image8& objects) {
  TIFF* t = openColourMap(path, objects, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  std::vector<std::uint8_t> strip;
  for (Eigen::Index r = 0; r < objects.rows(); r += 2)
    for (Eigen::Index c = 0; c < objects.cols(); c += 2) {
      for (Eigen::Index i = 0; i < 4; ++i)
        strip.push_back(objects(r + i / 2, c + i % 2) != 0 ? 0 : 255);
      strip.push_back(128);
      strip.push_back(128);
    }
  const auto bytes = static_cast<tmsize_t>(strip.size());
  const bool written = TIFFWriteEncodedStrip(t, 0, strip.data(), bytes) == bytes;
  TIFFClose(t);
  if (!written) throw std::runtime_error("cannot write " + path);
}

// One chain of pixels: rows of 280 pixels joined at alternate ends, which the open command offers
// as a curve.
rt::Image8 chainMap() {
  rt::Image8 img = rt::Image8::Zero(200, 300);
  for (int r = 10; r <= 186; r += 4) {
    img.block(r, 10, 1, 280).setOnes();
    if (r < 186) img.block(r + 1, (r - 10) % 8 == 0 ? 289 : 10, 3, 1).setOnes();
  }
  return img;
}

// A map one pixel wide and 5000 high, of dashes 50 pixels long: many objects, so not taken for a curve.
rt::Image8 thinMap() {
  rt::Image8 img = rt::Image8::Zero(5000, 1);
  for (int r = 0; r < img.rows(); ++r)
    img(r, 0) = (r / 50) % 2 == 0 ? 1 : 0;
  return img;
}

// A map 40 pixels wide and 20000 high: dashes 100 pixels long every 200 in its left half, and one pixel
// alone near the bottom of its last column. Its view is a strip a few pixels wide.
rt::Image8 fortyColumnsMap() {
  rt::Image8 img = rt::Image8::Zero(20000, 40);
  for (int r = 0; r < img.rows(); ++r)
    if ((r / 100) % 2 == 0) img.block(r, 0, 1, 20).setOnes();
  img(15050, 39) = 1;
  return img;
}

// The small map as a run-length BMP of 8 bits: colour 0 black (the objects), colour 1 white.
void writeRunLengthMap(const std::string& path, const rt::Image8& objects) {
  const rt::Image8 indices = (objects == 0).cast<std::uint8_t>();
  std::ofstream(path, std::ios::binary) << file_fixtures::bmpFile(
      static_cast<std::int32_t>(indices.cols()), static_cast<std::int32_t>(indices.rows()), 8, 1,
      {{0, 0, 0}, {255, 255, 255}}, file_fixtures::bmpRuns(indices, 8));
}

// Numbers as a user's spreadsheet writes them: a decimal comma, a tab after each column.
std::string number(double v, int decimals = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

void writeSeries(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  double level = 50;
  std::mt19937 random(7);
  std::normal_distribution<double> step(0, 1.5);
  for (int i = 0; i < 400; ++i) {
    level += step(random);
    out << number(level) << "\t\n";
  }
}

// 500 values 1e6 +- 0.001: an axis narrow against its values, shown as differences from a round value.
void writeNarrowSeries(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 500; ++i)
    out << number(1e6 + 0.001 * std::sin(2 * pi * i / 125), 6) << "\t\n";
}

// A closed wavy ring of points in pixel coordinates (columns, rows), all of them at least 1.
void writeCurve(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const double pi = std::acos(-1.0);
  for (int i = 0; i <= 720; ++i) {
    const double t = 2 * pi * i / 720;
    const double radius = 150 + 25 * std::cos(6 * t);
    out << number(220 + radius * std::cos(t)) << '\t' << number(200 + radius * std::sin(t)) << "\t\n";
  }
}

// Documents with nothing to measure: 1000 equal values, a curve of 100 times the same point, and a map
// of one object pixel.
void writeFlatDocuments(const std::string& folder) {
  std::ofstream series(folder + "flat.txt", std::ios::binary);
  for (int i = 0; i < 1000; ++i)
    series << "3,5\t\n";
  std::ofstream curve(folder + "point.txt", std::ios::binary);
  for (int i = 0; i < 100; ++i)
    curve << "10\t10\t\n";
  writeMap(folder + "dot.tif", rt::Image8::Ones(1, 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  try {
    writeMap(folder + "map.tif", smallMap());
    writeMap(folder + "roads.tif", display::roadMap());
    writeColourMap(folder + "colour-map.tif", smallMap());
    writeRunLengthMap(folder + "runs-map.bmp", smallMap());
    writeYCbCrMap(folder + "ycbcr-map.tif", smallMap());
    writeMap(folder + "chain.tif", chainMap());
    writeMap(folder + "thin.tif", thinMap());
    writeMap(folder + "forty-columns.tif", fortyColumnsMap());
    writeSeries(folder + "series.txt");
    writeNarrowSeries(folder + "narrow.txt");
    writeCurve(folder + "curve.txt");
    writeFlatDocuments(folder);
    std::ofstream list(folder + "damaged.txt");
    for (const std::string& name : file_fixtures::writeDamagedImages(folder))
      list << name << '\n';
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
