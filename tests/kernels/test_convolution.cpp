// Gaussian smoothing of series and curves: closed-form answers (constants, ramps, cosines, regular
// polygons, straight lines, sine waves), the extension layout, refused inputs, the by-name entry, and
// agreement of both computing methods with a direct sum on random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <thread>

#include "kernels/convolution.h"
#include "kernels/convolutionDirect.h"
#include "kernels/correlationBuffer.h"  // BufferLedger: the buffers mapped from the system
#include "kernels/kernelTable.h"
#include "referenceNetConv.h"

namespace kernels {
namespace {

using std::numbers::pi;

constexpr Extension allExtensions[] = {Extension::cyclic, Extension::symmetric, Extension::constant};
constexpr SmoothingMethod bothMethods[] = {SmoothingMethod::direct, SmoothingMethod::transform};

std::vector<double> randomValues(std::size_t n, std::uint32_t seed, double scale = 1) {
  std::mt19937 engine(seed);
  std::vector<double> v(n);
  for (double& x : v)
    x = scale * (double(engine()) / double(std::mt19937::max()) - 0.5);
  return v;
}

std::vector<double> column(const Eigen::MatrixXd& m, Eigen::Index k) {
  return std::vector<double>(m.col(k).data(), m.col(k).data() + m.rows());
}

double maxAbsDifference(const std::vector<double>& a, const std::vector<double>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// σ of step k (1-based) as the schedule defines it: the variance grows by var · t per step.
double sigmaOf(int k, double var, std::size_t t) {
  return std::sqrt(k * var * double(t));
}

TEST(ConvolveSeries, ConstantStaysConstantAndMeasuresZero) {
  const std::vector<double> y(50, 3.25);
  for (Extension e : allExtensions)
    for (SmoothingMethod m : bothMethods) {
      SCOPED_TRACE(testing::Message() << int(e) << "/" << int(m));
      const SeriesConvolution r = convolveSeries(y, 3, 0.2, e, nullptr, m);
      EXPECT_LE((r.conv.array() - 3.25).abs().maxCoeff(), 1e-12);
      for (double v : r.extended)
        EXPECT_EQ(v, 3.25);
      for (double f : r.fy)
        EXPECT_LE(std::abs(f), 1e-12);
    }
}

TEST(ConvolveSeries, RampInteriorIsUnchanged) {
  // A symmetric kernel reproduces a straight line wherever it does not reach the extension.
  std::vector<double> y(600);
  for (std::size_t i = 0; i < y.size(); ++i)
    y[i] = 7 - 0.5 * double(i);
  for (Extension e : allExtensions)
    for (SmoothingMethod m : bothMethods) {
      SCOPED_TRACE(testing::Message() << int(e) << "/" << int(m));
      const SeriesConvolution r = convolveSeries(y, 4, 0.005, e, nullptr, m);
      for (int k = 0; k < 4; ++k) {
        const auto reach = std::int64_t(std::ceil(8.6 * sigmaOf(k + 1, 0.005, y.size())));
        for (std::int64_t i = reach; i < std::int64_t(y.size()) - reach; ++i)
          ASSERT_NEAR(r.conv(i, k), y[std::size_t(i)], 1e-10) << "step " << k + 1 << " point " << i;
      }
    }
}

TEST(ConvolveSeries, CosinesAreEigenvectorsOfTheirExtension) {
  // Cyclic: cos(2π m i / t) is periodic with period t; symmetric: cos(π m (i + ½) / t) is even about
  // both half-sample ends. Smoothing multiplies each by the Gaussian's spectrum exp(-σ²ω²/2) (the
  // sampled kernel's aliases are below 1e-15 for σ ≥ 2 at these low frequencies).
  const std::size_t t = 90;
  struct Case {
    Extension extension;
    double omega;
    double phase;
  };
  const Case cases[] = {{Extension::cyclic, 2 * pi * 3 / t, 0}, {Extension::symmetric, pi * 5 / t, 0.5}};
  for (const Case& c : cases)
    for (SmoothingMethod m : bothMethods) {
      SCOPED_TRACE(testing::Message() << int(c.extension) << "/" << int(m));
      std::vector<double> y(t);
      for (std::size_t i = 0; i < t; ++i)
        y[i] = std::cos(c.omega * (double(i) + c.phase));
      const double var = 4.0 / t;  // σ_k = 2 √k
      const SeriesConvolution r = convolveSeries(y, 5, var, c.extension, nullptr, m);
      for (int k = 0; k < 5; ++k) {
        const double sigma = sigmaOf(k + 1, var, t);
        EXPECT_NEAR(r.fx[std::size_t(k)], sigma, 1e-12);
        const double gain = std::exp(-0.5 * sigma * sigma * c.omega * c.omega);
        for (std::size_t i = 0; i < t; ++i)
          ASSERT_NEAR(r.conv(Eigen::Index(i), k), gain * y[i], 1e-12);
      }
    }
}

TEST(ConvolveSeries, ExtendedSignalLayout) {
  const std::vector<double> y{4, -1, 2.5, 8, 0.5, 3, -2};
  for (Extension e : allExtensions) {
    SCOPED_TRACE(int(e));
    const SeriesConvolution r = convolveSeries(y, 2.7, 0.3, e);
    EXPECT_EQ(r.conv.cols(), 2);  // floor(2.7) steps
    EXPECT_EQ(r.conv.rows(), 7);
    const auto d = std::int64_t(r.extended.size() - y.size()) / 2;
    ASSERT_EQ(r.extended.size(), y.size() + 2 * std::size_t(d));
    // The last step's kernel reaches ceil(8.6 σ_2) points, σ_2 = √(2 · 0.3 · 7).
    EXPECT_EQ(d, std::int64_t(std::ceil(8.6 * sigmaOf(2, 0.3, 7))));
    for (std::int64_t k = 0; k < std::int64_t(r.extended.size()); ++k)
      ASSERT_EQ(r.extended[std::size_t(k)], reference::extended(y, k - d, int(e))) << k;
  }
  // Spelled out once for each extension around the first point.
  const std::vector<double> s{1, 2, 3};
  EXPECT_EQ(reference::extended(s, -1, 1), 3);
  EXPECT_EQ(reference::extended(s, -1, 2), 1);
  EXPECT_EQ(reference::extended(s, -2, 2), 2);
  EXPECT_EQ(reference::extended(s, 4, 2), 2);
  EXPECT_EQ(reference::extended(s, -5, 3), 1);
}

TEST(ConvolveSeries, OneAndTwoPoints) {
  for (Extension e : allExtensions)
    for (SmoothingMethod m : bothMethods) {
      SCOPED_TRACE(testing::Message() << int(e) << "/" << int(m));
      const SeriesConvolution one = convolveSeries({5.5}, 3, 1, e, nullptr, m);
      EXPECT_LE((one.conv.array() - 5.5).abs().maxCoeff(), 1e-12);
      for (double f : one.fy)
        EXPECT_NEAR(f, 0, 1e-12);
      const SeriesConvolution two = convolveSeries({1, 3}, 40, 1, e, nullptr, m);
      ASSERT_EQ(two.conv.rows(), 2);
      // Wide kernels average the two values (the constant extension keeps them apart by symmetry).
      EXPECT_NEAR(two.conv(0, 39) + two.conv(1, 39), 4, 1e-12);
      if (e != Extension::constant) {
        EXPECT_NEAR(two.conv(0, 39), 2, 1e-9);
      }
    }
}

TEST(ConvolveSeries, BrownianSeriesMeasuresDimensionThreeHalves) {
  // A random walk has total variation ~ t σ^-1/2 at scale σ, so fy = TV / σ ~ σ^-1.5.
  std::mt19937 engine(11);
  std::vector<double> y(1 << 14);
  double level = 0;
  for (double& v : y)
    v = level += (engine() & 1) ? 1 : -1;
  const SeriesConvolution r = convolveSeries(y, 200, 16.0 / double(y.size()), Extension::constant);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = double(r.fx.size());
  for (std::size_t k = 0; k < r.fx.size(); ++k) {
    const double lx = std::log(r.fx[k]), ly = std::log(r.fy[k]);
    sx += lx, sy += ly, sxx += lx * lx, sxy += lx * ly;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(slope, -1.5, 0.1);
}

TEST(ConvolveSeries, BothMethodsEqualTheDirectSumOnRandomSeries) {
  for (std::size_t t : {1u, 2u, 3u, 7u, 50u, 64u, 101u})
    for (double var : {0.004, 0.3, 1.0})
      for (Extension e : allExtensions)
        for (SmoothingMethod m :
             {SmoothingMethod::automatic, SmoothingMethod::direct, SmoothingMethod::transform}) {
          SCOPED_TRACE(testing::Message()
                       << "t " << t << " var " << var << " ext " << int(e) << " method " << int(m));
          const std::vector<double> y = randomValues(t, std::uint32_t(t * 31 + int(e)), 200);
          const SeriesConvolution r = convolveSeries(y, 12, var, e, nullptr, m);
          for (int k = 0; k < 12; ++k) {
            const std::vector<double> expected = reference::smooth(y, r.fx[std::size_t(k)], int(e));
            ASSERT_LE(maxAbsDifference(column(r.conv, k), expected), 1e-9 * 200) << "step " << k + 1;
          }
        }
}

// Σ |y[i+1] − y[i]| over the t values, the closing pair included when the extension is cyclic.
double referenceVariation(const std::vector<double>& y, Extension e) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < y.size(); ++i)
    sum += std::abs(y[i + 1] - y[i]);
  return e == Extension::cyclic ? sum + std::abs(y.front() - y.back()) : sum;
}

TEST(ConvolveSeries, WideKernelsEqualTheDirectSumOnLongerSeries) {
  // Wide kernels pass few frequencies, and their smoothed signals are computed as several interleaved
  // sub-sampled transforms; these lengths (prime, even, with awkward remainders) and widths give
  // from 4 to a few dozen of them. The measure is checked too, as it is summed along the way.
  struct Case {
    std::size_t t;
    double var;
  };
  for (const Case c : {Case{2003, 0.5}, Case{1000, 0.3}, Case{4099, 0.05}})
    for (Extension e : allExtensions) {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " var " << c.var << " ext " << int(e));
      const std::vector<double> y = randomValues(c.t, std::uint32_t(c.t + int(e)), 200);
      const SeriesConvolution r = convolveSeries(y, 8, c.var, e);
      for (int k = 0; k < 8; ++k) {
        const double sigma = r.fx[std::size_t(k)];
        const std::vector<double> expected = reference::smooth(y, sigma, int(e));
        ASSERT_LE(maxAbsDifference(column(r.conv, k), expected), 1e-9 * 200) << "step " << k + 1;
        EXPECT_NEAR(r.fy[std::size_t(k)] * sigma, referenceVariation(expected, e), 1e-9 * 200 * double(c.t))
            << "step " << k + 1;
      }
    }
}

TEST(ConvolveSeries, EveryWayOfSummingEqualsTheDirectSum) {
  // Widths on both sides of each switch of the automatic choice (σ = 1, and where the transform starts
  // to pay at each length), series shorter than their kernels, lengths whose points (t + 2 with the
  // two edges) fill the direct sums' blocks of 1024 exactly or spill one point over, on 1 and 8 threads
  // and with the plain loops as well as the vector ones: every value within 1e-9 of the largest input
  // magnitude from the direct sum, the variation too, and the same bits whatever the thread count.
  struct Case {
    std::size_t t;
    double sigma1;  // σ of step 1
    int steps;
  };
  const Case cases[] = {{1, 1, 6},      {2, 0.8, 6},     {3, 1.7, 6},   {1022, 0.3, 14}, {1023, 2, 13},
                        {2047, 0.9, 7}, {4000, 0.3, 24}, {4000, 2, 24}, {4000, 6, 24},   {20000, 4, 16}};
  for (const Case& c : cases)
    for (Extension e : allExtensions) {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " sigma1 " << c.sigma1 << " ext " << int(e));
      const double var = c.sigma1 * c.sigma1 / double(c.t);
      const std::vector<double> y = randomValues(c.t, std::uint32_t(c.t * 7 + int(e)), 200);
      double largest = 0;
      for (double v : y)
        largest = std::max(largest, std::abs(v));
      std::vector<std::vector<double>> expected;
      for (int k = 1; k <= c.steps; ++k)
        expected.push_back(reference::smooth(y, sigmaOf(k, var, c.t), int(e)));
      std::optional<SeriesConvolution> firstOf[2];  // by plain (0) or vector (1) loops
      for (int threads : {1, 8})
        for (bool vector : {true, false}) {
          SCOPED_TRACE(testing::Message() << threads << " threads, vector loops " << vector);
          setThreadCount(threads);
          setDirectVectorSums(vector);
          const SeriesConvolution r = convolveSeries(y, c.steps, var, e);
          setThreadCount(0);
          setDirectVectorSums(true);
          for (int k = 0; k < c.steps; ++k) {
            ASSERT_LE(maxAbsDifference(column(r.conv, k), expected[std::size_t(k)]), 1e-9 * largest)
                << "step " << k + 1;
            EXPECT_NEAR(r.fy[std::size_t(k)] * r.fx[std::size_t(k)],
                        referenceVariation(expected[std::size_t(k)], e), 1e-9 * largest * double(c.t))
                << "step " << k + 1;
          }
          std::optional<SeriesConvolution>& first = firstOf[vector ? 1 : 0];
          if (!first) {
            first = r;
          } else {
            EXPECT_TRUE(first->conv == r.conv);
            EXPECT_EQ(first->fy, r.fy);
          }
        }
    }
}

