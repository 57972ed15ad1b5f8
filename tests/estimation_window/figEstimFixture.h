// figEstimFixture.h — the estimation window opened offscreen on generated curves, with its controls
// read and its callbacks run as the layout's bindings run them.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "columns.h"
#include "estimation_window/figEstim.h"
#include "main/preferences.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "runtime/objects.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"

namespace estimation_window::test {

using rt::Value;

inline rt::Matrix matrixOf(const Column& c) {
  return Eigen::Map<const rt::Matrix>(c.data(), c.size(), 1);
}

// Sizes 1, 2, ..., n.
inline Column sizes(int n) {
  return Column::LinSpaced(n, 1, n);
}

inline Column powerLaw(const Column& x, double d, double a) {
  return a * x.array().pow(d).matrix();
}

class FigEstimTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (rt::modules().find("figEstim") == nullptr) estimation_window::registerFigEstim();
    app::AppState& s = app::state();
    s.RESOLUTION = 1;
    s.PREF = app::Preferences{};
    s.PREF->estimFunc = 0;
    s.ATTR = app::Attr{};
    s.ATTR->select = app::Selection{1, 64, 1, 64, std::nullopt, std::nullopt};
  }

  // Opens the window as a box counting does: counts normalised by the first one.
  void openBoxCounting(const Column& fx, const Column& fy) {
    app::state().ANALYSE = 9;
    estimation_window::openNormalised(fx, fy, fx, fy / fy(0), fy(0));
  }

  QWidget* estimWindow() const { return rt::findWindow("figEstim"); }
  const rt::Record& handles() const { return app::state().HESTIM; }
  QObject* tag(const char* t) const { return rt::taggedObject(handles(), t); }
  bool shown(const char* t) const { return rt::isVisible(tag(t)); }
  bool checked(const char* t) const { return rt::isChecked(tag(t)); }
  std::string text(const char* t) const { return rt::label(tag(t)); }
  rt::Axes& axes() const { return *qobject_cast<rt::Axes*>(tag("axe")); }

  // Runs a callback through the module's entry, as the layout's binding does.
  void callback(const char* name, const char* source) {
    rt::callByName("figEstim", {Value(name), handles().at(source), Value(), Value(handles())}, 0);
  }

  // The colours of the lines in the axes, oldest first.
  std::vector<QColor> lineColours() const {
    std::vector<QColor> out;
    for (rt::Handle h : axes().children())
      if (axes().item(h)->kind == rt::ItemKind::Line) out.push_back(axes().item(h)->color);
    return out;
  }

  std::string folder() const { return folder_.path().toStdString() + "/"; }

  // Estimation > Save... answered with a name in the test's folder, or cancelled.
  void save(std::optional<std::string> name) {
    dialogs_->answerSave(name ? std::optional<rt::FileChoice>(rt::FileChoice{folder(), *name, 1})
                              : std::nullopt);
    callback("mnuSave_Callback", "mnuSave");
  }

  int images() const {
    int n = 0;
    for (rt::Handle h : axes().children())
      n += axes().item(h)->kind == rt::ItemKind::Image;
    return n;
  }

  testing_support::ScriptedDialogsScope dialogs_;
};

inline const QColor blue = QColor::fromRgbF(0, 0, 1), lightBlue = QColor::fromRgbF(0.75, 0.75, 1),
                    red = QColor::fromRgbF(1, 0, 0);

}  // namespace estimation_window::test
