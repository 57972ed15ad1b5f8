// The boundary penalty weights: deterministic sequences of calls.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helpers.h"
#include "optimizer/boundWeights.h"

namespace opt {
namespace {

using testing::errorText;

const std::string constantValues =
    "Function values were constant. Starting point was probably beyond the given bounds or initial search "
    "cubus widely exceeds the given bounds.";

Eigen::RowVectorXd ramp(int lambda) {
  // Values k^2, k = 1..lambda: every spread between two positions is positive and tells the positions.
  return Eigen::RowVectorXd::LinSpaced(lambda, 1, lambda).array().square();
}

// Calls the update once per share, same values and variances each time.
BoundWeights feed(std::optional<BoundWeights> st, const std::vector<Eigen::VectorXd>& shares,
                  const Eigen::RowVectorXd& values, double variance = 1.0) {
  for (const Eigen::VectorXd& share : shares) {
    st = bndweig_adjust(st, share, values, Eigen::VectorXd::Constant(share.size(), variance));
  }
  return *st;
}

// Positions ceil(3 lambda / 4) and ceil(lambda / 4), 1-based, counted by hand.
TEST(BoundWeights, SpreadTakesTheQuartilePositions) {
  struct Case {
    int lambda, upper, lower;
  };
  const Case cases[] = {{2, 2, 1}, {3, 3, 1}, {4, 3, 1},  {5, 4, 2},
                        {6, 5, 2}, {8, 6, 2}, {10, 8, 3}, {12, 9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lambda);
    const BoundWeights st = feed(std::nullopt, {Eigen::VectorXd::Ones(2)}, ramp(c.lambda));
    ASSERT_EQ(st.ardeltq.size(), 1u);
    EXPECT_EQ(st.ardeltq[0], c.upper * c.upper - c.lower * c.lower);
    EXPECT_EQ(st.count, 1);
    EXPECT_EQ(st.ideltq, 1);
  }
  EXPECT_EQ(errorText([] { feed(std::nullopt, {Eigen::VectorXd::Ones(1)}, ramp(1)); }), constantValues);
  // Equal at positions 5 and 2 (lambda 6), though other values differ.
  Eigen::RowVectorXd flatMiddle(6);
  flatMiddle << 0, 1, 1, 1, 1, 5;
  EXPECT_EQ(errorText([&] { feed(std::nullopt, {Eigen::VectorXd::Ones(1)}, flatMiddle); }), constantValues);
}

TEST(BoundWeights, BuiltRecordAndItsDimension) {
  const BoundWeights st = feed(std::nullopt, {Eigen::VectorXd::Ones(3)}, ramp(7));
  EXPECT_EQ(st.time1, 18);
  EXPECT_EQ(st.lenrfrec, 18);
  EXPECT_EQ(st.arrfrec.rows(), 3);
  EXPECT_EQ(st.arrfrec.cols(), 18);
  EXPECT_EQ(st.w, Eigen::VectorXd::Zero(3));
  EXPECT_TRUE(std::isinf(st.timelastset(0)) && st.timelastset(0) < 0);
  EXPECT_EQ(errorText([&] { feed(st, {Eigen::VectorXd::Ones(2)}, ramp(7)); }), "bug detected");
}

TEST(BoundWeights, RingOfTenSpreads) {
  std::optional<BoundWeights> st;
  for (int call = 1; call <= 11; ++call) {
    st = bndweig_adjust(st, Eigen::VectorXd::Ones(1), ramp(4) * call, Eigen::VectorXd::Ones(1));
  }
  EXPECT_EQ(st->ideltq, 1);
  ASSERT_EQ(st->ardeltq.size(), 10u);
  EXPECT_EQ(st->ardeltq[0], 8 * 11);  // (9 - 1) x 11 replaced the first
  EXPECT_EQ(st->ardeltq[1], 8 * 2);
  // A zero spread later records nothing and is no error.
  const BoundWeights after = feed(st, {Eigen::VectorXd::Ones(1)}, Eigen::RowVectorXd::Zero(4));
  EXPECT_EQ(after.ideltq, 1);
  EXPECT_EQ(after.ardeltq, st->ardeltq);
  // Call lenrfrec + 1 (= 13 for N = 1) writes column 1 again.
  const BoundWeights wrapped = feed(after, {Eigen::VectorXd::Constant(1, 0.25)}, ramp(4));
  EXPECT_EQ(wrapped.count, 13);
  EXPECT_EQ(wrapped.arrfrec(0, 0), 0.25);
}

TEST(BoundWeights, ThirdCallResetsCoordinatesAtOrBelowOneHalf) {
  Eigen::VectorXd share(2);
  share << 0.5, 0.6;
  Eigen::VectorXd variance(2);
  variance << 0.25, 4.0;
  std::optional<BoundWeights> st;
  // Calls 1 and 2 only record, whatever the shares.
  for (int call = 1; call <= 2; ++call) {
    st = bndweig_adjust(st, Eigen::VectorXd::Zero(2), ramp(6), variance);
    EXPECT_EQ(st->w, Eigen::VectorXd::Zero(2));
  }
  st = bndweig_adjust(st, share, ramp(6), variance);
  const double spread = 25 - 4;  // positions 5 and 2 of k^2
  EXPECT_DOUBLE_EQ(st->w(0), spread / 2 / 3 / 0.25);
  EXPECT_EQ(st->timelastset(0), 3);
  EXPECT_EQ(st->w(1), 0);
  EXPECT_TRUE(std::isinf(st->timelastset(1)));
  EXPECT_EQ(st->flglargercumrf2(0), 0);
  EXPECT_EQ(st->flglargercumrf2(1), 1);
}

// A coordinate never inside the bounds: reset at call 3, growth once all 3N + 9 records are below 0.1.
TEST(BoundWeights, GrowthStartsWhenTheLongWindowIsFull) {
  std::optional<BoundWeights> st;
  std::vector<double> w;
  for (int call = 1; call <= 14; ++call) {
    st = bndweig_adjust(st, Eigen::VectorXd::Zero(1), ramp(4), Eigen::VectorXd::Ones(1));
    w.push_back(st->w(0));
  }
  const double reset = 8.0 / 1 / 3;
  for (int call = 3; call <= 11; ++call)
    EXPECT_DOUBLE_EQ(w[call - 1], reset) << call;
  EXPECT_DOUBLE_EQ(w[11], reset * 1.2840254166877414);  // call 12 = 3N + 9, factor exp(1/4)
  EXPECT_DOUBLE_EQ(w[13], reset * std::exp(0.75));
}

TEST(BoundWeights, LongWindowSumOfExactlyOneTenthDoesNotGrow) {
  // N = 1, lambda 10: call 3 resets (share 0), call 4 has one offspring of ten inside, the rest none.
  std::vector<Eigen::VectorXd> shares(15, Eigen::VectorXd::Zero(1));
  shares[3] = Eigen::VectorXd::Constant(1, 0.1);
  const BoundWeights upTo15 = feed(std::nullopt, shares, ramp(10));
  const double reset = upTo15.ardeltq[0] / 3;
  EXPECT_DOUBLE_EQ(upTo15.w(0), reset);
  const BoundWeights at16 = feed(upTo15, {Eigen::VectorXd::Zero(1)}, ramp(10));  // overwrites call 4
  EXPECT_DOUBLE_EQ(at16.w(0), reset * 1.2840254166877414);
}

// Shares alternating 0 and 1 flip the flag in every call; resets are more than N/4 + 4 calls apart.
TEST(BoundWeights, ResetsKeepTheirSpacing) {
  struct Case {
    int N;
    std::vector<double> resetCalls;
  };
  const Case cases[] = {{1, {3, 8, 13}}, {4, {3, 9, 15}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    std::optional<BoundWeights> st;
    std::vector<double> resets;
    for (int call = 1; call <= 16; ++call) {
      st = bndweig_adjust(st, Eigen::VectorXd::Constant(c.N, call % 2 == 0 ? 1.0 : 0.0), ramp(8),
                          Eigen::VectorXd::Ones(c.N));
      if (st->timelastset(0) == call) resets.push_back(call);
    }
    EXPECT_EQ(resets, c.resetCalls);
  }
}

}  // namespace
}  // namespace opt
