// Files from outside as they come: odd layouts, damaged or enormous headers, text with stray bytes and
// line ends. Each is read without a crash, to a document where the readers take it, to their error
// otherwise, with no half-made document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "documentWindow.h"
#include "fileFixtures.h"
#include "files/curveFiles.h"
#include "runtime/imageFiles.h"
#include "support/tiffFiles.h"

namespace {

using file_fixtures::fromRows;

// The bytes of a little-endian TIFF of one strip, its fields written as given (no check of their
// sense): `bits` and `format` hold for every sample.
std::string rawTiff(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
                    std::uint16_t photometric, std::uint16_t format, const std::string& pixels) {
  // The header is the little-endian mark "II" followed by 42 (the '*' byte), stored least
  // significant byte first.
  std::string out = std::string("II*\0", 4);
  // Writes the low `bytes` bytes of v, least significant first, as the "II" order requires; put(8,
  // 4), for example, gives 08 00 00 00.
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  // Must equal the number of entry calls below, ten, or readers would take the count and the
  // entries out of step.
  const int entries = 10;
  // The 8-byte header, the 2-byte count, ten 12-byte entries and the 4-byte next offset give 134,
  // so the pixels appended after the directory start at byte 134.
  const std::uint32_t pixelStart = 8 + 2 + 12 * entries + 4;
  // The first directory starts at byte 8, right after the header.
  put(8, 4);
  put(entries, 2);
  // Each entry takes 12 bytes: tag, type, a count of one and the value itself, which fits in the
  // entry.
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    put(tag, 2);
    put(type, 2);
    put(1, 4);
    put(value, 4);  // a SHORT sits in the first two bytes, the other two are zero
  };
  // TIFF type codes: SHORT is 3 and LONG is 4.
  const std::uint16_t shortType = 3, longType = 4;
  // Tags go in ascending order, as TIFF requires: 256 and 257 are the width and the height.
  entry(256, longType, width);
  entry(257, longType, height);
  entry(258, shortType, bits);
  entry(259, shortType, 1);  // no compression
  entry(262, shortType, photometric);
  entry(273, longType, pixelStart);
  entry(277, shortType, samples);
  // Every row fits in one strip; the max with 1 keeps RowsPerStrip at 1 or more when the height is
  // 0.
  entry(278, longType, std::max<std::uint32_t>(height, 1));
  // The byte count is the size of `pixels`, not one derived from the fields: "strips short of the
  // rows" gives 100 bytes where 8 x 40 = 320 are needed.
  entry(279, longType, static_cast<std::uint32_t>(pixels.size()));
  entry(339, shortType, format);
  // An offset of 0 for the next directory ends the chain after one image.
  put(0, 4);  // no further image
  return out + pixels;
}

// SampleFormat values: 1 for unsigned integers, 3 for IEEE floats.
const std::uint16_t unsignedSamples = 1, floatSamples = 3;

class BadInputTest : public DocumentWindowTest {};

