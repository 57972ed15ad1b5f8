// The multifractal computations without a window: moments of box masses, the spectra of known measures,
// the comments, the rules for typed fitting and q ranges, and the report text.
//
// Expected values: a uniform square and a Sierpinski carpet (monofractal, D(q) = 2 and log 8 / log 3),
// a one-dimensional binomial cascade with weights 0.3 and 0.7, whose mass exponents are
// -log2(0.3^q + 0.7^q) and whose information dimension is -(0.3 log2 0.3 + 0.7 log2 0.7), and
// correlation moments C x^(q D). The window's sign conventions hold: To(q) is the slope of log M against
// log eps, and a monofractal shows alpha = f = -D.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "multifractal/multiCore.h"
#include "multifractal/multiReport.h"
#include "runtime/modules.h"

namespace multifractal {
namespace {

using app::Mass;
using app::MassHistogram;
using Column = Eigen::VectorXd;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

Column col(std::vector<double> v) {
  return Eigen::Map<Column>(v.data(), static_cast<Eigen::Index>(v.size()));
}

Mass power(Mass base, int exponent) {
  Mass p = 1;
  for (int i = 0; i < exponent; ++i)
    p *= base;
  return p;
}

// A box analysis as the command leaves it: the scales (1, then the box sizes), the box masses of every
// size, the number of object pixels, and the moments for q -10 .. 10.
struct Boxes {
  app::MultiAttr attr;
  rt::Matrix Mq;

  Boxes(std::vector<double> pas, app::BoxMasses quad, Mass nbPt) {
    attr.type = 1;
    attr.qMin = -10;
    attr.qMax = 10;
    attr.pas = col(std::move(pas));
    attr.nbPt = nbPt;
    attr.quad = std::make_shared<const app::BoxMasses>(std::move(quad));
    Mq = moments(*attr.quad, nbPt, attr.qMin, attr.qMax);
  }

