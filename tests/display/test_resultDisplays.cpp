// The Display items after an analysis, chosen through their real menu items: the convolution steps
// shown all, none or one at a time, the series or curve under them, the extended signals with their
// check marks and what the save then writes, the correlation's image and the dilated image.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "files/curveFiles.h"
#include "files/documentWindow.h"
#include "runtime/axes.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;
using rt::Value;

const QColor red(255, 0, 0), blue(0, 0, 255), magenta(255, 0, 255);

TEST(ExtendedPieces, ThreePiecesJoinedAtTheirEnds) {
  struct Case {
    int n, t;
    display::Piece before, part, after;
  };
  const Case cases[] = {
      // One point of extension: the first piece is that point, the red piece starts there.
      {7, 5, {1, 1, 0, false}, {1, 6, 0, true}, {6, 7, 5, false}},
      // t points: a red piece of t + 1 elements, the first the last point of the extension before.
      {16, 10, {1, 3, 0, false}, {3, 13, 2, true}, {13, 16, 12, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.t));
    const display::Pieces p = display::extendedPieces(c.n, c.t);
    for (const auto& [got, want] : {std::pair{p.before, c.before}, {p.part, c.part}, {p.after, c.after}}) {
      EXPECT_EQ(got.first, want.first);
      EXPECT_EQ(got.last, want.last);
      EXPECT_EQ(got.offset, want.offset);
      EXPECT_EQ(got.selected, want.selected);
      // Each element at its own index in the signal.
      EXPECT_EQ(got.offset + 1, got.first);
    }
    EXPECT_EQ(p.part.last - p.part.first + 1, c.t + 1);
  }
  // No whole extension at each end: the index error.
  for (const auto& [n, t] : {std::pair{6, 5}, {5, 5}, {9, 0}})
    EXPECT_THROW(display::extendedPieces(n, t), rt::RuntimeError) << n << " " << t;
}

struct Line {
  QColor colour;
  std::vector<double> x, y;
  friend bool operator==(const Line&, const Line&) = default;
};

