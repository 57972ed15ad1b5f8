// The program starts with its main window and no document.
#include "support/mainWindowFixture.h"

#include "screenshots.h"

namespace {

using StartTest = MainWindowTest;

TEST_F(StartTest, TheMainWindowOpensWithoutADocument) {
  ASSERT_NE(window_, nullptr);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(app::state().DATATYPE, 0);
  acceptance::screenshot("00-start");
}

}  // namespace