  int scales() const { return static_cast<int>(attr.pas.size()); }
  app::MultiSpectra spectra(int imin, int imax, double qmin = -10, double qmax = 10) const {
    return calcSpectra(Mq, attr.pas, attr, {imin, imax, qmin, qmax});
  }
};

// A filled 16 x 16 square counted with the boxes 2, 4, 8, 16: every box full.
Boxes square() {
  return Boxes({1, 2, 4, 8, 16}, {{{4, 64}}, {{16, 16}}, {{64, 4}}, {{256, 1}}}, 256);
}

// The Sierpinski carpet of side 243 (8^5 object pixels) with the boxes 3, 9, 27, 81: at the size 3^j,
// 8^(5 - j) boxes of 8^j pixels. Its largest boxes do not hold the whole mass.
Boxes carpet() {
  app::BoxMasses quad;
  for (int j = 1; j <= 4; ++j)
    quad.push_back({{power(8, j), power(8, 5 - j)}});
  return Boxes({1, 3, 9, 27, 81}, std::move(quad), power(8, 5));
}

// The binomial cascade with weights 0.3 and 0.7 over K levels, as integer masses with nbPt = 10^K: at
// the box size 2^k a box holds 3^a 7^(K-k-a) 10^k, C(K-k, a) boxes of each. The size 1 row comes from
// nbPt alone and is no level of the cascade: fits start at the second scale.
Boxes binomialCascade(int K) {
  std::vector<double> pas{1};
  app::BoxMasses quad;
  for (int k = 1; k <= K; ++k) {
    pas.push_back(std::ldexp(1.0, k));
    const int n = K - k;
    std::vector<Mass> masses;  // the boxes as a kernel lists them
    Mass binomial = 1;         // C(n, a)
    for (int a = 0; a <= n; ++a) {
      masses.insert(masses.end(), static_cast<std::size_t>(binomial),
                    power(3, a) * power(7, n - a) * power(10, k));
      binomial = binomial * (n - a) / (a + 1);
    }
    quad.push_back(massHistogram(masses));
  }
  return Boxes(std::move(pas), std::move(quad), power(10, K));
}

void expectEach(const Column& actual, const Column& q, double (*expected)(double), double tolerance,
                const char* what) {
  ASSERT_EQ(actual.size(), q.size()) << what;
  for (Eigen::Index i = 0; i < q.size(); ++i)
    EXPECT_NEAR(actual(i), expected(q(i)), tolerance) << what << " q " << q(i);
}

// ---- moments ------------------------------------------------------------------------------------------

TEST(Moments, TwoHalfBoxesAndTheSizeOneRow) {
  // Two boxes of 2 pixels out of 4: the sums of 0.5^q; the size 1 row is nbPt^(1 - q).
  const rt::Matrix Mq = moments({{{2, 2}}}, 4, -1, 2);
  ASSERT_EQ(Mq.rows(), 2);
  ASSERT_EQ(Mq.cols(), 4);  // q = -1, 0, 1, 2
  const double row1[] = {16, 4, 1, 0.25}, row2[] = {4, 2, 1, 0.5};
  for (int c = 0; c < 4; ++c) {
    EXPECT_DOUBLE_EQ(Mq(0, c), row1[c]) << "q " << c - 1;
    EXPECT_DOUBLE_EQ(Mq(1, c), row2[c]) << "q " << c - 1;
  }
}

TEST(Moments, EmptyBoxesCountAtQZeroOnly) {
  // Three empty boxes and one of all 4 pixels.
  const rt::Matrix Mq = moments({{{0, 3}, {4, 1}}}, 4, -2, 2);
  const double expected[] = {1, 1, 4, 1, 1};
  for (int c = 0; c < 5; ++c)
    EXPECT_DOUBLE_EQ(Mq(1, c), expected[c]) << "q " << c - 2;
}

TEST(Moments, HistogramSumsMatchTheSumOverEveryBox) {
  // Masses in the order a kernel might visit them, with repeats and empty boxes.
  std::vector<Mass> masses;
  std::uint64_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    masses.push_back(static_cast<Mass>((seed >> 33) % 97) * static_cast<Mass>((seed >> 20) % 3));
  }
  Mass nbPt = 0;
  for (Mass m : masses)
    nbPt += m;
  const MassHistogram h = massHistogram(masses);
  for (std::size_t i = 1; i < h.size(); ++i)
    ASSERT_LT(h[i - 1].mass, h[i].mass);
  std::vector<Mass> reversed(masses.rbegin(), masses.rend());
  EXPECT_EQ(massHistogram(reversed), h);

