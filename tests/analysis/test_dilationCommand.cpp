// Dilation and erosion from the Analysis menu and one more dilation step: the curve and its dimension,
// the short curves that open no window, the border correction, the eroded image, the added points, where
// the dilated image lies in the document, and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/dilation.h"
#include "analysis/test_dilationFixture.h"
#include "kernels/dilation.h"

namespace {

using kernels::Count;

TEST(DilationCurve, SizesAndValuesOfStepsOneToNWithOrWithoutTheBorderCorrection) {
  const std::vector<Count> area{4, 30, 64, 110};
  const std::vector<Count> border{4, 16, 24, 32};
  const analysis::DilationCurve plain = analysis::dilationCurve(area, {}, false);
  EXPECT_EQ(plain.fx, (std::vector<double>{3, 5, 7}));
  EXPECT_EQ(plain.fy, (std::vector<double>{30.0 / 9, 64.0 / 25, 110.0 / 49}));
  const analysis::DilationCurve corrected = analysis::dilationCurve(area, border, true);
  EXPECT_EQ(corrected.fx, plain.fx);
  EXPECT_EQ(corrected.fy, (std::vector<double>{(30.0 - 16) / 9, (64.0 - 2 * 24) / 25, (110.0 - 3 * 32) / 49}));
  EXPECT_TRUE(analysis::dilationCurve({7}, {}, false).fx.empty());
}

TEST(DilationSize, ImagesPastTwoToTheThirtyOnePixelsAreTooLarge) {
  struct Case {
    double rows, cols, perSide;
    bool tooLarge;
  };
  const Case cases[] = {
      {46340, 46340, 0, false},  // 46340² < 2^31
      {46340, 46340, 1, true},   {46338, 46338, 1, false}, {1, 1, 1e300, true}, {20, 20, 1e9, true},
      {65536, 32768, 0, false},  // exactly 2^31
  };
  for (const Case& c : cases)
    EXPECT_EQ(analysis::dilatedTooLarge(c.rows, c.cols, c.perSide), c.tooLarge) << c.rows << " " << c.perSide;
}

class DilationTest : public DilationCommandTest {};

TEST_F(DilationTest, DimensionsOfAPointASegmentAndASquare) {
  struct Case {
    const char* name;
    rt::Image8 map;
    const char* nb;
    double dim, tolerance;
    std::optional<std::string> curveAnswer;  // thin maps are asked whether they are curves
  };
  rt::Image8 segment = fixtures::blank(5, 1010);
  segment.block(2, 5, 1, 1000).setConstant(1);
  rt::Image8 square = fixtures::blank(1000, 1000);
  square.setConstant(1);
  const Case cases[] = {
      {"single pixel", mapWith(11, 11, {{6, 6}}), "5", 0, 1e-9, "No"},
      {"segment", segment, "20", 0.985, 0.01, "No"},
      {"filled square", square, "20", 1.970, 0.01, std::nullopt},
  };
  for (const Case& c : cases) {
    closeAnalysis();
    openMap(c.map, c.curveAnswer);
    dilate(c.nb);
    const app::AppState& s = app::state();
    EXPECT_EQ(console, "") << c.name;
    ASSERT_TRUE(estimationOpen()) << c.name;
    EXPECT_NEAR(s.ESTIM.dim, c.dim, c.tolerance) << c.name;
    if (std::string(c.name) == "single pixel") {
      for (const double y : column(s.FY)) EXPECT_DOUBLE_EQ(y, 1.0);
    }
  }
}

// One pixel dilated covers (2s + 1)^2 pixels at step s: its curve is flat at 1. A point has dimension 0,
// which the log-log line and a x^d give; a model with a constant c fits every exponent as well.
TEST_F(DilationTest, OnePixelDilatedIsUndeterminedOnlyUnderAModelWithAConstant) {
  const std::string note =
      "\n\nEqual values in the fitting range: with a constant c the exponent is undetermined.";
  openMap(mapWith(11, 11, {{6, 6}}));
  dilate("5");
  ASSERT_TRUE(estimationOpen());
  const rt::Record& h = app::state().HESTIM;
  const auto refit = [&h](const char* callback, const char* source) {
    rt::callByName("figEstim", {rt::Value(callback), h.at(source), rt::Value(), rt::Value(h)}, 0);
  };
  const auto result = [&h] { return rt::label(rt::taggedObject(h, "txtRes")); };
  struct Case {
    const char* name;
    int type;
    const char* radio;  // the model's radio button, for the non linear type
    bool undetermined;
  };
  const Case cases[] = {
      {"Linear Log.", 2, nullptr, false},
      {"a x^d + c", 1, "rdADC", true},
      {"a x^d", 1, "rdAD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::setListValue(rt::taggedObject(h, "lstType"), c.type);
    refit("lstType_Callback", "lstType");
    if (c.radio) refit((std::string(c.radio) + "_Callback").c_str(), c.radio);
    const std::string text = result();
    const bool noted = text.size() > note.size() && text.substr(text.size() - note.size()) == note;
    EXPECT_EQ(noted, c.undetermined) << text;
    if (!c.undetermined) {
      EXPECT_NEAR(app::state().ESTIM.dim, 0, 1e-6);
      EXPECT_EQ(text.find("\n\n", text.find("Adj. corr. coef.")), std::string::npos) << text;
    }
  }
}

// An erosion opens no analysis, so closing one cannot clear its step count: choosing another file does,
// while a cancelled Open leaves it.
TEST_F(DilationTest, OpeningAnotherFileClearsTheStepCount) {
  rt::Image8 map = fixtures::blank(20, 20);
  map.block(6, 6, 8, 8).setConstant(1);
  openMap(map);
  dilate("-2");
  ASSERT_EQ(app::state().ANALYSE, 0);
  ASSERT_EQ(comment(), "Step : 2");
  dialogs->answerOpen(std::nullopt);
  callback("figMain_mnuOuvrir_Callback");
  EXPECT_EQ(comment(), "Step : 2");
  EXPECT_EQ(app::state().IMG.rows(), 20);
  // Two blocks: no curve to ask about.
  openMap(mapWith(12, 12, {{3, 3}, {3, 4}, {4, 3}, {4, 4}, {8, 8}, {8, 9}, {9, 8}, {9, 9}}));
  EXPECT_EQ(comment(), "");
}

TEST_F(DilationTest, StepCountsAndTheCurveTheWindowReceives) {
  // An L of three pixels: the areas are not the squares a single pixel would give.
  const rt::Image8 map = mapWith(12, 14, {{5, 5}, {6, 5}, {6, 6}});
  const kernels::DilationResult reference = kernels::dilate(map.block(0, 0, 12, 14), 2, true);
  const std::vector<Count>& area = reference.area;
  const std::vector<Count>& border = reference.border;
  struct Case {
    const char* nb;
    bool mod;
    bool window;
    std::vector<double> fy;
  };
  const Case cases[] = {
      {"0", false, false, {}},
      {"1", false, false, {}},
      {"2", false, true, {area[1] / 9.0, area[2] / 25.0}},
      {"2", true, true, {(area[1] - 1.0 * border[1]) / 9.0, (area[2] - 2.0 * border[2]) / 25.0}},
  };
  openMap(map, "No");
  for (const Case& c : cases) {
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    dilate(c.nb, c.mod);
    const app::AppState& s = app::state();
    const std::string name = std::string("nb ") + c.nb + (c.mod ? " corrected" : "");
    EXPECT_EQ(console, "") << name;
    EXPECT_EQ(s.ANALYSE, 6) << name;
    ASSERT_TRUE(s.ATTR && s.ATTR->dilation) << name;
    EXPECT_EQ(s.ATTR->dilation->nbDilat, std::stoi(c.nb)) << name;
    EXPECT_EQ(s.ATTR->dilation->nbPt, 3) << name;
    EXPECT_EQ(s.ATTR->dilation->mod, c.mod) << name;
    EXPECT_EQ(s.ATTR->dilation->selectObj, 0) << name;
    EXPECT_EQ(comment(), std::string("Step : ") + c.nb) << name;
    EXPECT_EQ(s.IMGDILAT.rows(), 12 + 2 * std::stoi(c.nb)) << name;
    EXPECT_TRUE(visible("mnuDilat") && visible("mnuTranscription")) << name;
    EXPECT_FALSE(visible("mnuDilatInfo") || visible("mnuPointLim") || visible("mnuSelectObj")) << name;
    EXPECT_TRUE(s.IMGAFF.pixels().rows() == s.IMGDILAT.rows() && (s.IMGAFF.pixels() == s.IMGDILAT).all()) << name;
    ASSERT_EQ(estimationOpen(), c.window) << name;
    if (!c.window) continue;
    EXPECT_EQ(column(s.FX), (std::vector<double>{3, 5})) << name;
    ASSERT_EQ(s.FY.size(), 2);
    for (int k = 0; k < 2; ++k) {
      EXPECT_DOUBLE_EQ(s.FY(k), c.fy[std::size_t(k)]) << name;
      EXPECT_DOUBLE_EQ(s.FYNORM(k), c.fy[std::size_t(k)] / 3) << name;
    }
    EXPECT_EQ(s.COEFNORM, 3) << name;
  }
}

TEST_F(DilationTest, ANegativeNumberErodesTheSelectionAndOpensNoAnalysis) {
  rt::Image8 map = fixtures::blank(30, 30);
  map.block(5, 5, 20, 20).setConstant(1);
  openMap(map);
  dilate("2");  // an open dilation, closed with the user's consent
  dialogs->answerQuestion("Yes");
  dilate("-3");
  const app::AppState& s = app::state();
  EXPECT_EQ(console, "");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(estimationOpen());
  EXPECT_EQ(comment(), "Step : 3");
  ASSERT_EQ(s.IMGDILAT.rows(), 30);
  EXPECT_EQ(s.IMGDILAT.cast<int>().sum(), 14 * 14);
  EXPECT_EQ(s.IMGDILAT.block(8, 8, 14, 14).cast<int>().sum(), 14 * 14);
  EXPECT_TRUE(visible("mnuDilat") && visible("mnuTranscription"));
  // No analysis, so nothing that a later command could take for the curve of this image.
  ASSERT_TRUE(s.ATTR && s.ATTR->dilation);
  EXPECT_FALSE(s.ATTR->dilation->nbDilat.has_value());
  EXPECT_FALSE(s.ATTR->select.has_value());
  // The document is untouched: the next analysis starts from it, not from the eroded image shown.
  EXPECT_EQ(s.IMG.pixels().cast<int>().sum(), 400);
  dilate("1");
  EXPECT_EQ(s.ANALYSE, 6);
  EXPECT_EQ(s.ATTR->dilation->nbPt, 400);
}

TEST_F(DilationTest, OneMoreStepAddsThePointOfTheNextStep) {
  const rt::Image8 map = mapWith(12, 14, {{5, 5}, {6, 5}, {6, 6}, {9, 11}});
  const kernels::DilationResult reference = kernels::dilate(map, 5, true);
  const std::vector<Count>& area = reference.area;
  const std::vector<Count>& border = reference.border;
  openMap(map);
  for (const bool mod : {false, true}) {
    if (app::state().ANALYSE != 0) dialogs->answerQuestion("Yes");
    dilate("3", mod);
    oneMoreStep();
    const app::AppState& s = app::state();
    const auto value = [&](int n) {
      return analysis::dilationValue(n, area[std::size_t(n)], border[std::size_t(n)], mod);
    };
    EXPECT_EQ(console, "");
    EXPECT_EQ(comment(), "Step : 4");
    EXPECT_EQ(s.ATTR->dilation->nbDilat, 4);
    ASSERT_EQ(s.FX.size(), 4);
    EXPECT_EQ(s.FX(3), 9);
    EXPECT_DOUBLE_EQ(s.FY(3), value(4)) << "corrected " << mod;
    EXPECT_DOUBLE_EQ(s.FYNORM(3), value(4) / 4) << "corrected " << mod;
    // The image keeps the frame of the step: two more pixels on every side, all selected and shown.
    EXPECT_EQ(s.IMGDILAT.rows(), 12 + 6 + 4);
    EXPECT_EQ(s.IMGDILAT.cast<int>().sum(), area[4]);
    EXPECT_EQ(*s.SELECT, (app::Selection{1, 14 + 10, 1, 12 + 10}));
    EXPECT_TRUE((s.IMGAFF.pixels() == s.IMGDILAT).all());
    EXPECT_TRUE(visible("mnuTranscription"));
    EXPECT_FALSE(visible("mnuDilatInfo") || visible("mnuPointLim") || visible("mnuSelectObj") ||
                 visible("mnuSaveBord"));
    oneMoreStep();
    ASSERT_EQ(s.FX.size(), 5);
    EXPECT_EQ(s.FX(4), 11);
    EXPECT_DOUBLE_EQ(s.FY(4), value(5));
    EXPECT_EQ(comment(), "Step : 5");
  }
}

TEST_F(DilationTest, OneMoreStepAfterAShortDilationCountsWithoutAWindow) {
  openMap(mapWith(9, 9, {{5, 5}}));
  dilate("1");
  oneMoreStep();
  EXPECT_EQ(console, "");
  EXPECT_FALSE(estimationOpen());
  EXPECT_EQ(comment(), "Step : 2");
  EXPECT_EQ(app::state().IMGDILAT.cast<int>().sum(), 25);
}

TEST_F(DilationTest, RefusalsChangeNothing) {
  const std::string noDilation = "No dilation analysis is open.";
  rt::Image8 map = fixtures::blank(20, 20);
  map.block(8, 8, 5, 5).setConstant(1);
  openMap(map);

  // One more step after an erosion: the eroded image, the selection and the comment stay.
  dilate("-1");
  const app::AppState& s = app::state();
  const rt::Image8 eroded = s.IMGDILAT;
  const app::Selection selection = *s.SELECT;
  oneMoreStep();
  EXPECT_EQ(lastWarning(), noDilation);
  EXPECT_TRUE((s.IMGDILAT == eroded).all());
  EXPECT_EQ(*s.SELECT, selection);
  EXPECT_EQ(comment(), "Step : 1");

  // No object pixel in the selection: no analysis, nothing shown.
  app::state().SELECT = app::Selection{1, 5, 1, 5};
  dilate("3");
  EXPECT_EQ(lastWarning(), "No object in selection.");
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_FALSE(estimationOpen());
  EXPECT_TRUE((s.IMGDILAT == eroded).all());

  // More steps than any image could hold.
  app::state().SELECT = app::Selection{1, 20, 1, 20};
  dilate("30000");
  EXPECT_EQ(lastWarning(), analysis::tooLargeText);
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_EQ(console, "");
}

TEST_F(DilationTest, TheDilatedImageKnowsWhereItLiesInTheDocument) {
  // A 3 x 3 block centred on (row 10, column 12): whatever the command, the centre of IMGDILAT's object
  // is that pixel once the offset is added.
  rt::Image8 map = fixtures::blank(20, 24);
  map.block(8, 10, 3, 3).setConstant(1);
  openMap(map);
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"dilation of 3", [this] { dilate("3"); }},
      {"one more step", [this] { oneMoreStep(); }},
      {"erosion of 1", [this] { dilate("-1"); }},
      {"clusters of 0", [this] { clusters("0"); }},
      {"clusters of 1", [this] { clusters("1"); }},
      {"clusters of 3", [this] { clusters("3"); }},
  };
  for (const Case& c : cases) {
    app::AppState& s = app::state();
    if (s.ANALYSE != 0 && std::string(c.name) != "one more step") dialogs->answerQuestion("Yes");
    if (std::string(c.name) != "one more step") s.SELECT = app::Selection{5, 20, 4, 17};
    c.run();
    ASSERT_EQ(console, "") << c.name;
    ASSERT_TRUE(s.ATTR && s.ATTR->dilation) << c.name;
    const app::PixelOffset o = s.ATTR->dilation->offset;
    double rows = 0, cols = 0, n = 0;
    for (Eigen::Index r = 0; r < s.IMGDILAT.rows(); ++r)
      for (Eigen::Index k = 0; k < s.IMGDILAT.cols(); ++k)
        if (s.IMGDILAT(r, k) != 0) rows += double(r + 1), cols += double(k + 1), ++n;
    ASSERT_GT(n, 0) << c.name;
    EXPECT_EQ(rows / n + o.y, 10) << c.name;
    EXPECT_EQ(cols / n + o.x, 12) << c.name;
  }
}

}  // namespace
