/*
 * Records each box and dialog the program shows, and answers questions and file dialogs from a
 * queue that the test fills in the order the program will ask. Each asking method records its
 * dialog first, then takes the front answer through next, which checks the answer's kind. The
 * scope hands the scripted dialogs to the runtime, keeps a pointer for the test, and puts the
 * previous dialogs back when it ends.
 */
#include "support/scriptedDialogs.h"

#include <gtest/gtest.h>

namespace testing_support {

void ScriptedDialogs::answerQuestion(std::string label) {
  answers_.push_back({"question", std::move(label), {}});
}

void ScriptedDialogs::answerOpen(std::optional<rt::FileChoice> choice) {
  answers_.push_back({"open", {}, std::move(choice)});
}

void ScriptedDialogs::answerSave(std::optional<rt::FileChoice> choice) {
  answers_.push_back({"save", {}, std::move(choice)});
}

// Answers are taken first in, first out. shown_.back() is the dialog just asked, because every
// caller records it before calling here. With the queue empty, the test fails and a blank answer
// of the asked kind comes back: an empty label, or std::nullopt, meaning closed or cancelled.
ScriptedDialogs::Answer ScriptedDialogs::next(const std::string& kind) {
  if (answers_.empty()) {
    ADD_FAILURE() << "unexpected " << kind << " dialog: " << shown_.back().title;
    return {kind, {}, {}};
  }
  Answer answer = answers_.front();
  answers_.pop_front();
  // A mismatched kind fails the test, but the answer is still consumed, so the rest of the queue
  // keeps its order.
  if (answer.kind != kind)
    ADD_FAILURE() << "a " << kind << " dialog was shown where a " << answer.kind << " was expected";
  return answer;
}

void ScriptedDialogs::warning(const std::string& message, const std::string& title, rt::BoxWait) {
  shown_.push_back({"warning", title, message, {}, {}, {}});
}

void ScriptedDialogs::error(const std::string& message, const std::string& title, rt::BoxWait) {
  shown_.push_back({"error", title, message, {}, {}, {}});
}

void ScriptedDialogs::message(const std::string& message, const std::string& title, rt::BoxWait, bool) {
  shown_.push_back({"message", title, message, {}, {}, {}});
}

std::string ScriptedDialogs::question(const std::string& message, const std::string& title,
                                      const std::vector<std::string>& buttons,
                                      const std::string& defaultButton) {
  shown_.push_back({"question", title, message, buttons, defaultButton, {}});
  return next("question").label;
}

std::optional<rt::FileChoice> ScriptedDialogs::openFile(const std::vector<rt::FileFilter>&,
                                                        const std::string& title, const std::string& folder) {
  shown_.push_back({"open", title, {}, {}, {}, folder});
  return next("open").choice;
}

std::optional<rt::FileChoice> ScriptedDialogs::saveFile(const std::vector<rt::FileFilter>&,
                                                        const std::string& title, const std::string& folder,
                                                        const std::string& proposedName) {
  // A save dialog keeps its proposed name in the message field of Shown.
  shown_.push_back({"save", title, proposedName, {}, {}, folder});
  return next("save").choice;
}

ScriptedDialogsScope::ScriptedDialogsScope() {
  auto scripted = std::make_unique<ScriptedDialogs>();
  // The pointer is taken before the object moves into the runtime, so the test can still reach it
  // while it is installed.
  dialogs_ = scripted.get();
  previous_ = rt::setDialogs(std::move(scripted));
}

ScriptedDialogsScope::~ScriptedDialogsScope() {
  // This check runs before the previous dialogs come back. Answers left over mean the program
  // asked fewer dialogs than the test queued.
  EXPECT_TRUE(dialogs_->allAnswersUsed()) << "queued dialog answers were not used";
  rt::setDialogs(std::move(previous_));
}

}  // namespace testing_support