  const rt::Matrix Mq = moments({h}, nbPt, -10, 10);
  for (int c = 0; c < 21; ++c) {
    const double q = c - 10;
    long double reference = 0;
    for (Mass m : masses)
      if (m > 0 || q == 0)
        reference += std::pow(static_cast<long double>(m) / nbPt, static_cast<long double>(q));
    EXPECT_NEAR(Mq(1, c) / static_cast<double>(reference), 1.0, 1e-13) << "q " << q;
  }
  EXPECT_DOUBLE_EQ(Mq(1, 10), 5000.0);  // q = 0: every box
  EXPECT_DOUBLE_EQ(Mq(1, 11), 1.0);     // q = 1: the whole mass
}

TEST(Moments, NoBoxSizeLeavesTheSizeOneRowAlone) {
  const rt::Matrix Mq = moments({}, 9, -10, 10);
  ASSERT_EQ(Mq.rows(), 1);
  ASSERT_EQ(Mq.cols(), 21);
  EXPECT_DOUBLE_EQ(Mq(0, 10), 9.0);
  EXPECT_DOUBLE_EQ(Mq(0, 11), 1.0);
  EXPECT_EQ(qColumns(-2.5, 2.5), 6);
  EXPECT_EQ(qColumns(1, 0), 0);
}

// ---- spectra of known measures --------------------------------------------------------------------------

TEST(Spectra, AFilledSquareIsTwoDimensionalForEveryQ) {
  const Boxes b = square();
  const app::MultiSpectra s = b.spectra(1, b.scales());
  ASSERT_EQ(s.q.size(), 21);
  EXPECT_EQ(s.q(0), -10);
  EXPECT_EQ(s.q(20), 10);
  expectEach(
      s.Tq, s.q, [](double q) { return 2 * (q - 1); }, 1e-12, "To(q)");
  expectEach(
      s.Dq, s.q, [](double) { return 2.0; }, 1e-12, "D(q)");  // q = 1 through D1
  EXPECT_NEAR(s.D1, 2.0, 1e-12);
  ASSERT_EQ(s.alpha.size(), 20);
  expectEach(
      s.alpha, s.q.head(20), [](double) { return -2.0; }, 1e-12, "alpha");
  expectEach(
      s.Fa, s.q.head(20), [](double) { return -2.0; }, 1e-12, "f(alpha)");
  EXPECT_EQ(dqComment(s, 1), "Dmin : 2.000000   Dmax : 2.000000   D0 : 2.000000");
  EXPECT_EQ(faComment(s), "Alphamin : -2.000000   Alphamax : -2.000000");
}

TEST(Spectra, TheCarpetsInformationDimensionUsesItsLargestBoxes) {
  // The largest boxes hold an eighth of the mass each: their information sum is ln(1/8), not 0, and
  // D1 equals the carpet's dimension, as every D(q) does.
  const Boxes b = carpet();
  const double D = std::log(8.0) / std::log(3.0);
  const app::MultiSpectra s = b.spectra(1, b.scales());
  EXPECT_NEAR(informationSum((*b.attr.quad)[3], *b.attr.nbPt), std::log(1.0 / 8), 1e-15);
  EXPECT_NEAR(s.D1, D, 1e-12);
  for (Eigen::Index i = 0; i < s.q.size(); ++i)
    EXPECT_NEAR(s.Dq(i), D, 1e-12) << "q " << s.q(i);
  for (Eigen::Index i = 0; i < s.alpha.size(); ++i) {
    EXPECT_NEAR(s.alpha(i), -D, 1e-12);
    EXPECT_NEAR(s.Fa(i), -D, 1e-12);
  }
}

double binomialTau(double q) {
  return -std::log2(std::pow(0.3, q) + std::pow(0.7, q));
}

TEST(Spectra, BinomialCascadeFromItsIntegerMasses) {
  const Boxes b = binomialCascade(18);
  ASSERT_EQ(b.scales(), 19);
  EXPECT_EQ((*b.attr.quad)[0].size(), 18u);   // 2^17 boxes of 18 distinct masses
  EXPECT_EQ((*b.attr.quad)[0][17].count, 1);  // the one box of 7^17 10
  const app::MultiSpectra s = b.spectra(2, b.scales());
  expectEach(s.Tq, s.q, binomialTau, 1e-9, "To(q)");
  const double D1 = -(0.3 * std::log2(0.3) + 0.7 * std::log2(0.7));
  EXPECT_NEAR(s.D1, D1, 1e-9);
  EXPECT_NEAR(s.D1, 0.881291, 5e-7);
  for (Eigen::Index i = 0; i < s.q.size(); ++i) {
    const double q = s.q(i);
    EXPECT_NEAR(s.Dq(i), q == 1 ? D1 : binomialTau(q) / (q - 1), 1e-9) << "q " << q;
  }
  for (Eigen::Index i = 0; i < s.alpha.size(); ++i) {
    EXPECT_NEAR(s.alpha(i), s.Tq(i) - s.Tq(i + 1), 1e-15);
    EXPECT_NEAR(s.Fa(i), s.q(i) * s.alpha(i) + s.Tq(i), 1e-15);
  }
}

TEST(Spectra, InformationSumsOfTheFirstScaleAndOfEmptyBoxes) {
  EXPECT_NEAR(informationSum({{0, 5}, {2, 2}}, 4), -std::log(2.0), 1e-15);  // empty boxes add nothing
  EXPECT_EQ(informationSum({{0, 5}}, 4), 0.0);
  // A range from the first scale: the size 1 row's sum is ln(1/nbPt); from the second it is not read.
  const Boxes b = square();
  EXPECT_NEAR(b.spectra(1, 3).D1, 2.0, 1e-12);
  EXPECT_NEAR(b.spectra(2, 5).D1, 2.0, 1e-12);
}

TEST(Spectra, CorrelationMomentsGiveDEverywhereButAtQZero) {
  app::MultiAttr attr;
  attr.type = 2;
  attr.qMin = -3;
  attr.qMax = 3;
  attr.pas = col({1, 3, 5, 7, 9});
  rt::Matrix Mq(5, 7);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c)
      Mq(r, c) = 3 * std::pow(attr.pas(r), (c - 3) * 1.3);
  const app::MultiSpectra s = calcSpectra(Mq, attr.pas, attr, {1, 5, -3, 3});
  for (Eigen::Index i = 0; i < 7; ++i) {
    EXPECT_NEAR(s.Tq(i), 1.3 * s.q(i), 1e-12);
    if (s.q(i) == 0)
      EXPECT_FALSE(std::isfinite(s.Dq(i)));
    else
      EXPECT_NEAR(s.Dq(i), 1.3, 1e-12);
  }
  EXPECT_TRUE(std::isnan(s.D1));  // correlation has no information dimension
  for (Eigen::Index i = 0; i < 6; ++i) {
    EXPECT_NEAR(s.alpha(i), -1.3, 1e-12);
    EXPECT_NEAR(s.Fa(i), -1.3, 1e-12);
  }
  // The moments of q = 0 are equal: To(0) is 0 exactly, D(0) = 0 / 0 NaN, which the comment passes over.
  EXPECT_EQ(s.Tq(3), 0.0);
  EXPECT_TRUE(std::isnan(s.Dq(3)));
  EXPECT_EQ(dqComment(s, 2), "Dmin : 1.300000   Dmax : 1.300000   D1 : 1.300000");

