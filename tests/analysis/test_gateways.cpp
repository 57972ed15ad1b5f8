// Kernel gateways: a module named like its kernel that hands its inputs over unchanged.
#include <gtest/gtest.h>

#include "analysis/gateways.h"
#include "kernels/kernelTable.h"
#include "runtime/modules.h"
#include "support/fixtures.h"

namespace {

using rt::List;
using rt::Matrix;
using rt::Value;

// One module is registered for each name in the kernel table. When two results are asked of
// boxCounting, two come back; when one is asked, only one comes back.
TEST(Gateways, EveryKernelHasAModuleThatCallsItByName) {
  analysis::registerGateways();
  for (const std::string& kernel : kernels::kernelTable().names())
    EXPECT_NE(rt::modules().find(kernel), nullptr) << kernel;

  Matrix sizes(1, 1);
  sizes << 3;
  const List param = {Value(fixtures::full(9, 9)), Value(sizes), Value(0.0)};
  const rt::Results out = rt::callByName("boxCounting", {Value(param)}, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].toDoubles(), (std::vector<double>{81, 9}));
  EXPECT_EQ(out[1].list().size(), 1u);
  // One result asked: one computed.
  EXPECT_EQ(rt::callByName("boxCounting", {Value(param)}, 1).size(), 1u);
}

// The inner catch checks the message and rethrows, so EXPECT_THROW still sees a RuntimeError.
TEST(Gateways, ErrorsOfTheKernelReachTheCaller) {
  analysis::registerGateway("noSuchKernel");
  EXPECT_THROW(
      {
        try {
          rt::callByName("noSuchKernel", {}, 1);
        } catch (const rt::RuntimeError& e) {
          EXPECT_STREQ(e.what(), "No function named 'noSuchKernel'.");
          throw;
        }
      },
      rt::RuntimeError);
  // The fake module is removed and the real gateways are registered again. Then a size of 2.5
  // reaches boxCounting, and boxCounting's own error gets through to the caller.
  rt::modules().remove("noSuchKernel");
  analysis::registerGateways();
  const List refused = {Value(fixtures::full(4, 4)), Value(Matrix(Matrix::Constant(1, 1, 2.5))), Value(0.0)};
  EXPECT_THROW(rt::callByName("boxCounting", {Value(refused)}, 1), rt::RuntimeError);
}

}  // namespace
