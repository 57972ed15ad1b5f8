#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estimation_window/figEstim.h"
#include "main/preferences.h"
#include "multifractal/figEstimMulti.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "support/fixtures.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/standInModule.h"

namespace {

using rt::Value;

// openAnalysis branches on series, and the main test branches on series and curve with image as
// the remaining case.
constexpr int image = 2, series = 4, curve = 1;  // DATATYPE codes

// The selection an analysis ran on, and the one a radial analysis with squares left behind.
const app::Selection analysed{20, 120, 10, 60, 1, 1};
// openAnalysis switches SELECT to this selection only for analyse 1 with circ 0; after a close it
// survives only when the keep question is answered Yes.
const app::Selection moved{40, 60, 30, 50, 1, 1};

// An object reaching out of the analysed selection, so that part of it turns grey during the analysis.
rt::Image8 document() {
  // Compared element-wise after a close to prove the greyed pixels were restored, so each call
  // must build the same image.
  return fixtures::filledSquare(100, 200, 20, 30, 60);
}

// A column 1, 2, ..., n.
rt::Matrix column(int n) {
  // Distinct values keep SERIE, COURBEC and COURBEL non-empty; for example, column(3) is the 3 by
  // 1 matrix 1, 2, 3.
  rt::Matrix m(n, 1);
  for (int i = 0; i < n; ++i)
    m(i, 0) = i + 1;
  return m;
}

// Every one of these Display menu items must be hidden after any accepted close, whatever the
// analysis code.
const char* const displayItems[] = {"mnuImgSource",    "mnuAffichDilat", "mnuCourbeConv", "mnuAffichEtend",
                                    "mnuAffichCourbe", "mnuAffichBoite", "mnuAffCouv"};

// done_ lists, in call order, the modules whose done ran, so a test can check that only the
// estimation window of the current analysis was closed.
class DoneAnalyseTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window_->resize(800, 600);
    // The estimation windows as far as closing an analysis sees them: done, called by name.
    const auto standIn = [this](const char* name, std::function<void()> registerReal) {
      standIns_.push_back(std::make_unique<testing_support::StandInModule>(name, std::move(registerReal)));
      // The name is recorded before the possible throw, so a failing done still shows up in done_.
      standIns_.back()->module().addLocal("done", 0, 0, 1, [this, name](const rt::Args&, int) {
        done_.push_back(name);
        // AFailingEstimationWindowDoesNotStopTheClose expects this message on the console and the
        // close to go on anyway.
        if (failingDone_) throw rt::RuntimeError("The estimation window is closed.");
        return rt::Results{};
      });
    };
    standIn("figEstim", estimation_window::registerFigEstim);
    standIn("figEstimMulti", multifractal::registerFigEstimMulti);
  }

  void TearDown() override {
    standIns_.clear();
    MainWindowTest::TearDown();
  }

  // The operation name becomes the first argument to figMainG; the first result is returned, or an
  // empty Value when none came back. For example, mainG("doneAnalyse", {}, 1) gives the close
  // flag.
  static Value mainG(const char* operation, rt::Args args = {}, int results = 0) {
    args.insert(args.begin(), Value(operation));
    const rt::Results r = rt::callByName("figMainG", args, results);
    return r.empty() ? Value() : r[0];
  }
  static void callback(const char* name) {
    // Calls the callback the way figMain's event dispatch does: callback name, two empty values,
    // then the handle table H.
    rt::callByName("figMain", {Value(name), Value(), Value(), Value(app::state().H)}, 0);
  }
  // H.at throws if the tag is not in the handle table.
  static rt::Axes* axes(const char* tag) { return rt::objectAs<rt::Axes>(app::state().H.at(tag).handle()); }
  // Counts the children of the main axes whose userData is text; openAnalysis leaves more than
  // zero, and an accepted close on image or curve data must leave none.
  static std::size_t marks() {
    std::size_t n = 0;
    for (const rt::Handle h : axes("axe")->children())
      if (axes("axe")->item(h)->userData.isText()) ++n;
    return n;
  }

  // The main window as an analysis of this code leaves it on a document of this kind.
  void openAnalysis(int analyse, int dataType, double circ) {
    app::AppState& s = app::state();
    // ANALYSE stays 0 while the data is displayed and takes the analysis code only afterwards.
    s.ANALYSE = 0;
    s.DATATYPE = dataType;
    s.RESOLUTION = 1;
    s.IMG = document();
    s.SERIE = column(50);
    s.COURBEC = column(30);
    s.COURBEL = column(30);
    s.SELECT = analysed;
    s.ZOOM_AUTO = 1;
    s.IMG_ZOOM = 1;
    if (dataType == series) {
      mainG("img2serie");
      // The range is set between the conversion and the plot, so traceSerie draws only 10 to 20.
      s.SELECT->min = 10;
      s.SELECT->max = 20;
      mainG("traceSerie");
    } else {
      // Other data types show the image through the figMain callback, so the axes hold it before
      // the marks below are added.
      callback("figMain_mnuAffImgSrc_Callback");
    }
    s.ANALYSE = analyse;
    // ATTR keeps the selection at the time of the analysis together with the centre 70, 35 and
    // circ; the radial record repeats circ and the centre.
    s.ATTR = app::Attr{s.SELECT, rt::Record{{"x", 70}, {"y", 35}, {"circ", circ}}};
    s.ATTR->radial = app::RadialAttr{0, circ, 70, 35};
    if (dataType == image) mainG("affSelection", {s.H.at("axe")});  // greys the object outside
    // ATTR still holds the analysed selection while SELECT moves; the keep question decides which
    // one survives the close.
    if (analyse == 1 && circ == 0) s.SELECT = moved;
    // These drawings on the map are what marks() sees before the close and what an accepted close
    // must remove.
    rt::callByName("affCarte", {Value("croix"), 70, 35}, 0);
    rt::callByName("affCarte", {Value("cadre"), 70, 35, 9}, 0);
    rt::callByName("affCarte", {Value("boite"), 5, 5, 9, 9}, 0);
    // Every result array is filled, so the test can see that a close empties only those of its own
    // code: CONV for 3, CONVC and CONVL for 4, IMGDILAT for 6 and 10, while IMGRES, QUAD and
    // DILATINFO stay.
    s.CONV = rt::Matrix::Ones(5, 2);
    s.CONVC = rt::Matrix::Ones(5, 2);
    s.CONVL = rt::Matrix::Ones(5, 2);
    s.IMGDILAT = rt::Image8::Ones(100, 200);
    s.IMGRES = rt::MatrixI32::Constant(3, 3, 100);
    s.QUAD = std::make_shared<const app::BoxMasses>(1);
    s.DILATINFO = app::DilationInfo{2};
    // Made visible so the close can be seen to hide only the menus of its own code: mnuDilat for
    // 6, mnuSaveBord for 6 and 10, mnuBox for 9.
    for (const char* tag : {"mnuDilat", "mnuSaveBord", "mnuBox"})
      rt::setVisible(item(tag), true);
    // The label is expected to be cleared only when analyses 6 and 10 close.
    rt::setLabel(item("txtComment"), "3 objects");
    // Shows the Display menu items for this code, which an accepted close must hide again.
    mainG("menuAffichage", {Value(analyse)});
  }

  std::vector<std::unique_ptr<testing_support::StandInModule>> standIns_;
  std::vector<std::string> done_;
  bool failingDone_ = false;
};

