// The estimation report and the tentative image file, from fixed window states.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "columns.h"
#include "estimation_window/report.h"

namespace estimation_window {
namespace {

using test::col;

// Reads the file in binary mode so that its "\r\n" line ends are compared byte for byte; a file
// that cannot be opened fails the test non-fatally with its path, and the test goes on to its
// comparison.
std::string golden(const char* name) {
  const std::filesystem::path path = std::filesystem::path(MORVALIS_TEST_DIR) / "golden" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets the four fit fields that the report reads from the estimation; the two columns are moved
// in.
void setFit(ReportInputs& in, int type, int courbeObj, Column d, Column f) {
  in.estim.type = type;
  in.estim.courbeObj = courbeObj;
  in.estim.d = std::move(d);
  in.estim.f = std::move(f);
}

// A box counting of a 27-pixel carpet at the sizes 1, 3, 9 and 27, fitted on the log-log line.
ReportInputs boxCounting() {
  ReportInputs in;
  in.datafile = "carpet.tif";
  in.resolution = 2.5;
  // Code 9 is the analysis that the report names "Box Counting", as the name table further down
  // checks.
  in.analyse = 9;
  app::Attr attr;
  // The report prints this selection as the corners (1, 1) and (27, 27).
  attr.select = app::Selection{1, 27, 1, 27, std::nullopt, std::nullopt};
  in.parameters = strAttr(9, attr);
  in.FX = col({1, 3, 9, 27});
  in.FY = col({512, 64, 8, 1});
  in.coefnorm = 512;
  // The fitted range is given as 1-based indices into FX; the report's "Limit" line shows
  // FX(imin)-FX(imax), here 1-27.
  in.imin = 1;
  in.imax = 4;
  // Type 2 with objective 3 is the log-log line "log(y) = d*log(x) + c".
  setFit(in, 2, 3, col({-1.8928, 2.7093}), col({512, 64, 8, 1}));
  // Printed with six decimals and a comma as the decimal mark, as "Correlation coef, : 0,999000"
  // and "Adj, corr, coef, : 0,998000".
  in.estim.det = {0.999, 0.998};
  in.estim.dim = 1.8928;
  return in;
}

// The expected bytes were written from the report's formats by a separate script.
TEST(Report, FixedStateEqualsTheGoldenFile) {
  EXPECT_EQ(estimationReport(boxCounting()), golden("boxCountingReport.txt"));
}

// The note of the result field follows the results block as the field shows it, its points kept, then an
// empty line; the rest of the report is the golden file's.
TEST(Report, TheResultFieldsNoteFollowsTheResults) {
  const std::string notes[] = {
      "No exponent was found in the search range: try Linear Log.",
      "The fitting range holds only x = 1, where every exponent fits: the exponent is undetermined."};
  std::string expected = golden("boxCountingReport.txt");
  // Each note goes in just before the "Curves" heading.
  const std::size_t curves = expected.find("Curves\r\n");
  ASSERT_NE(curves, std::string::npos);
  // This guards the insertion point: the results block must end with the adjusted coefficient line
  // and a blank line, so the note lands right after it.
  const std::string resultsEnd = "Adj, corr, coef, : 0,998000\r\n\r\n";
  ASSERT_EQ(expected.substr(curves - resultsEnd.size(), resultsEnd.size()), resultsEnd);
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    ReportInputs in = boxCounting();
    in.note = note;
    // Each note is inserted into a fresh copy of the golden text, so the notes do not pile up.
    EXPECT_EQ(estimationReport(in), std::string(expected).insert(curves, note + "\r\n\r\n"));
  }
}

// With type 0 there is no ESTIMATION block, and the Estimated column stays empty. Each row's
// scaling behaviour is the slope to the next point, ln(512/64) / ln(3/1) = ln 8 / ln 3 ≈ 1.8928.
// The last row has no next point and shows 0.
TEST(Report, WithoutAFitOnlyTheAnalysisAndTheCurves) {
  ReportInputs in = boxCounting();
  in.estim.type = 0;
  EXPECT_EQ(estimationReport(in),
            "ANALYSE\r\n\r\nData source : carpet.tif\r\nResolution : 2,5 unit(s) for 1 pixel\r\n\r\n"
            "Type : Box Counting\r\n\r\nParameters\r\n\r\nSelection rect.\r\n\tTop-left corner : (1, 1)\r\n"
            "\tBottom-right corner : (27, 27)\r\n\r\nCurves\r\n"
            "X (in pixels)\tEmpirical\tEstimated\t\tScaling behaviour\r\n"
            "1\t512\t\t\t\t1,8927892607143724\r\n3\t64\t\t\t\t1,892789260714372\r\n"
            "9\t8\t\t\t\t1,8927892607143724\r\n27\t1\t\t\t\t0\r\n");
}

// Here the Empirical column holds the differences of consecutive counts, 64 − 512 = −448, so there
// is one row fewer. The Scaling behaviour column still comes from the raw counts.
TEST(Report, DifferentialRowsAreTheDifferences) {
  ReportInputs in = boxCounting();
  in.analyse = 7;
  // With imax 3, the Limit line ends at FX(3) = 9.
  in.imax = 3;  // lowered by the differential fit
  setFit(in, 3, 4, col({-1.9}), col({-448, -56, -7}));
  in.estim.det = {0.95, 0.95};
  in.estim.dim = -1.9;
  EXPECT_EQ(estimationReport(in),
            "ANALYSE\r\n\r\nData source : carpet.tif\r\nResolution : 2,5 unit(s) for 1 pixel\r\n\r\n"
            "Type : Correlation\r\n\r\nParameters\r\n\r\nSelection rect.\r\n\tTop-left corner : (1, 1)\r\n"
            "\tBottom-right corner : (27, 27)\r\n\r\nESTIMATION\r\n\r\nType\tDifferential\r\n"
            "Objective function : y = (x+2)^d - x^d\r\nLimit : 1-9\r\n\r\nResults\r\n\r\n\tdim : -1,9\r\n"
            "\r\n\r\n\r\n\r\nCorrelation coef, : 0,950000\r\nAdj, corr, coef, : 0,950000\r\n\r\nCurves\r\n"
            "X (in pixels)\tEmpirical\tEstimated\t\tScaling behaviour\r\n"
            "1\t-448\t\t-448\t\t1,8927892607143724\r\n3\t-56\t\t-56\t\t1,892789260714372\r\n"
            "9\t-7\t\t-7\t\t1,8927892607143724\r\n");
}

// Type 1 with objective 1 adds the "Normalize coefficient" line. With imin 2 and imax 3, the Limit
// line is FX(2)-FX(3) = 3-9, and only rows 2 and 3 get an estimate from f.
TEST(Report, NonLinearBlockAndPartialRange) {
  ReportInputs in = boxCounting();
  in.imin = 2;
  in.imax = 3;
  setFit(in, 1, 1, col({-1.8928, 512.5, -0.25}), col({64.5, 8.25}));
  const std::string r = estimationReport(in);
  EXPECT_NE(r.find("Type\tNon linear regression\r\nObjective function : y = a * x^d + c\r\nLimit : 3-9\r\n"
                   "Normalize coefficient : 512\r\n\r\nResults\r\n"),
            std::string::npos);
  EXPECT_NE(r.find("\tc : -0,25\r\n"), std::string::npos);
  EXPECT_NE(r.find("1\t512\t\t\t\t1,89"), std::string::npos);  // outside the range: no estimate
  EXPECT_NE(r.find("3\t64\t\t64,5\t\t1,89"), std::string::npos);
  EXPECT_NE(r.find("9\t8\t\t8,25\t\t1,89"), std::string::npos);
  EXPECT_NE(r.find("27\t1\t\t\t\t0\r\n"), std::string::npos);
}

TEST(Report, ModelTextsAndAnalysisNames) {
  struct Case {
    int type, courbeObj;
    const char* text;
  };
  const Case models[] = {{1, 1, "y = a * x^d + c"},       {1, 2, "y = a * x^d"},
                         {1, 3, "y = x^d + c"},           {1, 4, "y = x^d"},
                         {2, 3, "log(y) = d*log(x) + c"}, {3, 2, "y = a*(x+2)^d - a*x^d"},
                         {3, 4, "y = (x+2)^d - x^d"}};
  for (const Case& c : models) {
    SCOPED_TRACE(c.text);
    ReportInputs in = boxCounting();
    in.estim.type = c.type;
    in.estim.courbeObj = c.courbeObj;
    // All models use the same three-entry column; only the objective-function line is checked
    // here.
    in.estim.d = col({-1.8, 1, 1});
    EXPECT_NE(estimationReport(in).find(std::string("Objective function : ") + c.text + "\r\n"),
              std::string::npos);
  }
  // Codes 3 and 4 both map to "Gaussian convolution".
  const std::pair<int, const char*> names[] = {{1, "Radius mass"},
                                               {3, "Gaussian convolution"},
                                               {4, "Gaussian convolution"},
                                               {6, "Dilation"},
                                               {7, "Correlation"},
                                               {9, "Box Counting"},
                                               {10, "Cluster"},
                                               {11, "Network"}};
  for (const auto& [code, name] : names)
    EXPECT_EQ(analysisName(code), name);
}

// For analysis 10, the clusterCurve index 0 to 3 selects one "Curve :" line. The line goes after
// the parameters and before ESTIMATION. The "\n" in the parameters comes out as "\r\n".
TEST(Report, ClusterCurveLineFollowsTheParameters) {
  const char* lines[] = {"Curve : border length", "Curve : number of objects", "Curve : number of clusters",
                         "Curve : number of lacunas"};
  for (int curve = 0; curve <= 3; ++curve) {
    SCOPED_TRACE(curve);
    ReportInputs in = boxCounting();
    in.analyse = 10;
    in.parameters = "P\n\n";
    in.clusterCurve = curve;
    EXPECT_NE(estimationReport(in).find(std::string("Parameters\r\n\r\nP\r\n\r\n") + lines[curve] +
                                        "\r\n\r\nESTIMATION\r\n"),
              std::string::npos);
  }
  // Other analyses print no "Curve :" line.
  EXPECT_EQ(estimationReport(boxCounting()).find("Curve :"), std::string::npos);
}

// A single point has no next point, so its slope is 0.
TEST(Report, EdgeCurves) {
  ReportInputs one = boxCounting();
  one.estim.type = 0;
  one.FX = col({4});
  one.FY = col({9});
  const std::string r = estimationReport(one);
  const std::string end = "Scaling behaviour\r\n4\t9\t\t\t\t0\r\n";  // one row, slope 0
  EXPECT_EQ(r.substr(r.size() - end.size()), end);
  // A zero count makes its neighbouring slope infinite.
  ReportInputs zero = boxCounting();
  zero.estim.type = 0;
  zero.FY = col({512, 64, 0, 1});
  EXPECT_NE(estimationReport(zero).find("3\t64\t\t\t\tInf\r\n9\t0\t\t\t\tInf\r\n"), std::string::npos);
  // A fitted range outside the curve is the index error, not a read past the end.
  ReportInputs stale = boxCounting();
  // Index 9 lies past the end of a 4-point curve.
  stale.imax = 9;
  EXPECT_THROW(estimationReport(stale), rt::RuntimeError);
}

TEST(Report, TentativeFileImageKeepsTheColourOfEachElementType) {
  rt::Matrix doubles(3, 2);
  doubles << 1, 2, 2, 1, 0, 3;
  rt::Image8 expected(3, 2);
  expected << 0, 1, 1, 0, 0, 1;  // rows bottom to top; 2 (black) and above is 1 (white in the file)
  EXPECT_TRUE((tentativeFileImage(doubles) == expected).all());

  rt::Image8 bytes(2, 2);
  bytes << 0, 1, 1, 0;
  rt::Image8 flipped(2, 2);
  flipped << 1, 0, 0, 1;
  EXPECT_TRUE((tentativeFileImage(bytes) == flipped).all());

  // Along this single row, 1.49 gives 0, 1.5 gives 1, NaN gives 0, 300 gives 1 and −4 gives 0. So
  // the cut lies at 1.5, and NaN counts as below it.
  rt::Matrix edges(1, 5);
  edges << 1.49, 1.5, std::nan(""), 300, -4;
  rt::Image8 edgeBits(1, 5);
  edgeBits << 0, 1, 0, 1, 0;
  EXPECT_TRUE((tentativeFileImage(edges) == edgeBits).all());
}

}  // namespace
}  // namespace estimation_window
