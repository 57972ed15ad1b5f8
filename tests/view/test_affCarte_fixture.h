// test_affCarte_fixture.h — the main window showing an image, and reading back the marks drawn on it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "support/mainWindowFixture.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "support/fixtures.h"

// One line object as drawn: its data and colour.
struct Drawn {
  std::vector<double> x, y;
  QColor colour;
};

// The main window with a 100-row, 200-column image shown at full scale, as the open command leaves it.
class MarksTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window_->resize(800, 600);
    QCoreApplication::processEvents();
    app::AppState& s = app::state();
    s.IMG = fixtures::filledSquare(100, 200, 10, 10, 50);
    s.DATATYPE = 2;
    s.RESOLUTION = 1;
    s.SELECT = app::Selection{1, 200, 1, 100, 1, 1};
    s.IMG_ZOOM = 1;
    s.ZOOM_AUTO = 1;
    rt::callByName("figMain",
                   {rt::Value("figMain_mnuAffImgSrc_Callback"), rt::Value(), rt::Value(), rt::Value(s.H)}, 0);
  }

  // Calls affCarte by name, as the dialogs and estimation windows do.
  static void affCarte(rt::Args args, int resultsAsked = 0) {
    rt::callByName("affCarte", args, resultsAsked);
  }

  static rt::Axes* axe() { return rt::objectAs<rt::Axes>(app::state().H.at("axe").handle()); }

  // The lines of the image axes whose UserData is the text `kind`, oldest first.
  static std::vector<Drawn> lines(const std::string& kind, rt::Axes* axes = axe()) {
    std::vector<Drawn> out;
    for (const rt::Handle h : axes->children()) {
      const rt::Item* item = axes->item(h);
      if (item->kind == rt::ItemKind::Line && item->userData.isText() && item->userData.text() == kind)
        out.push_back({item->xData, item->yData, item->color});
    }
    return out;
  }

  static std::vector<const rt::Item*> images() {
    std::vector<const rt::Item*> out;
    for (const rt::Handle h : axe()->children())
      if (axe()->item(h)->kind == rt::ItemKind::Image) out.push_back(axe()->item(h));
    return out;
  }
};

// Two-point lines as {xa, xb, ya, yb}, oldest first.
using Segment = std::array<double, 4>;
inline std::vector<Segment> segments(const std::vector<Drawn>& drawn) {
  std::vector<Segment> out;
  for (const Drawn& d : drawn) {
    EXPECT_EQ(d.x.size(), 2u);
    EXPECT_EQ(d.y.size(), 2u);
    if (d.x.size() == 2 && d.y.size() == 2) out.push_back({d.x[0], d.x[1], d.y[0], d.y[1]});
  }
  return out;
}
