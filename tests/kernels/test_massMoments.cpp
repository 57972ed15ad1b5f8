// Moments of histograms of masses: windows of several chunks taken in several batches against a plain
// long double sum, and the floating-point mode the worker threads are left in.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kernels/massMoments.h"

namespace kernels {
namespace {

// `size` distinct ascending masses from 1 up to about 60 per step, each held by 1 to 1000 centres.
MassCounts randomHistogram(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint64_t> step(1, 60);
  std::uniform_int_distribution<Count> count(1, 1000);
  MassCounts h;
  std::uint64_t mass = 0;
  for (std::size_t i = 0; i < size; ++i)
    h.push_back({mass += step(random), count(random)});
  return h;
}

// M(q) = (1/N)·Σ count·(m/N)^q for q = qMin + i, each power in long double from the mass's logarithm:
// its relative error, about |q·log(m/N)| long double ulps, stays far below 1e-15 here.
std::vector<double> referenceMoments(const MassCounts& h, long double n, double qMin, std::size_t qCount) {
  std::vector<long double> sums(qCount, 0.0L);
  for (const auto& [mass, count] : h) {
    const long double logP = std::log(static_cast<long double>(mass) / n);
    for (std::size_t i = 0; i < qCount; ++i)
      sums[i] +=
          static_cast<long double>(count) * std::exp(static_cast<long double>(qMin + double(i)) * logP);
  }
  std::vector<double> out;
  for (long double s : sums)
    out.push_back(static_cast<double>(s / n));
  return out;
}

TEST(MassMoments, WindowsOfSeveralChunksAndBatchesMatchAPlainSum) {
  // A window of one mass, one just short of a chunk of 2048, one of a chunk exactly, one just over and
  // one of three chunks (the last of four masses): eight chunks in all, taken one, three, or all at a time.
  std::vector<MassCounts> hists;
  std::uint32_t seed = 7;
  for (std::size_t size : {1, 2047, 2048, 2049, 4100})
    hists.push_back(randomHistogram(size, seed++));
  const Count centres = 1'000'003;
  struct Case {
    const char* name;
    double qMin, qMax;
  };
  // Integer q within ±100 take the powers in double, by products; beyond, in long double; a fractional
  // grid takes one power per mass first. Moments past the double range are Inf or 0 in both.
  const Case cases[] = {
      {"q -3..3", -3, 3},
      {"q -112..106", -112, 106},
      {"q -2.5..2.5", -2.5, 2.5},
  };
  for (const Case& c : cases) {
    const std::size_t qCount = std::size_t(c.qMax - c.qMin) + 1;
    std::vector<double> expected;
    for (const MassCounts& h : hists) {
      const std::vector<double> window = referenceMoments(h, centres, c.qMin, qCount);
      expected.insert(expected.end(), window.begin(), window.end());
    }
    for (int threads : {1, 8})
      for (std::uint64_t batch : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads, " << batch << " a batch");
        setThreadCount(threads);
        std::vector<double> moments(hists.size() * qCount, NAN);
        ASSERT_TRUE(massMoments(hists, centres, c.qMin, batch, threads, moments, Control{}));
        int far = 0;
        for (std::size_t j = 0; j < moments.size(); ++j) {
          const double e = expected[j], actual = moments[j];
          const bool close =
              std::isfinite(e) && e != 0 ? std::abs(actual - e) <= 1e-12 * std::abs(e) : actual == e;
          if (!close && far++ < 3)
            ADD_FAILURE() << "window of " << hists[j / qCount].size()
                          << " masses, q = " << c.qMin + double(j % qCount) << ": " << actual << ", expected "
                          << e;
        }
        EXPECT_EQ(far, 0) << "moments off";
      }
  }
  setThreadCount(0);
}

// Whether arithmetic on this thread keeps subnormal numbers: flush to zero turns a subnormal result to
// 0, denormals are zero reads a subnormal operand as 0.
bool keepsSubnormals() {
  volatile double smallestNormal = std::numeric_limits<double>::min();
  volatile double subnormal = std::numeric_limits<double>::denorm_min();
  const double quarter = smallestNormal * 0.25;
  const double doubled = subnormal * 2;
  return quarter != 0 && doubled != 0;
}

// Of 64 stripes of a parallel pass, how many ran where subnormal numbers are flushed.
int stripesThatFlush() {
  std::atomic<int> flushing{0};
  parallelStripes(0, 64, 64, [&](int, std::int64_t, std::int64_t) { flushing += !keepsSubnormals(); });
  return flushing.load();
}

TEST(MassMoments, LeavesTheWorkerThreadsInTheirFloatingPointMode) {
  // The powers are taken with subnormals flushed; whatever runs next on the same threads must see
  // ordinary arithmetic again, after a whole run and after a stopped one.
  setThreadCount(8);
  ASSERT_EQ(stripesThatFlush(), 0) << "flushing before any moment";
  std::vector<MassCounts> hists;
  for (std::uint32_t seed = 1; seed <= 8; ++seed)
    hists.push_back(randomHistogram(16 * massChunk, seed));
  const std::size_t qCount = 21;
  std::vector<double> moments(hists.size() * qCount);
  // 128 chunks, 32 at a time: every thread takes several in each batch.
  ASSERT_TRUE(massMoments(hists, 1'000'000, -10, 32, 8, moments, Control{}));
  EXPECT_EQ(stripesThatFlush(), 0) << "after a whole run";

  std::atomic<bool> stop{false};
  const Control stopAtFirstReport{[&](double) { stop = true; }, &stop};
  EXPECT_FALSE(massMoments(hists, 1'000'000, -10, 32, 8, moments, stopAtFirstReport));
  EXPECT_EQ(stripesThatFlush(), 0) << "after a stopped run";
  setThreadCount(0);
}

}  // namespace
}  // namespace kernels
