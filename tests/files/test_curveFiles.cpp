/*
 * Tests litexcel, which reads text numbers into a matrix, and saveCourbe, which writes one, by
 * writing bytes into a temporary folder and comparing each value exactly. The first line that
 * begins with a number sets the column count, later lines are cut to it, and an empty or text line
 * ends the data. Written files use a decimal comma and a tab after every value, and read back to
 * the same doubles.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "fileFixtures.h"
#include "files/curveFiles.h"
#include "support/tiffFiles.h"

namespace {

using rt::Matrix;

// Each test gets its own temporary folder, removed with the fixture.
class CurveFilesTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }
  // Rewrites the same file on every call, so the cases of one test never see each other's text.
  Matrix read(const std::string& text) {
    testing_support::writeFileBytes(path("in.txt"), text);
    return files::litexcel(path("in.txt"));
  }
  QTemporaryDir folder_;
};

// Takes the column count from the first row: the list must not be empty, and every row must be
// that long.
Matrix rows(std::initializer_list<std::initializer_list<double>> values) {
  const auto cols = static_cast<Eigen::Index>(values.begin()->size());
  Matrix m(static_cast<Eigen::Index>(values.size()), cols);
  Eigen::Index r = 0;
  for (const auto& row : values) {
    Eigen::Index c = 0;
    for (double v : row)
      m(r, c++) = v;
    ++r;
  }
  return m;
}

// Compared exactly: in "one column decides", the 7 of "2 7" is dropped, and in "empty line ends
// the data" the 3 is never read.
TEST_F(CurveFilesTest, ReadsSeriesAndCurvesAsTheFirstNumberedLineDecides) {
  struct Case {
    const char* what;
    std::string text;
    Matrix expected;
  };
  const Case cases[] = {
      {"comma and tab", "1,5\t2,5\t\n3\t4\t\n", rows({{1.5, 2.5}, {3, 4}})},
      {"point and blank", "1.5 2.5\n3   4\n", rows({{1.5, 2.5}, {3, 4}})},
      {"third number ignored", "1 2 3\n4 5 6\n", rows({{1, 2}, {4, 5}})},
      {"one column decides", "1\n2 7\n3\n", rows({{1}, {2}, {3}})},
      {"headers skipped", "x\ty\n\nhello\n1\t2\n3\t4\n", rows({{1, 2}, {3, 4}})},
      {"empty line ends the data", "1\n2\n\n3\n", rows({{1}, {2}})},
      {"text line ends the data", "1\t1\n2\t2\nend\n3\t3\n", rows({{1, 1}, {2, 2}})},
      {"carriage returns", "1\t2\r\n3\t4\r\n", rows({{1, 2}, {3, 4}})},
      {"signs and exponents", "-0,5\t+2\n1e-07\t-3.5E2\n", rows({{-0.5, 2}, {1e-07, -350}})},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "7\t8\n9\t10\n",
       rows({{7, 8}, {9, 10}})},
  };
  for (const Case& c : cases) {
    const Matrix m = read(c.text);
    ASSERT_EQ(m.rows(), c.expected.rows()) << c.what;
    ASSERT_EQ(m.cols(), c.expected.cols()) << c.what;
    EXPECT_TRUE((m == c.expected).all()) << c.what;
  }
}

// Texts with no line that begins with a number give an empty matrix, not an error.
TEST_F(CurveFilesTest, FilesWithoutNumbersGiveNothingAndShortCurveLinesFail) {
  for (const std::string& text :
       {std::string(), std::string("no number here\n"), std::string("\0\x01\x02garbage\xff", 11)})
    EXPECT_EQ(read(text).size(), 0) << text;
  // The first line sets two columns, so the one-number line that follows throws.
  EXPECT_THROW(read("1\t2\n3\n"), rt::RuntimeError);
  EXPECT_THROW(files::litexcel(path("missing.txt")), rt::RuntimeError);
}

// Two rows of no values still give their two line ends, while an empty matrix gives an empty file.
TEST_F(CurveFilesTest, WritesADecimalCommaAndATabAfterEveryValue) {
  files::saveCourbe(path("out.txt"), rows({{1.5, 2}, {3, 4.25}}));
  EXPECT_EQ(testing_support::fileBytes(path("out.txt")), "1,5\t2\t\n3\t4,25\t\n");
  files::saveCourbe(path("empty.txt"), Matrix(0, 0));
  EXPECT_EQ(testing_support::fileBytes(path("empty.txt")), "");
  files::saveCourbe(path("norow.txt"), Matrix(2, 0));
  EXPECT_EQ(testing_support::fileBytes(path("norow.txt")), "\n\n");
}

// Values such as 1.0/3 and 123456789.125 come back equal only if every digit the double needs is
// written.
TEST_F(CurveFilesTest, WhatIsWrittenReadsBackTheSame) {
  for (const Matrix& m :
       {rows({{0.1, -2.5}, {1e-9, 123456789.125}, {-0.5, 3}}), rows({{1.0 / 3}, {2}, {-7e22}})}) {
    files::saveCourbe(path("round.txt"), m);
    const Matrix back = files::litexcel(path("round.txt"));
    ASSERT_EQ(back.rows(), m.rows());
    ASSERT_EQ(back.cols(), m.cols());
    EXPECT_TRUE((back == m).all());
  }
}

}  // namespace