  // A narrowed range keeps the columns of its own q.
  const app::MultiSpectra part = calcSpectra(Mq, attr.pas, attr, {2, 4, 1, 2});
  ASSERT_EQ(part.q.size(), 2);
  EXPECT_EQ(part.q(0), 1);
  EXPECT_NEAR(part.Tq(1), 2.6, 1e-12);
}

TEST(Spectra, D1GoesIntoTheRowOfQOneOnly) {
  Boxes b = square();
  b.Mq(2, 0) = 0;  // To(-10) is no longer finite
  const app::MultiSpectra s = b.spectra(1, b.scales());
  EXPECT_FALSE(std::isfinite(s.Tq(0)));
  EXPECT_FALSE(std::isfinite(s.Dq(0)));
  EXPECT_NEAR(s.Dq(11), 2.0, 1e-12);  // q = 1
  EXPECT_NEAR(s.Dq(1), 2.0, 1e-12);

  // Without q = 1 shown there is no D1, and D(q) is To / (q - 1) throughout.
  const app::MultiSpectra high = b.spectra(1, b.scales(), 2, 10);
  EXPECT_TRUE(std::isnan(high.D1));
  for (Eigen::Index i = 0; i < high.q.size(); ++i)
    EXPECT_NEAR(high.Dq(i), 2.0, 1e-12);
  EXPECT_EQ(dqComment(high, 1), "Dmin : 2.000000   Dmax : 2.000000   D0 : ");
}