// Each of the first `steps` columns of r (smoothed with variance `var`) equals the direct sum within
// `tolerance`, and its length fy · fx the polygon length of the direct sums.
void expectCurveEqualsDirectSum(const CurveConvolution& r, const std::vector<double>& x,
                                const std::vector<double>& y, Extension e, int steps, double var,
                                double tolerance) {
  const std::size_t t = x.size();
  for (int k = 0; k < steps; ++k) {
    const double sigma = sigmaOf(k + 1, var, t);
    const std::vector<double> sx = reference::smooth(x, sigma, int(e)),
                              sy = reference::smooth(y, sigma, int(e));
    ASSERT_LE(maxAbsDifference(column(r.convc, k), sx), tolerance) << "step " << k + 1;
    ASSERT_LE(maxAbsDifference(column(r.convl, k), sy), tolerance) << "step " << k + 1;
    double length = 0;
    for (std::size_t i = 0; i + 1 < t; ++i)
      length += std::hypot(sx[i + 1] - sx[i], sy[i + 1] - sy[i]);
    if (e == Extension::cyclic) length += std::hypot(sx[0] - sx[t - 1], sy[0] - sy[t - 1]);
    EXPECT_NEAR(r.fy[std::size_t(k)] * r.fx[std::size_t(k)], length, 1e-9 * 500 * double(t))
        << "step " << k + 1;
  }
}