// A radio button answers a click on its mark or its text only, not on the rest of its row.
void clickRadio(QWidget* w, const char* tag) {
  QWidget* radio = ts::child(w, tag);
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// Types into a field and leaves it: its callback runs.
void enter(QWidget* w, const char* tag, const char* text) {
  auto* edit = static_cast<QLineEdit*>(ts::child(w, tag));
  edit->setText(QString::fromUtf8(text));
  Q_EMIT edit->editingFinished();
}

class ResultDisplayTest : public DocumentWindowTest {
 protected:
  void SetUp() override {
    DocumentWindowTest::SetUp();
    window_->resize(900, 700);
  }

  // The convolution from the Analysis menu: `dialog` answered with steps, variance and bounds.
  void convolve(const char* dialog, const char* steps, const char* left = nullptr, const char* right = nullptr) {
    ts::later([=] {
      QWidget* w = rt::findWindow(dialog);
      ASSERT_NE(w, nullptr);
      ts::type(w, "edNbEtape", steps);
      ts::type(w, "edVar", "0.001");
      if (left && std::string(dialog) == "figConvCourbe") clickRadio(w, "rbPoint");
      if (left) enter(w, "edMin", left);
      if (right) enter(w, "edMax", right);
      ts::click(w, "cmdOk");
    });
    trigger("mnuConvGauss");
    ASSERT_EQ(console, "");
  }

  // Chooses a menu item as the user does; the console text is kept.
  void trigger(const char* tag, std::function<void(QWidget*)> dialogAnswer = {}, const char* dialog = nullptr) {
    if (dialogAnswer) ts::later([=] { dialogAnswer(rt::findWindow(dialog)); });
    auto* action = qobject_cast<QAction*>(item(tag));
    ASSERT_NE(action, nullptr) << tag;
    ASSERT_TRUE(action->isVisible()) << tag;
    rt::ConsoleCapture capture;
    action->trigger();
    console = capture.text();
  }

  // The step chooser answered: "all", "none" or a step number.
  void showSteps(const std::string& choice) {
    trigger("mnuCourbeConv", [choice](QWidget* w) {
      ASSERT_NE(w, nullptr);
      if (choice == "all") {
        clickRadio(w, "rbTout");
      } else if (choice == "none") {
        clickRadio(w, "rbAucun");
      } else {
        clickRadio(w, "rbEtape");
        ts::type(w, "edEtape", choice.c_str());
      }
      ts::click(w, "cmdOk");
    }, "figAffConv");
  }

  std::vector<Line> lines(const char* axesTag) const {
    auto* axes = rt::objectAs<rt::Axes>(app::state().H.at(axesTag).handle());
    std::vector<Line> out;
    for (const rt::Handle h : axes->children()) {
      const rt::Item* it = axes->item(h);
      if (it->kind == rt::ItemKind::Line) out.push_back({it->color, it->xData, it->yData});
    }
    return out;
  }
  static int coloured(const std::vector<Line>& ls, const QColor& c) {
    return static_cast<int>(std::count_if(ls.begin(), ls.end(), [&](const Line& l) { return l.colour == c; }));
  }

  // The marks of the series-or-curve, X and Y items, as "101".
  std::string marks() const {
    std::string out;
    for (const char* tag : {"mnuAffichCourbe", "mnuAffichX", "mnuAffichY"})
      out += rt::isChecked(item(tag)) ? '1' : '0';
    return out;
  }
};

TEST_F(ResultDisplayTest, SeriesStepsAllNoneOrOneInRed) {
  openSeries(300);
  convolve("figConvSerie", "5", "51", "250");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.CONV.cols(), 5);
  struct Case {
    std::string choice;
    double aff;
    int red;
  };
  const Case cases[] = {{"3", 3, 1}, {"none", -1, 0}, {"all", 0, 5}, {"5", 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    showSteps(c.choice);
    EXPECT_EQ(console, "");
    EXPECT_EQ(s.ATTR->fields.at("aff"), Value(c.aff));
    const std::vector<Line> drawn = lines("axeSerie");
    EXPECT_EQ(coloured(drawn, red), c.red);
    EXPECT_EQ(coloured(drawn, magenta), 1);  // the series with its selected part
    if (c.red == 1) {
      const Line& step = *std::find_if(drawn.begin(), drawn.end(), [](const Line& l) { return l.colour == red; });
      ASSERT_EQ(step.y.size(), 200u);
      EXPECT_EQ(step.x.front(), 51);
      EXPECT_EQ(step.y[9], s.CONV(9, static_cast<Eigen::Index>(c.aff) - 1));
    }
  }
  // The step chosen is preselected next time; a cancel keeps it and the view.
  std::string preselected;
  const std::vector<Line> before = lines("axeSerie");
  trigger("mnuCourbeConv", [&preselected](QWidget* w) {
    preselected = static_cast<QLineEdit*>(ts::child(w, "edEtape"))->text().toStdString();
    ts::click(w, "cmdAnnul");
  }, "figAffConv");
  EXPECT_EQ(preselected, "5");
  EXPECT_EQ(s.ATTR->fields.at("aff"), Value(5.0));
  EXPECT_EQ(lines("axeSerie"), before);
  // Without the series under them, no step leaves the view empty.
  trigger("mnuAffichCourbe");
  showSteps("none");
  EXPECT_TRUE(lines("axeSerie").empty());
}

TEST_F(ResultDisplayTest, SeriesUnderTheStepsTogglesAndTheExtendedSeriesHidesIt) {
  openSeries(300);
  convolve("figConvSerie", "4", "51", "250");
  const app::AppState& s = app::state();
  EXPECT_EQ(marks(), "100");
  // The convolution drew the series a second time under the steps; all steps drawn again show it once.
  showSteps("all");
  const std::vector<Line> usual = lines("axeSerie");
  ASSERT_EQ(usual.size(), 7u);
  trigger("mnuAffichCourbe");
  EXPECT_EQ(marks(), "000");
  EXPECT_EQ(coloured(lines("axeSerie"), red), 4);
  EXPECT_EQ(lines("axeSerie").size(), 4u);
  trigger("mnuAffichCourbe");
  EXPECT_EQ(marks(), "100");
  EXPECT_EQ(lines("axeSerie"), usual);

  trigger("mnuAffichEtend");
  EXPECT_EQ(console, "");
  EXPECT_EQ(marks(), "000");
  const rt::Matrix fetend = s.ATTR->fields.at("fetend").toMatrix();
  const int n = static_cast<int>(fetend.size()), d = (n - 200) / 2;
  const std::vector<Line> pieces = lines("axeSerie");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].colour, blue);
  EXPECT_EQ(pieces[1].colour, red);
  EXPECT_EQ(pieces[2].colour, blue);
  EXPECT_EQ(pieces[1].x.size(), 201u);
  EXPECT_EQ(pieces[1].x.front(), d);
  EXPECT_EQ(pieces[1].y.front(), fetend(d - 1));
  EXPECT_EQ(pieces[2].x.back(), n);
  // Back: the series, its mark and the steps over it.
  trigger("mnuAffichCourbe");
  EXPECT_EQ(marks(), "100");
  EXPECT_EQ(lines("axeSerie"), usual);
}

