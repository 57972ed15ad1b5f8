/*
 * Tests how modules registered through rt::modules() are reached and checked. Module::call takes a
 * local function's name as its first text argument, prints any RuntimeError to the console and
 * returns no results. rt::callByName looks first among the locals of the module that is running
 * and then among modules, and lets errors propagate. Both calls check argument and result counts
 * against what was declared. Every test registers through the fixture, so TearDown removes what it
 * added before the next test.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>

#include "runtime/console.h"
#include "runtime/modules.h"
#include "runtime/workerWait.h"

namespace {

using rt::Args;
using rt::Results;
using rt::Value;

// Registers modules for one test and removes them afterwards.
class ModulesTest : public testing::Test {
 protected:
  // The name is recorded before registering so that TearDown removes it; the line is the one the
  // count messages quote, as the ArgumentCountTexts cases show.
  rt::Module& add(const std::string& name, int line = 1) {
    added_.push_back(name);
    return rt::modules().add(name, line);
  }
  void TearDown() override {
    // ArgumentCountTexts removes its modules itself and re-adds names, so added_ can hold names
    // that are already removed or repeated.
    for (const std::string& name : added_)
      rt::modules().remove(name);
  }

 private:
  std::vector<std::string> added_;
};

// Wraps one text as a single result, which a test reads back with at(0).text().
Results constant(const char* text) {
  return Results{Value(text)};
}

TEST_F(ModulesTest, LocalFunctionsOfTheRunningModuleComeBeforeModules) {
  // "shared" exists both as a module and as a local of owner; which one a call by name reaches
  // depends on the module running.
  add("shared").setEntry([](const Args&, int) { return constant("module"); });
  rt::Module& owner = add("owner");
  owner.addLocal("shared", 0, 1, 3, [](const Args&, int) { return constant("local"); });
  // Runs while owner is the running module, so "shared" resolves to owner's local.
  owner.addLocal("callShared", 0, 1, 4, [](const Args&, int) { return rt::callByName("shared", {}, 1); });
  rt::Module& other = add("other");
  // other has no local "shared", so the same call falls back to the module.
  other.addLocal("callShared", 0, 1, 5, [](const Args&, int) { return rt::callByName("shared", {}, 1); });

  EXPECT_EQ(owner.call({Value("callShared")}, 1).at(0).text(), "local");
  EXPECT_EQ(other.call({Value("callShared")}, 1).at(0).text(), "module");
  // Outside any module only modules are found.
  EXPECT_EQ(rt::callByName("shared", {}, 1).at(0).text(), "module");
}

TEST_F(ModulesTest, NestedCallsResolveNamesInTheirOwnModule) {
  rt::Module& a = add("moduleA");
  rt::Module& b = add("moduleB");
  a.addLocal("name", 0, 1, 1, [](const Args&, int) { return constant("a"); });
  b.addLocal("name", 0, 1, 1, [](const Args&, int) { return constant("b"); });
  // A calls B by name; B's local "name" is found while B runs; back in A, A's is found again.
  a.addLocal("run", 0, 1, 1, [](const Args&, int) {
    // Entering moduleB through its entry makes B the running module, so B's local gives "b".
    const std::string inner = rt::callByName("moduleB", {Value("name")}, 1).at(0).text();
    // After B returns, A is running again and its own local gives "a", making "ba".
    const std::string outer = rt::callByName("name", {}, 1).at(0).text();
    return constant((inner + outer).c_str());
  });
  EXPECT_EQ(a.call({Value("run")}, 1).at(0).text(), "ba");
}

TEST_F(ModulesTest, ProtectedRegionPrintsTheErrorAndGivesNoResult) {
  rt::Module& m = add("guarded");
  m.addLocal("fails", 0, 1, 9,
             [](const Args&, int) -> Results { throw rt::RuntimeError("Something went wrong."); });
  rt::ConsoleCapture console;
  // The throw is caught inside call, printed with a trailing newline, and no result is returned.
  EXPECT_TRUE(m.call({Value("fails")}, 1).empty());
  // An unknown local prints the same text that callByName throws.
  EXPECT_TRUE(m.call({Value("noSuchFunction")}, 1).empty());
  EXPECT_EQ(console.text(), "Something went wrong.\nNo function named 'noSuchFunction'.\n");
}

TEST_F(ModulesTest, EntryProtocolBranches) {
  bool opened = false;
  rt::Module& window = add("figSomething");
  // With no arguments, call runs the open branch.
  window.setOpenBranch([&](const Args&, int) {
    opened = true;
    return Results{Value(7.0)};
  });
  rt::Module& service = add("someService");

  EXPECT_EQ(window.call({}, 1).at(0).toDouble(), 7.0);
  EXPECT_TRUE(opened);
  // A first argument that is not text does nothing.
  rt::ConsoleCapture console;
  EXPECT_TRUE(window.call({Value(3.0), Value("x")}, 1).empty());
  EXPECT_TRUE(service.call({Value(rt::Record{})}, 0).empty());
  EXPECT_EQ(console.text(), "");
  // A service module without arguments fails, outside the protected region: it has no function to call.
  try {
    // someService has no open branch, so an empty call escapes the protected region as an uncaught
    // count error.
    service.call({}, 0);
    FAIL() << "no error";
  } catch (const rt::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Too few arguments in the call to 'someService': argument 1 is missing.");
  }
}

TEST_F(ModulesTest, UndefinedNameRaisesTheRuntimeError) {
  try {
    rt::callByName("noSuchName", {}, 1);
    FAIL() << "no error";
  } catch (const rt::RuntimeError& e) {
    EXPECT_STREQ(e.what(), "No function named 'noSuchName'.");
  }
}

TEST_F(ModulesTest, ArgumentCountTexts) {
  struct Case {
    const char* module;
    const char* local;  // nullptr: the module's own entry
    // Declared inputs and outputs, then the arguments passed and the results asked for; only
    // asking for more than declared is an error here.
    int line, inputs, outputs, argsGiven, resultsAsked;
    const char* text;
  };
  // Example: litexcel declares 1 input and 1 output; 2 arguments with 1 result reports inputs,
  // while 5 arguments with 3 results reports outputs, since outputs are checked first.
  const Case cases[] = {
      {"affCarte", "effaceBornes", 78, 0, 0, 0, 1,
       "Run-time Error: File: affCarte/effaceBornes Line: 78 Column: 1 The function "
       "\"affCarte/effaceBornes\" was "
       "called with more than the declared number of outputs (0)."},
      {"figMainG", "afficheMenu", 40, 3, 0, 4, 0,
       "Run-time Error: File: figMainG/afficheMenu Line: 40 Column: 1 The function \"figMainG/afficheMenu\" "
       "was "
       "called with more than the declared number of inputs (3)."},
      {"figMainG", "doneAnalyse", 506, 0, 1, 0, 2,
       "Run-time Error: File: figMainG/doneAnalyse Line: 506 Column: 1 The function \"figMainG/doneAnalyse\" "
       "was "
       "called with more than the declared number of outputs (1)."},
      {"figMainG", "resizeCarte", 26, 1, 0, 2, 0,
       "Run-time Error: File: figMainG/resizeCarte Line: 26 Column: 1 The function \"figMainG/resizeCarte\" "
       "was "
       "called with more than the declared number of inputs (1)."},
      {"affCarte", "bornes", 15, 2, 0, 3, 0,
       "Run-time Error: File: affCarte/bornes Line: 15 Column: 1 The function \"affCarte/bornes\" was called "
       "with "
       "more than the declared number of inputs (2)."},
      {"figTraite", "refresh", 75, 1, 0, 1, 1,
       "Run-time Error: File: figTraite/refresh Line: 75 Column: 1 The function \"figTraite/refresh\" was "
       "called "
       "with more than the declared number of outputs (0)."},
      {"litexcel", nullptr, 1, 1, 1, 2, 1,
       "Run-time Error: File: litexcel Line: 1 Column: 1 The function \"litexcel\" was called with more than "
       "the "
       "declared number of inputs (1)."},
      {"saveCourbe", nullptr, 2, 2, 0, 2, 1,
       "Run-time Error: File: saveCourbe Line: 2 Column: 1 The function \"saveCourbe\" was called with more "
       "than "
       "the declared number of outputs (0)."},
      // Outputs are compared before inputs.
      {"litexcel", nullptr, 1, 1, 1, 5, 3,
       "Run-time Error: File: litexcel Line: 1 Column: 1 The function \"litexcel\" was called with more than "
       "the "
       "declared number of outputs (1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rt::Module& m = add(c.module, c.line);
    const auto body = [](const Args&, int) { return Results{}; };
    // argsGiven copies of 1.0.
    Args args(c.argsGiven, Value(1.0));
    if (c.local != nullptr) {
      m.addLocal(c.local, c.inputs, c.outputs, c.line, body);
      // Reached through a call by name from inside the module, where the protocol does not catch.
      m.addLocal("probe", rt::anyCount, rt::anyCount, 1, [&](const Args&, int) {
        try {
          rt::callByName(c.local, args, c.resultsAsked);
          ADD_FAILURE() << "no error";
        } catch (const rt::RuntimeError& e) {
          EXPECT_EQ(std::string(e.what()), c.text);
        }
        return Results{};
      });
      m.call({Value("probe")}, 0);
    } else {
      // An entry declared with counts is checked like a local, under the module's own name in the
      // message.
      m.setEntry(body, c.inputs, c.outputs);
      try {
        rt::callByName(c.module, args, c.resultsAsked);
        ADD_FAILURE() << "no error";
      } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
    rt::modules().remove(c.module);
  }
}

TEST_F(ModulesTest, CountErrorsThroughTheProtocolArePrinted) {
  rt::Module& m = add("figMainG");
  m.addLocal("afficheMenu", 3, 0, 40, [](const Args&, int) { return Results{}; });
  rt::ConsoleCapture console;
  // Four values for three declared inputs; through call the message is printed rather than thrown.
  m.call({Value("afficheMenu"), Value(1.0), Value(1.0), Value(1.0), Value(1.0)}, 0);
  EXPECT_NE(console.text().find(
                "\"figMainG/afficheMenu\" was called with more than the declared number of inputs (3)."),
            std::string::npos);
}

double half(double x) {
  return x / 2;
}

// A declared operation is no function until it is defined; its definition takes the declared counts
// and line, which the count messages quote.
TEST_F(ModulesTest, DeclaredOperationsAreDefinedUnderTheirDeclaration) {
  rt::Module& m = add("service");
  m.declareLocal("halve", 1, 1, 42);
  rt::ConsoleCapture console;
  EXPECT_TRUE(m.call({Value("halve"), Value(8.0)}, 1).empty());
  EXPECT_EQ(console.text(), "No function named 'halve'.\n");
  // Defining a name that was never declared throws and adds nothing.
  EXPECT_THROW(rt::replaceLocal(m, "undeclared", &half), rt::RuntimeError);
  EXPECT_EQ(m.findLocal("undeclared"), nullptr);

  // replaceLocal wraps half under the declared 1 input and 1 output.
  rt::replaceLocal(m, "halve", &half);
  EXPECT_EQ(m.call({Value("halve"), Value(8.0)}, 1).at(0).toDouble(), 4.0);
  m.call({Value("halve"), Value(8.0)}, 2);
  EXPECT_NE(console.text().find("File: service/halve Line: 42 Column: 1 The function \"service/halve\" was "
                                "called with more than the declared number of outputs (1)."),
            std::string::npos);
}

// The optional second parameter lets a call with one argument run without reading a missing value.
void takesTwo(double a, std::optional<double> b) {
  (void)a;
  (void)b;
}

TEST_F(ModulesTest, FewerArgumentsRunUntilAMissingOneIsRead) {
  rt::Module& m = add("typed");
  rt::addLocal(
      m, "twice", 1, +[](double x) { return 2 * x; });
  rt::addLocal(m, "takesTwo", 2, &takesTwo);
  std::vector<std::string> seen;
  rt::addCallback(m, "cb_Callback", 3, [&](const rt::CallbackArgs& a) {
    seen.push_back(a.source.text());
    if (!a.handles.isEmpty()) seen.push_back(a.handles.text());
  });
  rt::ConsoleCapture console;
  EXPECT_EQ(m.call({Value("twice"), Value(4.0)}, 1).at(0).toDouble(), 8.0);
  // twice reads its missing argument, so a too-few message naming typed/twice is printed and no
  // result returned.
  EXPECT_TRUE(m.call({Value("twice")}, 1).empty());  // reads its missing argument
  m.call({Value("takesTwo"), Value(1.0)}, 0);        // the missing one is optional
  m.call({Value("cb_Callback"), Value("src")}, 0);   // never reads its handles
  // The third argument becomes the handles; the extra fourth value is ignored without any message,
  // as the console check confirms.
  m.call({Value("cb_Callback"), Value("src"), Value(), Value("h"), Value("ignored")}, 0);
  EXPECT_EQ(console.text(), "Too few arguments in the call to 'typed/twice': argument 1 is missing.\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"src", "src", "h"}));
}

// During a run only the module guarded for it refuses, and only its callbacks registered as refused,
// however they are reached: the progress window's Stop, in a module of its own, must act.
TEST_F(ModulesTest, ARunRefusesTheFlaggedCallbacksOfTheGuardedModuleOnly) {
  int refusedCalls = 0, usableCalls = 0, openCalls = 0;
  rt::Module& guarded = add("guardedTest");
  guarded.guardDuringRuns();
  rt::addCallback(guarded, "refusedCb", 1, [&](const rt::CallbackArgs&) { ++refusedCalls; });
  rt::addCallback(
      guarded, "usableCb", 1, [&](const rt::CallbackArgs&) { ++usableCalls; }, rt::DuringRun::usable);
  // Reached as a local function of the running module, not through the entry.
  guarded.addLocal(
      "callRefused", 0, 0, 1, [](const Args&, int) { return rt::callByName("refusedCb", {}, 0); },
      rt::DuringRun::usable);
  rt::Module& open = add("openTest");
  rt::addCallback(open, "refusedCb", 1, [&](const rt::CallbackArgs&) { ++openCalls; });
  const auto callAll = [] {
    for (const char* name : {"refusedCb", "usableCb", "callRefused"})
      rt::callByName("guardedTest", {Value(name)}, 0);
    rt::callByName("openTest", {Value("refusedCb")}, 0);
  };

  std::atomic<bool> stop{false};
  // Scheduled on the event loop, callAll runs while runOnWorker is waiting, i.e. during a run;
  // setting stop afterwards is what ends the kernel's loop.
  QTimer::singleShot(0, [&] {
    callAll();
    stop = true;
  });
  rt::runOnWorker(
      [](const kernels::Control& control) {
        while (!control.stopRequested())
          std::this_thread::yield();
      },
      {}, stop);
  // During the run refusedCb ran neither directly nor through callRefused, while usableCb and
  // openTest's callback each ran once.
  EXPECT_EQ(refusedCalls, 0);
  EXPECT_EQ(usableCalls, 1);
  EXPECT_EQ(openCalls, 1);
  callAll();
  // With no run, refusedCb runs twice, once directly and once through callRefused.
  EXPECT_EQ(refusedCalls, 2);
  EXPECT_EQ(usableCalls, 2);
  EXPECT_EQ(openCalls, 2);
}

}  // namespace
