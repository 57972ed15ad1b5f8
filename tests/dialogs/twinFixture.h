// twinFixture.h — the main window showing a 200-column, 100-row map with a selection, for the dialogs
// that mark the analysis box on it while they are open.
#pragma once

#include <QLineEdit>
#include <QTest>
#include <optional>

#include "dialogRun.h"
#include "dialogs/correlationParameters.h"
#include "view/test_affCarte_fixture.h"

class TwinDialogTest : public MarksTest {
 protected:
  void SetUp() override {
    MarksTest::SetUp();
    select(51, 31, 150, 70);  // 100 columns, 40 rows
  }

  static void select(double x1, double y1, double x2, double y2) {
    app::state().SELECT = app::Selection{x1, x2, y1, y2, 1, 1};
  }

  // The box on the map as its corners; empty when none is drawn.
  static std::optional<dialogs::BoxCorners> boxOnMap() {
    const std::vector<Segment> sides = segments(lines("boite"));
    if (sides.empty()) return std::nullopt;
    EXPECT_EQ(sides.size(), 4u);
    // The left side runs from the top row to the bottom row, the right side stands at the last column.
    return dialogs::BoxCorners{sides[0][0], sides[0][2], sides[3][0], sides[0][3]};
  }

  // Types a text into an edit field and leaves it, as the user does (Enter would answer the dialog).
  static void enter(QWidget* w, const char* tag, const char* text) {
    testing_support::type(w, tag, text);
    Q_EMIT static_cast<QLineEdit*>(testing_support::child(w, tag))->editingFinished();
  }

  static std::string text(QWidget* w, const char* tag) {
    return static_cast<QLineEdit*>(testing_support::child(w, tag))->text().toStdString();
  }

  testing_support::ScriptedDialogsScope dialogs_;
};