TEST_F(ResultDisplayTest, CurveMarksAcrossTheFiveItemsAndWhatTheSaveWrites) {
  openRing();
  convolve("figConvCourbe", "3");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 4);
  struct Step {
    const char* item;
    std::string marks;
    int affich;
    int seriesLines;  // lines in the series view
  };
  const Step walk[] = {
      {"mnuAffichX", "010", 2, 3},      {"mnuAffichY", "001", 2, 3},     {"mnuAffichCourbe", "100", 1, 0},
      {"mnuAffichCourbe", "000", 1, 0}, {"mnuAffichEtend", "000", 1, 0}, {"mnuAffichX", "010", 2, 3},
  };
  for (const Step& step : walk) {
    SCOPED_TRACE(step.item);
    trigger(step.item);
    EXPECT_EQ(console, "");
    EXPECT_EQ(marks(), step.marks);
    EXPECT_EQ(s.AFFICH, step.affich);
    EXPECT_EQ(static_cast<int>(lines("axeSerie").size()), step.seriesLines);
  }
  EXPECT_EQ(rt::colormap(window_).size(), 3u);  // the extended-data item changed only that
  // X on view: the save writes fetendx; Y: fetendy.
  saveAs("figMain_mnuSave_Callback", "x.txt");
  EXPECT_TRUE((files::litexcel(path("x.txt")).col(0) == s.ATTR->fields.at("fetendx").toMatrix().col(0)).all());
  trigger("mnuAffichY");
  saveAs("figMain_mnuSave_Callback", "y.txt");
  EXPECT_TRUE((files::litexcel(path("y.txt")).col(0) == s.ATTR->fields.at("fetendy").toMatrix().col(0)).all());
}

TEST_F(ResultDisplayTest, CurveStepsOverTheCurveAndAWrappedSelectionCutByItsSmoothedPoints) {
  openRing();
  convolve("figConvCourbe", "4", "100", "20");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 4);
  const Eigen::Index t = s.CONVC.rows();
  ASSERT_EQ(t, 41);  // points 100 to 120, then 1 to 20
  showSteps("2");
  EXPECT_EQ(console, "");
  std::vector<Line> drawn = lines("axe");
  ASSERT_EQ(coloured(drawn, red), 1);
  const Line& step = *std::find_if(drawn.begin(), drawn.end(), [](const Line& l) { return l.colour == red; });
  EXPECT_EQ(step.x[5], s.CONVC(5, 1));
  EXPECT_EQ(step.y[5], s.CONVL(5, 1));
  EXPECT_GT(coloured(drawn, magenta), 0);
  for (const auto& [choice, steps] : {std::pair{"all", 4}, {"none", 0}, {"2", 1}}) {
    showSteps(choice);
    EXPECT_EQ(coloured(lines("axe"), red), steps) << choice;
    EXPECT_GT(coloured(lines("axe"), magenta), 0) << choice;
  }
  // The curve item redraws step 2 alone, over the image view.
  trigger("mnuAffichCourbe");
  drawn = lines("axe");
  EXPECT_EQ(coloured(drawn, red), 1);
  EXPECT_EQ(coloured(drawn, magenta), 0);
  EXPECT_EQ(s.AFFICH, 1);
  // X of the wrapped part: a red piece of t + 1 points between two equal extensions.
  trigger("mnuAffichX");
  EXPECT_EQ(console, "");
  const std::vector<Line> pieces = lines("axeSerie");
  ASSERT_EQ(pieces.size(), 3u);
  const auto n = static_cast<std::size_t>(s.ATTR->fields.at("fetendx").toMatrix().size());
  EXPECT_EQ(pieces[1].x.size(), static_cast<std::size_t>(t) + 1);
  EXPECT_EQ(pieces[0].x.size() + 1, pieces[2].x.size());  // d points, then d + 1 from the joint
  EXPECT_EQ(pieces[0].x.size() + pieces[1].x.size() + pieces[2].x.size(), n + 2);
}

