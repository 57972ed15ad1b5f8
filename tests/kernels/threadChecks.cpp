// threadChecks.cpp — under ThreadSanitizer, every kernel test starts on 8 threads with the striped paths
// taken whatever the image's size: ThreadSanitizer sees only the races of the code that runs, and the
// small images the tests can afford under it would otherwise stay on one stripe. A test that sets its
// own thread count or threshold does so after this, and its reset to the defaults holds for the rest of
// that test only.
#include "threadChecks.h"

#include <gtest/gtest.h>

#include "kernels/labelling.h"  // setMinimumParallelWork
#include "kernels/parallel.h"

#ifdef MORVALIS_THREAD_CHECKS
namespace {

class StripedFromTheStart : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    kernels::setThreadCount(8);
    kernels::setMinimumParallelWork(1);
  }
};

// Appended before main runs the tests; GoogleTest owns the listener.
const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new StripedFromTheStart);
  return true;
}();

}  // namespace
#endif