TEST_F(DoneAnalyseTest, EveryAnalysisCodeClosesAfterTheQuestion) {
  struct Case {
    const char* name;
    int analyse, dataType;
    double circ;
    const char* keep;  // answer to "Do you want to keep current selection ?", nullptr when not asked
    const char* estimation;
  };
  // The keep question is asked only for analyse 1 with circ 0; an empty keep answer stands for
  // that question box closed without a choice.
  const Case cases[] = {
      {"radial, circles", 1, image, 1, nullptr, "figEstim"},
      {"radial, squares, selection kept", 1, image, 0, "Yes", "figEstim"},
      {"radial, squares, selection not kept", 1, image, 0, "No", "figEstim"},
      {"radial, squares, keep question closed", 1, image, 0, "", "figEstim"},
      {"radial, squares on a curve", 1, curve, 0, "Yes", "figEstim"},
      {"series convolution", 3, series, 1, nullptr, "figEstim"},
      {"curve convolution", 4, curve, 1, nullptr, "figEstim"},
      {"dilation", 6, image, 1, nullptr, "figEstim"},
      {"correlation", 7, image, 1, nullptr, "figEstim"},
      {"multifractal", 8, image, 1, nullptr, "figEstimMulti"},
      {"box counting", 9, image, 1, nullptr, "figEstim"},
      {"clusters", 10, image, 1, nullptr, "figEstim"},
      {"network", 11, image, 1, nullptr, "figEstim"},
  };
  for (const Case& c : cases) {
    // Only "No" refuses the close; the empty answer, a box closed without a choice, closes just as
    // "Yes" does.
    for (const char* answer : {"Yes", "", "No"}) {
      SCOPED_TRACE(std::string(c.name) + ", answer \"" + answer + "\"");
      app::AppState& s = app::state();
      openAnalysis(c.analyse, c.dataType, c.circ);
      const app::Selection current = *s.SELECT;
      const app::Attr attr = *s.ATTR;
      const rt::Image8 shownBefore = s.IMG;
      const std::size_t marksBefore = marks();
      ASSERT_EQ((shownBefore == 2).any(), c.dataType == image);  // the analysis greyed the object outside
      done_.clear();
      // Scripted answers are used in order, and the keep answer is queued only when the close goes
      // ahead, so allAnswersUsed fails on any extra or missing question.
      testing_support::ScriptedDialogsScope dialogs;
      dialogs->answerQuestion(answer);
      const bool refused = std::string(answer) == "No";
      if (!refused && c.keep) dialogs->answerQuestion(c.keep);
      rt::ConsoleCapture console;

      // doneAnalyse returns 1 when the analysis closed and 0 when the user refused.
      const double ferme = mainG("doneAnalyse", {}, 1).toDouble();

      EXPECT_EQ(console.text(), "");
      EXPECT_TRUE(dialogs->allAnswersUsed());
      ASSERT_FALSE(dialogs->shown().empty());
      EXPECT_EQ(dialogs->shown()[0].message, "Do you want to close current analyse ?");
      EXPECT_EQ(dialogs->shown()[0].title, "Closing");
      EXPECT_EQ(dialogs->shown()[0].defaultButton, "Yes");
      // A refusal must leave everything as it was: code, attributes, estimation window, selection,
      // greyed image, marks, result arrays and menus.
      if (refused) {
        EXPECT_EQ(ferme, 0);
        EXPECT_EQ(s.ANALYSE, c.analyse);
        EXPECT_EQ(s.ATTR->fields, attr.fields);
        EXPECT_TRUE(done_.empty());
        EXPECT_EQ(*s.SELECT, current);
        EXPECT_TRUE((s.IMG == shownBefore).all());
        EXPECT_EQ(marks(), marksBefore);
        EXPECT_NE(s.CONV.size(), 0);
        EXPECT_NE(s.IMGDILAT.size(), 0);
        EXPECT_TRUE(rt::isVisible(item("mnuSaveBord")));
        continue;
      }
      EXPECT_EQ(ferme, 1);
      EXPECT_EQ(s.ANALYSE, 0);
      EXPECT_FALSE(s.ATTR.has_value());
      EXPECT_EQ(done_, std::vector<std::string>{c.estimation});
      if (c.keep) {
        ASSERT_EQ(dialogs->shown().size(), 2u);
        EXPECT_EQ(dialogs->shown()[1].message, "Do you want to keep current selection ?");
        EXPECT_EQ(dialogs->shown()[1].title, "Selection");
      } else {
        EXPECT_EQ(dialogs->shown().size(), 1u);
      }
      // The analysis arrays of this code are emptied; the last results of other kinds stay.
      EXPECT_EQ(s.CONV.size() == 0, c.analyse == 3);
      EXPECT_EQ(s.CONVC.size() == 0, c.analyse == 4);
      EXPECT_EQ(s.CONVL.size() == 0, c.analyse == 4);
      EXPECT_EQ(s.IMGDILAT.size() == 0, c.analyse == 6 || c.analyse == 10);
      EXPECT_EQ(s.IMGRES.size(), 9);
      EXPECT_EQ(s.QUAD->size(), 1u);
      EXPECT_TRUE(s.DILATINFO.has_value());
      // Result menus hidden, Display menu without analysis items.
      EXPECT_EQ(visible("mnuDilat"), c.analyse != 6);
      EXPECT_EQ(visible("mnuSaveBord"), c.analyse != 6 && c.analyse != 10);
      EXPECT_EQ(visible("mnuBox"), c.analyse != 9);
      EXPECT_EQ(rt::label(item("txtComment")), c.analyse == 6 || c.analyse == 10 ? "" : "3 objects");
      for (const char* tag : displayItems)
        EXPECT_FALSE(visible(tag)) << tag;
      // A series keeps its selection and is replotted; the image and mark checks below do not
      // apply to it.
      if (c.dataType == series) {
        EXPECT_EQ(*s.SELECT, current);
        EXPECT_EQ(axes("axeSerie")->children().size(), 3u);  // the series plotted again, alone
        continue;
      }
      EXPECT_EQ(marks(), 0u);  // the source image was shown again
      if (c.dataType == curve) {
        EXPECT_EQ(*s.SELECT, current);
        continue;
      }
      // Only a Yes to the keep question keeps the moved selection. No, an empty answer or no
      // question at all restore the analysed one: the case "keep question closed" expects
      // analysed.
      const bool keeps = c.keep && std::string(c.keep) == "Yes";
      EXPECT_EQ(*s.SELECT, keeps ? moved : analysed);
      EXPECT_TRUE((s.IMG == document()).all());  // grey back to object
      EXPECT_TRUE((s.IMGAFF == s.IMG).all());
      const rt::Item* rect = rt::findItem(s.SEL_POS->rect);
      ASSERT_NE(rect, nullptr);
      // The selection rectangle must be redrawn at the surviving selection, from x1, y1 with width
      // x2 - x1 and height y2 - y1.
      EXPECT_EQ(rect->position,
                QRectF(s.SELECT->x1, s.SELECT->y1, s.SELECT->x2 - s.SELECT->x1, s.SELECT->y2 - s.SELECT->y1));
      const std::vector<rt::Handle> children = axes("axe")->children();
      const rt::Item* top =
          axes("axe")->item(children[children.size() - 2]);  // the image under the rectangle
      ASSERT_EQ(top->kind, rt::ItemKind::Image);
      EXPECT_TRUE((top->cdata == s.IMG).all());
    }
  }
}

