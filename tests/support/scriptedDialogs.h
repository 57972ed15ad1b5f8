// scriptedDialogs.h — standard dialogs for tests: they record what was shown and answer from a queue.
//
// Boxes that ask nothing (warning, error, message) are only recorded. Questions and file dialogs take
// the next queued answer; one asked with nothing queued, or of another kind than queued, fails the test.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dialogs.h"

namespace testing_support {

// One box or dialog as the program showed it.
struct Shown {
  std::string kind;  // "warning", "error", "message", "question", "open", "save"
  std::string title;
  std::string message;  // the message, or the proposed name of a save dialog
  std::vector<std::string> buttons;
  std::string defaultButton;
  std::string folder;  // the folder a file dialog started in
};

class ScriptedDialogs : public rt::StandardDialogs {
 public:
  // Queues the answer of the next question ("" = closed without an answer).
  void answerQuestion(std::string label);
  // Queues the answer of the next file dialog (std::nullopt = cancelled).
  void answerOpen(std::optional<rt::FileChoice> choice);
  void answerSave(std::optional<rt::FileChoice> choice);

  const std::vector<Shown>& shown() const { return shown_; }
  bool allAnswersUsed() const { return answers_.empty(); }

  void warning(const std::string& message, const std::string& title, rt::BoxWait wait) override;
  void error(const std::string& message, const std::string& title, rt::BoxWait wait) override;
  void message(const std::string& message, const std::string& title, rt::BoxWait wait, bool modal) override;
  std::string question(const std::string& message, const std::string& title,
                       const std::vector<std::string>& buttons, const std::string& defaultButton) override;
  std::optional<rt::FileChoice> openFile(const std::vector<rt::FileFilter>& filters, const std::string& title,
                                         const std::string& folder) override;
  std::optional<rt::FileChoice> saveFile(const std::vector<rt::FileFilter>& filters, const std::string& title,
                                         const std::string& folder, const std::string& proposedName) override;

 private:
  struct Answer {
    std::string kind;
    std::string label;
    std::optional<rt::FileChoice> choice;
  };
  Answer next(const std::string& kind);

  std::deque<Answer> answers_;
  std::vector<Shown> shown_;
};

// Installs scripted dialogs for the lifetime of the object and puts the previous ones back.
class ScriptedDialogsScope {
 public:
  ScriptedDialogsScope();
  ~ScriptedDialogsScope();
  ScriptedDialogsScope(const ScriptedDialogsScope&) = delete;
  ScriptedDialogsScope& operator=(const ScriptedDialogsScope&) = delete;

  ScriptedDialogs& operator*() { return *dialogs_; }
  ScriptedDialogs* operator->() { return dialogs_; }

 private:
  ScriptedDialogs* dialogs_;  // owned by the runtime while installed
  std::unique_ptr<rt::StandardDialogs> previous_;
};

}  // namespace testing_support
