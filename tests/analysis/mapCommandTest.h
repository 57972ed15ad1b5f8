// mapCommandTest.h — an analysis command chosen from its Analysis menu item on a generated map, its
// dialog answered in its real window, and the marks it leaves on the map.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/documentWindow.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "support/widgetActions.h"

class MapCommandTest : public DocumentWindowTest {
 protected:
  void SetUp() override {
    DocumentWindowTest::SetUp();
    window_->resize(900, 700);
  }

  // Opens a map whose object pixels are the 1s of `img`; `curveAnswer` answers the question asked of a
  // map that may be a curve.
  void openMap(const rt::Image8& img, const std::optional<std::string>& curveAnswer = std::nullopt) {
    rt::writeBilevelTiff(path("map.tif"), (img == 0).cast<std::uint8_t>(), "");
    open("map.tif", curveAnswer);
  }

  // Chooses the menu item `item`; once the dialog `dialog` waits, `answer` fills and ends it (no dialog
  // when `dialog` is null). The console text of the command is kept in `console`.
  void choose(const char* item, const char* dialog, const std::function<void(QWidget*)>& answer) {
    if (dialog)
      testing_support::later([dialog, answer] {
        QWidget* window = rt::findWindow(dialog);
        ASSERT_NE(window, nullptr);
        answer(window);
      });
    rt::ConsoleCapture capture;
    auto* action = qobject_cast<QAction*>(rt::taggedObject(app::state().H, item));
    ASSERT_NE(action, nullptr);
    action->trigger();
    console = capture.text();
  }

  // Types into a field and leaves it, as the user does: its callback runs.
  static void enter(QWidget* w, const char* tag, const char* text) {
    auto* edit = static_cast<QLineEdit*>(testing_support::child(w, tag));
    edit->setText(QString::fromUtf8(text));
    Q_EMIT edit->editingFinished();
  }

  // The lines or images of the map view of this kind ("croix", "cadre", "borne").
  int marks(const char* kind) const {
    int n = 0;
    for (const rt::Handle h : axe()->children())
      if (axe()->item(h)->userData.isText() && axe()->item(h)->userData.text() == kind) ++n;
    return n;
  }

  // The lines of the map view drawn in this colour (dots of border points, among others).
  std::vector<const rt::Item*> dotLines(QColor colour) const {
    std::vector<const rt::Item*> out;
    for (const rt::Handle h : axe()->children()) {
      const rt::Item* it = axe()->item(h);
      if (it->kind == rt::ItemKind::Line && it->color == colour) out.push_back(it);
    }
    return out;
  }
};