TEST(ConvolveSeries, LargeResultWrittenPastTheCachesEqualsTheDirectSum) {
  // A result of more than 64 MB is written by streaming stores: a few of its columns checked.
  const std::size_t t = 700'000;
  const int steps = 12;
  const double var = 0.49 / double(t);  // σ from 0.7 to 2.4
  const std::vector<double> y = randomValues(t, 77, 200);
  const SeriesConvolution r = convolveSeries(y, steps, var, Extension::symmetric);
  for (int k : {0, 5, steps - 1}) {
    const std::vector<double> expected = reference::smooth(y, r.fx[std::size_t(k)], 2);
    ASSERT_LE(maxAbsDifference(column(r.conv, k), expected), 1e-9 * 100) << "step " << k + 1;
    EXPECT_NEAR(r.fy[std::size_t(k)] * r.fx[std::size_t(k)],
                referenceVariation(expected, Extension::symmetric), 1e-9 * 100 * double(t))
        << "step " << k + 1;
  }
}

TEST(ConvolveCurve, DirectSumsOverSeveralBlocksEqualTheDirectSum) {
  // A curve long enough for several blocks of the direct sums, at widths on both sides of the switch
  // to the transform, on 1 and 8 threads.
  const std::size_t t = 2500;
  const std::vector<double> x = randomValues(t, 17, 500), y = randomValues(t, 18, 500);
  for (Extension e : allExtensions)
    for (int threads : {1, 8}) {
      SCOPED_TRACE(testing::Message() << "ext " << int(e) << ", " << threads << " threads");
      setThreadCount(threads);
      const CurveConvolution r = convolveCurve(x, y, e, 12, 4.0 / double(t), true);
      setThreadCount(0);
      expectCurveEqualsDirectSum(r, x, y, e, 12, 4.0 / double(t), 1e-9 * 250);
    }
}

TEST(ConvolveCurve, WideKernelsEqualTheDirectSumOnLongerCurves) {
  const std::size_t t = 2003;
  for (Extension e : allExtensions) {
    SCOPED_TRACE(int(e));
    const std::vector<double> x = randomValues(t, 7, 500), y = randomValues(t, 8, 500);
    expectCurveEqualsDirectSum(convolveCurve(x, y, e, 6, 0.4, false), x, y, e, 6, 0.4, 1e-9 * 500);
  }
}

TEST(ConvolveSeries, ResultDoesNotDependOnTheThreadCount) {
  const std::vector<double> y = randomValues(3000, 5);
  for (double var : {0.01, 0.5}) {  // narrow kernels; wide ones, computed by sub-sampled transforms
    SCOPED_TRACE(var);
    setThreadCount(1);
    const SeriesConvolution one = convolveSeries(y, 9, var, Extension::constant);
    setThreadCount(4);
    const SeriesConvolution four = convolveSeries(y, 9, var, Extension::constant);
    setThreadCount(0);
    EXPECT_TRUE(one.conv == four.conv);
    EXPECT_EQ(one.fy, four.fy);
  }
}

TEST(ConvolveSeries, StepDoesNotDependOnWhereItsColumnLies) {
  // Steps 2 and 4 of var v are steps 1 and 2 of var 2v (same widths, same transform length), but
  // their columns start at other offsets in memory (t odd): the results must be the same bits.
  const std::size_t t = 3001;
  const std::vector<double> y = randomValues(t, 41, 200);
  for (Extension e : allExtensions) {
    SCOPED_TRACE(int(e));
    const SeriesConvolution four = convolveSeries(y, 4, 0.3, e);
    const SeriesConvolution two = convolveSeries(y, 2, 0.6, e);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(two.fx[std::size_t(k)], four.fx[std::size_t(2 * k + 1)]);
      EXPECT_TRUE(column(two.conv, k) == column(four.conv, 2 * k + 1)) << "step " << k + 1;
      EXPECT_EQ(two.fy[std::size_t(k)], four.fy[std::size_t(2 * k + 1)]) << "step " << k + 1;
    }
  }
}

TEST(ConvolveSeries, CallersOnSeveralThreadsAtOnceGetWhatEachGetsAlone) {
  // Each call plans its own lengths, under the one planner lock, and frees its plans as it ends while
  // the others execute theirs.
  const std::vector<double> a = randomValues(5000, 21), b = randomValues(7001, 22);
  const SeriesConvolution soloA =
      convolveSeries(a, 6, 0.02, Extension::symmetric, nullptr, SmoothingMethod::transform);
  const SeriesConvolution soloB =
      convolveSeries(b, 6, 0.02, Extension::cyclic, nullptr, SmoothingMethod::transform);
  std::vector<SeriesConvolution> results(8);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < results.size(); ++i)
    callers.emplace_back([&, i] {
      results[i] = i % 2 == 0
                       ? convolveSeries(a, 6, 0.02, Extension::symmetric, nullptr, SmoothingMethod::transform)
                       : convolveSeries(b, 6, 0.02, Extension::cyclic, nullptr, SmoothingMethod::transform);
    });
  for (std::thread& c : callers)
    c.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "caller " << i);
    EXPECT_TRUE(results[i].conv == (i % 2 == 0 ? soloA : soloB).conv);
  }
}

