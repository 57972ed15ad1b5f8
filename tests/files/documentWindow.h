// documentWindow.h — the main window in a temporary folder, with scripted dialogs, opening and saving
// files of that folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/AppState.h"
#include "support/mainWindowFixture.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "support/scriptedDialogs.h"

class DocumentWindowTest : public MainWindowTest {
 protected:
  std::string folder() const { return folder_.path().toStdString() + "/"; }
  std::string path(const std::string& name) const { return folder() + name; }

  void callback(const char* name) {
    rt::callByName("figMain", {rt::Value(name), rt::Value(), rt::Value(), rt::Value(app::state().H)}, 0);
  }

  // Opens a file of the folder, answering the question of a curve image with `answer` when given; the
  // console text of the command is kept in `console`.
  void open(const std::string& name, const std::optional<std::string>& answer = std::nullopt) {
    dialogs->answerOpen(rt::FileChoice{folder(), name, 1});
    if (answer) dialogs->answerQuestion(*answer);
    rt::ConsoleCapture capture;
    callback("figMain_mnuOuvrir_Callback");
    console = capture.text();
  }

  void saveAs(const char* command, const std::string& name, const std::string& folderName = "") {
    dialogs->answerSave(rt::FileChoice{folderName.empty() ? folder() : folderName, name, 1});
    rt::ConsoleCapture capture;
    callback(command);
    console = capture.text();
  }

  rt::Axes* axe() const { return rt::objectAs<rt::Axes>(app::state().H.at("axe").handle()); }
  std::string title() const { return window_->windowTitle().toStdString(); }

  // The error boxes shown so far.
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& s : dialogs->shown())
      if (s.kind == "error") out.push_back(s.message);
    return out;
  }

  testing_support::ScriptedDialogsScope dialogs;
  std::string console;
};
