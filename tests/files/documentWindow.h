// documentWindow.h — the main window in a temporary folder, with scripted dialogs, opening and saving
// files of that folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "main/AppState.h"
#include "support/mainWindowFixture.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "support/scriptedDialogs.h"
#include "support/tiffFiles.h"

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

  // A text series of n values, sin(0.1 i) * 10 + (i mod 7), opened as the document.
  void openSeries(int n) {
    std::ostringstream text;
    for (int i = 1; i <= n; ++i)
      text << std::sin(i * 0.1) * 10 + (i % 7) << "\n";
    testing_support::writeFileBytes(path("serie.txt"), text.str());
    open("serie.txt");
    ASSERT_EQ(app::state().DATATYPE, 4);
  }

  // A closed square ring of 120 pixels, from (10, 10) round to (10, 11), opened as the document.
  void openRing() {
    std::ostringstream text;
    for (int x = 10; x < 40; ++x)
      text << x << "\t10\n";
    for (int y = 10; y < 40; ++y)
      text << "40\t" << y << "\n";
    for (int x = 40; x > 10; --x)
      text << x << "\t40\n";
    for (int y = 40; y > 10; --y)
      text << "10\t" << y << "\n";
    testing_support::writeFileBytes(path("ring.txt"), text.str());
    open("ring.txt");
    ASSERT_EQ(app::state().DATATYPE, 1);
    ASSERT_EQ(app::state().CYCLE, 1);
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