// Every value of two results of the same call, compared bit for bit.
void expectSameBits(const CurveConvolution& a, const CurveConvolution& b) {
  EXPECT_TRUE(a.convc == b.convc);
  EXPECT_TRUE(a.convl == b.convl);
  EXPECT_TRUE((a.ptInflex == b.ptInflex).all());
  EXPECT_EQ(a.fx, b.fx);
  EXPECT_EQ(a.fy, b.fy);
  EXPECT_EQ(a.extendedX, b.extendedX);
  EXPECT_EQ(a.extendedY, b.extendedY);
}

TEST(ConvolveCurve, CallsAgainWithACacheGiveTheSameBits) {
  // A caller that keeps what its last call set up (the command run again on one document: plans, and
  // work buffers written by the last call) gets, call after call, the very values of a call that set up
  // everything afresh, also after a call on another length (which sets up lengths of its own and drops
  // the others) and on fewer threads. The transform is forced for every
  // step with σ ≥ 1, narrower ones are summed. With 140,000 points (n = 147,456), the step of σ = 5.3
  // goes back by one transform of length n, that of σ = 7.5 by two phases of n/2 values, transformed in
  // place (beyond 65,536 values), the wider ones by shorter phases, out of place.
  struct Case {
    const char* name;
    std::size_t t;
    double var;
    int threads;
  };
  const Case cases[] = {
      {"short, wide steps, one thread", 3000, 0.05, 1},
      {"short, wide steps, four threads", 3000, 0.05, 4},
      {"phases transformed in place, four threads", 140'000, 2e-4, 4},
      {"narrow steps summed beside wide ones, three threads", 5000, 1e-4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setThreadCount(c.threads);
    const std::vector<double> x = randomValues(c.t, 51, 300), y = randomValues(c.t, 52, 300);
    const std::vector<double> other = randomValues(c.t / 2 + 77, 53, 300);
    const auto call = [&](const std::vector<double>& cx, const std::vector<double>& cy,
                          SmoothingCache* cache) {
      return convolveCurve(cx, cy, Extension::cyclic, 5, c.var, true, nullptr, SmoothingMethod::transform,
                           cache);
    };
    const CurveConvolution fresh = call(x, y, nullptr);
    SmoothingCache cache;
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run);
      expectSameBits(call(x, y, &cache), fresh);
      if (run == 2) {
        setThreadCount(1);
        call(other, other, &cache);
        setThreadCount(c.threads);
      }
    }
    // A series smoothed with the curve's cache, and again.
    const SeriesConvolution freshSeries =
        convolveSeries(x, 5, c.var, Extension::symmetric, nullptr, SmoothingMethod::transform);
    for (int run = 1; run <= 2; ++run) {
      const SeriesConvolution again =
          convolveSeries(x, 5, c.var, Extension::symmetric, nullptr, SmoothingMethod::transform, &cache);
      EXPECT_TRUE(again.conv == freshSeries.conv) << "series run " << run;
      EXPECT_EQ(again.fy, freshSeries.fy) << "series run " << run;
    }
  }
  setThreadCount(0);
}

TEST(ConvolveCurve, ACacheHoldsWhatItsLastCallUsed) {
  // A cache holds the work buffers of its last call only: after a call on four threads (whose steps run
  // four at a time, each on buffers of its own), a call on one thread leaves in it what a call on one
  // thread leaves in a cache of its own. Compared in the kernels' buffers mapped from the system (from
  // 4 MB on: 600,000 points transform at n = 655,360). Once the caches go, none of their buffers is left.
  const std::vector<double> x = randomValues(600'000, 61), y = randomValues(600'000, 62);
  const auto call = [&](int threads, SmoothingCache& cache) {
    setThreadCount(threads);
    convolveCurve(x, y, Extension::cyclic, 4, 1e-3, false, nullptr, SmoothingMethod::transform, &cache);
    setThreadCount(0);
  };
  const std::uint64_t before = BufferLedger::live();
  std::uint64_t afterFourThenOne = 0, afterOne = 0;
  {
    SmoothingCache fourThenOne, oneAlone;
    call(4, fourThenOne);
    call(1, fourThenOne);
    afterFourThenOne = BufferLedger::live() - before;
    call(1, oneAlone);
    afterOne = BufferLedger::live() - before - afterFourThenOne;
  }
  EXPECT_GT(afterOne, 0u);
  EXPECT_EQ(afterFourThenOne, afterOne);
  EXPECT_EQ(BufferLedger::live(), before);
}

// The distance from vertex 0 of the polygon with vertices R (cos(iα), sin(iα)) to the point s vertices
// further along its sides: by symmetry, the chord of every pair s apart.
double arcPolygonChord(double radius, double alpha, double s) {
  const double j = std::floor(s), f = s - j;
  const double px = (1 - f) * std::cos(j * alpha) + f * std::cos((j + 1) * alpha);
  const double py = (1 - f) * std::sin(j * alpha) + f * std::sin((j + 1) * alpha);
  return radius * std::hypot(px - 1, py);
}

TEST(ConvolveCurve, RegularPolygonShrinksAboutItsCentre) {
  // Cyclic smoothing of the vertices of a regular N-gon multiplies the vertex offsets from the centre
  // by exp(-σ²(2π/N)²/2): the polygon keeps its centre and shape, its length shrinks by that factor.
  // Its scale is the chord of the input polygon from a vertex to the point σ further along its sides.
  const int n = 60;
  const double r0 = 100, cx = 300, cy = 200;
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[std::size_t(i)] = cx + r0 * std::cos(2 * pi * i / n);
    y[std::size_t(i)] = cy + r0 * std::sin(2 * pi * i / n);
  }
  for (SmoothingMethod m : bothMethods) {
    SCOPED_TRACE(int(m));
    const CurveConvolution r = convolveCurve(x, y, Extension::cyclic, 6, 0.05, true, nullptr, m);
    for (int k = 0; k < 6; ++k) {
      const double sigma = sigmaOf(k + 1, 0.05, n);
      const double radius = r0 * std::exp(-0.5 * sigma * sigma * std::pow(2 * pi / n, 2));
      for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(r.convc(i, k), cx + radius * std::cos(2 * pi * i / n), 1e-9);
        ASSERT_NEAR(r.convl(i, k), cy + radius * std::sin(2 * pi * i / n), 1e-9);
      }
      const double chord = arcPolygonChord(r0, 2 * pi / n, sigma);
      EXPECT_NEAR(r.fx[std::size_t(k)], chord, 1e-9);
      EXPECT_NEAR(r.fy[std::size_t(k)], 2 * n * radius * std::sin(pi / n) / chord, 1e-9);
    }
    EXPECT_EQ(r.ptInflex.cast<int>().sum(), 0);
  }
}