TEST_F(DoneAnalyseTest, NothingOpenOrAPointPickedLeavesEverythingAsItIs) {
  struct Case {
    const char* name;
    int analyse, bloque;
    double ferme;
  };
  // With no analysis, doneAnalyse returns 1 whether or not a pick runs; with analysis 7 during a
  // pick it returns 0 without asking. Either way nothing changes.
  const Case cases[] = {{"no analysis open", 0, 0, 1},
                        {"no analysis open during a pick", 0, 1, 1},
                        {"an analysis open during a pick", 7, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openAnalysis(c.analyse, image, 1);
    app::AppState& s = app::state();
    s.BLOQUE = c.bloque;
    const app::Selection select = *s.SELECT;
    testing_support::ScriptedDialogsScope dialogs;  // any question fails the test
    rt::ConsoleCapture console;
    EXPECT_EQ(mainG("doneAnalyse", {}, 1).toDouble(), c.ferme);
    EXPECT_TRUE(dialogs->shown().empty());
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(s.ANALYSE, c.analyse);
    EXPECT_TRUE(s.ATTR.has_value());
    EXPECT_EQ(*s.SELECT, select);
    EXPECT_TRUE(done_.empty());
    EXPECT_GT(marks(), 0u);
    // Reset so that the next case and teardown do not start in the middle of a pick.
    s.BLOQUE = 0;
  }
}

// done throws here, yet doneAnalyse still returns 1, prints the message, resets ANALYSE and hides
// mnuBox.
TEST_F(DoneAnalyseTest, AFailingEstimationWindowDoesNotStopTheClose) {
  openAnalysis(9, image, 1);
  failingDone_ = true;
  testing_support::ScriptedDialogsScope dialogs;
  dialogs->answerQuestion("Yes");
  rt::ConsoleCapture console;
  EXPECT_EQ(mainG("doneAnalyse", {}, 1).toDouble(), 1);
  EXPECT_EQ(console.text(), "The estimation window is closed.\n");
  EXPECT_EQ(app::state().ANALYSE, 0);
  EXPECT_FALSE(visible("mnuBox"));
}

// The Close command closes the analysis on Yes and keeps it on No; in both cases the main window
// and DATATYPE stay.
TEST_F(DoneAnalyseTest, CloseCommandClosesTheAnalysisAndKeepsTheWindow) {
  for (const char* answer : {"No", "Yes"}) {
    SCOPED_TRACE(answer);
    openAnalysis(7, image, 1);
    testing_support::ScriptedDialogsScope dialogs;
    dialogs->answerQuestion(answer);
    qobject_cast<QAction*>(item("mnuFermer"))->trigger();
    EXPECT_TRUE(dialogs->allAnswersUsed());
    EXPECT_EQ(app::state().ANALYSE, std::string(answer) == "No" ? 7 : 0);
    EXPECT_EQ(rt::findWindow("figMain"), window_);
    EXPECT_EQ(app::state().DATATYPE, image);
  }
}

// The close box on multifractal analysis 8 is refused without a question during a pick and refused
// on No. On Yes the window goes, the preferences file is written and figEstimMulti's done runs.
TEST_F(DoneAnalyseTest, CloseBoxGuardsAnOpenAnalysis) {
  struct Case {
    const char* name;
    int bloque;
    const char* answer;  // nullptr: no question expected
    bool closes;
  };
  const Case cases[] = {
      {"during a pick", 1, nullptr, false}, {"answer No", 0, "No", false}, {"answer Yes", 0, "Yes", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openAnalysis(8, image, 1);
    app::state().BLOQUE = c.bloque;
    done_.clear();
    testing_support::ScriptedDialogsScope dialogs;
    if (c.answer) dialogs->answerQuestion(c.answer);
    window_->close();
    EXPECT_EQ(dialogs->shown().size(), c.answer ? 1u : 0u);
    EXPECT_EQ(rt::findWindow("figMain") == nullptr, c.closes);
    EXPECT_EQ(QFileInfo::exists(app::preferencesFileName), c.closes);  // written only on the way out
    EXPECT_EQ(done_, c.closes ? std::vector<std::string>{"figEstimMulti"} : std::vector<std::string>{});
    EXPECT_EQ(app::state().ANALYSE, 8);  // the close box closes the window, not the analysis
    app::state().BLOQUE = 0;
  }
}

}  // namespace