// Each case's bytes go to a file of its own name; a read must give the expected size, and a
// refusal must be a RuntimeError that names the file.
TEST_F(BadInputTest, ImagesOfOddLayoutsOpenOrAreRefusedWithTheirName) {
  // Two palette entries, black then white, for the 1-bit BMP cases.
  const std::vector<std::array<int, 3>> blackWhite = {{0, 0, 0}, {255, 255, 255}};
  // One row of nine pixels, transposed below for the one-column BMP.
  const rt::Image8 row = fromRows({"1.11.1..1"});
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::pair<int, int>> opened;  // width and height, or refused
  };
  // The pixel bytes match width x height x samples where a case opens: 4 x 3 x 5 = 60 for "five
  // samples". "huge" declares 100000 x 100000 but carries 64 bytes.
  const Case cases[] = {
      {"empty.tif", "", std::nullopt},
      {"header only.tif", std::string("II*\0", 4), std::nullopt},
      {"zero by zero.tif", rawTiff(0, 0, 8, 1, PHOTOMETRIC_MINISBLACK, unsignedSamples, ""), std::nullopt},
      {"no row.tif", rawTiff(7, 0, 8, 1, PHOTOMETRIC_MINISBLACK, unsignedSamples, ""), std::nullopt},
      {"one row.tif", rawTiff(9, 1, 8, 1, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(9, '\xff')),
       std::pair{9, 1}},
      {"one column.tif", rawTiff(1, 6, 1, 1, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(6, '\x80')),
       std::pair{1, 6}},
      {"no sample.tif", rawTiff(4, 3, 8, 0, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(12, '\1')),
       std::nullopt},
      {"no sample, RGB.tif", rawTiff(4, 3, 8, 0, PHOTOMETRIC_RGB, unsignedSamples, std::string(36, '\1')),
       std::nullopt},
      {"five samples, grey.tif",
       rawTiff(4, 3, 8, 5, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(60, '\1')), std::pair{4, 3}},
      {"five samples, RGB.tif", rawTiff(4, 3, 8, 5, PHOTOMETRIC_RGB, unsignedSamples, std::string(60, '\1')),
       std::pair{4, 3}},
      {"float grey.tif", rawTiff(4, 3, 32, 1, PHOTOMETRIC_MINISBLACK, floatSamples, std::string(48, '\0')),
       std::nullopt},
      {"float RGB.tif", rawTiff(2, 2, 32, 3, PHOTOMETRIC_RGB, floatSamples, std::string(48, '\0')),
       std::nullopt},
      {"strips short of the rows.tif",
       rawTiff(8, 40, 8, 1, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(100, '\1')), std::nullopt},
      {"samples of 62212 bits.tif",
       rawTiff(4, 3, 62212, 52481, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(12, '\1')),
       std::nullopt},
      {"huge.tif",
       rawTiff(100000, 100000, 1, 1, PHOTOMETRIC_MINISBLACK, unsignedSamples, std::string(64, '\0')),
       std::nullopt},
      {"zero by zero.bmp", file_fixtures::bmpFile(0, 0, 1, 0, blackWhite, ""), std::nullopt},
      {"one row.bmp", file_fixtures::bmpFile(9, 1, 1, 0, blackWhite, file_fixtures::bmpRows(row, 1)),
       std::pair{9, 1}},
      {"one row, upside down.bmp",
       file_fixtures::bmpFile(9, -1, 1, 0, blackWhite, file_fixtures::bmpRows(row, 1, true)),
       std::pair{9, 1}},
      {"one column.bmp",
       file_fixtures::bmpFile(1, 9, 1, 0, blackWhite, file_fixtures::bmpRows(row.transpose(), 1)),
       std::pair{1, 9}},
      {"negative height, rows missing.bmp",
       file_fixtures::bmpFile(9, -4, 1, 0, blackWhite, file_fixtures::bmpRows(row, 1, true)), std::nullopt},
      {"most negative height.bmp",
       file_fixtures::bmpFile(9, std::numeric_limits<std::int32_t>::min(), 1, 0, blackWhite,
                              std::string(64, 0)),
       std::nullopt},
      {"huge.bmp", file_fixtures::bmpFile(100000, -100000, 8, 0, blackWhite, std::string(64, 0)),
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Failures below then carry the case's name.
    SCOPED_TRACE(c.name);
    testing_support::writeFileBytes(path(c.name), c.bytes);
    try {
      const rt::ImageData image = rt::readImageFile(path(c.name));
      // ASSERT rather than EXPECT, so that a case meant to be refused stops here, before `opened`
      // is dereferenced.
      ASSERT_TRUE(c.opened.has_value()) << "read";
      EXPECT_EQ(image.info.Width, c.opened->first);
      EXPECT_EQ(image.info.Height, c.opened->second);
      // Every plane read, whatever their number, must have the image's size.
      for (const rt::Image8& plane : image.planes) {
        EXPECT_EQ(plane.cols(), c.opened->first);
        EXPECT_EQ(plane.rows(), c.opened->second);
      }
    } catch (const rt::RuntimeError& e) {
      EXPECT_FALSE(c.opened.has_value()) << e.what();
      // The case's name must appear in the message, not only somewhere in the path.
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

// Each text is read by litexcel and compared number by number, exactly.
TEST_F(BadInputTest, TextNumbersAreReadAsTheScanOfALineReadsThem) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::vector<double>> rows;
  };
  // "0X1p4" is 1 x 2^4 = 16; its line gives one number because the first line has one column. In
  // "1,5,3" the second comma starts ".3". The blank line "\r\n" ends the data before 4.
  const Case cases[] = {
      // Past the doubles a number is not finite, and refused (the open command's tests).
      {"below the doubles", "1e-400\n-1e-400\n", {{0}, {0}}},
      {"a hexadecimal number", "0x10\n0X1p4 2\n", {{16}, {16}}},
      {"two decimal commas: 1.5 then .3", "1,5,3\n2,5,5\n", {{1.5, 0.3}, {2.5, 0.5}}},
      {"mixed separators", "1,5 \t 2\n3\t\t4.25\n5 ,6\n", {{1.5, 2}, {3, 4.25}, {5, 0.6}}},
      {"mixed line ends", "1\r\n2\n3\r\n\r\n4\n", {{1}, {2}, {3}}},
      {"a NUL ends the scan of its line", std::string("1\n2\0 7\n\0 8\n9\n", 14), {{1}, {2}}},
      {"a NUL in a header line", std::string("head\0er\n4\t5\n", 12), {{4, 5}}},
      {"line ends of carriage returns only: one line", "1\t2\r3\t4\r5\t6\r", {{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFileBytes(path("in.txt"), c.text);
    const rt::Matrix m = files::litexcel(path("in.txt"));
    // The row count is checked first, so that c.rows[r] below stays in range.
    ASSERT_EQ(static_cast<std::size_t>(m.rows()), c.rows.size());
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
      ASSERT_EQ(static_cast<std::size_t>(m.cols()), c.rows[r].size());
      for (Eigen::Index k = 0; k < m.cols(); ++k)
        EXPECT_EQ(m(r, k), c.rows[r][k]) << r << ", " << k;
    }
  }
  // Minus zero keeps its sign.
  testing_support::writeFileBytes(path("in.txt"), "-0\n-0,0\n");
  // The two minus zeros come back as two rows of one column, reached by linear index.
  const rt::Matrix zeros = files::litexcel(path("in.txt"));
  ASSERT_EQ(zeros.size(), 2);
  // signbit is needed because -0.0 == 0.0 would pass EXPECT_EQ either way.
  EXPECT_TRUE(std::signbit(zeros(0)) && std::signbit(zeros(1)));
}

TEST_F(BadInputTest, ALineOfAHundredMegabytesIsReadForItsFirstNumbers) {
  std::string line;
  // Reserved ahead, so the hundred megabytes are not copied at each growth of the string.
  line.reserve(100'000'010);
  // Each piece is 10 bytes, so ten million of them make exactly 100,000,000 bytes.
  while (line.size() < 100'000'000)
    line += "1234567,5\t";
  testing_support::writeFileBytes(path("long.txt"), line + "\n7\t8\n");
  const rt::Matrix m = files::litexcel(path("long.txt"));
  // Only the first two numbers of the long line are kept; the line "7\t8" then gives the second
  // row.
  ASSERT_EQ(m.rows(), 2);
  ASSERT_EQ(m.cols(), 2);
  EXPECT_EQ(m(0, 0), 1234567.5);
  EXPECT_EQ(m(0, 1), 1234567.5);
  EXPECT_EQ(m(1, 1), 8);
}

// Text files through the open command: a series where the reader gives one of at least two rows, else
// the command's error and no document.
TEST_F(BadInputTest, OddTextFilesOpenAsSeriesOrKeepTheOpenDocument) {
  struct Case {
    const char* name;
    std::string text;
    int dataType;       // 4 a series, 0 refused
    std::string cause;  // of a refusal, after "Error while reading text file. "
  };
  const Case cases[] = {
      {"crlf.txt", "1\r\n2\r\n3\r\n", 4, ""},
      {"nul.txt", std::string("1\n2\0\n3\n", 7), 4, ""},
      {"mixed.txt", "1,5 \n2.5\t\n\t3,5\n", 4, ""},
      // One line to the reader, which keeps the first number of it.
      {"cr only.txt", "1\r2\r3\r4\r", 0, "One line of numbers was read, where two at least are needed."},
      {"only nul.txt", std::string(40, '\0'), 0, "No line of the file begins with a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh two-colour image is opened before each case, so each starts from DATATYPE 2 whatever
    // the last case left.
    rt::writeBilevelTiff(path("before.tif"), fromRows({"11..", "11..", "...1"}), "");
    open("before.tif");
    ASSERT_EQ(app::state().DATATYPE, 2);
    // Errors are counted before the open, so that exactly one new error is expected on a refusal.
    const std::size_t errorsBefore = errors().size();
    testing_support::writeFileBytes(path(c.name), c.text);
    open(c.name);
    EXPECT_EQ(app::state().DATATYPE, c.dataType);
    if (c.dataType == 0) {
      ASSERT_EQ(errors().size(), errorsBefore + 1);
      EXPECT_EQ(errors().back(), "Error while reading text file. " + c.cause);
    } else {
      EXPECT_EQ(errors().size(), errorsBefore);
      // Each accepted text has three numbered lines; in "nul.txt" the line "2\0" still gives 2.
      EXPECT_EQ(app::state().SERIE.rows(), 3);
    }
  }
}

}  // namespace