// The vertices of a curve of unit segments, drawn by a turtle: the start directions (degrees) are the
// sides of the initiator, each side replaced `levels` times by sides turned by the generator's angles.
// Closed: the last vertex, back at the start, is left out.
struct TurtleCurve {
  std::vector<double> x, y;
};
TurtleCurve selfSimilarCurve(std::vector<double> directions, const std::vector<double>& generator, int levels,
                             bool closed) {
  for (int l = 0; l < levels; ++l) {
    std::vector<double> next;
    next.reserve(directions.size() * generator.size());
    for (double d : directions)
      for (double g : generator)
        next.push_back(d + g);
    directions = std::move(next);
  }
  TurtleCurve c{{0}, {0}};
  for (double d : directions) {
    c.x.push_back(c.x.back() + std::cos(d * pi / 180));
    c.y.push_back(c.y.back() + std::sin(d * pi / 180));
  }
  if (closed) c.x.pop_back(), c.y.pop_back();
  return c;
}

// Least-squares slope of log fy against log fx over the steps whose width σ_k lies in [low, high].
double fittedSlope(const CurveConvolution& r, double var, std::size_t t, double low, double high) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
  for (std::size_t k = 0; k < r.fx.size(); ++k) {
    const double sigma = sigmaOf(int(k) + 1, var, t);
    if (sigma < low * (1 - 1e-12) || sigma > high * (1 + 1e-12)) continue;
    const double lx = std::log(r.fx[k]), ly = std::log(r.fy[k]);
    sx += lx, sy += ly, sxx += lx * lx, sxy += lx * ly, n += 1;
  }
  EXPECT_GE(n, 2);
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(ConvolveCurve, MeasuredLengthScalesAsMinusTheDimension) {
  // Curves of unit segments: the smoothed length counted in steps of the chord r_k falls as r_k^-D.
  // A width of σ points spans about σ^(1/D) pixels along a fractal: fitted against σ the slope would
  // be 1/D − 2 (−1.21 for the Koch curve), so both fractals tell a scale in pixels from one in points.
  // The straight line and the circle have r_k = σ_k (nearly, for the circle) and D = 1.
  const std::vector<double> koch{0, 60, -60, 0};                      // D = log 4 / log 3
  const std::vector<double> minkowski{0, 90, 0, -90, -90, 0, 90, 0};  // D = log 8 / log 4 = 1.5
  const double kochD = std::log(4.0) / std::log(3.0);
  struct Case {
    const char* name;
    TurtleCurve curve;
    Extension extension;
    double dimension;
    double tolerance;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"Koch curve, constant", selfSimilarCurve({0}, koch, 8, false), Extension::constant, kochD, 0.03});
  cases.push_back(
      {"Koch curve, symmetric", selfSimilarCurve({0}, koch, 8, false), Extension::symmetric, kochD, 0.03});
  cases.push_back({"Koch snowflake, cyclic", selfSimilarCurve({0, -120, 120}, koch, 7, true),
                   Extension::cyclic, kochD, 0.03});
  cases.push_back({"Minkowski curve, constant", selfSimilarCurve({0}, minkowski, 5, false),
                   Extension::constant, 1.5, 0.03});
  cases.push_back({"Minkowski island, cyclic", selfSimilarCurve({0, 90, 180, 270}, minkowski, 5, true),
                   Extension::cyclic, 1.5, 0.03});
  cases.push_back({"straight line, constant",
                   selfSimilarCurve(std::vector<double>(30000, 53.13), {0}, 0, false), Extension::constant, 1,
                   0.01});
  {
    const int n = 30000;
    const double radius = 0.5 / std::sin(pi / n);  // sides of 1
    TurtleCurve circle;
    for (int i = 0; i < n; ++i) {
      circle.x.push_back(radius * std::cos(2 * pi * i / n));
      circle.y.push_back(radius * std::sin(2 * pi * i / n));
    }
    cases.push_back({"circle, cyclic", circle, Extension::cyclic, 1, 0.01});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t t = c.curve.x.size();
    ASSERT_GE(t, 30000u);
    const double var = 64.0 / double(t);  // σ_k = 8 √k: 8 to 80 in 100 steps
    const CurveConvolution r = convolveCurve(c.curve.x, c.curve.y, c.extension, 100, var, false);
    EXPECT_NEAR(fittedSlope(r, var, t, 8, 80), -c.dimension, c.tolerance);
    // σ_1 = 8: the chord over every pair 8 points apart, to 0.5% where only some pairs are taken (the
    // Minkowski island's structure repeats every 8 points, which a sample at one phase would miss).
    const bool wraps = c.extension == Extension::cyclic;
    double sum = 0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; wraps ? i < t : i + 8 < t; ++i, ++pairs)
      sum += std::hypot(c.curve.x[(i + 8) % t] - c.curve.x[i], c.curve.y[(i + 8) % t] - c.curve.y[i]);
    EXPECT_NEAR(r.fx[0], sum / double(pairs), 0.005 * sum / double(pairs));
  }
}

TEST(ConvolveCurve, ChordOfAStraightLineIsTheWidth) {
  // Points one unit apart on a line: r_k = σ_k exactly, whole or fractional, over every extension, on
  // curves where the chords start at every point and at every second point (t ≥ 2 · 65536).
  for (std::size_t t : {50u, 140000u}) {
    const TurtleCurve line = selfSimilarCurve(std::vector<double>(t - 1, -30), {0}, 0, false);
    for (Extension e : {Extension::symmetric, Extension::constant}) {
      SCOPED_TRACE(testing::Message() << "t " << t << " ext " << int(e));
      const double var = 9.0 / double(t);  // σ_k = 3 √k: 3, 4.24, 5.20, 6, ...
      const CurveConvolution r = convolveCurve(line.x, line.y, e, 8, var, false);
      for (int k = 0; k < 8; ++k)
        EXPECT_NEAR(r.fx[std::size_t(k)], sigmaOf(k + 1, var, t), 1e-9) << "step " << k + 1;
    }
  }
}