TEST(Spectra, DegenerateRanges) {
  const Boxes b = square();
  // One q: no alpha, and the f(alpha) comment holds no value.
  const app::MultiSpectra one = b.spectra(1, b.scales(), 3, 3);
  EXPECT_EQ(one.q.size(), 1);
  EXPECT_EQ(one.alpha.size(), 0);
  EXPECT_EQ(one.Fa.size(), 0);
  EXPECT_EQ(faComment(one), "Alphamin :    Alphamax : ");

  // One scale: nothing to fit, every spectrum NaN, no throw.
  const app::MultiSpectra flat = b.spectra(3, 3);
  EXPECT_TRUE(flat.Tq.array().isNaN().all());
  EXPECT_TRUE(flat.Dq.array().isNaN().all());
  EXPECT_TRUE(std::isnan(flat.D1));
  EXPECT_EQ(dqComment(flat, 1), "Dmin : NaN   Dmax : NaN   D0 : NaN");

  // A range or a q off the moments is an index error; so is a box size without its masses.
  for (const SpectraRange& r :
       {SpectraRange{0, 3, -10, 10}, SpectraRange{1, 6, -10, 10}, SpectraRange{4, 3, -10, 10},
        SpectraRange{1, 5, -11, 10}, SpectraRange{1, 5, 0, 11}})
    EXPECT_THROW(calcSpectra(b.Mq, b.attr.pas, b.attr, r), rt::RuntimeError) << r.imin << " " << r.imax;
  app::MultiAttr missing = b.attr;
  missing.quad = std::make_shared<const app::BoxMasses>(1);
  EXPECT_THROW(calcSpectra(b.Mq, b.attr.pas, missing, {1, 5, -10, 10}), rt::RuntimeError);
}

TEST(Spectra, CommentsPassOverNaNAndWriteInfinities) {
  app::MultiSpectra s;
  s.q = col({-1, 0, 1});
  s.Dq = col({nan, 1.5, std::numeric_limits<double>::infinity()});
  s.alpha = col({0.25, nan});
  EXPECT_EQ(dqComment(s, 1), "Dmin : 1.500000   Dmax : Inf   D0 : 1.500000");
  EXPECT_EQ(dqComment(s, 2), "Dmin : 1.500000   Dmax : Inf   D1 : Inf");
  EXPECT_EQ(faComment(s), "Alphamin : 0.250000   Alphamax : 0.250000");
}

// ---- typed ranges ---------------------------------------------------------------------------------------

TEST(TypedRange, BoundsOnTheScalesOneThreeFiveSeven) {
  const Column x = col({1, 3, 5, 7});
  struct Case {
    const char* text;
    bool lower;
    int other;     // the bound in force
    int expected;  // the new IMIN or IMAX; 0 when refused
  };
  const Case cases[] = {{"3", true, 4, 2},   {"4", true, 4, 2},    {" 1 ", true, 4, 1}, {"7", true, 4, 0},
                        {"9", true, 4, 0},   {"0.5", true, 4, 0},  {"5", true, 3, 0},   {"6", false, 1, 3},
                        {"9", false, 1, 4},  {"0.5", false, 1, 0}, {"3", false, 2, 0},  {"", true, 4, 0},
                        {"abc", true, 4, 0}, {"1 2", false, 1, 0}, {"NaN", false, 1, 0}};
  for (const Case& c : cases) {
    const RangeOutcome r = c.lower ? typedLower(x, c.text, c.other) : typedUpper(x, c.text, c.other);
    const auto* range = std::get_if<estimation_window::IndexRange>(&r);
    if (c.expected == 0) {
      EXPECT_EQ(range, nullptr) << (c.lower ? "lower " : "upper ") << c.text;
    } else {
      ASSERT_NE(range, nullptr) << (c.lower ? "lower " : "upper ") << c.text;
      EXPECT_EQ(c.lower ? range->i1 : range->i2, c.expected) << c.text;
      EXPECT_EQ(c.lower ? range->i2 : range->i1, c.other) << c.text;
    }
  }
  EXPECT_EQ(std::get<estimation_window::FitRefused>(typedLower(x, "abc", 4)).message,
            "Bounds must be numbers.");
  EXPECT_FALSE(rangeRefusal(1, 2, 2));
  EXPECT_TRUE(rangeRefusal(1, 1, 2));
  EXPECT_TRUE(rangeRefusal(0, 2, 2));
  EXPECT_TRUE(rangeRefusal(1, 3, 2));
}

