// Fuzzes opening an image: a TIFF through libtiff or a BMP, read as the open command reads
// it and then classified as a curve or not, with a small size cap so a header cannot ask for gigabytes.
#include <QImage>
#include <cstdint>

#include "files/fileFixtures.h"
#include "fuzzInput.h"
#include "kernels/curve.h"
#include "runtime/imageFiles.h"

namespace {

// Larger images are refused by the reader's own size check, which the tests cover; the fuzz runs stay
// within their memory limit.
constexpr std::int64_t pixelCap = std::int64_t(1) << 22;

void writeSeeds(const std::filesystem::path& folder) {
  using file_fixtures::TiffLayout;
  const std::string dir = folder.string() + "/";
  std::vector<std::uint8_t> samples(20 * 18 * 3);  // enough for the largest seed, the tiled one
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint8_t>(i * 37 % 251);
  auto masked = [&](int bits) {
    std::vector<std::uint8_t> s(samples);
    for (std::uint8_t& v : s)
      v = static_cast<std::uint8_t>(v % (1 << std::min(bits, 8)));
    return s;
  };
  struct Seed {
    const char* name;
    TiffLayout layout;
  };
  const std::vector<std::uint16_t> palette =
      file_fixtures::colourMap({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}}, 4);
  const Seed seeds[] = {
      {"grey1.tif", {13, 7, 1, 1, PHOTOMETRIC_MINISBLACK}},
      {"white1.tif", {13, 7, 1, 1, PHOTOMETRIC_MINISWHITE}},
      {"grey4.tif", {13, 7, 4, 1, PHOTOMETRIC_MINISBLACK}},
      {"grey8.tif", {13, 7, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS}},
      {"grey16.tif", {13, 7, 16, 1, PHOTOMETRIC_MINISBLACK}},
      {"palette4.tif", {13, 7, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 0, palette}},
      {"rgb8.tif", {13, 7, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW}},
      {"tiled.tif", {20, 18, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 16}},
      {"described.tif", {13, 7, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0, {}, "R\xE9solution 2.5"}},
  };
  for (const Seed& s : seeds)
    file_fixtures::writeTiff(dir + s.name, s.layout, masked(s.layout.bits));
  rt::Image8 bits = rt::Image8::Zero(7, 13);
  bits.row(3).setOnes();
  rt::writeBilevelTiff(dir + "bilevel.tif", bits, rt::resolutionDescription(0.5));

  rt::Image8 levels(7, 13);
  for (Eigen::Index i = 0; i < levels.size(); ++i)
    levels.data()[i] = static_cast<std::uint8_t>(samples[static_cast<std::size_t>(i)] % 3);
  const std::vector<std::array<int, 3>> colours = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}};
  const rt::Image8 oneBit = levels.unaryExpr([](std::uint8_t v) { return std::uint8_t(v % 2); });
  using file_fixtures::bmpFile;
  using file_fixtures::bmpRows;
  using file_fixtures::bmpRuns;
  fuzzing::writeBytes(folder / "mono.bmp",
                      bmpFile(13, 7, 1, 0, {colours[0], colours[1]}, bmpRows(oneBit, 1)));
  fuzzing::writeBytes(folder / "pal4.bmp", bmpFile(13, 7, 4, 0, colours, bmpRows(levels, 4)));
  fuzzing::writeBytes(folder / "topdown8.bmp", bmpFile(13, -7, 8, 0, colours, bmpRows(levels, 8, true)));
  fuzzing::writeBytes(folder / "runs8.bmp", bmpFile(13, 7, 8, 1, colours, bmpRuns(levels, 8)));
  fuzzing::writeBytes(folder / "runs4.bmp", bmpFile(13, 7, 4, 2, colours, bmpRuns(levels, 4)));
  QImage colour(9, 5, QImage::Format_RGB32);
  colour.fill(qRgb(200, 10, 0));
  colour.setPixel(4, 2, qRgb(0, 0, 0));
  colour.save(QString::fromStdString(dir + "rgb.bmp"), "BMP");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::writeSeedsIfAsked(writeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
  const std::string path = fuzzing::inputFile(data, size, bmp ? "image.bmp" : "image.tif");
  for (const rt::GreyPlane grey : {rt::GreyPlane::levels, rt::GreyPlane::blackMask}) {
    try {
      const rt::ImageData image = rt::readImageFile(path, grey, pixelCap);
      const rt::ImageInfo& info = image.info;
      if (image.planes.empty() || image.planes[0].rows() != info.Height ||
          image.planes[0].cols() != info.Width)
        __builtin_trap();
      // An index past the colours a file lists is kept as it is: the open command only looks for the
      // index of black, never reads the colour of an index.
      kernels::imageCurve((image.planes[0] == 0).cast<std::uint8_t>());
    } catch (const rt::RuntimeError&) {
      // A file that cannot be read is refused with its reason: the answer the open command shows.
    }
  }
  return 0;
}