TEST(ConvolveCurve, UnmeasuredChordsKeepTheScalesGrowing) {
  // Curves on which some widths have no chord (no pair of points that far apart, coincident points,
  // a closed curve past half its length): their steps still get growing scales, and fy · fx stays
  // the smoothed length. The rule itself is tested on plain chords in test_curveScale.cpp.
  struct Case {
    const char* name;
    std::vector<double> x, y;
    Extension extension;
    double steps, var;
    std::vector<double> expected;  // the scale of each step
  };
  std::vector<Case> cases;
  {
    // An open arc of 10 points, radius 50, 0.2 rad apart: σ_k = √(10 k) passes t − 1 = 9 after step 8.
    Case c{"open curve shorter than the width", {}, {}, Extension::constant, 11, 1, {}};
    for (int i = 0; i < 10; ++i) {
      c.x.push_back(50 * std::cos(0.2 * i));
      c.y.push_back(50 * std::sin(0.2 * i));
    }
    // Steps 1 to 8: the chord of the arc √(10 k) points along it.
    for (int k = 1; k <= 8; ++k)
      c.expected.push_back(arcPolygonChord(50, 0.2, std::sqrt(10.0 * k)));
    // Steps 9 to 11: no pair; the chord of step 8 times σ_k / σ_8 = √(k / 8).
    const double c8 = c.expected.back();
    c.expected.push_back(c8 * std::sqrt(9.0 / 8));
    c.expected.push_back(c8 * std::sqrt(10.0 / 8));
    c.expected.push_back(c8 * std::sqrt(11.0 / 8));
    cases.push_back(c);
  }
  {
    // A closed 40-gon of radius 30: σ_k = √(40 k) reaches half the polygon, 20, at step 10; past it
    // chords shrink.
    Case c{"cyclic chord past half the curve", {}, {}, Extension::cyclic, 13, 1, {}};
    for (int i = 0; i < 40; ++i) {
      c.x.push_back(100 + 30 * std::cos(2 * pi * i / 40));
      c.y.push_back(100 + 30 * std::sin(2 * pi * i / 40));
    }
    // Steps 1 to 9: the chord of the polygon √(40 k) points along it; step 10: the diameter.
    for (int k = 1; k <= 9; ++k)
      c.expected.push_back(arcPolygonChord(30, 2 * pi / 40, std::sqrt(40.0 * k)));
    c.expected.push_back(60);
    // Steps 11 to 13: 60 times σ_k / σ_10 = √(k / 10).
    c.expected.push_back(60 * std::sqrt(11.0 / 10));
    c.expected.push_back(60 * std::sqrt(12.0 / 10));
    c.expected.push_back(60 * std::sqrt(13.0 / 10));
    cases.push_back(c);
  }
  {
    // 8 points alternating between (0, 0) and (3, 4), 5 apart; σ_k = √(4 k) = 2, √8, √12, 4.
    Case c{"coincident pairs at the first width", {}, {}, Extension::symmetric, 4, 0.5, {}};
    for (int i = 0; i < 8; ++i) {
      c.x.push_back(i % 2 == 0 ? 0 : 3);
      c.y.push_back(i % 2 == 0 ? 0 : 4);
    }
    // Step 2, the only one measured: a point √8 − 2 of the way from a place to the other, 5 (√8 − 2)
    // from the start. Step 1: pairs 2 apart coincide, chord 0. Step 3: 5 (1 − (√12 − 3)) = 2.68, not
    // above step 2. Step 4: pairs 4 apart coincide. Each is step 2 times σ_k / σ_2.
    const double s2 = 5 * (std::sqrt(8.0) - 2);
    c.expected = {s2 * 2 / std::sqrt(8.0), s2, s2 * std::sqrt(12.0 / 8), s2 * 4 / std::sqrt(8.0)};
    cases.push_back(c);
  }
  for (Extension e : allExtensions) {
    // No chord at all: the widths σ_k = √(0.5 t k).
    cases.push_back({"one point", {12}, {34}, e, 3, 0.5, {std::sqrt(0.5), 1, std::sqrt(1.5)}});
    cases.push_back({"coincident points",
                     std::vector<double>(30, 7),
                     std::vector<double>(30, -2),
                     e,
                     3,
                     0.5,
                     {std::sqrt(15.0), std::sqrt(30.0), std::sqrt(45.0)}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", ext " << int(c.extension));
    const std::size_t t = c.x.size();
    const CurveConvolution r = convolveCurve(c.x, c.y, c.extension, c.steps, c.var, false);
    ASSERT_EQ(r.fx.size(), c.expected.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_NEAR(r.fx[k], c.expected[k], 1e-9 * c.expected[k]) << "step " << k + 1;
      double length = 0;
      for (std::size_t i = 0; i + 1 < t; ++i)
        length += std::hypot(
            r.convc(Eigen::Index(i + 1), Eigen::Index(k)) - r.convc(Eigen::Index(i), Eigen::Index(k)),
            r.convl(Eigen::Index(i + 1), Eigen::Index(k)) - r.convl(Eigen::Index(i), Eigen::Index(k)));
      if (c.extension == Extension::cyclic)
        length += std::hypot(r.convc(0, Eigen::Index(k)) - r.convc(Eigen::Index(t - 1), Eigen::Index(k)),
                             r.convl(0, Eigen::Index(k)) - r.convl(Eigen::Index(t - 1), Eigen::Index(k)));
      EXPECT_NEAR(r.fy[k] * r.fx[k], length, 1e-9 * (1 + length)) << "step " << k + 1;
    }
  }
}

TEST(ConvolveCurve, CollinearPointsStayCollinearWithoutInflections) {
  // Unevenly spaced points on a slanted line, open (every extension) or walked there and back (cyclic).
  std::vector<double> x, y;
  for (int i = 0; i < 80; ++i) {
    const double s = 0.05 * i * i + 3 * std::sin(0.3 * i);
    x.push_back(120 + 0.6 * s);
    y.push_back(40 - 0.8 * s);
  }
  for (Extension e : allExtensions)
    for (SmoothingMethod m : bothMethods) {
      SCOPED_TRACE(testing::Message() << int(e) << "/" << int(m));
      const CurveConvolution r = convolveCurve(x, y, e, 8, 0.1, true, nullptr, m);
      for (Eigen::Index k = 0; k < r.convc.cols(); ++k)
        for (Eigen::Index i = 0; i < r.convc.rows(); ++i) {
          // Distance from the line through (120, 40) with direction (0.6, -0.8).
          const double off = 0.8 * (r.convc(i, k) - 120) + 0.6 * (r.convl(i, k) - 40);
          ASSERT_NEAR(off, 0, 1e-9) << "step " << k + 1 << " point " << i;
        }
      EXPECT_EQ(r.ptInflex.cast<int>().sum(), 0);
    }
}

TEST(ConvolveCurve, SineWaveInflectsAtItsZeroCrossings) {
  // y = A sin(2π i / 40) along x = i: smoothing only scales the wave, so the curvature changes sign at
  // each crossing of the axis (points 20 n); one mark at the crossing or the point after it.
  const int t = 400, period = 40;
  std::vector<double> x(t), y(t);
  for (int i = 0; i < t; ++i) {
    x[std::size_t(i)] = i;
    y[std::size_t(i)] = 15 * std::sin(2 * pi * i / period);
  }
  for (SmoothingMethod m : bothMethods) {
    SCOPED_TRACE(int(m));
    const CurveConvolution r = convolveCurve(x, y, Extension::constant, 3, 0.01, true, nullptr, m);
    for (int k = 0; k < 3; ++k) {
      std::vector<int> marked;
      for (int i = 60; i < t - 60; ++i)
        if (r.ptInflex(k, i) != 0) marked.push_back(i);
      std::vector<int> expected;
      for (int c = 60; c < t - 60; c += period / 2)
        expected.push_back(c);
      ASSERT_EQ(marked.size(), expected.size()) << "step " << k + 1;
      for (std::size_t j = 0; j < marked.size(); ++j)
        EXPECT_LE(marked[j] - expected[j], 1) << marked[j];
      for (std::size_t j = 0; j < marked.size(); ++j)
        EXPECT_GE(marked[j] - expected[j], 0) << marked[j];
    }
  }
}

TEST(ConvolveCurve, FastWigglesLoseTheirInflections) {
  // A slow arc carrying a small ripple of period 10: at σ = 1 the ripple keeps most of its amplitude and
  // bends the arc both ways; at σ = 6 it keeps exp(-18 (2π/10)²) < 1e-3 of it and the arc bends one way.
  const int t = 500;
  std::vector<double> x(t), y(t);
  for (int i = 0; i < t; ++i) {
    x[std::size_t(i)] = i;
    y[std::size_t(i)] = 0.002 * (i - 250.0) * (i - 250.0) + 0.8 * std::sin(2 * pi * i / 10);
  }
  const CurveConvolution r = convolveCurve(x, y, Extension::constant, 36, 1.0 / t, true);
  // Away from the ends, where the repeated end points bend the smoothed curve on their own.
  const auto inflections = [&](int k) { return r.ptInflex.row(k).segment(30, t - 60).cast<int>().sum(); };
  EXPECT_GT(inflections(0), 50);
  EXPECT_EQ(inflections(35), 0);
}

TEST(ConvolveCurve, OnePointCurve) {
  for (Extension e : allExtensions) {
    SCOPED_TRACE(int(e));
    const CurveConvolution r = convolveCurve({12}, {34}, e, 3, 0.5, true);
    EXPECT_LE((r.convc.array() - 12).abs().maxCoeff(), 1e-12);
    EXPECT_LE((r.convl.array() - 34).abs().maxCoeff(), 1e-12);
    EXPECT_EQ(r.fy, std::vector<double>(3, 0.0));
    EXPECT_EQ(r.ptInflex.rows(), 3);
    EXPECT_EQ(r.ptInflex.cols(), 1);
    EXPECT_EQ(r.ptInflex.cast<int>().sum(), 0);
    for (double v : r.extendedX)
      EXPECT_EQ(v, 12);
  }
}

TEST(ConvolveCurve, BothMethodsEqualTheDirectSumOnRandomCurves) {
  for (std::size_t t : {2u, 5u, 33u, 128u})
    for (Extension e : allExtensions)
      for (SmoothingMethod m : {SmoothingMethod::automatic, SmoothingMethod::transform}) {
        SCOPED_TRACE(testing::Message() << "t " << t << " ext " << int(e) << " method " << int(m));
        const std::vector<double> x = randomValues(t, std::uint32_t(t), 500),
                                  y = randomValues(t, std::uint32_t(t + 1), 500);
        const CurveConvolution r = convolveCurve(x, y, e, 10, 0.2, false, nullptr, m);
        EXPECT_EQ(r.ptInflex.size(), 0);
        expectCurveEqualsDirectSum(r, x, y, e, 10, 0.2, 5e-7);
      }
}

TEST(Convolution, RefusedInputs) {
  struct Case {
    const char* name;
    std::vector<double> y;
    double steps, var;
    const char* message;
  };
  const Case cases[] = {
      {"no point", {}, 2, 0.5, "The series or curve to smooth has no point"},
      {"fewer than one step",
       {1, 2},
       0.5,
       0.5,
       "Number of steps = 0.5: the steps must be a finite number, at least 1"},
      {"infinite steps", {1, 2}, INFINITY, 0.5, "Number of steps = "},
      {"NaN steps", {1, 2}, NAN, 0.5, "Number of steps = "},
      {"zero variance", {1, 2}, 2, 0, "Variance = 0: the variance must lie in ]0, 1]"},
      {"tiny negative variance", {1, 2}, 2, -1e-7, "Variance = -1e-07: the variance must lie in ]0, 1]"},
      {"variance above 1", {1, 2}, 2, 1.5, "Variance = 1.5: the variance must lie"},
      {"NaN variance", {1, 2}, 2, NAN, "Variance = "},
      {"too many values", std::vector<double>(1000), 2e5, 0.5,
       "Number of steps = 200000: 1000 points smoothed 200000 times exceed the limit of 100000000 smoothed "
       "values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      convolveSeries(c.y, c.steps, c.var, Extension::constant);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(convolveCurve({1, 2}, {1}, Extension::cyclic, 2, 0.5, false), std::invalid_argument);
  for (double code : {0.0, 4.0, 2.5, -1.0})
    EXPECT_THROW(extensionFromCode(code), std::invalid_argument);
  try {
    extensionFromCode(2.5);
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "convolutionOptim: extension code = 2.5: must be 1 (cyclic), 2 (symmetric) or 3 (constant)");
  }
  EXPECT_EQ(extensionFromCode(2), Extension::symmetric);
}

// The text of a call's refusal, or "accepted".
template <class Call>
std::string refusal(Call call) {
  try {
    call();
    return "accepted";
  } catch (const std::exception& e) {
    return e.what();
  }
}

const std::string tooLarge =
    "The values of the series are too large to be smoothed and measured: scale the series down";
const std::string tooSmall =
    "The values of the series are too small to be smoothed and measured: scale the series up";

// A series is refused as too large when its lengths pass the largest double in its own units, whichever
// way it is smoothed, called directly or by name: an alternating ±9e307 keeps most of its swing at σ =
// 0.55 (300 swings of about 1.2e308, over 0.55), a triangle wave swings 40 times by 2e307 (over σ = 1.41).
// Values near the largest double whose lengths stay below it are smoothed: the alternating series at σ
// from 1.73, whose swing falls below e^-14 of itself, and a constant or a single value of 1.7e308, whose
// lengths are 0 but for rounding. A value that is not a number at all is named as such. A constant of
// 8e307 smoothed by direct sums measures exactly 0.
TEST(Convolution, SeriesTooLargeToBeSmoothedIsRefused) {
  std::vector<double> alternating, triangle;
  for (int i = 0; i < 300; ++i)
    alternating.push_back(i % 2 == 0 ? 9e307 : -9e307);
  for (int i = 0; i < 2000; ++i) {
    const int phase = i % 100;
    triangle.push_back((phase < 50 ? phase - 25 : 75 - phase) * 4e305);
  }
  struct Case {
    const char* name;
    std::vector<double> y;
    double variance;
    std::string expected;
  };
  const Case cases[] = {
      {"alternating 9e307 from sigma 0.55", alternating, 0.001, tooLarge},
      {"triangle wave of 1e307", triangle, 0.001, tooLarge},
      {"alternating 9e307 from sigma 1.73", alternating, 0.01, "accepted"},
      {"constant 1.7e308", std::vector<double>(300, 1.7e308), 0.01, "accepted"},
      {"one value 1.7e308", {1.7e308}, 0.01, "accepted"},
  };
  for (const Case& c : cases)
    for (const SmoothingMethod method : bothMethods)
      for (const Extension extension : allExtensions) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", method " << int(method) << ", extension " << int(extension));
        SeriesConvolution r;
        EXPECT_EQ(refusal([&] { r = convolveSeries(c.y, 10, c.variance, extension, nullptr, method); }),
                  c.expected);
        if (c.expected != "accepted") continue;
        EXPECT_TRUE(r.conv.allFinite());
        for (const double length : r.fy)
          EXPECT_TRUE(std::isfinite(length));
      }
  const rt::List byName{rt::Value::column(alternating), 10.0, 0.001, 3.0};
  EXPECT_EQ(refusal([&] { callKernel("convolutionOptim", {rt::Value(byName)}, 4); }), tooLarge);

  std::vector<double> withNaN(50, 1.0);
  withNaN[20] = NAN;
  EXPECT_EQ(refusal([&] { convolveSeries(withNaN, 3, 0.1, Extension::symmetric); }),
            "The series holds a value that is not a finite number: it cannot be smoothed");

  const SeriesConvolution large = convolveSeries(std::vector<double>(300, 8e307), 10, 0.01,
                                                 Extension::symmetric, nullptr, SmoothingMethod::direct);
  EXPECT_TRUE(((large.conv.array() - 8e307).abs() <= 8e307 * 1e-14).all());
  for (const double v : large.fy)
    EXPECT_EQ(v, 0);
}

