/*
 * Tests how the program's entry turns a call into an exit status. exitStatus truncates the first
 * result toward zero, using the first element of a column, and gives 0 for no result, an empty
 * value or text. runProgram calls the module named by its first argument with the remaining
 * arguments as text. It returns 1 and prints the message when the call raises or the name is
 * unknown. With no arguments it opens figMain and returns 0 once that window is gone.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "main/AppState.h"
#include "main/programEntry.h"
#include "runtime/console.h"
#include "runtime/windows.h"

namespace {

using rt::Args;
using rt::Results;
using rt::Value;

TEST(ProgramEntry, ExitStatusIsTheFirstResultTruncatedTowardZero) {
  struct Case {
    Results results;
    int status;
  };
  const Case cases[] = {
      {{}, 0},
      {{Value()}, 0},
      {{Value(2.9)}, 2},
      {{Value(-2.9)}, -2},
      {{Value(rt::Value::column({4.7, 9.0}))}, 4},
      {{Value("text")}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::exitStatus(c.results), c.status);
}

TEST(ProgramEntry, NamedFunctionGivesTheStatus) {
  app::registerModules();
  rt::Module& m = rt::modules().add("firstResult");
  // The first argument arrives as text and is parsed as a number, so "2.9" gives 2.9 and status 2.
  m.setEntry([](const Args& args, int) { return Results{Value(std::stod(args.at(0).text()))}; });
  rt::Module& none = rt::modules().add("noResult");
  none.setEntry([](const Args&, int) { return Results{}; });
  rt::Module& fails = rt::modules().add("raises");
  // The thrown message is what runProgram prints before returning 1.
  fails.setEntry([](const Args&, int) -> Results { throw rt::RuntimeError("It failed."); });

  EXPECT_EQ(app::runProgram({"firstResult", "2.9"}), 2);
  EXPECT_EQ(app::runProgram({"firstResult", "-2.9"}), -2);
  EXPECT_EQ(app::runProgram({"noResult"}), 0);
  rt::ConsoleCapture console;
  EXPECT_EQ(app::runProgram({"raises"}), 1);
  EXPECT_EQ(app::runProgram({"noSuchName"}), 1);
  EXPECT_EQ(console.text(), "It failed.\nNo function named 'noSuchName'.\n");
  for (const char* name : {"firstResult", "noResult", "raises"})
    rt::modules().remove(name);
}

TEST(ProgramEntry, NormalStartOpensTheMainWindowAndExitsWithZero) {
  app::resetState();
  QString title;
  // The zero-delay timer fires only once runProgram is processing events, with figMain open.
  // Deleting the window there is what lets runProgram return.
  QTimer::singleShot(0, [&] {
    QWidget* main = rt::findWindow("figMain");
    ASSERT_NE(main, nullptr);
    title = main->windowTitle();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(app::state().H.has("axe"));
    EXPECT_TRUE(app::state().H.has("txtComment"));
    rt::deleteWindow(main);
  });
  EXPECT_EQ(app::runProgram({}), 0);
  EXPECT_TRUE(rt::programWindows().empty());
  EXPECT_FALSE(title.isEmpty());
}

TEST(ProgramEntry, ExceptionReportText) {
  EXPECT_EQ(app::exceptionReport(rt::RuntimeError("Cannot open.")),
            "Exception!  File: No File Info., Line: 0\n    Cannot open.");
}

}  // namespace
