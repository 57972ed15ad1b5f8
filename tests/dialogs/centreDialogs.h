// centreDialogs.h — the main window showing a 200-column, 100-row map, and the centre dialogs run over
// it through their real windows: typing, picking on the map, OK and the warnings it shows.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/axes.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/scriptedDialogs.h"
#include "support/widgetActions.h"
#include "view/test_affCarte_fixture.h"

namespace centre_dialogs {

using rt::Record;
using rt::Value;
using testing_support::child;
using testing_support::click;
using testing_support::later;

using Action = std::function<void(QWidget*)>;

// Types into a field and leaves it, as the user does: its callback runs.
inline void enter(QWidget* w, const char* tag, const char* text) {
  auto* edit = static_cast<QLineEdit*>(child(w, tag));
  edit->setText(QString::fromUtf8(text));
  Q_EMIT edit->editingFinished();
}

inline std::string text(QWidget* w, const char* tag) {
  return static_cast<QLineEdit*>(child(w, tag))->text().toStdString();
}

// A key typed on the window itself, where no control takes it.
inline void key(QWidget* w, Qt::Key k) {
  QTest::keyClick(w, k);
}

inline std::vector<Segment> crossAt(double x, double y) {
  return {{x - 10, x + 10, y, y}, {x, x, y - 10, y + 10}};
}

// The frame's four sides as left, top, bottom, right.
inline std::vector<Segment> frameOf(double x1, double y1, double x2, double y2) {
  return {{x1, x1, y1, y2}, {x1, x2, y1, y1}, {x1, x2, y2, y2}, {x2, x2, y1, y2}};
}

// A selection of columns x1 to x2 and rows y1 to y2.
inline app::Selection selection(double x1, double x2, double y1, double y2) {
  app::Selection s;
  s.x1 = x1;
  s.x2 = x2;
  s.y1 = y1;
  s.y2 = y2;
  return s;
}

// The record a cancelled dialog returns.
inline Record cancelled() {
  return Record{{"annul", Value(1.0)}};
}

class CentreDialogTest : public MarksTest {
 protected:
  // The marks as their segments {xa, xb, ya, yb}; empty when none is drawn.
  static std::vector<Segment> cross() { return segments(lines("croix")); }
  static std::vector<Segment> frame() { return segments(lines("cadre")); }

  // Opens a dialog as its command does, does `act` once it waits, and returns its record. `act` must end
  // the wait. The warnings it showed are kept in warnings_.
  Record run(const std::string& module, const rt::Args& inputs, const Action& act) {
    warnings_.clear();
    testing_support::ScriptedDialogsScope boxes;
    later([module, act] { act(rt::findWindow(module)); });
    Record result = app::runDialog(module, inputs);
    EXPECT_EQ(rt::findWindow(module), nullptr);  // closed whatever the answer
    for (const auto& box : boxes->shown()) {
      EXPECT_EQ(box.title, "Warning");
      warnings_.push_back(box.message);
    }
    return result;
  }

  // The warning OK shows for that centre ("" when it accepts it); the dialog is cancelled afterwards.
  std::string refusal(const std::string& module, const rt::Args& inputs, const char* x, const char* y) {
    bool stillWaiting = false;
    int annul = -1;
    app::state().ANNUL = 7;
    const Record result = run(module, inputs, [&](QWidget* w) {
      enter(w, "edX", x);
      enter(w, "edY", y);
      click(w, "cmdOk");
      stillWaiting = rt::isWaitedOn(w);
      annul = app::state().ANNUL.value_or(-1);
      if (stillWaiting) click(w, "cmdAnnul");
    });
    if (warnings_.empty()) {
      EXPECT_FALSE(stillWaiting);
      EXPECT_FALSE(app::isCancelled(result));
      return "";
    }
    EXPECT_EQ(warnings_.size(), 1u);
    EXPECT_TRUE(stillWaiting);  // refused: still open, ANNUL untouched
    EXPECT_EQ(annul, 7);
    return warnings_.front();
  }

  // Ends the dialog each way with the centre (50, 40) typed: OK and Enter return `confirmed` and keep the
  // cross; Cancel, Esc and the close box return {annul: 1} and erase it.
  void expectEndings(const std::string& module, const rt::Args& inputs, const Record& confirmed) {
    struct Ending {
      const char* what;
      Action end;
      bool confirms;
    };
    const Ending endings[] = {
        {"OK", [](QWidget* w) { click(w, "cmdOk"); }, true},
        {"Enter", [](QWidget* w) { key(w, Qt::Key_Return); }, true},
        {"Cancel", [](QWidget* w) { click(w, "cmdAnnul"); }, false},
        {"Esc", [](QWidget* w) { key(w, Qt::Key_Escape); }, false},
        {"close box", [](QWidget* w) { w->close(); }, false},
    };
    for (const Ending& e : endings) {
      SCOPED_TRACE(e.what);
      const Record result = run(module, inputs, [&](QWidget* w) {
        enter(w, "edX", "50");
        enter(w, "edY", "40");
        e.end(w);
      });
      EXPECT_EQ(result, e.confirms ? confirmed : cancelled());
      EXPECT_EQ(cross(), e.confirms ? crossAt(50, 40) : std::vector<Segment>{});
    }
  }

  // The screen point of the map view at the centre of an image pixel.
  static QPoint at(double column, double row) {
    const QPointF p = axe()->toPixel(column, row);
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
  }

  // Clicks the pick button; once the dialog has hidden, clicks the map at that pixel.
  void pickOnMap(QWidget* w, double column, double row) {
    later([w, column, row] {
      EXPECT_FALSE(w->isVisible());
      EXPECT_EQ(app::state().BLOQUE, 1);
      QTest::mouseClick(axe(), Qt::LeftButton, {}, at(column, row));
    });
    click(w, "cmdPointeur");
  }

  // The same pick answered with a position between pixels, as a zoomed view gives.
  void pickBetweenPixels(QWidget* w, double column, double row) {
    later([this, column, row] { rt::setUserData(window_, Value::row({column, row})); });
    click(w, "cmdPointeur");
  }

  std::vector<std::string> warnings_;
};

}  // namespace centre_dialogs