// A walk of 10^5 unit steps times 1e305, its largest value 3.5e307 and its largest length 1.38e308, 0.77
// of the largest double, smoothed by each way and extension: the lengths and the smoothed values are
// those of the walk in its own units times 1e305, to rounding (its variation in those units, the length
// times σ, passes the largest double, and the transform's sums do from the largest double / 10^5). A
// series of 0 and 5e-324, whose lengths would come back with a digit or two, is refused as too small.
TEST(Convolution, SmoothingDoesNotDependOnTheUnitOfTheSeries) {
  std::mt19937 engine(3);
  std::vector<double> walk(100'000);
  double level = 0;
  for (double& v : walk)
    v = level += (engine() & 1) ? 1 : -1;
  const double factor = 1e305;
  std::vector<double> scaled(walk.size());
  std::transform(walk.begin(), walk.end(), scaled.begin(), [&](double v) { return v * factor; });
  double largest = 0;
  for (const double v : walk)
    largest = std::max(largest, std::abs(v));
  std::vector<double> subnormal(100);
  for (std::size_t i = 0; i < subnormal.size(); i += 2)
    subnormal[i] = 5e-324;
  const SmoothingMethod methods[] = {SmoothingMethod::automatic, SmoothingMethod::direct,
                                     SmoothingMethod::transform};
  for (const SmoothingMethod method : methods)
    for (const Extension extension : allExtensions) {
      SCOPED_TRACE(testing::Message() << "method " << int(method) << ", extension " << int(extension));
      const SeriesConvolution plain = convolveSeries(walk, 5, 0.001, extension, nullptr, method);
      EXPECT_EQ(refusal([&] { convolveSeries(subnormal, 5, 0.01, extension, nullptr, method); }), tooSmall);
      SeriesConvolution r;
      const std::string outcome =
          refusal([&] { r = convolveSeries(scaled, 5, 0.001, extension, nullptr, method); });
      EXPECT_EQ(outcome, "accepted");
      if (outcome != "accepted") continue;
      for (std::size_t k = 0; k < plain.fy.size(); ++k)
        EXPECT_NEAR(r.fy[k] / factor, plain.fy[k], 1e-9 * plain.fy[k]) << "step " << k + 1;
      EXPECT_LE(((r.conv / factor) - plain.conv).cwiseAbs().maxCoeff(), 1e-9 * largest);
    }
}

TEST(Convolution, StopEndsTheCallWithAnError) {
  std::atomic<bool> stop{true};
  Control control{nullptr, &stop};
  EXPECT_THROW(convolveSeries(randomValues(100, 1), 5, 0.1, Extension::cyclic, &control), rt::RuntimeError);
}

TEST(Convolution, ByNameSeriesAndCurveForms) {
  const std::vector<double> ys{1, 4, 2, 8, 5, 7};
  const rt::List series =
      callKernel("convolutionOptim", {rt::Value(rt::List{rt::Value::column(ys), 3.0, 0.4, 2.0})}, 4);
  ASSERT_EQ(series.size(), 4u);
  const SeriesConvolution typed = convolveSeries(ys, 3, 0.4, Extension::symmetric);
  ASSERT_EQ(series[0].matrix().rows(), 6);
  ASSERT_EQ(series[0].matrix().cols(), 3);
  EXPECT_TRUE((series[0].matrix() == typed.conv.array()).all());  // column k is step k + 1
  EXPECT_EQ(series[1].toDoubles(), typed.fx);
  EXPECT_EQ(series[2].toDoubles(), typed.fy);
  EXPECT_EQ(series[3].toDoubles(), typed.extended);
  EXPECT_THROW(callKernel("convolutionOptim", {rt::Value(rt::List{rt::Value::column(ys), 3.0, 0.4, 2.0})}, 5),
               rt::RuntimeError);

  const std::vector<double> xs{3, 4, 6, 9, 10, 10};
  const rt::List curveInputs{rt::Value::column(xs), rt::Value::column(ys), 1.0, 2.0, 0.3};
  const rt::List six = callKernel("convolutionOptim", {rt::Value(curveInputs)}, 6);
  const rt::List seven = callKernel("convolutionOptim", {rt::Value(curveInputs)}, 7);
  ASSERT_EQ(six.size(), 6u);
  ASSERT_EQ(seven.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_TRUE(six[i] == seven[i]) << i;
  EXPECT_EQ(six[0].matrix().rows(), 6);
  EXPECT_EQ(six[1].matrix().cols(), 2);
  ASSERT_EQ(seven[6].kind(), rt::Value::Kind::Image8);
  EXPECT_EQ(seven[6].image().rows(), 2);
  EXPECT_EQ(seven[6].image().cols(), 6);
  EXPECT_THROW(callKernel("convolutionOptim", {rt::Value(rt::List{rt::Value::column(ys), 3.0, 0.4})}, 4),
               rt::RuntimeError);
  EXPECT_THROW(callKernel("convolutionOptim", {rt::Value(rt::List{rt::Value::column(ys), 3.0, 0.4, 0.0})}, 4),
               rt::RuntimeError);
}

}  // namespace
}  // namespace kernels
