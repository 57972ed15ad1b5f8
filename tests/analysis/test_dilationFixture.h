// test_dilationFixture.h — dilation, erosion, one more step and clusters run from their menu items on a
// generated map, the dialogs answered in their windows.
#pragma once

#include <QAction>
#include <string>
#include <vector>

#include "analysis/mapCommandTest.h"
#include "main/AppState.h"
#include "runtime/dialogs.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/widgetActions.h"

class DilationCommandTest : public MapCommandTest {
 protected:
  // Analysis > Dilation... with `nb` typed and the border correction ticked when `mod`.
  void dilate(const char* nb, bool mod = false) {
    choose("mnuDilatation", "figDilatDlg", [nb, mod](QWidget* w) {
      testing_support::type(w, "edNb", nb);
      if (mod) testing_support::click(w, "chkMod");
      testing_support::click(w, "cmdOk");
    });
  }

  // Analysis > Clusters... with `nb` typed and, when `file` is not empty, the results saved under it.
  void clusters(const char* nb, const std::string& file = "") {
    choose("mnuAgregat", "figAgregDlg", [nb, file](QWidget* w) {
      testing_support::type(w, "edNb", nb);
      if (!file.empty()) {
        testing_support::click(w, "chkSave");
        testing_support::type(w, "edSave", file.c_str());
      }
      testing_support::click(w, "cmdOk");
    });
  }

  // Dilation > One more step, from its menu item.
  void oneMoreStep() {
    rt::ConsoleCapture capture;
    auto* action = qobject_cast<QAction*>(rt::taggedObject(app::state().H, "mnuDilatPas"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    console = capture.text();
  }

  // Analysis closed through its menu item, the question answered Yes.
  void closeAnalysis() {
    if (app::state().ANALYSE == 0) return;
    dialogs->answerQuestion("Yes");
    callback("figMain_mnuFermer_Callback");
  }

  std::string comment() const { return rt::label(rt::taggedObject(app::state().H, "txtComment")); }
  bool visible(const char* tag) const { return rt::isVisible(rt::taggedObject(app::state().H, tag)); }
  static bool estimationOpen() { return rt::findWindow("figEstim") != nullptr; }

  std::vector<double> column(const rt::Matrix& m) const { return {m.data(), m.data() + m.size()}; }

  // The last message box shown, "" when none.
  std::string lastWarning() {
    const auto& shown = dialogs->shown();
    return shown.empty() ? std::string() : shown.back().message;
  }

  // A map of `rows` x `cols` whose object pixels are the listed 1-based (row, column) pixels.
  static rt::Image8 mapWith(int rows, int cols, const std::vector<std::pair<int, int>>& pixels) {
    rt::Image8 img = fixtures::blank(rows, cols);
    for (const auto& [r, c] : pixels) img(r - 1, c - 1) = 1;
    return img;
  }
};