TEST_F(ResultDisplayTest, CorrelationImageInWhiteBlackAndGreyAtFullScale) {
  rt::Image8 map = rt::Image8::Zero(60, 80);
  map.block(10, 10, 30, 30).setOnes();
  rt::writeBilevelTiff(path("map.tif"), (map == 0).cast<std::uint8_t>(), "");
  open("map.tif");
  // A selection of part of the map: the image the correlation works on holds grey outside it.
  app::state().SELECT = app::Selection{5, 40, 5, 40};
  trigger("mnuCorrelation", [](QWidget* w) { ts::click(w, "cmdOk"); }, "figCorDlg");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ANALYSE, 7);
  app::state().IMG_ZOOM = 0.25;
  trigger("mnuAffichEtend");
  EXPECT_EQ(console, "");
  const rt::Image8& img = s.ATTR->correlation->img.pixels();
  EXPECT_TRUE((s.IMGAFF.pixels() == img).all());
  EXPECT_EQ(rt::colormap(window_), (std::vector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0), QColor::fromRgbF(0.7, 0.7, 0.7).rgb()}));
  // Fitted at scale 1 since it fits the window.
  EXPECT_EQ(s.IMG_ZOOM, 1);
  int images = 0;
  for (const rt::Handle h : axe()->children())
    if (axe()->item(h)->kind == rt::ItemKind::Image) {
      ++images;
      EXPECT_TRUE((axe()->item(h)->cdata.pixels() == img).all());
    }
  EXPECT_EQ(images, 1);
}

TEST_F(ResultDisplayTest, DilatedImageAfterADilationAndAfterClusters) {
  rt::Image8 map = rt::Image8::Zero(30, 40);
  map.block(10, 10, 5, 8).setOnes();
  rt::writeBilevelTiff(path("map.tif"), (map == 0).cast<std::uint8_t>(), "");
  open("map.tif");
  const app::AppState& s = app::state();
  struct Case {
    const char* item;
    const char* dialog;
    int analyse;
  };
  for (const Case& c : {Case{"mnuDilatation", "figDilatDlg", 6}, Case{"mnuAgregat", "figAgregDlg", 10}}) {
    SCOPED_TRACE(c.item);
    if (s.ANALYSE != 0) dialogs->answerQuestion("Yes");
    trigger(c.item, [](QWidget* w) {
      enter(w, "edNb", "2");
      ts::click(w, "cmdOk");
    }, c.dialog);
    ASSERT_EQ(s.ANALYSE, c.analyse);
    // The source image first, then the dilated image again.
    trigger("mnuImgSource");
    EXPECT_TRUE((s.IMGAFF.pixels() == s.IMG.pixels()).all());
    trigger("mnuAffichDilat");
    EXPECT_EQ(console, "");
    EXPECT_TRUE((s.IMGAFF.pixels() == s.IMGDILAT).all());
    EXPECT_FALSE((s.IMGAFF.pixels() == s.IMG.pixels()).all());
    EXPECT_EQ(s.AFFICH, 1);
    if (c.analyse == 6) {
      EXPECT_TRUE(visible("mnuDilat"));
    }
  }
}

TEST_F(ResultDisplayTest, ItemsCalledAfterTheAnalysisClosedPrintTheirError) {
  openSeries(100);
  convolve("figConvSerie", "3", "11", "90");
  dialogs->answerQuestion("Yes");
  callback("figMain_mnuFermer_Callback");
  ASSERT_FALSE(app::state().ATTR.has_value());
  for (const char* name : {"figMain_mnuCourbeConv_Callback", "figMain_mnuAffichEtend_Callback",
                           "figMain_mnuAffichX_Callback", "figMain_mnuAffichY_Callback"}) {
    rt::ConsoleCapture capture;
    callback(name);
    EXPECT_EQ(capture.text(), "No Gaussian convolution is open: run Gaussian convolution first.\n") << name;
    EXPECT_EQ(rt::findWindow("figAffConv"), nullptr);
  }
  // The series item has no field to read: it draws the series again, with no step left to draw.
  callback("figMain_mnuAffCourbe_Callback");
  EXPECT_EQ(coloured(lines("axeSerie"), red), 0);
}

}  // namespace