TEST(TypedRange, QIsPutOnTheGridThenClamped) {
  struct Case {
    const char* text;
    bool lower;
    double gridMin;
    Eigen::Index columns;
    double other;  // the other bound in force
    std::optional<double> expected;
  };
  const Case cases[] = {{"-15", true, -10, 21, 4, -10},
                        {"7", true, -10, 21, 4, 4},
                        {"-3", true, -10, 21, 4, -3},
                        {"1", false, -10, 21, 2, 2},
                        {"12", false, -10, 21, 2, 10},
                        {"2.4", false, -10, 21, 0, 2},
                        {"2.5", false, -10, 21, 0, 3},
                        {"-2.5", true, -10, 21, 4, -2},
                        {"0", true, -2.5, 6, 2.5, 0.5},
                        {"-1", true, -2.5, 6, 2.5, -0.5},
                        {"0.1", true, -2.5, 6, 2.5, 0.5},
                        {"9", false, -2.5, 6, -2.5, 2.5},
                        {"", true, -10, 21, 4, std::nullopt},
                        {"abc", false, -10, 21, 4, std::nullopt},
                        {"NaN", false, -10, 21, 4, std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<double> q = c.lower ? typedQMin(c.text, c.gridMin, c.columns, c.other)
                                            : typedQMax(c.text, c.gridMin, c.columns, c.other);
    EXPECT_EQ(q, c.expected) << (c.lower ? "QMIN " : "QMAX ") << c.text;
  }
}

// ---- the report -----------------------------------------------------------------------------------------

std::string golden(const char* name) {
  std::ifstream in(std::filesystem::path(MORVALIS_TEST_SOURCE_DIR) / "golden" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two scales and q -1 .. 1 of a correlation: To(q) = q, D(0) undefined.
app::Multi smallCorrelation() {
  app::Multi m;
  m.Mq.resize(2, 3);
  m.Mq << 4, 1, 0.25, 2, 1, 0.5;
  m.x = col({1, 2});
  m.setSpectra({col({-1, 0, 1}), col({-1, 0, 1}), col({1, nan, 1}), col({-1, -1}), col({-1, -1})});
  return m;
}

TEST(Report, GoldenFile) {
  EXPECT_EQ(multiReport("map.tif", -1, 1, smallCorrelation(), -1), golden("multiReport.txt"));
}

TEST(Report, NarrowedQHoldsTheShownColumnsOnly) {
  const app::Multi whole = smallCorrelation();
  app::Multi m = whole;
  m.setSpectra({col({0, 1}), col({0, 1}), col({nan, 1}), col({-1}), col({-1})});
  const std::string text = multiReport("a.bmp", 0, 1, m, -1);
  EXPECT_NE(text.find("QMin : 0\nQMax : 1\n\n"), std::string::npos);
  EXPECT_NE(text.find("eps\\q\t0\t1\n1\t1\t0,25\n2\t1\t0,5\n\nTo(q)\n"), std::string::npos);
  EXPECT_NE(text.find("\nD(q)\nq\tD(q)\n0\tNaN\n1\t1\n"), std::string::npos);

  // One q: the f(alpha) table is its two title lines, which end the file.
  m.setSpectra({col({1}), col({1}), col({1}), Column(0), Column(0)});
  const std::string one = multiReport("a.bmp", 1, 1, m, -1);
  const std::string end = "\nF(alpha)\nalpha\tF(alpha)\n";
  EXPECT_EQ(one.substr(one.size() - end.size()), end);
  EXPECT_NE(one.find("eps\\q\t1\n1\t0,25\n2\t0,5\n"), std::string::npos);

  // Fractional q keep their fraction in every place.
  EXPECT_EQ(strAttr(-2.5, 0.5), "QMin : -2.5\nQMax : 0.5\n\n");
  m.setSpectra({col({2}), col({1}), col({1}), Column(0), Column(0)});
  EXPECT_THROW(multiReport("a.bmp", 2, 2, m, -1), rt::RuntimeError);  // no column for q = 2
}

}  // namespace
}  // namespace multifractal
