// dialogRun.h — a parameter dialog run as its command runs it, and what its OK answered.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/Value.h"
#include "runtime/windows.h"
#include "support/scriptedDialogs.h"
#include "support/widgetActions.h"

namespace dialog_run {

using Action = std::function<void(QWidget*)>;

// Opens `module` with `inputs`, does `act` on its window once it waits (`act` must end the wait) and
// returns the record; the window is closed whatever the answer.
inline rt::Record run(const std::string& module, const rt::Args& inputs, const Action& act) {
  testing_support::later([module, act] { act(rt::findWindow(module)); });
  rt::Record result = app::runDialog(module, inputs);
  EXPECT_EQ(rt::findWindow(module), nullptr) << module;
  return result;
}

// What OK did: the warnings shown (each titled "Warning"), whether the dialog still waited and ANNUL
// then, and the record (cancelled after a refusal).
struct OkAnswer {
  std::vector<std::string> warnings;
  bool stillWaiting = false;
  std::optional<int> annulAfterOk;
  rt::Record result;
};

// Fills the dialog with `fill`, then confirms with `confirm` (a click on OK by default). A refused
// dialog is then cancelled.
inline OkAnswer pressOk(
    const std::string& module, const rt::Args& inputs, const Action& fill,
    const Action& confirm = [](QWidget* w) { testing_support::click(w, "cmdOk"); }) {
  testing_support::ScriptedDialogsScope boxes;
  OkAnswer answer;
  answer.result = run(module, inputs, [&](QWidget* w) {
    fill(w);
    confirm(w);
    answer.stillWaiting = rt::isWaitedOn(w);
    answer.annulAfterOk = app::state().ANNUL;
    if (answer.stillWaiting) testing_support::click(w, "cmdAnnul");
  });
  for (const testing_support::Shown& box : boxes->shown()) {
    EXPECT_EQ(box.kind, "warning");
    EXPECT_EQ(box.title, "Warning");
    answer.warnings.push_back(box.message);
  }
  return answer;
}

// Checks an answer against the refusal expected ("" for none): a refusal shows exactly its message,
// keeps the dialog waiting and leaves ANNUL as it was (`annulBefore`); an acceptance shows nothing and
// gives `accepted` when one is given.
inline void expectAnswer(const OkAnswer& answer, const std::string& refusal, std::optional<int> annulBefore,
                         const std::optional<rt::Record>& accepted = std::nullopt) {
  if (refusal.empty()) {
    EXPECT_TRUE(answer.warnings.empty()) << answer.warnings.size() << " warnings";
    EXPECT_FALSE(answer.stillWaiting);
    EXPECT_FALSE(app::isCancelled(answer.result));
    if (accepted) {
      EXPECT_EQ(answer.result, *accepted);
    }
  } else {
    EXPECT_EQ(answer.warnings, std::vector<std::string>{refusal});
    EXPECT_TRUE(answer.stillWaiting);
    EXPECT_EQ(answer.annulAfterOk, annulBefore);
    EXPECT_EQ(answer.result, (rt::Record{{"annul", rt::Value(1)}}));
  }
}

inline rt::Record cancelled() {
  return rt::Record{{"annul", rt::Value(1)}};
}

}  // namespace dialog_run
