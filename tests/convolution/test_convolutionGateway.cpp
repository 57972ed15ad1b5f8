// The convolution kernel called by name as the command's three forms call it: one list in, the outputs
// asked out, the inputs left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis/gateways.h"
#include "runtime/modules.h"

namespace {

using rt::List;
using rt::Value;

std::vector<double> wave(int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i)
    v.push_back(std::sin(i * 0.3) * 5 + i % 3);
  return v;
}

TEST(ConvolutionGateway, SeriesAndCurveFormsByName) {
  analysis::registerGateways();
  // A module of its own, with no local function: the counts of each call are the caller's.
  const rt::Module* gateway = rt::modules().find("convolutionOptim");
  ASSERT_NE(gateway, nullptr);
  EXPECT_TRUE(gateway->localNames().empty());
  const std::vector<double> y = wave(40);
  const Value series(List{Value::column(y), Value(2.5), Value(0.01), Value(2.0)});
  const Value seriesBefore = series;
  const rt::Results four = rt::callByName("convolutionOptim", {series}, 4);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(series, seriesBefore);
  const rt::Matrix conv = four[0].toMatrix();
  EXPECT_EQ(conv.rows(), 40);
  EXPECT_GE(conv.cols(), 2);  // the whole steps of 2.5
  EXPECT_EQ(four[1].toDoubles().size(), four[2].toDoubles().size());
  const std::size_t extended = four[3].toDoubles().size();
  EXPECT_GE(extended, 42u);  // at least one value added at each end
  EXPECT_EQ((extended - 40) % 2, 0u);

  std::vector<double> x = wave(30), cy = wave(30);
  std::reverse(cy.begin(), cy.end());
  const Value curve(List{Value::column(x), Value::column(cy), Value(1.0), Value(3.0), Value(0.02)});
  const Value curveBefore = curve;
  const rt::Results six = rt::callByName("convolutionOptim", {curve}, 6);
  const rt::Results seven = rt::callByName("convolutionOptim", {curve}, 7);
  EXPECT_EQ(curve, curveBefore);
  ASSERT_EQ(six.size(), 6u);
  ASSERT_EQ(seven.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(six[i], seven[i]) << i;
  // One row of inflection marks per measurement, 0 or 1 each.
  const rt::Image8& marks = seven[6].image();
  EXPECT_EQ(marks.rows(), static_cast<Eigen::Index>(seven[2].toDoubles().size()));
  EXPECT_EQ(marks.cols(), 30);
  EXPECT_TRUE((marks <= 1).all());
}

}  // namespace
